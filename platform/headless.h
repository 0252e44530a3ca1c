// The scripted device for tests: input is a queue of keys, mouse events and pauses on a clock of
// its own; the screen is the last frame presented, readable as cells or as plain text.
//
//   HeadlessDevice device;  AttachDevice(&device);
//   device.Type("abc");  device.Key(keys::F(10));  device.Click(8, 2);
//   ... run the code under test ...
//   EXPECT_EQ(device.Row(1), "...");  EXPECT_EQ(device.Screen().cells[0].attribute, 0x70);
//
// `SetRows(24)` makes it a terminal of 80x24, which shows what such a terminal shows (row_window.h:
// rows 2..25 on rows 1..24, row 1's brief over the first) and counts the mouse's rows the same way;
// fewer rows show the notice a terminal too small shows.
//
// Time only moves when the code sleeps or waits with nothing queued, so runs are deterministic.
// When the script is used up, `NextEvent` returns nothing and time advances by the timeout (a wait
// without a time limit goes straight to the idle limit); after
// `kIdleLimitMs` of such idle time with nothing queued, `IdleExhausted()` turns true and the device
// calls the exhaustion handler (by default it throws `ScriptExhausted`), so that a test whose code
// waits forever fails instead of hanging. `AwaitInput` on descriptors of the program's own (a
// child's pty) looks at them in real time, a short moment per call, and lets scripted time pass by
// as much; such waits never count as idle. `Waits()` counts the calls that were allowed to sleep,
// so a test can tell an idle loop that sleeps from one that spins.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device.h"
#include "platform/key_decoder.h"
#include "platform/video.h"

namespace platform {

struct ScriptExhausted {};

class HeadlessDevice : public Device {
 public:
  static constexpr std::uint64_t kIdleLimitMs = 60'000;

  // Input script.
  void Key(std::uint16_t word, bool alt = false);  // one BIOS key word
  void Alt(char letter);                           // Alt + a letter, as ESC + letter would give it
  void Type(std::string_view cp437);               // ordinary characters, one key each
  void TypeUtf8(std::string_view utf8);            // as a terminal would send them
  void Bytes(std::string_view terminalBytes);      // raw bytes through the key decoder
  void Mouse(int column, int row, std::uint16_t buttons);
  void Click(int column, int row, std::uint16_t button = 1);  // press then release
  void DoubleClick(int column, int row);
  void FocusLost();
  void Wait(int milliseconds);                     // time passes before the next scripted event
  bool ScriptEmpty() const;
  bool IdleExhausted() const { return exhausted_; }  // stays true once the idle limit was reached
  void SetMousePresent(bool present) { mousePresent_ = present; }
  void OnExhausted(std::function<void()> handler) { onExhausted_ = std::move(handler); }
  void SetRows(int rows) { rows_ = rows; }  // the terminal's rows (80 columns); 25 at first

  // What was shown.
  const VideoFrame& Screen() const { return shown_; }
  std::string Row(int row) const;         // 80 characters as UTF-8 glyphs; "" outside 1..25
  std::string Text() const;               // all 25 rows, each ending in '\n'
  std::string AttrRow(int row) const;     // 80 attributes as two hex digits each ("1E 1E 70 ...")
  int Presents() const { return presents_; }
  // Every frame shown from `KeepFrames(true)` on, for a window that is gone again when a test
  // looks (a busy line, a box closed by the script's last key).
  void KeepFrames(bool keep) { keepFrames_ = keep; }
  std::vector<VideoFrame>& Frames() { return frames_; }
  const std::vector<VideoFrame>& Frames() const { return frames_; }
  int Suspends() const { return suspends_; }
  int Waits() const { return waits_; }    // NextEvent and AwaitInput calls allowed to wait (timeout not 0)

  // Device.
  void Present(const VideoFrame& frame) override;
  std::optional<InputEvent> NextEvent(int timeoutMs) override;
  bool AwaitInput(std::span<const int> watched, int timeoutMs) override;
  std::uint64_t NowMs() override { return now_; }
  void SleepMs(int milliseconds) override;
  bool MousePresent() override { return mousePresent_; }
  void Suspend() override { ++suspends_; }
  void Resume() override {}

 private:
  struct Step {
    std::optional<InputEvent> Event;  // none: a pause of `waitMs`
    int WaitMs = 0;
  };
  static constexpr int kRealWaitMs = 20;  // one look at the program's own descriptors
  // A wait without a time limit lets this much scripted time pass in one go: up to the next
  // scripted event, or, with none left, straight to the idle limit.
  static constexpr int kEndlessWaitMs = static_cast<int>(kIdleLimitMs);
  bool PassTime(int budget, bool countIdle);  // true when a scripted event is due
  std::deque<Step> script_;
  VideoFrame shown_;
  std::uint64_t now_ = 0;
  std::uint64_t idleMs_ = 0;
  bool exhausted_ = false;
  int presents_ = 0;
  int suspends_ = 0;
  int waits_ = 0;
  bool mousePresent_ = true;
  bool keepFrames_ = false;
  int rows_ = kScreenRows;
  std::vector<VideoFrame> frames_;
  std::function<void()> onExhausted_;
  KeyDecoder decoder_ = KeyDecoder::ForTyping(Charset::kUtf8);  // as the terminal device's
};

}  // namespace platform
