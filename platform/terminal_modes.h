// The keyboard modes the converter asks of the terminal while its screen is up, as named byte
// strings for the terminal owner's mode layers (tty.h): the keyboard layer is entered after the
// alternate screen and left before it, the key-report layer after and before the keyboard layer.
//
//   kEnterKeyboard / kLeaveKeyboard   ESC-prefixed Alt (xterm's metaSendsEscape, mode 1036, saved
//                                     first with XTSAVE, put back with XTRESTORE) and the query
//                                     for the kitty keyboard protocol (CSI ? u)
//   kPushKeyReports / kPopKeyReports  after the terminal answered the query: the flags that report
//                                     every key with its press and release (Alt's own too) and
//                                     its text, pushed and popped again
//
// Without these, a default xterm sends Alt+x as the character "ø", and no terminal tells when
// Alt alone was pressed and released, which is the PC's way into the menu bar.
#pragma once

#include <string_view>

namespace platform::terminal_modes {

inline constexpr int kKittyFlags = 1 | 2 | 4 | 8 | 16;  // disambiguate, events, alternates, all keys, text

// XTSAVE keeps the user's own setting of 1036, which XTRESTORE puts back; the query comes last
// so that its answer arrives after the modes are in place.
inline constexpr std::string_view kEnterKeyboard = "\x1b[?1036s\x1b[?1036h\x1b[?u";
inline constexpr std::string_view kLeaveKeyboard = "\x1b[?1036r";
inline constexpr std::string_view kPushKeyReports = "\x1b[>31u";
// The alternate screen keeps a flag stack of its own, so the pop must come before leaving it;
// without a push there is no pop, which would take the shell's flags.
inline constexpr std::string_view kPopKeyReports = "\x1b[<u";

}  // namespace platform::terminal_modes
