#include "platform/keyboard.h"

#include <variant>

#include "platform/device.h"
#include "platform/mouse.h"
#include "platform/video.h"

namespace platform {

namespace {

// How long an idle poll lets the device wait for input: short enough that a polling loop stays
// responsive, long enough that it uses next to no processor time.
constexpr int kIdleWaitMs = 25;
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
  Drain(0);
  ShowAltKeyIfNext();
}

bool KeyWaiting() {
  ReleaseAltIfRead();
  MoveShownAltKeyIntoRing();
  const bool fetched = Drain(0);
  if (!RingEmpty()) return true;
  if (ShowAltKeyIfNext() || gKeyboard.altStage == AltStage::kShown || fetched) return false;
  // Nothing is waiting: show what was drawn and let the device sleep until input or a moment passed.
  FlushScreen();
  Drain(kIdleWaitMs);
  ShowAltKeyIfNext();
  return !RingEmpty();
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
  gKeyboard.ring.head = gKeyboard.ring.tail;
  ReleaseAlt();
  for (int n = 0; n < kMaxDiscarded; ++n) {
    const auto event = CurrentDevice().NextEvent(0);
    if (!event) break;
    if (!std::holds_alternative<KeyEvent>(*event)) Take(*event);
  }
}

void ResetKeyboard() { gKeyboard = Keyboard{}; }

}  // namespace platform
