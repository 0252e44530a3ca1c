// The controlling terminal's one owner: saved modes, raw mode, mode sequences, signals, writes.
#include "platform/tty.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace platform::tty {

namespace {

// What a signal does to the terminal's owner.
enum class Kind : std::uint8_t { kNone, kEnd, kFault, kStop, kContinue, kResize };

// Every signal whose default action ends the process, and the ones that stop, continue or resize
// it. Real-time signals (default: end) are added at `Open`.
struct Handled {
  int signal;
  Kind kind;
};
constexpr Handled kSignals[] = {
    {SIGINT, Kind::kEnd},     {SIGTERM, Kind::kEnd},   {SIGHUP, Kind::kEnd},     {SIGQUIT, Kind::kEnd},
    {SIGUSR1, Kind::kEnd},    {SIGUSR2, Kind::kEnd},   {SIGALRM, Kind::kEnd},    {SIGXCPU, Kind::kEnd},
    {SIGXFSZ, Kind::kEnd},    {SIGVTALRM, Kind::kEnd}, {SIGPROF, Kind::kEnd},    {SIGSYS, Kind::kEnd},
    {SIGTRAP, Kind::kEnd},    {SIGPIPE, Kind::kEnd},   {SIGSTKFLT, Kind::kEnd},  {SIGPWR, Kind::kEnd},
    {SIGIO, Kind::kEnd},      {SIGABRT, Kind::kFault}, {SIGSEGV, Kind::kFault},  {SIGBUS, Kind::kFault},
    {SIGFPE, Kind::kFault},   {SIGILL, Kind::kFault},  {SIGTSTP, Kind::kStop},   {SIGCONT, Kind::kContinue},
    {SIGWINCH, Kind::kResize},
};

// Cancels an escape sequence that a signal cut short, so the leaving sequence is read as such.
constexpr char kCancelSequence[] = "\x18";

struct ModeBytes {
  char bytes[kMaxModeBytes]{};
  std::size_t length = 0;
};

// Plain data only: the signal handlers read it while the program may be anywhere.
struct Owner {
  volatile sig_atomic_t fd = -1;
  Use use = Use::kConsole;
  termios saved{};
  volatile sig_atomic_t entered = 0;  // raw mode and the entering sequences are on
  volatile sig_atomic_t stopped = 0;  // a stop left the modes; SIGCONT in the foreground takes them back
  volatile sig_atomic_t resized = 0;
  volatile sig_atomic_t continued = 0;
  int nowhere = -1;       // /dev/null, where standard output and error point while the screen is ours
  int savedStdout = -1;   // where they pointed before; -1: they are no terminal and stay as they are
  int savedStderr = -1;
  int wakeRead = -1;
  int wakeWrite = -1;
  ModeBytes entering[kLayers];
  ModeBytes leaving[kLayers];
  Kind kinds[NSIG]{};
  bool installed[NSIG]{};
  struct sigaction previous[NSIG]{};
  volatile sig_atomic_t exitCodes[NSIG]{};  // 0: the default ending; otherwise exit code + 1
};
constinit Owner gOwner;  // ready before any static constructor opens the terminal
bool gAtExitRegistered = false;

// --- Async-signal-safe pieces --------------------------------------------------------------------

void Wake() {
  const char byte = 1;
  ssize_t ignored = write(gOwner.wakeWrite, &byte, 1);
  (void)ignored;
}

termios RawModes(termios modes, Use use) {
  modes.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  modes.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);  // no ISIG: Ctrl-C is the key 03h
  if (use == Use::kScreen) {
    modes.c_oflag &= ~OPOST;
    modes.c_cflag &= ~(CSIZE | PARENB);
    modes.c_cflag |= CS8;
  }
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  return modes;
}

void PointOutputAway() {
  if (gOwner.nowhere < 0) return;
  if (gOwner.savedStdout >= 0) dup2(gOwner.nowhere, STDOUT_FILENO);
  if (gOwner.savedStderr >= 0) dup2(gOwner.nowhere, STDERR_FILENO);
}

