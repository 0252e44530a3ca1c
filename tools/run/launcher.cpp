#include "tools/run/launcher.h"

#include <cctype>
#include <string>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/dos_files.h"
#include "platform/dos_path.h"
#include "platform/process.h"
#include "tools/run/call.h"
#include "tools/run/info_menu.h"

namespace run {

namespace {

namespace console = platform::console;
namespace dos = platform::dos;
using platform::operator""_cp;

bool Aborted = false;

void Menu(std::string_view message) {
  InformationMenu(message);
  Aborted = true;
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

bool StartsWithDrive(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

// A drive letter makes that drive current first, as DOS keeps one directory per drive.
bool ChangeDriveAndDir(std::string_view path) {
  if (StartsWithDrive(path)) {
    const int drive = std::toupper(static_cast<unsigned char>(path[0])) - 'A';
    if (dos::SetCurrentDrive(drive) != dos::kOk) return false;
    if (path.size() == 2) return true;
  }
  return path.empty() || dos::ChangeDir(path) == dos::kOk;
}

void ReportSuccess(std::string_view program) {
  console::Write(Quoted(program) + " erfolgreich abgeschlossen");
  const std::uint16_t exitWord = dos::TakeExitWord();
  if (exitWord != 0) {
    console::Write(" (Exit-Code " + std::to_string(exitWord) + ").");
  } else {
    console::Write(".");
  }
  console::WriteLine();
}

// Steps inside the working directory; the caller returns to the start directory afterwards.
void StartInWorkDir(const ProgramCall& call, const std::vector<std::string>& arguments) {
  if (!ChangeDriveAndDir(call.workDir)) {
    Menu("Fehler: Angegebenes Verzeichnis "_cp.str() + Quoted(call.workDir) + " nicht gefunden!");
    return;
  }
  // Resolved once, so that the file looked up is the file started.
  std::string programPath;
  dos::FindData found;
  if (dos::Truename(call.program, programPath) != dos::kOk ||
      dos::FindFirst(programPath, 0x3F, found) != dos::kOk) {
    Menu("Fehler: Programm " + Quoted(call.program) + " nicht gefunden!");
    return;
  }
  const dos::ErrorNumber error = dos::ExecHostArguments(programPath, arguments);
  if (error != dos::kOk) {
    Menu("Fehler: " + Quoted(call.program) + " nicht korrekt ausgeführt (Dos-Fehler "_cp.str() +
         std::to_string(error) + ").");
    return;
  }
  ReportSuccess(call.program);
}

void ReturnTo(std::string_view startDir) {
  if (!ChangeDriveAndDir(startDir))
    console::WriteLine("Fehler: Rückkehr ins Verzeichnis "_cp.str() + Quoted(startDir) + " ging nicht.");
}

}  // namespace

int RunLauncher(const std::vector<std::string>& parameters) {
  Aborted = false;
  if (parameters.empty()) {
    Menu("Fehler: Welches Programm soll \"run\" ausführen? (Parameter fehlen!)"_cp);
    return 0;
  }
  // Not cut to a DOS length: a shortened path could name another program.
  const std::string call = platform::Utf8ToCp437(parameters[0]);
  if (AsksForInformation(call)) {
    Menu("Anzeige von Information verlangt -- \"run\" führt kein Programm aus!"_cp);
    return 0;
  }
  const std::string startDir = dos::CurrentPath();
  const ProgramCall programCall = SplitCall(call);
  if (programCall.ext.empty()) {
    Menu("Fehler: Dateiendung von "_cp.str() + Quoted(programCall.name.str() + ".???") +
         " muß angegeben werden!"_cp.str());
    return 0;
  }
  // The parameters go on exactly as the shell gave them, whatever characters they hold.
  const std::vector<std::string> arguments(parameters.begin() + 1, parameters.end());
  StartInWorkDir(programCall, arguments);
  ReturnTo(startDir);
  if (!Aborted) console::WriteLine("\"run\" beendet.");
  return 0;
}

}  // namespace run
