// The line editor: one line of text edited in place inside a dialog field.
//
//   em... modes, InsertMode                  hidden, upper case, replace-on-first-key, date and time masks
//   KeyTable, kDialogExitKeys / kDialogCancelKeys   the keys that end the editing (kept / restored text)
//   LineEdit, StartLineEdit, EditKey          the editing itself, without screen or waiting (pure)
//   DrawLineEdit                              the visible part and the scroll marks
//   EditLine                                  the whole editor: draw, wait through WaitEvent, edit
//
// The field takes row Y from column X to X + Width + 1: the outer two cells are the scroll marks.
// Positions count from 1 and are plain ints, so texts of 255 characters edit like short ones; the
// cursor position always stays within 1 .. MaxLen.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "tui/controls.h"

namespace tui {

inline constexpr std::uint8_t emHidden = 0x02;   // shown as one * per character
inline constexpr std::uint8_t emUpper = 0x04;    // typed letters become capitals
inline constexpr std::uint8_t emReplace = 0x08;  // shown reversed; the first typed key replaces all
inline constexpr std::uint8_t emDate = 0x10;     // " .  ." mask, digits only, overwrite
inline constexpr std::uint8_t emTime = 0x20;     // " :  :" mask, digits only, overwrite (wins)

inline constexpr std::size_t kEditMaxText = 255;

// Insert (true) or overwrite; shared by all fields, on at start. A masked field turns it off.
extern bool InsertMode;
void ResetLineEditor();  // InsertMode as at start (tests)

// Eleven key strings; an empty entry matches nothing. Entry 0 of an exit table may hold the
// marker FFh FFh: then every Alt+letter key (scan codes 10h..32h) exits too.
using KeyTable = std::array<std::string, 11>;
inline const std::string kAltLetterMarker = "\xFF\xFF";
extern const KeyTable kDialogExitKeys;    // marker, Enter, Up, Down, Tab, Shift-Tab
extern const KeyTable kDialogCancelKeys;  // Esc

// The editing state of one call.
struct LineEdit {
  std::string Text;       // padded with blanks to exactly maxLen while editing
  std::string EntryText;  // as it was on entry (Ctrl-U and cancel restore it)
  int Pos = 1;            // character under the cursor, 1 .. maxLen
  int Offset = 1;         // first visible character
  int Width = 1;
  int MaxLen = 1;
  std::uint8_t Mode = 0;
  CharSet Accept;
};

// Start of a call: maxLen 0 means width; pos 0 means after the text; masked fields leave insert mode.
LineEdit StartLineEdit(const std::string& text, int pos, int width, std::uint8_t mode, int maxLen,
                       const CharSet& accept);
// Length of the text without its trailing blanks.
int TrimmedLength(const LineEdit& edit);
// Applies one editing key (a key string of length 1 or 2). Returns false for a key the editor
// does not know (nothing changes then). Ins toggles InsertMode; the caller sets the cursor shape.
bool EditKey(LineEdit& edit, const std::string& key);
// Pads or cuts the text to maxLen (the start of every pass).
void FitLineEdit(LineEdit& edit);

// Writes the visible part at (x + 1, y) and the two marks; puts the text cursor.
void DrawLineEdit(const LineEdit& edit, int x, int y, std::uint8_t attribute);

// Edits `text` until a key of `exitKeys` (text kept, trailing blanks dropped) or `cancelKeys`
// (text restored) ends it, or a mouse press outside the text does. Returns the ending key, which
// is also left in LastKey; `pos` keeps the cursor position for the next call on the same field.
std::string EditLine(int x, int y, std::uint8_t attribute, int width, std::uint8_t mode, int maxLen,
                     std::string& text, int& pos, const CharSet& accept, const KeyTable& exitKeys,
                     const KeyTable& cancelKeys, std::uint8_t menuMode);

}  // namespace tui