void PointOutputBack() {
  if (gOwner.savedStdout >= 0) dup2(gOwner.savedStdout, STDOUT_FILENO);
  if (gOwner.savedStderr >= 0) dup2(gOwner.savedStderr, STDERR_FILENO);
}

// The modes are offered to the terminal: one that takes nothing more has gone, and the program
// learns that from its next read, so a short write changes nothing here. Async-signal-safe.
void Offer(std::string_view bytes) { (void)WriteFully(gOwner.fd, bytes); }

void EnterNow() {
  if (gOwner.fd < 0) return;
  gOwner.entered = 1;  // first, so that a signal from here on puts everything back
  const termios raw = RawModes(gOwner.saved, gOwner.use);
  tcsetattr(gOwner.fd, TCSANOW, &raw);
  if (gOwner.use == Use::kScreen) PointOutputAway();
  for (const ModeBytes& layer : gOwner.entering)
    Offer(std::string_view(layer.bytes, layer.length));
}

// `entered` drops only at the end: a signal that cuts this short does it all again.
void LeaveNow(bool cancelPartial) {
  if (gOwner.fd < 0 || !gOwner.entered) return;
  const int savedErrno = errno;
  if (cancelPartial) Offer(kCancelSequence);
  for (int layer = kLayers - 1; layer >= 0; --layer)
    Offer(std::string_view(gOwner.leaving[layer].bytes, gOwner.leaving[layer].length));
  // At once rather than after the output drained: a terminal that no longer reads would hold the
  // program here for good, and the bytes queued already were processed when they were written.
  tcsetattr(gOwner.fd, TCSANOW, &gOwner.saved);
  PointOutputBack();
  gOwner.entered = 0;
  errno = savedErrno;
}

bool InForeground() { return gOwner.fd >= 0 && tcgetpgrp(gOwner.fd) == getpgrp(); }

// After a stop: the modes come back once the shell gave the terminal back to this program.
void ReEnterIfForeground() {
  if (!gOwner.stopped || !InForeground()) return;
  gOwner.stopped = 0;
  EnterNow();
  gOwner.continued = 1;
  Wake();
}

// The signal once more, now with its default action and not blocked (a handler runs with its own
// signal blocked); `only` is left naming it, for a caller that blocks it again afterwards.
void RaiseByDefault(int signal, sigset_t& only) {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signal, &standard, nullptr);
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
}

[[noreturn]] void EndBySignal(int signal) {
  sigset_t only;
  RaiseByDefault(signal, only);
  _exit(128 + signal);  // not reached: each of these signals ends the process by default
}

[[noreturn]] void EndAfterRestoring(int signal) {
  const sig_atomic_t code = gOwner.exitCodes[signal];
  if (code != 0) _exit(code - 1);
  EndBySignal(signal);
}

void OnEnd(int signal) {
  LeaveNow(true);
  EndAfterRestoring(signal);
}

// A fault the hardware raised happens again at the same instruction once this returns, now with
// the previous handler (the default, or a sanitizer's), so its report still names the real fault.
// One that a process sent (kill, abort) ends the program by the default action at once.
void OnFault(int signal, siginfo_t* info, void*) {
  LeaveNow(true);
  if (signal != SIGABRT && info != nullptr && info->si_code > 0) {
    sigaction(signal, &gOwner.previous[signal], nullptr);
    return;
  }
  EndBySignal(signal);
}

void InstallOne(int signal);

// The terminal goes back to the shell, then the program stops as SIGTSTP's default would.
void OnStop(int signal) {
  const int savedErrno = errno;
  if (gOwner.entered) {
    LeaveNow(true);
    gOwner.stopped = 1;
  }
  sigset_t only;
  RaiseByDefault(signal, only);  // stops here until SIGCONT (an orphaned process group does not stop)
  sigprocmask(SIG_BLOCK, &only, nullptr);
  InstallOne(signal);
  ReEnterIfForeground();
  errno = savedErrno;
}

