// run: starts a program from its working directory and reports its exit code.
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/program_info.h"
#include "tools/run/info_screens.h"
#include "tools/run/launcher.h"

int main(int argc, char** argv) {
  // --help or --version alone: the answer on standard output, the terminal untouched.
  if (const platform::InformationFlag flag = platform::InformationFlagOf(argc, argv);
      flag != platform::InformationFlag::kNone)
    return platform::AnswerInformationFlag(flag, "run", run::ManualLines());
  // Without a terminal (cron, a pipeline) run still starts the program; its report goes to
  // standard error and the information menu waits for no key.
  if (!platform::console::Open()) platform::console::OpenWithoutTerminal();
  const int exitCode = run::RunLauncher(std::vector<std::string>(argv + 1, argv + argc));
  platform::console::Close();
  return exitCode;
}
