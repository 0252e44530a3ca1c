/*
 * Plays a scripted queue of events and pauses to the code under test and keeps the last frame it
 * presented. The script methods append steps, and raw bytes go through the key decoder first.
 * `NextEvent`, `AwaitInput` and `SleepMs` consume pauses from the front of the queue and move the
 * device's own clock, mostly through `PassTime`. Only `NextEvent` takes events off, so an event at
 * the front holds back every step behind it.
 */
#include "platform/headless.h"

#include <poll.h>

#include <algorithm>
#include <cstdio>

#include "platform/cp437.h"
#include "platform/row_window.h"

namespace platform {

void HeadlessDevice::Key(std::uint16_t word, bool alt) { script_.push_back({KeyEvent{word, alt}, 0}); }

void HeadlessDevice::Alt(char letter) {
  const auto character = static_cast<std::uint8_t>(letter);
  // A zero word means there is no Alt form, so the letter becomes two separate key steps, neither
  // marked as Alt.
  if (const std::uint16_t word = keys::AltKey(character); word != 0) {
    Key(word, true);
  } else {  // a key without an Alt code: what ESC + that character gives
    Key(keys::kEsc);
    Key(keys::CharacterKey(character));
  }
}

void HeadlessDevice::Type(std::string_view cp437) {
  for (const char c : cp437) Key(keys::CharacterKey(static_cast<std::uint8_t>(c)));
}

void HeadlessDevice::TypeUtf8(std::string_view utf8) { Bytes(utf8); }

void HeadlessDevice::Bytes(std::string_view terminalBytes) {
  // The bytes arrive together; whatever they leave open (a lone ESC) times out before the next step.
  std::vector<InputEvent> events;
  decoder_.Feed(terminalBytes, now_, events);
  decoder_.Tick(now_ + kEscTimeoutMs, events);
  for (const InputEvent& event : events) script_.push_back({event, 0});
}

void HeadlessDevice::Mouse(int column, int row, std::uint16_t buttons) {
  script_.push_back({MouseEvent{column, row, buttons}, 0});
}

void HeadlessDevice::Click(int column, int row, std::uint16_t button) {
  Mouse(column, row, button);
  Mouse(column, row, 0);
}

// All four events are queued without a pause; for a slower double click, put `Wait` between two
// `Click` calls.
void HeadlessDevice::DoubleClick(int column, int row) {
  Click(column, row);
  Click(column, row);
}

void HeadlessDevice::FocusLost() { script_.push_back({FocusLostEvent{}, 0}); }

void HeadlessDevice::Wait(int milliseconds) {
  if (milliseconds > 0) script_.push_back({std::nullopt, milliseconds});
}

bool HeadlessDevice::ScriptEmpty() const { return script_.empty(); }

std::string HeadlessDevice::Row(int row) const {
  std::string text;
  if (row < 1 || row > kScreenRows) return text;
  // Rows count from 1 but cells from 0: row 2 starts at cell (2 - 1) * 80 = 80.
  for (int column = 0; column < kScreenColumns; ++column)
    AppendUtf8(text, Cp437ToUnicode(shown_.Cells[(row - 1) * kScreenColumns + column].Character));
  return text;
}

std::string HeadlessDevice::Text() const {
  std::string text;
  for (int row = 1; row <= kScreenRows; ++row) text += Row(row) + '\n';
  return text;
}

std::string HeadlessDevice::AttrRow(int row) const {
  std::string text;
  if (row < 1 || row > kScreenRows) return text;
  for (int column = 0; column < kScreenColumns; ++column) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", shown_.Cells[(row - 1) * kScreenColumns + column].Attribute);
    if (column > 0) text += ' ';
    text += hex;
  }
  return text;
}

