#include "platform/keyboard.h"

#include <algorithm>
#include <deque>
#include <variant>

#include "platform/device.h"
#include "platform/input.h"
#include "platform/mouse.h"
#include "platform/video.h"

namespace platform {

namespace {

// The idle wait. A caller that asks again straight after hearing "nothing", with nothing fetched
// or read in between, is polling in a loop: that question sleeps in the device until input comes
// (any event: a key, a mouse report, a terminal's answer) or the keyboard's next deadline (the Alt
// hold limit, a reported Alt release waiting to be seen), and with none due for as long as it
// takes: an idle program wakes for nothing. The device itself wakes for the Esc timeout, a resize
// and a signal.
// The first question after anything happened sleeps only a moment, as every idle poll once did,
// so a loop that empties the ring or does work between its polls never waits long. While a mouse
// button is held, the toolkit repeats and tracks on its own clock, so the wait stays that short;
// so it does while the mouse driver holds reports for a program that reads it in its loop.
constexpr int kNothingDue = -1;  // a device wait without a time limit
constexpr int kShortWaitMs = 25;
// Longer than this between "nothing" and the next question: the caller did work, not a poll loop.
constexpr std::uint64_t kStraightBackMs = 5;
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
  std::uint64_t FetchedAt = 0;   // the pump's count then: the mouse driver may have pumped since
};
IdlePolls gIdle;

void SomethingHappened() { gIdle.NothingLastTime = false; }

bool Answer(bool keyWaiting, bool nothingCame) {
  gIdle.NothingLastTime = !keyWaiting && nothingCame;
  gIdle.AnsweredAt = CurrentDevice().NowMs();
  gIdle.FetchedAt = input::Fetched();
  return keyWaiting;
}

// The shorter of two waits, either of which may be without limit.
int Sooner(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}

int MsUntil(std::uint64_t deadline) {
  const std::uint64_t now = CurrentDevice().NowMs();
  return deadline <= now ? 1 : static_cast<int>(std::min<std::uint64_t>(deadline - now, 1u << 30));
}

// Milliseconds until the keyboard changes on its own: Alt shown for a key counts as released, or a
// reported release of the Alt key may show. kNothingDue when neither waits.
int MsUntilDue() {
  int due = kNothingDue;
  if (gKeyboard.AltDown) due = MsUntil(gKeyboard.AltDownSince + kAltHoldLimitMs);
  const auto& queue = gKeyboard.TypedAhead;
  if (gKeyboard.AltStep == AltStage::kNone && !queue.empty() && std::holds_alternative<AltKeyEvent>(queue.front()))
    due = Sooner(due, MsUntil(gKeyboard.AltKeySince + kAltTapVisibleMs));
  return due;
}

int IdleWaitMs() {
  const bool pollingInALoop = gIdle.NothingLastTime && gIdle.FetchedAt == input::Fetched() &&
                              CurrentDevice().NowMs() - gIdle.AnsweredAt <= kStraightBackMs;
  if (!pollingInALoop || input::HeldButtons() != 0 || MouseReportsWaiting())
    return Sooner(kShortWaitMs, MsUntilDue());
  return MsUntilDue();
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

// Takes the keys the pump met into the queue behind the ring, the ring filling first. A pasted
// key goes only where a text field reads; everywhere else it is dropped here, as it arrives.
void Absorb() {
  auto& stream = input::KeyStream();
  while (!stream.empty()) {
    const auto* key = std::get_if<KeyEvent>(&stream.front());
    if (!(key && key->Pasted && !gKeyboard.PasteAccepted)) QueueKey(stream.front());
    stream.pop_front();
    Refill();
  }
  Refill();
}

// Fetches what the device has, whether or not the ring has room, so that mouse events, the Esc
// timeout and terminal answers keep flowing behind typed-ahead keys; the first fetch may wait
// `timeoutMs`. True when anything came.
bool Drain(int timeoutMs) {
  const bool any = input::Pump(timeoutMs);
  Absorb();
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

// Keys that the mouse driver's pump met are the keyboard's from here, as if it had pumped.
void TakePumpedKeys() {
  if (input::KeyStream().empty()) return;
  ReleaseAltIfRead();
  Absorb();
  ShowAltKeyIfNext();
}

}  // namespace

KeyBuffer& BiosKeyBuffer() {
  TakePumpedKeys();
  return gKeyboard.Ring;
}

void PumpInput() {
  ReleaseAltIfRead();
  if (Drain(0)) SomethingHappened();
  ShowAltKeyIfNext();
}

bool KeyWaiting() {
  TakePumpedKeys();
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
  TakePumpedKeys();
  if (!RingEmpty() || gKeyboard.AltStep != AltStage::kNone) return false;
  FlushScreen();
  return CurrentDevice().AwaitInput(watched, Sooner(timeoutMs, MsUntilDue()));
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
  TakePumpedKeys();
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
  input::DiscardKeyEvents();
  // Typed-ahead keys go too; the Alt key itself stays as the terminal last reported it.
  for (auto* pending : {&gKeyboard.TypedAhead, &input::KeyStream()}) {
    for (const InputEvent& event : *pending)
      if (const auto* altKey = std::get_if<AltKeyEvent>(&event)) gKeyboard.AltKeyHeld = altKey->Down;
    pending->clear();
  }
  gKeyboard.PastedInRing = false;
}

bool AcceptPastedText(bool accept) {
  Absorb();  // what came before the change is judged by the old rule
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
  input::ResetInput();
}

}  // namespace platform
