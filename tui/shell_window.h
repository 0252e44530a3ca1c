// The DOS shell: a command line (or the interactive command interpreter) run in a pseudo-terminal
// whose output is drawn inside a rectangle of the screen, with the keys typed going to it, until
// it ends. The real terminal is never handed to the child, so nothing it writes leaves the window.
//
//   RunInWindow(left, top, right, bottom, line)   the command line with its output kept inside
//                                                 the rectangle (1-based, inclusive)
//   ShellExec(line)                               the command line in the current rectangle (the
//                                                 whole screen unless RunInWindow set one)
//   kShellRan / kShellNotStarted                  the result codes
//
// Command line rules: leading blanks are dropped; a first word holding a `.` is looked for as a
// file in the current directory and then in each PATH directory, and when found it is started
// directly with the rest of the line as its parameters. Otherwise the line goes to the command
// interpreter (COMSPEC, /bin/sh by default) as `-c line`; an empty line starts it interactively.
//
// The child gets its own address space, so there is no memory to hand over and take back, and
// its Ctrl-C stays inside its own session: the converter is never interrupted by it.
#pragma once

#include <cstdint>
#include <string_view>

namespace tui {

inline constexpr std::uint8_t kShellRan = 0;         // the program ran, whatever its exit code
inline constexpr std::uint8_t kShellNotStarted = 5;  // it could not be started

std::uint8_t RunInWindow(int left, int top, int right, int bottom, std::string_view commandLine);
std::uint8_t ShellExec(std::string_view commandLine);

}  // namespace tui
