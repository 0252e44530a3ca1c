#include "platform/program_info.h"

#include <cstdio>
#include <cstring>

#include "platform/cp437.h"

namespace platform {

InformationFlag InformationFlagOf(int argc, const char* const* argv) {
  if (argc != 2) return InformationFlag::kNone;
  if (std::strcmp(argv[1], "--help") == 0) return InformationFlag::kHelp;
  if (std::strcmp(argv[1], "--version") == 0) return InformationFlag::kVersion;
  return InformationFlag::kNone;
}

int AnswerInformationFlag(InformationFlag flag, std::string_view program,
                          const std::vector<std::string>& usageCp437) {
  std::string text;
  if (flag == InformationFlag::kVersion) {
    text = std::string(program) + " " + std::string(kProgramVersion) + "\n";
  } else {
    for (const std::string& line : usageCp437) text += Cp437ToUtf8(line) + "\n";
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  if (std::fflush(stdout) != 0 || !written) {
    std::fprintf(stderr, "%.*s: Schreibfehler auf der Standardausgabe.\n", static_cast<int>(program.size()),
                 program.data());
    return 1;
  }
  return 0;
}

}  // namespace platform
