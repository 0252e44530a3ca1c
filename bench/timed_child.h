// A program run as the benchmarks time it: from fork to the end of wait4, so its start and exit
// count for every side alike, with its peak memory from the kernel's accounting.
//
//   TimedRun / RunTimed   one run of `argv`, standard input and output from and to files
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/exec_argv.h"

namespace bench {

struct TimedRun {
  bool Ok = false;  // ran and exited with 0
  double Seconds = 0;
  long PeakKib = 0;
};

// `in` and `out` name files for standard input and output ("": inherited); with `byteLocale` the
// program runs with LC_ALL=C, as a byte-wise peer is run.
inline TimedRun RunTimed(const std::vector<std::string>& argv, const std::string& in = "",
                         const std::string& out = "", bool byteLocale = false) {
  TimedRun run;
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    if (!in.empty()) dup2(open(in.c_str(), O_RDONLY), 0);
    if (!out.empty()) dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    if (byteLocale) setenv("LC_ALL", "C", 1);
    test_support::ExecArgv(argv);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child) return run;
  run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.PeakKib = usage.ru_maxrss;
  return run;
}

}  // namespace bench
