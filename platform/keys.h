// The PC's keys by name: the BIOS key words of the keys the programs name, the words Shift, Ctrl
// and Alt give with them, and the word of typing a character. The one vocabulary of keys: the
// decoder turns terminal bytes into these words, the toolkit and the converter compare keys with
// them, the shell window turns them back into terminal bytes.
//
//   Word, ScanOf, CharacterOf       a word from scan code and character, and back
//   KeyName, Modifier, WordOf       every named key with each modifier, as the BIOS gives it
//   kEnter ... kDel, F, ShiftF,
//   CtrlF, AltF, kAltX              the words the programs name
//   CharacterKey, AltKey            the word of typing a character, alone or with Alt
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace platform::keys {

inline constexpr std::uint16_t Word(std::uint8_t scan, std::uint8_t character) {
  return static_cast<std::uint16_t>(scan << 8 | character);
}
inline constexpr std::uint8_t ScanOf(std::uint16_t word) { return static_cast<std::uint8_t>(word >> 8); }
inline constexpr std::uint8_t CharacterOf(std::uint16_t word) { return static_cast<std::uint8_t>(word & 0xFF); }

enum class KeyName {
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
  kUp, kDown, kLeft, kRight, kHome, kEnd, kPgUp, kPgDn, kIns, kDel,
  kTab, kEnter, kBackspace, kEsc,
  kCount
};
// The BIOS looks at Alt first, then Ctrl, then Shift.
enum Modifier { kPlain, kShift, kCtrl, kAlt, kModifiers };

// What the BIOS gives for each named key alone and with each modifier.
inline constexpr std::array<std::array<std::uint16_t, kModifiers>, static_cast<std::size_t>(KeyName::kCount)>
    kModifiedWords = {{
        //  plain   Shift   Ctrl    Alt
        {0x3B00, 0x5400, 0x5E00, 0x6800},  // F1
        {0x3C00, 0x5500, 0x5F00, 0x6900},  // F2
        {0x3D00, 0x5600, 0x6000, 0x6A00},  // F3
        {0x3E00, 0x5700, 0x6100, 0x6B00},  // F4
        {0x3F00, 0x5800, 0x6200, 0x6C00},  // F5
        {0x4000, 0x5900, 0x6300, 0x6D00},  // F6
        {0x4100, 0x5A00, 0x6400, 0x6E00},  // F7
        {0x4200, 0x5B00, 0x6500, 0x6F00},  // F8
        {0x4300, 0x5C00, 0x6600, 0x7000},  // F9
        {0x4400, 0x5D00, 0x6700, 0x7100},  // F10
        {0x8500, 0x8700, 0x8900, 0x8B00},  // F11
        {0x8600, 0x8800, 0x8A00, 0x8C00},  // F12
        {0x4800, 0x4800, 0x8D00, 0x9800},  // Up
        {0x5000, 0x5000, 0x9100, 0xA000},  // Down
        {0x4B00, 0x4B00, 0x7300, 0x9B00},  // Left
        {0x4D00, 0x4D00, 0x7400, 0x9D00},  // Right
        {0x4700, 0x4700, 0x7700, 0x9700},  // Home
        {0x4F00, 0x4F00, 0x7500, 0x9F00},  // End
        {0x4900, 0x4900, 0x8400, 0x9900},  // PgUp
        {0x5100, 0x5100, 0x7600, 0xA100},  // PgDn
        {0x5200, 0x5200, 0x9200, 0xA200},  // Ins
        {0x5300, 0x5300, 0x9300, 0xA300},  // Del
        {0x0F09, 0x0F00, 0x9400, 0xA500},  // Tab
        {0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},  // Enter
        {0x0E08, 0x0E08, 0x0E7F, 0x0E00},  // Backspace
        {0x011B, 0x011B, 0x011B, 0x0100},  // Esc
    }};

inline constexpr std::uint16_t WordOf(KeyName key, Modifier modifier = kPlain) {
  return kModifiedWords[static_cast<std::size_t>(key)][modifier];
}

inline constexpr std::uint16_t kEnter = WordOf(KeyName::kEnter), kEsc = WordOf(KeyName::kEsc),
                               kTab = WordOf(KeyName::kTab), kShiftTab = WordOf(KeyName::kTab, kShift),
                               kBackspace = WordOf(KeyName::kBackspace), kUp = WordOf(KeyName::kUp),
                               kDown = WordOf(KeyName::kDown), kLeft = WordOf(KeyName::kLeft),
                               kRight = WordOf(KeyName::kRight), kHome = WordOf(KeyName::kHome),
                               kEnd = WordOf(KeyName::kEnd), kPgUp = WordOf(KeyName::kPgUp),
                               kPgDn = WordOf(KeyName::kPgDn), kIns = WordOf(KeyName::kIns),
                               kDel = WordOf(KeyName::kDel);
inline constexpr std::uint16_t kAltX = 0x2D00;  // Alt + the X key (scan code 2Dh)

// F1..F12, alone and with a modifier.
inline constexpr KeyName FunctionKey(int n) { return static_cast<KeyName>(static_cast<int>(KeyName::kF1) + n - 1); }
inline constexpr std::uint16_t F(int n) { return WordOf(FunctionKey(n)); }
inline constexpr std::uint16_t ShiftF(int n) { return WordOf(FunctionKey(n), kShift); }
inline constexpr std::uint16_t CtrlF(int n) { return WordOf(FunctionKey(n), kCtrl); }
inline constexpr std::uint16_t AltF(int n) { return WordOf(FunctionKey(n), kAlt); }

// The word a PC keyboard gives for typing this CP437 character: ASCII with its US-layout scan
// code, CR/TAB/BS/DEL/ESC as Enter/Tab/Backspace/Esc, 01h-1Ah as Ctrl+letter, others scan code 0.
std::uint16_t CharacterKey(std::uint8_t cp437);
// The word of Alt + the key that types this CP437 character (Alt-X 2D00h, Alt-1 7800h,
// Alt-ä 2800h, Alt-ö 2700h, Alt-ü 1A00h); 0 when that key has no Alt code.
std::uint16_t AltKey(std::uint8_t cp437);
// The US-layout scan code of a printable ASCII character (20h..7Eh); 0 for any other byte.
std::uint8_t UsScanCode(std::uint8_t ascii);

}  // namespace platform::keys
