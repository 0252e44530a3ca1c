// The dialog runner: opens a framed window for a ring of controls, moves a focus among them by
// keyboard and mouse, edits input fields, scrolls list boxes, runs button handlers, and returns
// the text of the button that closed the dialog.
//
//   RunDialog        the whole dialog, the keys and clicks of a focused list box included; every
//                    wait goes through WaitEvent, so the key hook stays live
//   MoveListKey      one list key applied to a list box's Selected/Top/Bottom (pure)
//
// List invariants kept by every key: 1 <= Top <= Selected <= Bottom <= Count and
// Bottom - Top + 1 = min(Height, Count).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tui/controls.h"

namespace tui {

inline constexpr std::size_t kDialogMaxTitle = 132;

// Runs the ring starting at `first`; `current` is the owner's variable that names the focused
// control while the dialog runs and the closing control afterwards. Returns the closing button's
// Text (first 132 characters), or an empty text when the window could not be opened.
std::string RunDialog(std::uint8_t menuMode, int x1, int y1, int x2, int y2, std::uint16_t style,
                      std::string_view title, Control*& first, Control*& current);

// Applies the list keys Up, PgUp, Down, PgDn, Home, End and the letter search to `list`; `key` may
// be changed (PgUp near the top becomes Home, PgDn near the end becomes End, a letter becomes a
// capital). Other keys change nothing.
void MoveListKey(Control& list, std::string& key);

}  // namespace tui
