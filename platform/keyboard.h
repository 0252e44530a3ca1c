// The BIOS keyboard (INT 16h): the 16-word ring at 0040:001E with its head and tail offsets, the
// shift-flags byte, and the services "key waiting?", "read key" and "shift flags".
//
// Every poll takes all the device has: keys the ring has no room for wait in order behind it (up
// to a bound), so mouse events, the Esc timeout and terminal answers keep flowing while the ring
// is full, and no typed-ahead key is lost. An Alt-modified key arrives as a PC keyboard gives it:
// the shift flags show Alt held from the poll that fetched it, the key word becomes readable at
// the next poll, and Alt counts as released right after that key was read. A terminal that
// reports the Alt key itself (kitty's protocol) sets and clears the Alt flag as it goes down and
// up, so Alt pressed and released alone is seen as on a PC.
//
// When nothing is waiting, `KeyWaiting` flushes the screen. A caller that polls in a loop (asks
// again straight after "nothing", with nothing read in between) sleeps in the device until input
// comes or a deadline passes (the Esc timeout, the Alt hold limit), and with no deadline due until
// input comes, so the toolkit's polling loops keep their meaning, do not spin and wake for
// nothing while idle; the first poll after anything happened sleeps only a moment. `WaitForInput` is the same wait for a loop that watches a descriptor of
// its own (a child's pty) beside the keyboard.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace platform {

inline constexpr std::uint16_t kKeyBufferStart = 0x1E;  // offset of the first word in segment 0040h
inline constexpr std::uint16_t kKeyBufferEnd = 0x3C;    // offset of the last word

// The BIOS data area's keyboard buffer; head and tail are offsets from 1Eh to 3Ch, step 2.
// Empty when head == tail; full when tail + 2 == head, or head == 1Eh and tail == 3Ch.
struct KeyBuffer {
  std::uint16_t Head = kKeyBufferStart;
  std::uint16_t Tail = kKeyBufferStart;
  std::array<std::uint16_t, 16> Words{};
  // Any offset lands in the ring, even one a caller wrote by hand.
  std::uint16_t& WordAt(std::uint16_t offset) {
    return Words[static_cast<unsigned>(offset - kKeyBufferStart) / 2 % 16];
  }
};
KeyBuffer& BiosKeyBuffer();

// Shift-flag bits of 0040:0017.
inline constexpr std::uint8_t kShiftRight = 0x01, kShiftLeft = 0x02, kShiftCtrl = 0x04, kShiftAlt = 0x08;

bool KeyWaiting();             // INT 16h 01h: fetches from the device; in a poll loop, sleeps idle
std::uint16_t ReadKeyWord();   // INT 16h 00h: waits (idle) until a key is there
std::uint8_t ShiftFlags();     // INT 16h 02h
void DiscardKeys();            // empties the ring and whatever the device holds already

// Takes what the device holds already, without waiting, through the input pump (input.h): keys
// into the ring (and behind it), mouse events and focus loss on their way to the mouse driver. A
// key with Alt and a change of the mouse buttons each end a batch, so keys and clicks are seen in
// the order they came. Keys that the mouse driver's pump met join the ring at the next call here.
void PumpInput();

// Flushes the screen, then sleeps until the keyboard has input for the caller (a key, a mouse
// report, anything the device delivers), one of `watched` is readable or hung up, the Alt hold
// limit passes or `timeoutMs` is up (negative: no time limit). True when one of `watched` is
// ready. Returns at once when keys are waiting already.
bool WaitForInput(int timeoutMs, std::span<const int> watched = {});

// Whether pasted characters (a bracketed paste) are typed keys: true only while a text field
// reads the keyboard. Turning it off drops every pasted character not read yet; elsewhere they
// are dropped as they come, so a paste is never a command, a hotkey or an answer. The setting
// before the call is returned, for putting it back.
bool AcceptPastedText(bool accept);
// Back to the state at power-on (empty ring, no flags); for tests.
void ResetKeyboard();

}  // namespace platform
