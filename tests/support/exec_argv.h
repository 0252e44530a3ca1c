// Running programs from the tests and benchmarks.
//
//   ExecArgv    the last step of a forked child: it becomes the program `argv` names (found on
//               PATH), or ends with 127 as a shell does for a command it cannot run
//   RunAndWait  a program run to its end, its output in a file or nowhere
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace test_support {

[[noreturn]] inline void ExecArgv(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

// Runs `argv` and waits: the status as waitpid gives it, -1 when it could not be started. Its
// standard output goes to `output` when given, else nowhere; its standard error nowhere.
inline int RunAndWait(const std::vector<std::string>& argv, const std::string& output = "") {
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    const int out = output.empty() ? null : open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(null, 2);
    ExecArgv(argv);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return status;
}

}  // namespace test_support
