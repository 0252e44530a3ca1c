#include "platform/keyboard.h"

#include <algorithm>
#include <variant>

#include "platform/device.h"
#include "platform/mouse.h"
#include "platform/video.h"

namespace platform {

namespace {

// The idle wait. A caller that asks again straight after hearing "nothing", with nothing fetched
// or read in between, is polling in a loop: that question sleeps in the device until input comes
// (any event: a key, a mouse report, a terminal's answer), the keyboard's next deadline (the Alt
// hold limit) or kIdleCapMs; the device itself wakes for the Esc timeout, a resize and a signal.
// The first question after anything happened sleeps only a moment, as every idle poll once did,
// so a loop that empties the ring or does work between its polls never waits long. While a mouse
// button is held, the toolkit repeats and tracks on its own clock, so the wait stays that short.
constexpr int kIdleCapMs = 1000;
constexpr int kShortWaitMs = 25;
// Longer than this between "nothing" and the next question: the caller did work, not a poll loop.
constexpr std::uint64_t kStraightBackMs = 5;
// DiscardKeys stops after this many events even if the device never runs dry.
constexpr int kMaxDiscarded = 4096;
// A PC user lets go of Alt soon after the key; a program that waits for that without reading the
// key would otherwise wait forever, so Alt also counts as released once it was held this long.
constexpr std::uint64_t kAltHoldLimitMs = 500;

// A key that came with Alt goes through three stages, as a PC keyboard delivers it: fetched but
// held back behind keys still in the ring; shown (the flags say Alt, the word is not readable
// yet); in the ring. Alt is released once the word at `offset` has been read, or after
// kAltHoldLimitMs; no key is fetched behind it before its word was read.
enum class AltStage { kNone, kHeld, kShown, kInRing };

struct Keyboard {
  KeyBuffer ring;
  AltStage altStage = AltStage::kNone;
  bool altDown = false;  // the Alt bit of the shift flags
  std::uint64_t altDownSince = 0;
  std::uint16_t altWord = 0;
  std::uint16_t altOffset = 0;
  std::uint16_t mouseButtons = 0;  // of the last mouse event passed on
};

Keyboard gKeyboard;

struct IdlePolls {
  bool nothingLastTime = false;  // the last KeyWaiting found nothing and nothing came since
  std::uint64_t answeredAt = 0;
};
IdlePolls gIdle;

void SomethingHappened() { gIdle.nothingLastTime = false; }

bool Answer(bool keyWaiting, bool nothingCame) {
  gIdle.nothingLastTime = !keyWaiting && nothingCame;
  gIdle.answeredAt = CurrentDevice().NowMs();
  return keyWaiting;
}

// Milliseconds until Alt counts as released (kIdleCapMs when it is not held).
int MsUntilAltLimit() {
  if (!gKeyboard.altDown) return kIdleCapMs;
  const std::uint64_t now = CurrentDevice().NowMs();
  const std::uint64_t limit = gKeyboard.altDownSince + kAltHoldLimitMs;
  return limit <= now ? 1 : static_cast<int>(std::min<std::uint64_t>(limit - now, kIdleCapMs));
}

int IdleWaitMs() {
  const bool pollingInALoop =
      gIdle.nothingLastTime && CurrentDevice().NowMs() - gIdle.answeredAt <= kStraightBackMs;
  if (!pollingInALoop || gKeyboard.mouseButtons != 0) return std::min(kShortWaitMs, MsUntilAltLimit());
  return MsUntilAltLimit();
}

std::uint16_t Next(std::uint16_t offset) {
  return offset >= kKeyBufferEnd ? kKeyBufferStart : static_cast<std::uint16_t>(offset + 2);
}

bool RingEmpty() { return gKeyboard.ring.head == gKeyboard.ring.tail; }

bool RingFull() {
  const KeyBuffer& ring = gKeyboard.ring;
  return ring.tail + 2 == ring.head || (ring.head == kKeyBufferStart && ring.tail == kKeyBufferEnd);
}

void PushWord(std::uint16_t word) {
  KeyBuffer& ring = gKeyboard.ring;
  ring.WordAt(ring.tail) = word;
  ring.tail = Next(ring.tail);
}

bool InRing(std::uint16_t offset) {
  const KeyBuffer& ring = gKeyboard.ring;
  for (std::uint16_t at = ring.head, steps = 0; at != ring.tail && steps < 16; at = Next(at), ++steps)
    if (at == offset) return true;
  return false;
}

void ReleaseAlt() {
  gKeyboard.altStage = AltStage::kNone;
  gKeyboard.altDown = false;
}

// Alt counts as released once its word left the ring, however the ring was emptied.
void ReleaseAltIfRead() {
  if (gKeyboard.altStage == AltStage::kInRing && !InRing(gKeyboard.altOffset)) ReleaseAlt();
}

void MoveShownAltKeyIntoRing() {
  if (gKeyboard.altStage != AltStage::kShown || RingFull()) return;
  gKeyboard.altOffset = gKeyboard.ring.tail;
  PushWord(gKeyboard.altWord);
  gKeyboard.altStage = AltStage::kInRing;
}

// Takes one event; false when it ends the batch.
bool Take(const InputEvent& event) {
  if (const auto* key = std::get_if<KeyEvent>(&event)) {
    if (!key->alt) {
      PushWord(key->word);
      return true;
    }
    gKeyboard.altStage = AltStage::kHeld;
    gKeyboard.altWord = key->word;
    return false;
  }
  if (const auto* mouse = std::get_if<MouseEvent>(&event)) {
    MouseTakeEvent(mouse->column, mouse->row, mouse->buttons);
    const bool changed = mouse->buttons != gKeyboard.mouseButtons;
    gKeyboard.mouseButtons = mouse->buttons;
    return !changed;
  }
  MouseReleaseAll();
  const bool changed = gKeyboard.mouseButtons != 0;
  gKeyboard.mouseButtons = 0;
  return !changed;
}

// Fetches from the device while the ring has room and no Alt key is on its way; the first fetch
// may wait `timeoutMs`. True when anything came.
bool Drain(int timeoutMs) {
  bool any = false;
  while (!RingFull() && gKeyboard.altStage == AltStage::kNone) {
    const auto event = CurrentDevice().NextEvent(any ? 0 : timeoutMs);
    if (!event) break;
    any = true;
    if (!Take(*event)) break;
  }
  return any;
}

// An Alt key held back shows once the keys before it are read.
bool ShowAltKeyIfNext() {
  if (gKeyboard.altStage != AltStage::kHeld || !RingEmpty()) return false;
  gKeyboard.altStage = AltStage::kShown;
  gKeyboard.altDown = true;
  gKeyboard.altDownSince = CurrentDevice().NowMs();
  return true;
}

}  // namespace

KeyBuffer& BiosKeyBuffer() { return gKeyboard.ring; }

void PumpInput() {
  ReleaseAltIfRead();
  if (Drain(0)) SomethingHappened();
  ShowAltKeyIfNext();
}

bool KeyWaiting() {
  ReleaseAltIfRead();
  MoveShownAltKeyIntoRing();
  const bool fetched = Drain(0);
  if (!RingEmpty()) return Answer(true, false);
  if (ShowAltKeyIfNext() || gKeyboard.altStage == AltStage::kShown || fetched) return Answer(false, false);
  // Nothing is waiting: show what was drawn; a caller polling in a loop sleeps until input comes.
  FlushScreen();
  const int wait = IdleWaitMs();
  const bool came = Drain(wait);
  ShowAltKeyIfNext();
  return Answer(!RingEmpty(), !came);
}

bool WaitForInput(int timeoutMs, std::span<const int> watched) {
  SomethingHappened();
  if (!RingEmpty() || gKeyboard.altStage != AltStage::kNone) return false;
  FlushScreen();
  return CurrentDevice().AwaitInput(watched, std::min(std::max(timeoutMs, 0), MsUntilAltLimit()));
}

std::uint16_t ReadKeyWord() {
  while (!KeyWaiting()) {
  }
  KeyBuffer& ring = gKeyboard.ring;
  const std::uint16_t word = ring.WordAt(ring.head);
  ring.head = Next(ring.head);
  ReleaseAltIfRead();
  return word;
}

std::uint8_t ShiftFlags() {
  ReleaseAltIfRead();
  if (gKeyboard.altDown && CurrentDevice().NowMs() - gKeyboard.altDownSince >= kAltHoldLimitMs)
    gKeyboard.altDown = false;  // the word itself stays on its way
  return gKeyboard.altDown ? kShiftAlt : 0;
}

void DiscardKeys() {
  SomethingHappened();
  gKeyboard.ring.head = gKeyboard.ring.tail;
  ReleaseAlt();
  for (int n = 0; n < kMaxDiscarded; ++n) {
    const auto event = CurrentDevice().NextEvent(0);
    if (!event) break;
    if (!std::holds_alternative<KeyEvent>(*event)) Take(*event);
  }
}

void ResetKeyboard() {
  gKeyboard = Keyboard{};
  gIdle = IdlePolls{};
}

}  // namespace platform
