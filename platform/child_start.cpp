#include "platform/child_start.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace platform::dos {

ErrorNumber ForkChild(const std::function<void(int reportFd)>& startChild, pid_t& pid) {
  pid = -1;
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return StartErrorNumber(errno);
  pid = fork();
  if (pid < 0) {
    const int error = errno;
    close(report[0]);
    close(report[1]);
    return StartErrorNumber(error);
  }
  if (pid == 0) {
    startChild(report[1]);
    ReportStartFailure(report[1], ENOEXEC);  // a start function that neither started nor said why
  }
  close(report[1]);
  int startError = 0;
  ssize_t got;
  do got = read(report[0], &startError, sizeof startError);
  while (got < 0 && errno == EINTR);
  close(report[0]);
  return got == static_cast<ssize_t>(sizeof startError) ? StartErrorNumber(startError) : kOk;
}

void ReportStartFailure(int reportFd, int error) {
  ssize_t ignored = write(reportFd, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

ErrorNumber StartErrorNumber(int error) {
  switch (error) {
    case ENOENT: return kFileNotFound;
    case EACCES:
    case EPERM:
    case EISDIR: return kAccessDenied;
    case ENOEXEC: return kBadFormat;
    case ENOMEM:
    case E2BIG:
    case EAGAIN: return kNotEnoughMemory;
    default: return FromErrno(error);
  }
}

// The child must not inherit what the caller ignores or blocks for itself (Ctrl-C while it
// waits, for one), or a program started from it could not be stopped.
void ResetChildSignals() {
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal == SIGKILL || signal == SIGSTOP) continue;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigaction(signal, &action, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Exit code in the low byte; a child that a signal ended has 1 in the high byte and the signal below.
std::uint16_t ExitWordOfStatus(int status) {
  if (WIFSIGNALED(status)) return static_cast<std::uint16_t>(0x100 | (WTERMSIG(status) & 0xFF));
  return static_cast<std::uint16_t>(WEXITSTATUS(status) & 0xFF);
}

}  // namespace platform::dos
