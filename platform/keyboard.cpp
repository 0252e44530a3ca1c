#include "platform/keyboard.h"

#include <algorithm>
#include <deque>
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
// DiscardKeys and one fetch stop after this many events even if the device never runs dry.
constexpr int kMaxDiscarded = 4096;
constexpr int kMaxFetched = 4096;
// Keys that came while the ring was full wait behind it, in order. A PC would have beeped and
// dropped them, but a terminal sent them already and they must not block the mouse behind them;
// beyond this many (a paste gone wild) further keys are dropped.
constexpr std::size_t kMaxTypedAhead = 1024;
// A terminal that reports the Alt key itself may send its press and release together; the
// release waits until the shift flags showed Alt once (so Alt alone still opens the menu bar),
// or this long, for a program that never looks at the flags.
constexpr std::uint64_t kAltTapVisibleMs = 250;
// A PC user lets go of Alt soon after the key; a program that waits for that without reading the
// key would otherwise wait forever, so Alt also counts as released once it was held this long.
constexpr std::uint64_t kAltHoldLimitMs = 500;

// A key that came with Alt goes through three stages, as a PC keyboard delivers it: fetched but
// held back behind keys still in the ring; shown (the flags say Alt, the word is not readable
// yet); in the ring. Alt is released once the word at `offset` has been read, or after
// kAltHoldLimitMs; no key moves into the ring behind it before its word was read.
enum class AltStage { kNone, kHeld, kShown, kInRing };

struct Keyboard {
  KeyBuffer Ring;
  std::deque<InputEvent> TypedAhead;  // keys and Alt-key changes not yet in the ring, in order
  AltStage AltStep = AltStage::kNone;
  bool AltDown = false;  // the Alt flag shown for a key that came with Alt
  std::uint64_t AltDownSince = 0;
  std::uint16_t AltWord = 0;
  std::uint16_t AltOffset = 0;
  std::uint16_t MouseButtons = 0;  // of the last mouse event passed on
  bool AltKeyHeld = false;         // the terminal reports the Alt key itself held
  bool AltKeySeen = false;         // ... and the shift flags showed it since it went down
  std::uint64_t AltKeySince = 0;
  // Pasted characters reach the ring only while a text field reads keys, and one at a time into
  // an empty ring, so a hand-typed key before them is read first and none is left for a reader
  // that is not a text field.
  bool PasteAccepted = false;
  bool PastedInRing = false;  // the word at PastedOffset is a pasted one
  std::uint16_t PastedOffset = 0;
};

Keyboard gKeyboard;

struct IdlePolls {
  bool NothingLastTime = false;  // the last KeyWaiting found nothing and nothing came since
  std::uint64_t AnsweredAt = 0;
};
IdlePolls gIdle;

void SomethingHappened() { gIdle.NothingLastTime = false; }

bool Answer(bool keyWaiting, bool nothingCame) {
  gIdle.NothingLastTime = !keyWaiting && nothingCame;
  gIdle.AnsweredAt = CurrentDevice().NowMs();
  return keyWaiting;
}

// Milliseconds until Alt counts as released (kIdleCapMs when it is not held).
int MsUntilAltLimit() {
  if (!gKeyboard.AltDown) return kIdleCapMs;
  const std::uint64_t now = CurrentDevice().NowMs();
  const std::uint64_t limit = gKeyboard.AltDownSince + kAltHoldLimitMs;
  return limit <= now ? 1 : static_cast<int>(std::min<std::uint64_t>(limit - now, kIdleCapMs));
}

int IdleWaitMs() {
  const bool pollingInALoop =
      gIdle.NothingLastTime && CurrentDevice().NowMs() - gIdle.AnsweredAt <= kStraightBackMs;
  if (!pollingInALoop || gKeyboard.MouseButtons != 0) return std::min(kShortWaitMs, MsUntilAltLimit());
  return MsUntilAltLimit();
}

std::uint16_t Next(std::uint16_t offset) {
  return offset >= kKeyBufferEnd ? kKeyBufferStart : static_cast<std::uint16_t>(offset + 2);
}

bool RingEmpty() { return gKeyboard.Ring.Head == gKeyboard.Ring.Tail; }

bool RingFull() {
  const KeyBuffer& ring = gKeyboard.Ring;
  return ring.Tail + 2 == ring.Head || (ring.Head == kKeyBufferStart && ring.Tail == kKeyBufferEnd);
}

