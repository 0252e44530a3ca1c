// --help and --version, as every program on this platform answers them, when one of them is the
// program's only argument: the usage as plain text, or one line with the name and the version, on
// standard output; and the messages a program gives before it has a terminal or without one.
// Nothing here touches the terminal.
//
//   InformationFlagOf      which of the two the command line asks for, if either
//   AnswerInformationFlag  prints it; the exit code (0, or 1 when standard output refused it)
//   TellOnStandardError    a message (UTF-8) on standard error, in the locale's character set
//   kProgramVersion        the version of all four programs, from the build
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr std::string_view kProgramVersion = UMK_VERSION;

enum class InformationFlag { kNone, kHelp, kVersion };

InformationFlag InformationFlagOf(int argc, const char* const* argv);

// `usageCp437` are the lines of the program's usage screen in code page 437; they are written in the
// locale's character set (InLocaleCharset), each ended by LF. A failed write (a closed or full standard output) is told on standard
// error in German and gives exit code 1.
int AnswerInformationFlag(InformationFlag flag, std::string_view program,
                          const std::vector<std::string>& usageCp437);

void TellOnStandardError(std::string_view utf8);

}  // namespace platform