void HeadlessDevice::Present(const VideoFrame& frame) {
  // The view is chosen from the row count at this moment, so a later `SetRows` leaves `shown_` as
  // it is until the next frame.
  switch (RowWindowFor(kScreenColumns, rows_)) {
    case RowWindow::kWhole: shown_ = frame; break;
    case RowWindow::kShort: shown_ = ShortView(frame); break;
    case RowWindow::kTooSmall: shown_ = TooSmallFrame(kScreenColumns, rows_); break;
  }
  ++presents_;
  if (keepFrames_) frames_.push_back(shown_);
}

// Lets up to `budget` ms of scripted time pass: pauses are used up until an event is due (true).
// With nothing scripted, the time passes idle, and too much idle time ends the test.
bool HeadlessDevice::PassTime(int budget, bool countIdle) {
  budget = std::max(budget, 0);
  while (!script_.empty()) {
    Step& step = script_.front();
    // The event stays queued and the unused budget is dropped: a 30 ms pause before an event, with
    // a budget of 50, moves the clock by 30.
    if (step.Event) return true;
    if (step.WaitMs > budget) {  // the scripted pause outlasts this wait
      step.WaitMs -= budget;
      now_ += static_cast<std::uint64_t>(budget);
      return false;
    }
    now_ += static_cast<std::uint64_t>(step.WaitMs);
    budget -= step.WaitMs;
    script_.pop_front();
  }
  now_ += static_cast<std::uint64_t>(budget);
  if (!countIdle) return false;
  // Only the time left after the last pause counts as idle, and `NextEvent` resets the sum when it
  // delivers an event.
  idleMs_ += static_cast<std::uint64_t>(budget);
  if (idleMs_ >= kIdleLimitMs) {
    exhausted_ = true;
    if (onExhausted_) {
      onExhausted_();
    } else {
      throw ScriptExhausted{};
    }
  }
  return false;
}

std::optional<InputEvent> HeadlessDevice::NextEvent(int timeoutMs) {
  if (timeoutMs != 0) ++waits_;
  if (!PassTime(timeoutMs < 0 ? kEndlessWaitMs : timeoutMs, true)) return std::nullopt;
  // Copied before the pop, which destroys the step it came from.
  InputEvent event = *script_.front().Event;
  script_.pop_front();
  if (auto* mouse = std::get_if<MouseEvent>(&event))
    mouse->Row = ShownRowOf(RowWindowFor(kScreenColumns, rows_), mouse->Row);
  idleMs_ = 0;
  return event;
}

bool HeadlessDevice::AwaitInput(std::span<const int> watched, int timeoutMs) {
  if (timeoutMs != 0) ++waits_;
  // A due event comes before the descriptors: false sends the caller on to `NextEvent` without a
  // real wait.
  if (!script_.empty() && script_.front().Event) return false;
  if (watched.empty()) {
    PassTime(timeoutMs < 0 ? kEndlessWaitMs : timeoutMs, true);
    return false;
  }
  std::vector<pollfd> fds;
  for (const int fd : watched) fds.push_back({fd, POLLIN, 0});
  const int look = timeoutMs < 0 ? kRealWaitMs : std::min(timeoutMs, kRealWaitMs);
  // A hang-up or error on a descriptor also counts as ready; a failed `poll` counts as not ready.
  const bool ready = poll(fds.data(), fds.size(), look) > 0;
  if (!ready) PassTime(look, false);
  return ready;
}

void HeadlessDevice::SleepMs(int milliseconds) {
  if (milliseconds <= 0) return;
  now_ += static_cast<std::uint64_t>(milliseconds);
  // A scripted pause passes while the program sleeps, too.
  int left = milliseconds;
  // Stops at the first event, which stays queued. Sleeping 50 ms over pauses of 30 and 40 removes
  // the first and leaves 20 of the second.
  while (left > 0 && !script_.empty() && !script_.front().Event) {
    Step& pause = script_.front();
    const int used = std::min(left, pause.WaitMs);
    pause.WaitMs -= used;
    left -= used;
    if (pause.WaitMs == 0) script_.pop_front();
  }
}

}  // namespace platform
