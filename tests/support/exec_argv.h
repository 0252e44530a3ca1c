// The last step of a forked child in the tests and benchmarks: it becomes the program `argv`
// names (found on PATH), or ends with 127 as a shell does for a command it cannot run.
#pragma once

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

}  // namespace test_support
