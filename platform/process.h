// DOS EXEC and the exit word, and the environment.
//
// `Exec` starts a program by path with a command tail, never through a shell: the tail is split
// into arguments at blanks, double quotes grouping ("a b" is one argument, the quotes removed).
// `ExecArguments` takes the arguments whole instead. The screen is flushed and the terminal handed
// over in its normal mode (device Suspend) and taken back with a full repaint (device Resume); the
// child gets default signal dispositions and the caller's environment, and inherits the terminal.
// While it runs, SIGTERM and SIGHUP to the caller are passed on to it, and the call returns when
// the child has ended (its exit word then tells the signal).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_error.h"

namespace platform::dos {

// Errors: ENOENT -> 2, EACCES -> 5, ENOEXEC -> 11, ENOMEM -> 8. The program path is a DOS path.
[[nodiscard]] ErrorNumber Exec(std::string_view programPath, std::string_view commandTail);
[[nodiscard]] ErrorNumber ExecArguments(std::string_view programPath, const std::vector<std::string>& arguments);
// The arguments as the host gave them (UTF-8 or any bytes), passed on unchanged: a program's
// parameters reach it whole, also where they hold characters that code page 437 lacks.
[[nodiscard]] ErrorNumber ExecHostArguments(std::string_view programPath, const std::vector<std::string>& arguments);
// The same for a program named by its host path (any bytes, relative to the process's directory),
// for a name that code page 437 cannot spell.
[[nodiscard]] ErrorNumber ExecHostProgram(std::string_view hostProgram, const std::vector<std::string>& arguments);
std::vector<std::string> SplitCommandTail(std::string_view commandTail);

// Who else holds the terminal and hands it over around a child, beside the screen device: the
// console of the command-line programs sets itself here while it is open. Both steps may be null.
struct ChildHandOver {
  void (*Suspend)() = nullptr;
  void (*Resume)() = nullptr;
};
void SetChildHandOver(ChildHandOver handOver);

// The exit word of the last child (INT 21h 4Dh): exit code in the low byte, 0 in the high byte for a
// normal end, 1 when a signal ended it (low byte: the signal number). Readable once; then 0.
std::uint16_t TakeExitWord();

// Environment. COMSPEC defaults to /bin/sh when the host has none, as DOS always sets it.
std::string GetEnvironment(std::string_view name);  // "" when not set
std::string CommandInterpreter();
std::vector<std::string> SearchPath();  // PATH split at ':'

}  // namespace platform::dos
