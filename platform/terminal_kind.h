// What kind of terminal TERM names: one that can place the cursor with ANSI sequences (a screen),
// or one that only prints lines (TERM=dumb, unset, or a name whose description lacks ANSI cursor
// addressing, such as the VT52's).
//
//   CanPositionCursor       by a built-in list of terminal families, else by the compiled
//                           terminfo description on disk (its "cup" capability)
//   HasCursorAddressing     reads one compiled terminfo file's bytes
//
// The screen program refuses a terminal that cannot place the cursor (it would print a page of
// escape bytes); the line programs then send no control sequence at all.
#pragma once

#include <string_view>

namespace platform {

bool CanPositionCursor(std::string_view term);
// For this process's TERM.
bool TerminalCanPositionCursor();
// True when `description` (a compiled terminfo entry, either number format) has "cup", and it is
// an ANSI sequence (ESC [), as every sequence of the screen is.
bool HasCursorAddressing(std::string_view description);

}  // namespace platform
