// Mouse, keyboard and string helpers shared by the toolkit and the application; nothing here draws.
//
//   NoMouse / MouseInit / MouseShow / MouseHide / MouseRead    the mouse driver (INT 33h)
//   PointerHidden                                              the pointer hidden for one drawing step
//   KeyString, Extended, KeyOf, the k...Key constants          keys as strings of 0-2 bytes
//   PollKey / ShiftState / StuffKeys                           the BIOS keyboard (INT 16h)
//   AltLetter                                                  Alt+letter scan code -> letter
//   HotkeyOf / HotPosition / MatchesHotkey                     the `^` hotkey of a label
//   UpperText / LowerText / CentreText / PadText / TrimRightChar   counted strings (up to 255)
//   MoveBytes                                                  overlap-safe copy
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/keys.h"

namespace tui {

// --- Mouse --------------------------------------------------------------------------------------

extern bool NoMouse;  // true until `MouseInit` finds a driver
void ResetInput();   // NoMouse as at start (tests)
void MouseInit();
void MouseShow();
void MouseHide();
// Position in text cells from 1, buttons as the driver gives them (1 left, 2 right); without a
// mouse the variables are left as they were.
void MouseRead(std::uint16_t& column, std::uint16_t& row, std::uint16_t& buttons);

// Hides the pointer while a drawing step writes to the screen and shows it again when the step's
// scope ends, on every way out of it, so the driver's hide count never drifts.
class PointerHidden {
 public:
  PointerHidden() { MouseHide(); }
  ~PointerHidden() { MouseShow(); }
  PointerHidden(const PointerHidden&) = delete;
  PointerHidden& operator=(const PointerHidden&) = delete;
};

// --- Keys ---------------------------------------------------------------------------------------

// Empty: no key; one byte: an ordinary key (CP437, control keys included); two bytes: 0 and
// the scan code of an extended key. Keys compare as strings.
using KeyString = std::string;
inline KeyString Extended(std::uint8_t scan) { return KeyString{'\0', static_cast<char>(scan)}; }
inline bool IsExtended(const KeyString& key) { return key.size() == 2 && key[0] == '\0'; }
inline std::uint8_t ScanOf(const KeyString& key) {  // 0 unless extended
  return IsExtended(key) ? static_cast<std::uint8_t>(key[1]) : 0;
}
// The key string of a BIOS key word (platform/keys.h names them): an extended key (character 0)
// as 0 and its scan code, any other as its character.
inline KeyString KeyOf(std::uint16_t word) {
  const std::uint8_t character = platform::keys::CharacterOf(word);
  return character == 0 ? Extended(platform::keys::ScanOf(word)) : KeyString(1, static_cast<char>(character));
}
inline KeyString FunctionKey(int n) { return KeyOf(platform::keys::F(n)); }  // F1..F12

inline const KeyString kEnterKey = KeyOf(platform::keys::kEnter);
inline const KeyString kEscKey = KeyOf(platform::keys::kEsc);
inline const KeyString kTabKey = KeyOf(platform::keys::kTab);
inline const KeyString kBackspaceKey = KeyOf(platform::keys::kBackspace);
inline const KeyString kShiftTabKey = KeyOf(platform::keys::kShiftTab);
inline const KeyString kUpKey = KeyOf(platform::keys::kUp);
inline const KeyString kDownKey = KeyOf(platform::keys::kDown);
inline const KeyString kLeftKey = KeyOf(platform::keys::kLeft);
inline const KeyString kRightKey = KeyOf(platform::keys::kRight);
inline const KeyString kHomeKey = KeyOf(platform::keys::kHome);
inline const KeyString kEndKey = KeyOf(platform::keys::kEnd);
inline const KeyString kPgUpKey = KeyOf(platform::keys::kPgUp);
inline const KeyString kPgDnKey = KeyOf(platform::keys::kPgDn);
inline const KeyString kInsKey = KeyOf(platform::keys::kIns);
inline const KeyString kDelKey = KeyOf(platform::keys::kDel);
inline const KeyString kF10Key = FunctionKey(10);

// The next key, or empty when none is waiting; never waits.
void PollKey(KeyString& key);
std::uint8_t ShiftState();  // bit 3 (08h): Alt held
inline constexpr std::uint8_t kAltHeld = 0x08;

// Pushes keys into the BIOS keyboard buffer: "#27" is the character 27, "#0#59" the extended key
// with scan code 59 (F1), any other character itself. Keys that find the buffer full are dropped,
// and so is a `#` form whose text ends before its first digit ("#", "#0#").
void StuffKeys(std::string_view keys);
// One key word (scan code * 256 + character); false when the buffer is full and it was dropped.
bool StuffKeyWord(std::uint16_t word);
// Puts a key that was read back into the buffer as it came: an extended key stays one key.
bool StuffKey(const KeyString& key);

// The letter an Alt+key scan code stands for (16..50), or 0 when it stands for none.
std::uint8_t AltLetter(std::uint8_t scan);

// --- Hotkeys ------------------------------------------------------------------------------------

// The character after the first `^`, or the first character of a label without one; 0 when
// there is none (empty label, `^` as the last character).
std::uint8_t HotkeyOf(std::string_view label);
// 1-based position of the first `^`, 0 without one.
int HotPosition(std::string_view label);
// Whether a typed character is the label's hotkey, upper and lower case (umlauts too) alike.
bool MatchesHotkey(std::uint8_t typed, std::string_view label);

// --- Counted strings ----------------------------------------------------------------------------

inline constexpr std::size_t kMaxText = 255;

std::uint8_t UpperChar(std::uint8_t c);  // a-z, ä ö ü; ß stays
std::uint8_t LowerChar(std::uint8_t c);  // A-Z, Ä Ö Ü
std::string UpperText(std::string_view text);
std::string LowerText(std::string_view text);
// Exactly `width` characters: the text centred in `fill` (an odd remainder on the right), or the
// middle `width` characters of a longer text.
std::string CentreText(std::string_view text, char fill, int width);
// Exactly `width` characters: the text at the left, cut or filled with `fill`.
std::string PadText(std::string_view text, char fill, int width);
// Without trailing `c`s.
std::string TrimRightChar(std::string_view text, char c);
void MoveBytes(const void* source, void* destination, std::size_t count);

}  // namespace tui
