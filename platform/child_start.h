// What every child program gets between fork and exec, and how its end reads as DOS gives it.
// Shared by EXEC (process) and the pseudo-terminal child of the shell window (pty_process).
//
//   ForkChild           forks; the child's start error comes back through a close-on-exec pipe
//   ReportStartFailure  the child's side of that pipe: the errno, then _exit
//   StartErrorNumber    the errno of a failed start as a DOS error (2, 5, 11, 8)
//   ResetChildSignals   every signal at its default, none blocked (async-signal-safe)
//   ExitWordOfStatus    a waitpid status as the DOS exit word
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>

#include "platform/dos_error.h"

namespace platform::dos {

// Runs `startChild(reportFd)` in a forked child; it must exec, or call ReportStartFailure, using only
// async-signal-safe calls. Returns the start error the child reported (0 once its exec succeeded);
// `pid` is the child's, -1 when the fork itself failed.
[[nodiscard]] ErrorNumber ForkChild(const std::function<void(int reportFd)>& startChild, pid_t& pid);
[[noreturn]] void ReportStartFailure(int reportFd, int error);

[[nodiscard]] ErrorNumber StartErrorNumber(int error);
void ResetChildSignals();
std::uint16_t ExitWordOfStatus(int status);

}  // namespace platform::dos