void OnContinue(int) {
  const int savedErrno = errno;
  if (gOwner.stopped) {
    ReEnterIfForeground();
  } else if (gOwner.entered && InForeground()) {
    // Stopped by SIGSTOP, which cannot be caught: the shell may have set its own modes meanwhile.
    const termios raw = RawModes(gOwner.saved, gOwner.use);
    tcsetattr(gOwner.fd, TCSANOW, &raw);
    gOwner.continued = 1;
    Wake();
  }
  errno = savedErrno;
}

void OnResize(int) {
  const int savedErrno = errno;
  gOwner.resized = 1;
  Wake();
  errno = savedErrno;
}

void InstallOne(int signal) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  for (const Handled& h : kSignals)  // no handler runs inside another one
    if (h.kind != Kind::kFault) sigaddset(&action.sa_mask, h.signal);
  switch (gOwner.kinds[signal]) {
    case Kind::kFault:
      action.sa_sigaction = OnFault;
      action.sa_flags = SA_SIGINFO;
      break;
    case Kind::kStop: action.sa_handler = OnStop; action.sa_flags = SA_RESTART; break;
    case Kind::kContinue: action.sa_handler = OnContinue; action.sa_flags = SA_RESTART; break;
    case Kind::kResize: action.sa_handler = OnResize; action.sa_flags = SA_RESTART; break;
    default: action.sa_handler = OnEnd; break;
  }
  sigaction(signal, &action, nullptr);
}

bool IsOurs(const struct sigaction& action) {
  if (action.sa_flags & SA_SIGINFO) return action.sa_sigaction == OnFault;
  return action.sa_handler == OnEnd || action.sa_handler == OnStop || action.sa_handler == OnContinue ||
         action.sa_handler == OnResize;
}

// --- Normal context ------------------------------------------------------------------------------

// A signal the caller chose to ignore (nohup ignores SIGHUP) stays ignored: catching it would put
// the terminal back while the program runs on.
void Consider(int signal, Kind kind) {
  if (signal <= 0 || signal >= NSIG) return;
  struct sigaction previous {};
  sigaction(signal, nullptr, &previous);
  const bool ignored = !(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN;
  if (ignored && kind != Kind::kResize && kind != Kind::kContinue) return;
  gOwner.previous[signal] = previous;
  gOwner.kinds[signal] = kind;
  gOwner.installed[signal] = true;
  InstallOne(signal);
}

void InstallHandlers() {
  for (const Handled& h : kSignals) Consider(h.signal, h.kind);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) Consider(signal, Kind::kEnd);
}

// A handler the program set for itself meanwhile stays.
void RemoveHandlers() {
  for (int signal = 1; signal < NSIG; ++signal) {
    if (!gOwner.installed[signal]) continue;
    struct sigaction now {};
    sigaction(signal, nullptr, &now);
    if (IsOurs(now)) sigaction(signal, &gOwner.previous[signal], nullptr);
    gOwner.installed[signal] = false;
    gOwner.kinds[signal] = Kind::kNone;
  }
}

