// PC keys as a vt100 sends them: what a program in a pseudo-terminal reads when the user presses
// a key in the shell window.
//
//   TerminalBytesOfKey   a BIOS key word -> the bytes (empty for a key a vt100 has no code for)
//
// Characters go as UTF-8 of their CP437 glyph; Enter CR, Backspace DEL (7Fh), Tab, Esc, Ctrl +
// letter the control byte; arrows ESC [ A..D, Home/End ESC [ H / F, Ins/Del/PgUp/PgDn ESC [ n ~,
// F1-F4 ESC O P..S, F5-F12 ESC [ n ~, Shift-Tab ESC [ Z, Ctrl-arrows with the modifier 5, and Alt +
// letter or digit as ESC and the character.
#pragma once

#include <cstdint>
#include <string>

namespace tui {

std::string TerminalBytesOfKey(std::uint16_t word);

}  // namespace tui
