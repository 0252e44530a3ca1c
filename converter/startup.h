// Where the converter begins and ends.
//
//   RunConverter        the start-up in its order, then the main menu (never returns)
//   ClassifyParameter   one command-line parameter: the switch, a colour letter, or unknown (pure)
//   ReadCommandLine     all parameters with their messages and waits for Enter
//   UsageLines          the command line explained (CP437), the text of --help
//   ExitProgram         the command that ends the program with exit code 0
//   EndProcess          how the process ends; the real program leaves the terminal, tests intercept
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace converter {

enum class ParameterKind { kNoDos, kColour, kUnknown };
struct Parameter {
  ParameterKind Kind;
  char Letter;  // the colour letter in capitals, for kind colour
};
// Letters compare in capitals: "/NODOS" and "-NODOS"; a letter A, F, G, M alone or after - or /.
Parameter ClassifyParameter(std::string_view parameter);

// Parameters in CP437, as typed. Rejected ones are reported at the cursor, with a bell and a wait
// for a line ended by Enter.
void ReadCommandLine(const std::vector<std::string>& parameters);

std::vector<std::string> UsageLines();

[[noreturn]] void RunConverter(const std::vector<std::string>& parameters);
[[noreturn]] void ExitProgram();

// Called by ExitProgram after the screen was cleared; `closingLine` is what the user sees last.
using EndProcessHandler = void (*)(int exitCode, std::string_view closingLine);
extern EndProcessHandler EndProcess;

}  // namespace converter
