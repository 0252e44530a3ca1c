// The real terminal: the only code that writes escape sequences to /dev/tty.
//
// `TerminalDevice::Open` opens /dev/tty, switches it to raw mode, the alternate screen, mouse
// reporting (1000, 1002, 1006) and focus events; Ctrl-C arrives as the key 03h. The terminal itself
// (modes, signals, writes) belongs to tty.h: everything is put back by `Close`, at exit and on every
// signal that ends the program; a stop (SIGTSTP) leaves the screen and a continue comes back to it.
// SIGWINCH and the way back from a stop repaint fully. A terminal of 80x24 shows rows 2..25 of the
// PC screen, with row 1 in its window's title and, in short form, at the right of its first row
// (row_window.h); mouse rows move with them. A smaller one is asked once to resize (CSI 8;25;80 t)
// and shows a German notice of what is needed until it is large enough, Ctrl-C ending the program
// meanwhile. End of input or an I/O error on the terminal ends the program as a hang-up does.
// Standard output and standard error are pointed away from the screen while the UI runs, so output
// that is not ours never reaches it. Glyphs go out and typed characters come in in the locale's
// character set (charset.h); a bracketed paste comes as keys marked pasted (keyboard.h decides who
// may read them).
#pragma once

#include <memory>

#include "platform/device.h"
#include "platform/video.h"

namespace platform {

class TerminalDevice : public Device {
 public:
  // Nullptr when no terminal can be opened (the caller says so on standard error).
  static std::unique_ptr<TerminalDevice> Open();
  ~TerminalDevice() override;

  void Present(const VideoFrame& frame) override;
  std::optional<InputEvent> NextEvent(int timeoutMs) override;
  bool AwaitInput(std::span<const int> watched, int timeoutMs) override;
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
