// The keyboard modes the programs ask of the terminal while they read keys, as byte strings for
// the terminal owner's mode layers (tty.h): the keyboard layer is entered after the alternate
// screen and left before it, the key-report layer after and before the keyboard layer.
//
//   AsksForEscAlt                     whether this terminal is one that needs telling (xterm)
//   EnterKeyboard / LeaveKeyboard     the screen's keyboard modes: bracketed paste (2004), on
//                                     xterm ESC-prefixed Alt (its metaSendsEscape, mode 1036,
//                                     saved first with XTSAVE, put back with XTRESTORE), and
//                                     the query for the kitty keyboard protocol (CSI ? u)
//   kPasteOn / kPasteOff              bracketed paste alone, for the console's line programs
//   kPushKeyReports / kPopKeyReports  after the terminal answered the query: the flags that report
//                                     every key with its press and release (Alt's own too) and
//                                     its text, pushed and popped again
//
// Without these, a default xterm sends Alt+x as the character "ø", a paste arrives as if typed
// (its line ends answering questions), and no terminal tells when Alt alone was pressed and
// released, which is the PC's way into the menu bar.
#pragma once

#include <string>
#include <string_view>

namespace platform::terminal_modes {

inline constexpr int kKittyFlags = 1 | 2 | 4 | 8 | 16;  // disambiguate, events, alternates, all keys, text

inline constexpr std::string_view kPasteOn = "\x1b[?2004h";
inline constexpr std::string_view kPasteOff = "\x1b[?2004l";
// XTSAVE keeps the user's own setting of 1036, which XTRESTORE puts back.
inline constexpr std::string_view kEscAltOn = "\x1b[?1036s\x1b[?1036h";
inline constexpr std::string_view kEscAltBack = "\x1b[?1036r";
inline constexpr std::string_view kQueryKeyReports = "\x1b[?u";

// Mode 1036 is xterm's own: the terminals that imitate xterm send ESC-prefixed Alt anyway, and
// some of them log the unknown mode (kitty, which also calls itself xterm-kitty). Asking xterm
// by its answer (DECRQM) instead would come too late: the answer arrives while the first keys are
// typed, and a terminal that knows no DECRQM never answers. So xterm is known by XTERM_VERSION,
// which it sets for its programs, or by a TERM of the xterm family that names no other terminal.
inline bool AsksForEscAlt(std::string_view term, bool xtermVersionSet, bool kittyWindow) {
  if (xtermVersionSet) return true;
  return term.starts_with("xterm") && term.find("kitty") == std::string_view::npos && !kittyWindow;
}

// A terminal too small for the PC screen is asked once to grow (CSI 8 ; rows ; columns t):
// terminals that allow it grow, most drop the request unseen, but kitty, which never resizes for
// a program, logs every such request. It is known by its window variable or its TERM.
inline bool AsksToResize(std::string_view term, bool kittyWindow) {
  return !kittyWindow && term.find("kitty") == std::string_view::npos;
}

// The query comes last so that its answer arrives after the modes are in place.
inline std::string EnterKeyboard(bool escAlt) {
  std::string modes(kPasteOn);
  if (escAlt) modes += kEscAltOn;
  modes += kQueryKeyReports;
  return modes;
}
inline std::string LeaveKeyboard(bool escAlt) {
  std::string modes(escAlt ? kEscAltBack : std::string_view{});
  modes += kPasteOff;
  return modes;
}

inline constexpr std::string_view kPushKeyReports = "\x1b[>31u";
// The alternate screen keeps a flag stack of its own, so the pop must come before leaving it;
// without a push there is no pop, which would take the shell's flags.
inline constexpr std::string_view kPopKeyReports = "\x1b[<u";

}  // namespace platform::terminal_modes
