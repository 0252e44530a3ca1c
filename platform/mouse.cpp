#include "platform/mouse.h"

#include <algorithm>
#include <deque>
#include <variant>

#include "platform/device.h"
#include "platform/input.h"
#include "platform/video.h"

namespace platform {

namespace {

// The driver reports a state; events the program has not seen yet wait in `unseen`, so a press
// and its release that arrive together are still reported one after the other. Movements that
// follow each other with the same buttons are merged, so a drag never makes the program lag.
struct MouseDriver {
  int Counter = -1;  // the driver starts with the pointer hidden
  int Column = 1;
  int Row = 1;
  std::uint16_t Buttons = 0;
  int Wheel = 0;  // steps reported and not yet read
  std::deque<MouseEvent> Unseen;
  std::uint64_t AskedAt = 0;  // device time of the last status report
};

MouseDriver gMouse;

constexpr std::size_t kMaxUnseen = 64;
// A program that asked this recently reads the mouse in its loop.
constexpr std::uint64_t kAskedLatelyMs = 50;

void Apply(const MouseEvent& event) {
  gMouse.Column = event.Column;
  gMouse.Row = event.Row;
  gMouse.Buttons = event.Buttons;
  gMouse.Wheel += event.Wheel;
}

// Each status report moves on by one event, so a program sees every press, drag and release in
// turn even when the terminal sent them together.
void ApplyNextEvent() {
  if (gMouse.Unseen.empty()) return;
  Apply(gMouse.Unseen.front());
  gMouse.Unseen.pop_front();
  // Turns of the wheel that follow with the same buttons need no report of their own: a quick
  // turn arrives in one, as the steps it made.
  while (!gMouse.Unseen.empty() && gMouse.Unseen.front().Wheel != 0 &&
         gMouse.Unseen.front().Buttons == gMouse.Buttons) {
    Apply(gMouse.Unseen.front());
    gMouse.Unseen.pop_front();
  }
}

std::uint16_t LastButtons() {
  return gMouse.Unseen.empty() ? gMouse.Buttons : gMouse.Unseen.back().Buttons;
}

}  // namespace

bool MouseReset() {
  gMouse.Counter = -1;
  gMouse.Buttons = 0;
  gMouse.Wheel = 0;
  gMouse.Unseen.clear();
  input::MouseStream().clear();
  return CurrentDevice().MousePresent();
}

void MouseShowPointer() {
  if (gMouse.Counter < 0) ++gMouse.Counter;
}

void MouseHidePointer() { --gMouse.Counter; }

int MousePointerCounter() { return gMouse.Counter; }

void MouseStatus(std::uint16_t& buttons, std::uint16_t& x, std::uint16_t& y) {
  input::Pump(0);  // keys met on the way wait in the keyboard's stream
  for (auto& stream = input::MouseStream(); !stream.empty(); stream.pop_front()) {
    if (const auto* mouse = std::get_if<MouseEvent>(&stream.front())) {
      MouseTakeEvent(mouse->Column, mouse->Row, mouse->Buttons, mouse->Wheel);
    } else {
      MouseReleaseAll();
    }
  }
  ApplyNextEvent();
  gMouse.AskedAt = CurrentDevice().NowMs();
  buttons = gMouse.Buttons;
  x = static_cast<std::uint16_t>((gMouse.Column - 1) * 8);
  y = static_cast<std::uint16_t>((gMouse.Row - 1) * 8);
}

bool MouseReportsWaiting() {
  return !gMouse.Unseen.empty() && CurrentDevice().NowMs() - gMouse.AskedAt <= kAskedLatelyMs;
}

int MouseWheelSteps() {
  const int steps = gMouse.Wheel;
  gMouse.Wheel = 0;
  return steps;
}

void MouseTakeEvent(int column, int row, std::uint16_t buttons, int wheel) {
  // The driver's range is the text screen, whatever size the terminal has.
  const MouseEvent event{std::clamp(column, 1, kScreenColumns), std::clamp(row, 1, kScreenRows),
                         static_cast<std::uint16_t>(buttons & 0x07), std::clamp(wheel, -1, 1)};
  auto& unseen = gMouse.Unseen;
  const std::uint16_t before =
      unseen.size() >= 2 ? unseen[unseen.size() - 2].Buttons : gMouse.Buttons;
  // A turn of the wheel is never merged away: each step is reported where it happened.
  if (!unseen.empty() && unseen.back().Buttons == event.Buttons && before == event.Buttons &&
      unseen.back().Wheel == 0 && event.Wheel == 0) {
    unseen.back() = event;  // a mere movement replaces the movement before it
    return;
  }
  unseen.push_back(event);
  if (unseen.size() > kMaxUnseen) {
    Apply(unseen.front());
    unseen.pop_front();
  }
}

void MouseReleaseAll() {
  if (LastButtons() == 0) return;
  const MouseEvent last = gMouse.Unseen.empty()
                              ? MouseEvent{gMouse.Column, gMouse.Row, gMouse.Buttons}
                              : gMouse.Unseen.back();
  MouseTakeEvent(last.Column, last.Row, 0);
}

void ResetMouse() {
  gMouse = MouseDriver{};
  input::ResetInput();
}

}  // namespace platform
