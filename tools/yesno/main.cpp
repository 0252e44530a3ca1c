// Frager: a yes/no question for batch files, answered through the errorlevel.
#include <csignal>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/program_info.h"
#include "platform/tty.h"
#include "tools/yesno/frager.h"
#include "tools/yesno/question.h"
#include "tools/yesno/screens.h"

int main(int argc, char** argv) {
  // --help or --version alone: the answer on standard output, the terminal untouched.
  if (const platform::InformationFlag flag = platform::InformationFlagOf(argc, argv);
      flag != platform::InformationFlag::kNone)
    return platform::AnswerInformationFlag(flag, "Frager", yesno::UsageLines());
  // SIGINT, SIGTERM and SIGHUP end Frager as an abort (errorlevel 1), never with a code of 2 or
  // more, which a batch file's "if errorlevel 2" would take for J.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) platform::tty::ExitOnSignal(signal, yesno::kExitAborted);
  if (!platform::console::Open()) {
    // Nobody can answer: the batch file gets the errorlevel of Esc.
    platform::TellOnStandardError("Frager: kein Terminal vorhanden -- die Frage kann nicht gestellt werden.\n");
    return yesno::kExitAborted;
  }
  const int exitCode = yesno::RunFrager(std::vector<std::string>(argv + 1, argv + argc));
  platform::console::Close();
  return exitCode;
}
