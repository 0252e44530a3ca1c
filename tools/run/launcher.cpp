#include "tools/run/launcher.h"

#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/counted.h"
#include "platform/cp437.h"
#include "platform/dos_files.h"
#include "platform/dos_path.h"
#include "platform/process.h"
#include "tools/run/call.h"
#include "tools/run/info_menu.h"

namespace run {

using platform::Quoted;

namespace {

namespace console = platform::console;
namespace dos = platform::dos;
using platform::operator""_cp;

bool Aborted = false;

void Menu(std::string_view message) {
  InformationMenu(message);
  Aborted = true;
}


// The call in two spellings. A call that code page 437 writes exactly goes through the DOS layer
// (drive letters, truename, a name found whatever its case). Any other is taken byte for byte as
// host names: `x€/prog.sh` starts prog.sh in x€, never the x/prog.sh that dropping the € would name.
struct Call {
  bool HostNames = false;
  ProgramCall Acted;  // CP437 for the DOS layer, or the host's bytes
  ProgramCall Shown;  // CP437 for the messages, a visible mark for what it cannot show
};

Call TakeCall(const std::string& hostCall) {
  Call call;
  call.HostNames = !platform::SpelledInCp437(hostCall);
  call.Shown = SplitCall(platform::Utf8ToCp437Shown(hostCall));
  call.Acted = call.HostNames ? SplitCall(hostCall) : call.Shown;
  return call;
}

bool EnterWorkDir(const Call& call) {
  if (!call.HostNames) return call.Acted.WorkDir.empty() || dos::ChangeDriveAndDir(call.Acted.WorkDir) == dos::kOk;
  std::string host;
  if (dos::HostPathOfTyped(call.Acted.WorkDir, host) != dos::kOk) return false;
  return host.empty() || dos::ChangeHostDir(host) == dos::kOk;
}

// The program's host path, looked up once, so that the file looked up is the file started.
bool FindProgram(const Call& call, std::string& program) {
  if (!call.HostNames) {
    dos::FindData found;
    return dos::Truename(call.Acted.Program, program) == dos::kOk &&
           dos::FindFirst(program, 0x3F, found) == dos::kOk;
  }
  return dos::HostPathOfTyped(call.Acted.Program, program) == dos::kOk && dos::HostEntryExists(program);
}

dos::ErrorNumber Start(const Call& call, const std::string& program, const std::vector<std::string>& arguments) {
  return call.HostNames ? dos::ExecHostProgram(program, arguments) : dos::ExecHostArguments(program, arguments);
}

// The child's end as DOS gives it: the exit code, or (high byte 1) the signal that ended it. A
// crash is no success, so a signal is named by its number and its name.
void ReportEnd(std::string_view program) {
  const std::uint16_t exitWord = dos::TakeExitWord();
  if ((exitWord >> 8) != 0) {
    const int signal = exitWord & 0xFF;
    const char* abbreviation = sigabbrev_np(signal);
    std::string named = std::to_string(signal);
    if (abbreviation != nullptr) named += " (SIG" + std::string(abbreviation) + ")";
    console::WriteLine(Quoted(program) + " durch Signal " + named + " beendet.");
    return;
  }
  console::Write(Quoted(program) + " erfolgreich abgeschlossen");
  if (exitWord != 0) {
    console::Write(" (Exit-Code " + std::to_string(exitWord) + ").");
  } else {
    console::Write(".");
  }
  console::WriteLine();
}

// Steps inside the working directory; the caller returns to the start directory afterwards.
void StartInWorkDir(const Call& call, const std::vector<std::string>& arguments) {
  if (!EnterWorkDir(call)) {
    Menu("Fehler: Angegebenes Verzeichnis "_cp.str() + Quoted(call.Shown.WorkDir) + " nicht gefunden!");
    return;
  }
  std::string program;
  if (!FindProgram(call, program)) {
    Menu("Fehler: Programm " + Quoted(call.Shown.Program) + " nicht gefunden!");
    return;
  }
  const dos::ErrorNumber error = Start(call, program, arguments);
  if (error != dos::kOk) {
    Menu("Fehler: " + Quoted(call.Shown.Program) + " nicht korrekt ausgeführt (Dos-Fehler "_cp.str() +
         std::to_string(error) + ").");
    return;
  }
  ReportEnd(call.Shown.Program);
}

// The start directory, kept by its host path: it is found again also when code page 437 cannot
// spell it, and shown as DOS names where it can.
struct StartDir {
  std::string Host = dos::CurrentHostDirectory();
  std::string Shown = dos::CurrentPath().empty() ? platform::Utf8ToCp437Shown(Host) : dos::CurrentPath();
};

void ReturnTo(const StartDir& start) {
  if (start.Host.empty() || dos::ChangeHostDir(start.Host) != dos::kOk)
    console::WriteLine("Fehler: Rückkehr ins Verzeichnis "_cp.str() + Quoted(start.Shown) + " ging nicht.");
}

}  // namespace

int RunLauncher(const std::vector<std::string>& parameters) {
  Aborted = false;
  if (parameters.empty()) {
    Menu("Fehler: Welches Programm soll \"run\" ausführen? (Parameter fehlen!)"_cp);
    return 0;
  }
  // Not cut to a DOS length: a shortened path could name another program.
  const Call call = TakeCall(parameters[0]);
  if (AsksForInformation(parameters[0])) {
    Menu("Anzeige von Information verlangt -- \"run\" führt kein Programm aus!"_cp);
    return 0;
  }
  const StartDir startDir;
  if (call.Shown.Ext.empty()) {
    Menu("Fehler: Dateiendung von "_cp.str() + Quoted(call.Shown.Name.str() + ".???") +
         " muß angegeben werden!"_cp.str());
    return 0;
  }
  // The parameters go on exactly as the shell gave them, whatever characters they hold.
  const std::vector<std::string> arguments(parameters.begin() + 1, parameters.end());
  StartInWorkDir(call, arguments);
  ReturnTo(startDir);
  if (!Aborted) console::WriteLine("\"run\" beendet.");
  return 0;
}

}  // namespace run