// Runs `change` with every handled signal held back, so that no handler sees half of it.
template <typename Change>
void WithSignalsHeld(Change change) {
  sigset_t held, before;
  sigemptyset(&held);
  for (const Handled& h : kSignals)
    if (h.kind != Kind::kFault) sigaddset(&held, h.signal);
  sigprocmask(SIG_BLOCK, &held, &before);
  change();
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

int KeepCopy(int fd) {
  if (!isatty(fd)) return -1;
  return fcntl(fd, F_DUPFD_CLOEXEC, 10);
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

void CloseAtExit() { Close(); }

}  // namespace

bool Open(const char* path, Use use) {
  if (gOwner.fd >= 0) return false;  // one terminal, one owner
  const int fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  termios saved{};
  int wake[2];
  if (!isatty(fd) || tcgetattr(fd, &saved) != 0 || pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    close(fd);
    return false;
  }
  gOwner.use = use;
  gOwner.saved = saved;
  gOwner.wakeRead = wake[0];
  gOwner.wakeWrite = wake[1];
  gOwner.entered = 0;
  gOwner.stopped = 0;
  gOwner.resized = 0;
  gOwner.continued = 0;
  for (int layer = 0; layer < kLayers; ++layer) gOwner.entering[layer].length = gOwner.leaving[layer].length = 0;
  if (use == Use::kScreen) {
    std::fflush(stdout);
    std::fflush(stderr);
    gOwner.nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    gOwner.savedStdout = KeepCopy(STDOUT_FILENO);
    gOwner.savedStderr = KeepCopy(STDERR_FILENO);
  }
  gOwner.fd = fd;
  if (!gAtExitRegistered) gAtExitRegistered = std::atexit(CloseAtExit) == 0;
  InstallHandlers();
  return true;
}

void Close() {
  if (gOwner.fd < 0) return;
  Leave();
  RemoveHandlers();
  const int fd = gOwner.fd;
  gOwner.fd = -1;
  gOwner.stopped = 0;
  close(fd);
  CloseFd(gOwner.wakeRead);
  CloseFd(gOwner.wakeWrite);
  CloseFd(gOwner.nowhere);
  CloseFd(gOwner.savedStdout);
  CloseFd(gOwner.savedStderr);
}

bool IsOpen() { return gOwner.fd >= 0; }
int Fd() { return gOwner.fd; }

void Enter() {
  if (gOwner.fd < 0 || gOwner.entered) return;
  std::fflush(stdout);
  std::fflush(stderr);
  WithSignalsHeld([] {
    gOwner.stopped = 0;
    EnterNow();
  });
}

void Leave() {
  if (gOwner.fd < 0) return;
  std::fflush(stdout);  // what was written meanwhile belongs to /dev/null, not after the interface
  std::fflush(stderr);
  WithSignalsHeld([] {
    LeaveNow(false);
    gOwner.stopped = 0;
  });
}

bool Entered() { return gOwner.entered != 0; }
bool Stopped() { return gOwner.stopped != 0; }

void SetModes(Layer layer, std::string_view entering, std::string_view leaving) {
  if (layer < 0 || layer >= kLayers) return;
  WithSignalsHeld([&] {
    ModeBytes& on = gOwner.entering[layer];
    ModeBytes& off = gOwner.leaving[layer];
    on.length = entering.copy(on.bytes, kMaxModeBytes);
    off.length = leaving.copy(off.bytes, kMaxModeBytes);
    if (gOwner.entered) Offer(std::string_view(on.bytes, on.length));
  });
}

void ExitOnSignal(int signal, int exitCode) {
  if (signal <= 0 || signal >= NSIG) return;
  gOwner.exitCodes[signal] = static_cast<sig_atomic_t>((exitCode & 0xFF) + 1);
}

void EndAsHangUp() {
  std::fflush(stdout);
  std::fflush(stderr);
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, nullptr);
  LeaveNow(false);
  EndAfterRestoring(SIGHUP);
}

int WakeFd() { return gOwner.wakeRead; }

void DrainWake() {
  char drain[64];
  while (gOwner.wakeRead >= 0 && read(gOwner.wakeRead, drain, sizeof drain) > 0) {
  }
}

bool TakeResized() {
  if (!gOwner.resized) return false;
  gOwner.resized = 0;
  return true;
}

bool TakeContinued() {
  if (!gOwner.continued) return false;
  gOwner.continued = 0;
  return true;
}

bool WriteFully(int fd, std::string_view bytes, int patienceMs) {
  constexpr int kStepMs = 100;
  int waited = 0;
  while (!bytes.empty()) {
    const ssize_t done = write(fd, bytes.data(), bytes.size());
    if (done > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(done));
      waited = 0;
    } else if (done < 0 && errno == EINTR) {
      continue;
    } else if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waited < patienceMs) {
      const int step = std::min(kStepMs, patienceMs - waited);
      pollfd room{fd, POLLOUT, 0};
      poll(&room, 1, step);
      waited += step;
    } else {
      return false;  // the reader is gone, or has not read for the whole patience
    }
  }
  return true;
}

std::uint64_t MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000;
}

}  // namespace platform::tty
