/*
 * Recognises a lone information flag, prints its answer and turns the outcome of the write into an
 * exit code; text is assembled as UTF-8 and converted once, just before writing.
 */
#include "platform/program_info.h"

#include <cstdio>
#include <cstring>

#include "platform/charset.h"
#include "platform/cp437.h"

namespace platform {

InformationFlag InformationFlagOf(int argc, const char* const* argv) {
  // argv[0] counts too, so 2 means exactly one argument: "prog --help x" has argc 3 and yields
  // kNone.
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
    // kNone lands here as well and prints the usage.
    for (const std::string& line : usageCp437) text += Cp437ToUtf8(line) + "\n";
  }
  text = InLocaleCharset(text);
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  // fwrite may only fill the buffer, so a full disk can first show at fflush.
  if (std::fflush(stdout) != 0 || !written) {
    TellOnStandardError(std::string(program) + ": Schreibfehler auf der Standardausgabe.\n");
    return 1;
  }
  return 0;
}

void TellOnStandardError(std::string_view utf8) {
  const std::string text = InLocaleCharset(utf8);
  (void)std::fwrite(text.data(), 1, text.size(), stderr);  // nowhere left to tell a failure
  std::fflush(stderr);
}

}  // namespace platform
