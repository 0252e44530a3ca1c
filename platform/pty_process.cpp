#include "platform/pty_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/child_start.h"
#include "platform/dos_path.h"
#include "platform/keyboard.h"
#include "platform/tty.h"

extern char** environ;

namespace platform::dos {

namespace {

constexpr int kHangUpGraceMs = 1000;
constexpr int kInputPatienceMs = 100;
constexpr int kLongestWaitMs = 1000;

bool Overridden(const char* entry, bool terminfo) {
  for (const char* name : {"TERM=", "COLUMNS=", "LINES="})
    if (std::strncmp(entry, name, std::strlen(name)) == 0) return true;
  return terminfo && std::strncmp(entry, "TERMINFO=", 9) == 0;
}

// The caller's environment with the terminal's type and size; built before the fork, since the
// child may only make async-signal-safe calls.
std::vector<std::string> ChildEnvironment(int columns, int rows, const PtyTerminal& terminal) {
  const bool ownTerminfo = !terminal.TerminfoDirectory.empty();
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    if (!Overridden(*entry, ownTerminfo)) entries.emplace_back(*entry);
  entries.push_back("TERM=" + terminal.Type);
  if (ownTerminfo) entries.push_back("TERMINFO=" + terminal.TerminfoDirectory);
  entries.push_back("COLUMNS=" + std::to_string(columns));
  entries.push_back("LINES=" + std::to_string(rows));
  return entries;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

struct ChildSetup {
  const char* Path;
  char* const* Argv;
  char* const* Envp;
  const char* Directory;  // "" to stay where the parent is
  int SlaveFd;
  int ReportFd;
};

// Between fork and execve: async-signal-safe calls only. The child leads a session of its own
// with the pty as its controlling terminal, so its Ctrl-C and job control stay inside it.
[[noreturn]] void StartChild(const ChildSetup& setup) {
  ResetChildSignals();
  int error = 0;
  if (setsid() < 0 || ioctl(setup.SlaveFd, TIOCSCTTY, 0) < 0) error = errno;
  for (int fd = 0; fd <= 2 && error == 0; ++fd)
    if (dup2(setup.SlaveFd, fd) < 0) error = errno;
  if (error == 0) {
    if (setup.SlaveFd > 2) close(setup.SlaveFd);
    if (setup.Directory[0] != '\0' && chdir(setup.Directory) != 0) {
      // The directory vanished: the child starts where the parent is, as a DOS child would.
    }
    execve(setup.Path, setup.Argv, setup.Envp);
    error = errno;
  }
  ReportStartFailure(setup.ReportFd, error);
}

void CloseMaster(PtyChild& child) {
  if (child.MasterFd >= 0) close(child.MasterFd);
  child.MasterFd = -1;
}

// Forks the child onto the pty's slave side.
ErrorNumber Launch(ChildSetup setup, PtyChild& child) {
  pid_t pid = -1;
  const ErrorNumber error = ForkChild(
      [&](int reportFd) {
        setup.ReportFd = reportFd;
        StartChild(setup);
      },
      pid);
  if (pid > 0) child.Pid = pid;
  return error;
}

}  // namespace

ErrorNumber StartInPty(std::string_view programPath, const std::vector<std::string>& hostArguments,
                       int columns, int rows, PtyChild& child, const PtyTerminal& terminal) {
  child = PtyChild{};
  std::string host;
  if (const ErrorNumber error = HostPath(programPath, host)) return error;
  std::vector<std::string> arguments{host};
  arguments.insert(arguments.end(), hostArguments.begin(), hostArguments.end());
  std::vector<char*> argv = Pointers(arguments);
  std::vector<std::string> environment = ChildEnvironment(columns, rows, terminal);
  std::vector<char*> envp = Pointers(environment);
  const std::string directory = CurrentHostDirectory();

  struct winsize size {};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return StartErrorNumber(errno);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  child.MasterFd = master;
  const ErrorNumber error =
      Launch({host.c_str(), argv.data(), envp.data(), directory.c_str(), slave, -1}, child);
  // Only the child holds the slave side now, so its end shows on the master as end of input.
  close(slave);
  if (error != kOk) {
    FinishPty(child);  // the master side, and a child whose exec failed
    child = PtyChild{};
  }
  return error;
}

bool WaitPtyOutput(const PtyChild& child, int timeoutMs) {
  if (child.MasterFd < 0) return false;
  struct pollfd entry {child.MasterFd, POLLIN, 0};
  return poll(&entry, 1, timeoutMs) > 0;
}

bool ReadPtyOutput(PtyChild& child, std::string& out) {
  if (child.MasterFd < 0) return false;
  char buffer[16384];
  for (;;) {
    const ssize_t got = read(child.MasterFd, buffer, sizeof buffer);
    if (got > 0) {
      out.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // EAGAIN: nothing more for now. EIO (Linux) or 0: every slave descriptor is closed.
    return got < 0 && errno == EAGAIN;
  }
}

// A child that does not read fills its input queue; what does not fit within a moment is dropped.
void WritePtyInput(PtyChild& child, std::string_view bytes) {
  if (child.MasterFd >= 0) (void)tty::WriteFully(child.MasterFd, bytes, kInputPatienceMs);
}

void AwaitPtyOrInput(const PtyChild& child, bool outputOpen) {
  // A descriptor that is readable once the process has ended, even while another process of its
  // session still holds the pty open; without one, the longest wait passes now and then.
  int ended = -1;
#ifdef SYS_pidfd_open
  if (child.Pid > 0 && !child.Ended) ended = static_cast<int>(syscall(SYS_pidfd_open, child.Pid, 0));
#endif
  int watched[2];
  std::size_t count = 0;
  if (outputOpen && child.MasterFd >= 0) watched[count++] = child.MasterFd;
  if (ended >= 0) watched[count++] = ended;
  WaitForInput(ended >= 0 ? -1 : kLongestWaitMs, std::span<const int>(watched, count));
  if (ended >= 0) close(ended);
}

bool PtyChildEnded(PtyChild& child) {
  if (child.Pid <= 0) child.Ended = true;  // never started: nothing to reap, nothing to signal
  if (child.Ended) return true;
  int status = 0;
  pid_t got;
  do got = waitpid(child.Pid, &status, WNOHANG);
  while (got < 0 && errno == EINTR);
  if (got == 0) return false;
  child.Ended = true;
  child.ExitWord = got == child.Pid ? ExitWordOfStatus(status) : 0;
  return true;
}

std::uint16_t FinishPty(PtyChild& child) {
  CloseMaster(child);
  // The hang-up ends a child that still runs; one that ignores it is killed after a grace time.
  for (int waited = 0; !PtyChildEnded(child) && waited < kHangUpGraceMs; waited += 10) usleep(10'000);
  if (!child.Ended && child.Pid > 0) {
    kill(child.Pid, SIGKILL);
    int status = 0;
    pid_t got;
    do got = waitpid(child.Pid, &status, 0);
    while (got < 0 && errno == EINTR);
    child.Ended = true;
    child.ExitWord = got == child.Pid ? ExitWordOfStatus(status) : 0;
  }
  return child.ExitWord;
}

}  // namespace platform::dos
