// The seventeen colour slots every drawing operation of the toolkit reads. The application fills
// them from its colour scheme; the toolkit only reads them (and the error box and help viewer
// borrow `dialog`, `dialogTitle` and `field` while they are shown).
//
// Until a scheme is applied only an error box can be drawn: `errorBox` is 70h, `buttonFocused`
// and `buttonFocusedHotkey` are 07h, every other slot 00h.
#pragma once

#include <cstdint>

namespace tui {

extern std::uint8_t desktop;              // the screen behind menus and windows
extern std::uint8_t menu;                 // menu bar, pull-downs, status line
extern std::uint8_t menuHotkey;           // hotkey letters in the bar and the pull-downs
extern std::uint8_t titleLine;            // title line (row 1) and footer (row 25)
extern std::uint8_t dialog;               // dialog frame, interior, labels, scroll marks
extern std::uint8_t dialogHotkey;         // hotkey letter of a dialog label
extern std::uint8_t dialogTitle;          // title of a dialog window
extern std::uint8_t buttonFocused;        // label of the focused button
extern std::uint8_t buttonFocusedHotkey;  // its hotkey letter
extern std::uint8_t button;               // unfocused button, kind bit 0 clear
extern std::uint8_t buttonHotkey;         // its hotkey letter
extern std::uint8_t buttonDefault;        // unfocused button, kind bit 0 set
extern std::uint8_t buttonDefaultHotkey;  // its hotkey letter
extern std::uint8_t fieldFocused;         // focused list box or input field
extern std::uint8_t field;                // unfocused list box or input field
extern std::uint8_t helpWindow;           // the help viewer's colours
extern std::uint8_t errorBox;             // error boxes

// Every slot back to its value at start (tests start each case there).
void ResetColours();

}  // namespace tui
