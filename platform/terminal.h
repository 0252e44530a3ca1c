// The real terminal: the only code that writes escape sequences to /dev/tty.
//
// `TerminalDevice::Open` opens /dev/tty, switches it to raw mode, the alternate screen, mouse
// reporting (1000, 1002, 1006) and focus events; Ctrl-C arrives as the key 03h. Everything is put
// back by `Close`, at exit, and on SIGTERM, SIGHUP, SIGQUIT and fatal signals (the handlers do only
// async-signal-safe work). SIGWINCH repaints fully; a terminal smaller than 80x25 is asked once to
// resize (CSI 8;25;80 t) and otherwise shows a German notice until it is large enough.
// Standard output and standard error are pointed away from the screen while the UI runs, so output
// that is not ours never reaches it.
#pragma once

#include <memory>

#include "platform/device.h"

namespace platform {

class TerminalDevice : public Device {
 public:
  // Nullptr when no terminal can be opened (the caller says so on standard error).
  static std::unique_ptr<TerminalDevice> Open();
  ~TerminalDevice() override;

  void Present(const VideoFrame& frame) override;
  std::optional<InputEvent> NextEvent(int timeoutMs) override;
  std::uint64_t NowMs() override;
  void SleepMs(int milliseconds) override;
  bool MousePresent() override { return true; }
  void Suspend() override;
  void Resume() override;

  // Leaves the alternate screen and restores every mode; idempotent. The destructor calls it.
  void Close();

 private:
  TerminalDevice() = default;
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform
