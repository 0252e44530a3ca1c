// Umkodier: the interactive umlaut converter.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "converter/startup.h"
#include "platform/console.h"
#include "platform/counted.h"
#include "platform/cp437.h"
#include "platform/device.h"
#include "platform/dos_files.h"
#include "platform/program_info.h"
#include "platform/terminal.h"
#include "platform/terminal_kind.h"
#include "platform/video.h"

namespace {

std::unique_ptr<platform::TerminalDevice> gTerminal;

// The interface lives on the terminal's alternate screen; the user's own screen gets the cleared,
// light-grey-on-black look and the closing line, and their shell prompt follows it.
[[noreturn]] void LeaveTerminal(int exitCode, std::string_view closingLine) {
  platform::FlushScreen();
  platform::AttachDevice(nullptr);
  gTerminal.reset();
  if (platform::console::Open()) {
    platform::console::SetColour(0x07);
    platform::console::ClearScreen();
    platform::console::WriteLine(closingLine);
    platform::console::Close();
  }
  std::exit(exitCode);
}

}  // namespace

int main(int argc, char** argv) {
  // --help or --version alone: the answer on standard output, the terminal untouched.
  if (const platform::InformationFlag flag = platform::InformationFlagOf(argc, argv);
      flag != platform::InformationFlag::kNone)
    return platform::AnswerInformationFlag(flag, "Umkodier", converter::UsageLines());
  // A text beyond the file-size limit is a write error to report, not the end of the program.
  platform::dos::IgnoreFileSizeSignal();
  std::vector<std::string> parameters;
  for (int i = 1; i < argc; ++i) parameters.push_back(platform::Utf8ToCp437(argv[i]));
  if (!platform::TerminalCanPositionCursor()) {
    const char* term = std::getenv("TERM");
    const std::string name = term && *term ? term : "(TERM nicht gesetzt)";
    platform::TellOnStandardError("Umkodier: Das Terminal " + platform::Quoted(name) +
                        " kann den Cursor nicht setzen -- Umkodier braucht ein "
                        "Bildschirm-Terminal (etwa xterm) und eine passende Variable TERM.\n");
    return 1;
  }
  gTerminal = platform::TerminalDevice::Open();
  if (!gTerminal) {
    platform::TellOnStandardError("Umkodier: kein Terminal gefunden -- das Programm braucht ein Terminal mit mindestens "
                        "80x24 Zeichen.\n");
    return 1;
  }
  platform::AttachDevice(gTerminal.get());
  converter::EndProcess = LeaveTerminal;
  converter::RunConverter(parameters);
}
