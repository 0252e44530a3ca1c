// Terminal bytes -> BIOS key words and mouse events. A pure push parser: bytes and the time they
// arrived go in, events come out; nothing here touches a terminal, so tests feed byte strings.
//
// Understands the CSI and SS3 forms of xterm and its kin (with modifier parameters), the rxvt
// forms (ESC [ 2 ^ / $ and ESC O a..d), the Linux console's ESC [ [ A..E for F1-F5, SGR mouse
// reports (ESC [ < b ; x ; y M/m), focus reports (ESC [ I / O), ESC + key as Alt + key, and
// UTF-8 text, which becomes CP437 (characters outside the code page are dropped).
// A lone ESC becomes the Esc key once `kEscTimeoutMs` passed without a following byte; ESC [ and
// ESC O left alone that long are Alt-[ and Alt-O; any other sequence cut short is dropped.
// Mouse buttons are tracked across reports, so every MouseEvent carries the buttons now held.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device.h"

namespace platform {

inline constexpr int kEscTimeoutMs = 50;

// BIOS scan codes and the words of the keys the toolkit names.
namespace keys {
inline constexpr std::uint16_t Word(std::uint8_t scan, std::uint8_t character) {
  return static_cast<std::uint16_t>(scan << 8 | character);
}
inline constexpr std::uint16_t kEnter = 0x1C0D, kEsc = 0x011B, kTab = 0x0F09, kShiftTab = 0x0F00,
                               kBackspace = 0x0E08, kUp = 0x4800, kDown = 0x5000, kLeft = 0x4B00,
                               kRight = 0x4D00, kHome = 0x4700, kEnd = 0x4F00, kPgUp = 0x4900,
                               kPgDn = 0x5100, kIns = 0x5200, kDel = 0x5300;
inline constexpr std::uint16_t F(int n) {  // F1..F10 3B00h..4400h, F11 8500h, F12 8600h
  return static_cast<std::uint16_t>((n <= 10 ? 0x3A + n : 0x85 + n - 11) << 8);
}
// The word a PC keyboard gives for typing this CP437 character: ASCII with its US-layout scan
// code, CR/TAB/BS/DEL/ESC as Enter/Tab/Backspace/Esc, 01h-1Ah as Ctrl+letter, others scan code 0.
std::uint16_t CharacterKey(std::uint8_t cp437);
// The word of Alt + the key that types this CP437 character (Alt-X 2D00h, Alt-1 7800h,
// Alt-ä 2800h, Alt-ö 2700h, Alt-ü 1A00h); 0 when that key has no Alt code.
std::uint16_t AltKey(std::uint8_t cp437);
}  // namespace keys

// How many typed characters every decoder of the process dropped so far for having no CP437 form;
// a caller compares it before and after reading a line to know whether the line is what was typed.
std::uint64_t DroppedCharacters();

class KeyDecoder {
 public:
  // Feeds bytes that arrived at `nowMs`; completed events are appended to `out`.
  void Feed(std::string_view bytes, std::uint64_t nowMs, std::vector<InputEvent>& out);
  // Tells the decoder the time without new bytes: a pending lone ESC becomes Esc after the timeout.
  void Tick(std::uint64_t nowMs, std::vector<InputEvent>& out);
  // True while a partial sequence waits for more bytes (the caller then polls with a short timeout).
  bool Pending() const;
  // Milliseconds until `Tick` would complete the pending ESC; -1 when nothing waits.
  int MsUntilTimeout(std::uint64_t nowMs) const;

 private:
  std::string pending_;
  std::uint64_t pendingSince_ = 0;
  std::uint16_t buttonsHeld_ = 0;  // built from the press and release reports
};

}  // namespace platform
