// The device behind the PC: what shows the video buffer and where keys, mouse events and time
// come from. The terminal (terminal.h) and, for tests, the scripted headless device (headless.h)
// are the two; a built-in detached device stands in while neither is attached.
// The keyboard, mouse and clock modules read their input through the attached device only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <variant>

namespace platform {

struct VideoFrame;  // video.h: what a device shows

// A key as the BIOS delivers it: the word scan code * 256 + character (Enter 1C0Dh, F1 3B00h).
// `alt` tells that the key came with Alt held, which the keyboard turns into the shift flags.
// `pasted` marks a character of a bracketed paste: text for a text field, never a command.
struct KeyEvent {
  std::uint16_t Word = 0;
  bool Alt = false;
  bool Pasted = false;
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// The mouse in text cells (1-based) and the buttons now held (bit 0 left, 1 right, 2 middle);
// `Wheel` -1 when the wheel turned one step up (away from the user), +1 one step down, else 0.
struct MouseEvent {
  int Column = 1;
  int Row = 1;
  std::uint16_t Buttons = 0;
  int Wheel = 0;
  friend bool operator==(const MouseEvent&, const MouseEvent&) = default;
};

struct FocusLostEvent {
  friend bool operator==(const FocusLostEvent&, const FocusLostEvent&) = default;
};

// The Alt key itself went down or up. Only a terminal that reports modifier keys (the kitty
// keyboard protocol) sends this; elsewhere Alt shows only with the key it modifies.
struct AltKeyEvent {
  bool Down = false;
  friend bool operator==(const AltKeyEvent&, const AltKeyEvent&) = default;
};

using InputEvent = std::variant<KeyEvent, MouseEvent, FocusLostEvent, AltKeyEvent>;

class Device {
 public:
  virtual ~Device() = default;

  // Shows `frame`; the device remembers what it showed and sends only the difference.
  virtual void Present(const VideoFrame& frame) = 0;
  // The next input event, waiting at most `timeoutMs` (0: do not wait; negative: until an event
  // comes). Never busy-waits.
  virtual std::optional<InputEvent> NextEvent(int timeoutMs) = 0;
  // Sleeps until an event is ready for `NextEvent`, one of `watched` (file descriptors of the
  // program's own, such as a child's pty) is readable or hung up, or `timeoutMs` passed (negative:
  // no time limit); true when one of `watched` is ready. Never busy-waits.
  virtual bool AwaitInput(std::span<const int> watched, int timeoutMs) = 0;
  // Milliseconds on a monotonic clock, and a pause that does not burn the processor.
  virtual std::uint64_t NowMs() = 0;
  virtual void SleepMs(int milliseconds) = 0;
  // True when a mouse can report (a terminal is attached, or the script says so).
  virtual bool MousePresent() = 0;
  // Hands the terminal to a child program in its normal mode, and takes it back with a full repaint.
  virtual void Suspend() = 0;
  virtual void Resume() = 0;
};

// The device all services use. Without one attached, the platform uses a detached device of its
// own: no screen, no input, no mouse, real time (a pause pauses); it never fails.
Device& CurrentDevice();
void AttachDevice(Device* device);  // nullptr: back to the built-in silent headless device

}  // namespace platform