void PushWord(std::uint16_t word) {
  KeyBuffer& ring = gKeyboard.Ring;
  ring.WordAt(ring.Tail) = word;
  ring.Tail = Next(ring.Tail);
}

bool InRing(std::uint16_t offset) {
  const KeyBuffer& ring = gKeyboard.Ring;
  for (std::uint16_t at = ring.Head, steps = 0; at != ring.Tail && steps < 16; at = Next(at), ++steps)
    if (at == offset) return true;
  return false;
}

void ReleaseAlt() {
  gKeyboard.AltStep = AltStage::kNone;
  gKeyboard.AltDown = false;
}

// Alt counts as released once its word left the ring, however the ring was emptied.
void ReleaseAltIfRead() {
  if (gKeyboard.AltStep == AltStage::kInRing && !InRing(gKeyboard.AltOffset)) ReleaseAlt();
}

void MoveShownAltKeyIntoRing() {
  if (gKeyboard.AltStep != AltStage::kShown || RingFull()) return;
  gKeyboard.AltOffset = gKeyboard.Ring.Tail;
  PushWord(gKeyboard.AltWord);
  gKeyboard.AltStep = AltStage::kInRing;
}

// Moves typed-ahead keys into the ring while it has room. An Alt key stops there until its word
// was read (it shows once the keys before it are read); the Alt key's own press and release take
// effect in their place among the keys.
void Refill() {
  auto& queue = gKeyboard.TypedAhead;
  while (!queue.empty() && gKeyboard.AltStep == AltStage::kNone) {
    if (const auto* altKey = std::get_if<AltKeyEvent>(&queue.front())) {
      if (altKey->Down) {
        if (!gKeyboard.AltKeyHeld) {
          gKeyboard.AltKeySeen = false;
          gKeyboard.AltKeySince = CurrentDevice().NowMs();
        }
        gKeyboard.AltKeyHeld = true;
      } else {
        if (gKeyboard.AltKeyHeld && !gKeyboard.AltKeySeen &&
            CurrentDevice().NowMs() - gKeyboard.AltKeySince < kAltTapVisibleMs)
          return;
        gKeyboard.AltKeyHeld = false;
      }
      queue.pop_front();
      continue;
    }
    const KeyEvent key = std::get<KeyEvent>(queue.front());
    if (key.Pasted) {
      if (!RingEmpty()) return;
      gKeyboard.PastedOffset = gKeyboard.Ring.Tail;
      gKeyboard.PastedInRing = true;
      PushWord(key.Word);
      queue.pop_front();
      continue;
    }
    if (key.Alt) {
      gKeyboard.AltStep = AltStage::kHeld;
      gKeyboard.AltWord = key.Word;
      queue.pop_front();
      return;
    }
    if (RingFull()) return;
    PushWord(key.Word);
    queue.pop_front();
  }
}

// The Alt key's own changes get room beyond the keys' bound, so a full queue never leaves Alt held.
void QueueKey(const InputEvent& event) {
  const std::size_t bound = std::holds_alternative<AltKeyEvent>(event) ? 2 * kMaxTypedAhead : kMaxTypedAhead;
  if (gKeyboard.TypedAhead.size() < bound) gKeyboard.TypedAhead.push_back(event);
}

// Takes one event; false when it ends the batch.
bool Take(const InputEvent& event) {
  if (const auto* key = std::get_if<KeyEvent>(&event)) {
    if (key->Pasted && !gKeyboard.PasteAccepted) return true;  // no text field reads it
    QueueKey(event);
    return !key->Alt;
  }
  if (std::holds_alternative<AltKeyEvent>(event)) {
    QueueKey(event);
    return false;
  }
  if (const auto* mouse = std::get_if<MouseEvent>(&event)) {
    MouseTakeEvent(mouse->Column, mouse->Row, mouse->Buttons);
    const bool changed = mouse->Buttons != gKeyboard.MouseButtons;
    gKeyboard.MouseButtons = mouse->Buttons;
    return !changed;
  }
  // Focus lost: every button and the Alt key are let go somewhere else.
  MouseReleaseAll();
  QueueKey(AltKeyEvent{false});
  const bool changed = gKeyboard.MouseButtons != 0;
  gKeyboard.MouseButtons = 0;
  return !changed;
}

