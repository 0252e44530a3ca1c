// run: starts a program from its working directory and reports its exit code.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/console.h"
#include "tools/run/launcher.h"

int main(int argc, char** argv) {
  if (!platform::console::Open()) {
    std::fputs("run: kein Terminal vorhanden -- es wird kein Programm gestartet.\n", stderr);
    return 0;
  }
  const int exitCode = run::RunLauncher(std::vector<std::string>(argv + 1, argv + argc));
  platform::console::Close();
  return exitCode;
}
