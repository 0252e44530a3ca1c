#include "platform/mouse.h"

#include <algorithm>
#include <deque>

#include "platform/device.h"
#include "platform/keyboard.h"
#include "platform/video.h"

namespace platform {

namespace {

// The driver reports a state; events the program has not seen yet wait in `unseen`, so a press
// and its release that arrive together are still reported one after the other. Movements that
// follow each other with the same buttons are merged, so a drag never makes the program lag.
struct MouseDriver {
  int counter = -1;  // the driver starts with the pointer hidden
  int column = 1;
  int row = 1;
  std::uint16_t buttons = 0;
  std::deque<MouseEvent> unseen;
};

MouseDriver gMouse;

constexpr std::size_t kMaxUnseen = 64;

void Apply(const MouseEvent& event) {
  gMouse.column = event.column;
  gMouse.row = event.row;
  gMouse.buttons = event.buttons;
}

// Each status report moves on by one event, so a program sees every press, drag and release in
// turn even when the terminal sent them together.
void ApplyNextEvent() {
  if (gMouse.unseen.empty()) return;
  Apply(gMouse.unseen.front());
  gMouse.unseen.pop_front();
}

std::uint16_t LastButtons() {
  return gMouse.unseen.empty() ? gMouse.buttons : gMouse.unseen.back().buttons;
}

}  // namespace

bool MouseReset() {
  gMouse.counter = -1;
  gMouse.buttons = 0;
  gMouse.unseen.clear();
  return CurrentDevice().MousePresent();
}

void MouseShowPointer() {
  if (gMouse.counter < 0) ++gMouse.counter;
}

void MouseHidePointer() { --gMouse.counter; }

int MousePointerCounter() { return gMouse.counter; }

void MouseStatus(std::uint16_t& buttons, std::uint16_t& x, std::uint16_t& y) {
  PumpInput();
  ApplyNextEvent();
  buttons = gMouse.buttons;
  x = static_cast<std::uint16_t>((gMouse.column - 1) * 8);
  y = static_cast<std::uint16_t>((gMouse.row - 1) * 8);
}

void MouseTakeEvent(int column, int row, std::uint16_t buttons) {
  // The driver's range is the text screen, whatever size the terminal has.
  const MouseEvent event{std::clamp(column, 1, kScreenColumns), std::clamp(row, 1, kScreenRows),
                         static_cast<std::uint16_t>(buttons & 0x07)};
  auto& unseen = gMouse.unseen;
  const std::uint16_t before =
      unseen.size() >= 2 ? unseen[unseen.size() - 2].buttons : gMouse.buttons;
  if (!unseen.empty() && unseen.back().buttons == event.buttons && before == event.buttons) {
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
  const MouseEvent last = gMouse.unseen.empty()
                              ? MouseEvent{gMouse.column, gMouse.row, gMouse.buttons}
                              : gMouse.unseen.back();
  MouseTakeEvent(last.column, last.row, 0);
}

void ResetMouse() { gMouse = MouseDriver{}; }

}  // namespace platform
