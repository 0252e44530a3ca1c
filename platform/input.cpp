#include "platform/input.h"

#include <variant>

namespace platform::input {

namespace {

// One fetch stops after this many events even if the device never runs dry.
constexpr int kMaxFetched = 4096;
// Mouse reports that wait for a program that never asks for the mouse: each report carries the
// whole state, so the oldest go first without changing what the driver ends up with.
constexpr std::size_t kMaxMouseWaiting = 1024;

struct Pending {
  std::deque<InputEvent> Keys;
  std::deque<InputEvent> Mouse;
  std::uint16_t Buttons = 0;  // of the last mouse event passed on
  std::uint64_t Fetched = 0;
};
Pending gPending;

// Hands one event on; false when it ends the batch.
bool HandOn(const InputEvent& event) {
  ++gPending.Fetched;
  if (const auto* key = std::get_if<KeyEvent>(&event)) {
    gPending.Keys.push_back(event);
    return !key->Alt;
  }
  if (std::holds_alternative<AltKeyEvent>(event)) {
    gPending.Keys.push_back(event);
    return false;
  }
  const std::uint16_t buttons = [&] {
    if (const auto* mouse = std::get_if<MouseEvent>(&event)) return mouse->Buttons;
    gPending.Keys.push_back(AltKeyEvent{false});  // focus lost: Alt is let go elsewhere, too
    return std::uint16_t{0};
  }();
  gPending.Mouse.push_back(event);
  if (gPending.Mouse.size() > kMaxMouseWaiting) gPending.Mouse.pop_front();
  const bool changed = buttons != gPending.Buttons;
  gPending.Buttons = buttons;
  return !changed;
}

}  // namespace

bool Pump(int timeoutMs) {
  bool any = false;
  for (int n = 0; n < kMaxFetched; ++n) {
    const auto event = CurrentDevice().NextEvent(any ? 0 : timeoutMs);
    if (!event) break;
    any = true;
    if (!HandOn(*event)) break;
  }
  return any;
}

std::deque<InputEvent>& KeyStream() { return gPending.Keys; }
std::deque<InputEvent>& MouseStream() { return gPending.Mouse; }
std::uint16_t HeldButtons() { return gPending.Buttons; }
std::uint64_t Fetched() { return gPending.Fetched; }

void DiscardKeyEvents() {
  for (int n = 0; n < kMaxFetched; ++n) {
    const auto event = CurrentDevice().NextEvent(0);
    if (!event) break;
    if (!std::holds_alternative<KeyEvent>(*event)) HandOn(*event);
  }
}

void ResetInput() { gPending = Pending{}; }

}  // namespace platform::input