// Fetches what the device has, whether or not the ring has room, so that mouse events, the Esc
// timeout and terminal answers keep flowing behind typed-ahead keys; the first fetch may wait
// `timeoutMs`. True when anything came.
bool Drain(int timeoutMs) {
  bool any = false;
  for (int n = 0; n < kMaxFetched; ++n) {
    const auto event = CurrentDevice().NextEvent(any ? 0 : timeoutMs);
    if (!event) break;
    any = true;
    const bool more = Take(*event);
    Refill();  // the ring fills first, the queue takes what it has no room for
    if (!more) break;
  }
  Refill();
  return any;
}

// An Alt key held back shows once the keys before it are read.
bool ShowAltKeyIfNext() {
  if (gKeyboard.AltStep != AltStage::kHeld || !RingEmpty()) return false;
  gKeyboard.AltStep = AltStage::kShown;
  gKeyboard.AltDown = true;
  gKeyboard.AltDownSince = CurrentDevice().NowMs();
  return true;
}

}  // namespace

KeyBuffer& BiosKeyBuffer() { return gKeyboard.Ring; }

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
  if (ShowAltKeyIfNext() || gKeyboard.AltStep == AltStage::kShown || fetched) return Answer(false, false);
  // Nothing is waiting: show what was drawn; a caller polling in a loop sleeps until input comes.
  FlushScreen();
  const int wait = IdleWaitMs();
  const bool came = Drain(wait);
  ShowAltKeyIfNext();
  return Answer(!RingEmpty(), !came);
}

bool WaitForInput(int timeoutMs, std::span<const int> watched) {
  SomethingHappened();
  if (!RingEmpty() || gKeyboard.AltStep != AltStage::kNone) return false;
  FlushScreen();
  return CurrentDevice().AwaitInput(watched, std::min(std::max(timeoutMs, 0), MsUntilAltLimit()));
}

std::uint16_t ReadKeyWord() {
  while (!KeyWaiting()) {
  }
  KeyBuffer& ring = gKeyboard.Ring;
  const std::uint16_t word = ring.WordAt(ring.Head);
  if (ring.Head == gKeyboard.PastedOffset) gKeyboard.PastedInRing = false;
  ring.Head = Next(ring.Head);
  ReleaseAltIfRead();
  return word;
}

std::uint8_t ShiftFlags() {
  ReleaseAltIfRead();
  Refill();
  if (gKeyboard.AltDown && CurrentDevice().NowMs() - gKeyboard.AltDownSince >= kAltHoldLimitMs)
    gKeyboard.AltDown = false;  // the word itself stays on its way
  if (gKeyboard.AltKeyHeld) gKeyboard.AltKeySeen = true;
  return gKeyboard.AltDown || gKeyboard.AltKeyHeld ? kShiftAlt : 0;
}

void DiscardKeys() {
  SomethingHappened();
  gKeyboard.Ring.Head = gKeyboard.Ring.Tail;
  ReleaseAlt();
  for (int n = 0; n < kMaxDiscarded; ++n) {
    const auto event = CurrentDevice().NextEvent(0);
    if (!event) break;
    if (!std::holds_alternative<KeyEvent>(*event)) Take(*event);
  }
  // Typed-ahead keys go too; the Alt key itself stays as the terminal last reported it.
  for (const InputEvent& event : gKeyboard.TypedAhead)
    if (const auto* altKey = std::get_if<AltKeyEvent>(&event)) gKeyboard.AltKeyHeld = altKey->Down;
  gKeyboard.TypedAhead.clear();
  gKeyboard.PastedInRing = false;
}

bool AcceptPastedText(bool accept) {
  const bool before = gKeyboard.PasteAccepted;
  gKeyboard.PasteAccepted = accept;
  if (accept) return before;
  std::erase_if(gKeyboard.TypedAhead, [](const InputEvent& event) {
    const auto* key = std::get_if<KeyEvent>(&event);
    return key != nullptr && key->Pasted;
  });
  KeyBuffer& ring = gKeyboard.Ring;
  if (gKeyboard.PastedInRing && !RingEmpty() && ring.Head == gKeyboard.PastedOffset) ring.Head = Next(ring.Head);
  gKeyboard.PastedInRing = false;
  return before;
}

void ResetKeyboard() {
  gKeyboard = Keyboard{};
  gIdle = IdlePolls{};
}

}  // namespace platform
