// The controlling terminal's one owner: saved modes, raw mode, mode sequences, signals, writes.
#include "platform/tty.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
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
enum class SignalKind : std::uint8_t { kNone, kEnd, kFault, kStop, kContinue, kResize };

// Every signal whose default action ends the process, and the ones that stop, continue or resize
// it. Real-time signals (default: end) are added at `Open`.
struct Handled {
  int Signal;
  SignalKind Kind;
};
constexpr Handled kSignals[] = {
    {SIGINT, SignalKind::kEnd},     {SIGTERM, SignalKind::kEnd},   {SIGHUP, SignalKind::kEnd},     {SIGQUIT, SignalKind::kEnd},
    {SIGUSR1, SignalKind::kEnd},    {SIGUSR2, SignalKind::kEnd},   {SIGALRM, SignalKind::kEnd},    {SIGXCPU, SignalKind::kEnd},
    {SIGXFSZ, SignalKind::kEnd},    {SIGVTALRM, SignalKind::kEnd}, {SIGPROF, SignalKind::kEnd},    {SIGSYS, SignalKind::kEnd},
    {SIGTRAP, SignalKind::kEnd},    {SIGPIPE, SignalKind::kEnd},   {SIGSTKFLT, SignalKind::kEnd},  {SIGPWR, SignalKind::kEnd},
    {SIGIO, SignalKind::kEnd},      {SIGABRT, SignalKind::kFault}, {SIGSEGV, SignalKind::kFault},  {SIGBUS, SignalKind::kFault},
    {SIGFPE, SignalKind::kFault},   {SIGILL, SignalKind::kFault},  {SIGTSTP, SignalKind::kStop},   {SIGCONT, SignalKind::kContinue},
    {SIGWINCH, SignalKind::kResize},
};

// Cancels an escape sequence that a signal cut short, so the leaving sequence is read as such.
constexpr char kCancelSequence[] = "\x18";

struct ModeBytes {
  char Bytes[kMaxModeBytes]{};
  std::size_t Length = 0;
};

// Plain data only: the signal handlers read it while the program may be anywhere.
struct Owner {
  volatile sig_atomic_t Fd = -1;
  Use Usage = Use::kConsole;
  termios Saved{};
  volatile sig_atomic_t Entered = 0;  // raw mode and the entering sequences are on
  volatile sig_atomic_t Stopped = 0;  // a stop left the modes; SIGCONT in the foreground takes them back
  volatile sig_atomic_t Resized = 0;
  volatile sig_atomic_t Continued = 0;
  int Nowhere = -1;       // /dev/null, where standard output and error point while the screen is ours
  int SavedStdout = -1;   // where they pointed before; -1: they are no terminal and stay as they are
  int SavedStderr = -1;
  int WakeRead = -1;
  int WakeWrite = -1;
  // The fd shares its open file description with standard input (no /dev/tty to open): its
  // non-blocking flag is on only while the modes are, so a child and the shell afterwards read it
  // blocking as they expect.
  volatile sig_atomic_t SharedWithStdin = 0;
  int SavedFlags = 0;
  ModeBytes Entering[kLayers];
  ModeBytes Leaving[kLayers];
  SignalKind Kinds[NSIG]{};
  bool Installed[NSIG]{};
  struct sigaction Previous[NSIG]{};
  volatile sig_atomic_t ExitCodes[NSIG]{};  // 0: the default ending; otherwise exit code + 1
};
constinit Owner gOwner;  // ready before any static constructor opens the terminal
bool gAtExitRegistered = false;

// --- Async-signal-safe pieces --------------------------------------------------------------------

void Wake() {
  const char byte = 1;
  ssize_t ignored = write(gOwner.WakeWrite, &byte, 1);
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
  if (gOwner.Nowhere < 0) return;
  if (gOwner.SavedStdout >= 0) dup2(gOwner.Nowhere, STDOUT_FILENO);
  if (gOwner.SavedStderr >= 0) dup2(gOwner.Nowhere, STDERR_FILENO);
}

void PointOutputBack() {
  if (gOwner.SavedStdout >= 0) dup2(gOwner.SavedStdout, STDOUT_FILENO);
  if (gOwner.SavedStderr >= 0) dup2(gOwner.SavedStderr, STDERR_FILENO);
}

// The modes are offered to the terminal: one that takes nothing more has gone, and the program
// learns that from its next read, so a short write changes nothing here. Async-signal-safe.
void Offer(std::string_view bytes) { (void)WriteFully(gOwner.Fd, bytes); }

void EnterNow() {
  if (gOwner.Fd < 0) return;
  gOwner.Entered = 1;  // first, so that a signal from here on puts everything back
  if (gOwner.SharedWithStdin) fcntl(gOwner.Fd, F_SETFL, gOwner.SavedFlags | O_NONBLOCK);
  const termios raw = RawModes(gOwner.Saved, gOwner.Usage);
  tcsetattr(gOwner.Fd, TCSANOW, &raw);
  if (gOwner.Usage == Use::kScreen) PointOutputAway();
  for (const ModeBytes& layer : gOwner.Entering)
    Offer(std::string_view(layer.Bytes, layer.Length));
}

// `entered` drops only at the end: a signal that cuts this short does it all again.
void LeaveNow(bool cancelPartial) {
  if (gOwner.Fd < 0 || !gOwner.Entered) return;
  const int savedErrno = errno;
  if (cancelPartial) Offer(kCancelSequence);
  for (int layer = kLayers - 1; layer >= 0; --layer)
    Offer(std::string_view(gOwner.Leaving[layer].Bytes, gOwner.Leaving[layer].Length));
  // At once rather than after the output drained: a terminal that no longer reads would hold the
  // program here for good, and the bytes queued already were processed when they were written.
  tcsetattr(gOwner.Fd, TCSANOW, &gOwner.Saved);
  if (gOwner.SharedWithStdin) fcntl(gOwner.Fd, F_SETFL, gOwner.SavedFlags);
  PointOutputBack();
  gOwner.Entered = 0;
  errno = savedErrno;
}

// A terminal that is not the controlling one (a session without one, such as under setsid) has no
// foreground to wait for.
bool InForeground() {
  if (gOwner.Fd < 0) return false;
  const pid_t foreground = tcgetpgrp(gOwner.Fd);
  return foreground == getpgrp() || (foreground < 0 && errno == ENOTTY);
}

// After a stop: the modes come back once the shell gave the terminal back to this program.
void ReEnterIfForeground() {
  if (!gOwner.Stopped || !InForeground()) return;
  gOwner.Stopped = 0;
  EnterNow();
  gOwner.Continued = 1;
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
  const sig_atomic_t code = gOwner.ExitCodes[signal];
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
    sigaction(signal, &gOwner.Previous[signal], nullptr);
    return;
  }
  EndBySignal(signal);
}

void InstallOne(int signal);

// The terminal goes back to the shell, then the program stops as SIGTSTP's default would.
void OnStop(int signal) {
  const int savedErrno = errno;
  if (gOwner.Entered) {
    LeaveNow(true);
    gOwner.Stopped = 1;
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
  if (gOwner.Stopped) {
    ReEnterIfForeground();
  } else if (gOwner.Entered && InForeground()) {
    // Stopped by SIGSTOP, which cannot be caught: the shell may have set its own modes meanwhile.
    const termios raw = RawModes(gOwner.Saved, gOwner.Usage);
    tcsetattr(gOwner.Fd, TCSANOW, &raw);
    gOwner.Continued = 1;
    Wake();
  }
  errno = savedErrno;
}

void OnResize(int) {
  const int savedErrno = errno;
  gOwner.Resized = 1;
  Wake();
  errno = savedErrno;
}

void InstallOne(int signal) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  for (const Handled& h : kSignals)  // no handler runs inside another one
    if (h.Kind != SignalKind::kFault) sigaddset(&action.sa_mask, h.Signal);
  switch (gOwner.Kinds[signal]) {
    case SignalKind::kFault:
      action.sa_sigaction = OnFault;
      action.sa_flags = SA_SIGINFO;
      break;
    case SignalKind::kStop: action.sa_handler = OnStop; action.sa_flags = SA_RESTART; break;
    case SignalKind::kContinue: action.sa_handler = OnContinue; action.sa_flags = SA_RESTART; break;
    case SignalKind::kResize: action.sa_handler = OnResize; action.sa_flags = SA_RESTART; break;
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
void Consider(int signal, SignalKind kind) {
  if (signal <= 0 || signal >= NSIG) return;
  struct sigaction previous {};
  sigaction(signal, nullptr, &previous);
  const bool ignored = !(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN;
  if (ignored && kind != SignalKind::kResize && kind != SignalKind::kContinue) return;
  gOwner.Previous[signal] = previous;
  gOwner.Kinds[signal] = kind;
  gOwner.Installed[signal] = true;
  InstallOne(signal);
}

void InstallHandlers() {
  for (const Handled& h : kSignals) Consider(h.Signal, h.Kind);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) Consider(signal, SignalKind::kEnd);
}

// A handler the program set for itself meanwhile stays.
void RemoveHandlers() {
  for (int signal = 1; signal < NSIG; ++signal) {
    if (!gOwner.Installed[signal]) continue;
    struct sigaction now {};
    sigaction(signal, nullptr, &now);
    if (IsOurs(now)) sigaction(signal, &gOwner.Previous[signal], nullptr);
    gOwner.Installed[signal] = false;
    gOwner.Kinds[signal] = SignalKind::kNone;
  }
}

// Runs `change` with every handled signal held back, so that no handler sees half of it.
template <typename Change>
void WithSignalsHeld(Change change) {
  sigset_t held, before;
  sigemptyset(&held);
  for (const Handled& h : kSignals)
    if (h.Kind != SignalKind::kFault) sigaddset(&held, h.Signal);
  sigprocmask(SIG_BLOCK, &held, &before);
  change();
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

// Changing the modes from the background is what the terminal answers with SIGTTOU, unless the
// program ignores or blocks that signal.
bool BackgroundMayChangeModes() {
  struct sigaction now {};
  sigaction(SIGTTOU, nullptr, &now);
  sigset_t blocked;
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  return (!(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN) || sigismember(&blocked, SIGTTOU) == 1;
}

// A program started in the background (`prog &`, or by `timeout` in a script) waits here until
// the shell gives it the terminal, holding no signal back: it has changed nothing yet, so an
// ending signal simply ends it. It stops once, as the terminal would stop it for changing the
// modes (SIGTTOU to its process group, so the shell reports the job as stopped for terminal
// output). Continued in the background (`bg`), or in a group that cannot stop (orphaned: its shell
// has gone), it looks again every tenth of a second without stopping again: a stopped process
// would keep a SIGTERM pending until someone continues it, and not every sender does.
void WaitForForeground() {
  constexpr int kLookAgainMs = 100;
  bool stoppedOnce = false;
  while (!InForeground() && !BackgroundMayChangeModes()) {
    if (!stoppedOnce) {
      stoppedOnce = true;
      kill(0, SIGTTOU);
    } else {
      poll(nullptr, 0, kLookAgainMs);
    }
  }
}

int KeepCopy(int fd) {
  if (!isatty(fd)) return -1;
  return fcntl(fd, F_DUPFD_CLOEXEC, 10);
}

// The controlling terminal when there is none to open by name (a new session, or `su` leaving
// the terminal to its first user): standard input, when it and standard output are one terminal.
// Its file description is the caller's, so it is duplicated rather than opened again (the
// device's permissions may not let this user open it).
int StandardInputTerminal() {
  struct stat input {}, output {};
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || fstat(STDIN_FILENO, &input) != 0 ||
      fstat(STDOUT_FILENO, &output) != 0 || input.st_rdev != output.st_rdev)
    return -1;
  return KeepCopy(STDIN_FILENO);
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

void CloseAtExit() { Close(); }

}  // namespace

bool Open(const char* path, Use use) {
  if (gOwner.Fd >= 0) return false;  // one terminal, one owner
  int fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  bool shared = false;
  if (fd < 0 && std::string_view(path) == kControllingTerminal) {
    fd = StandardInputTerminal();
    shared = fd >= 0;
  }
  if (fd < 0) return false;
  termios saved{};
  int wake[2];
  if (!isatty(fd) || tcgetattr(fd, &saved) != 0 || pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    close(fd);
    return false;
  }
  gOwner.Usage = use;
  gOwner.Saved = saved;
  gOwner.SharedWithStdin = shared ? 1 : 0;
  gOwner.SavedFlags = shared ? fcntl(fd, F_GETFL) : 0;
  gOwner.WakeRead = wake[0];
  gOwner.WakeWrite = wake[1];
  gOwner.Entered = 0;
  gOwner.Stopped = 0;
  gOwner.Resized = 0;
  gOwner.Continued = 0;
  for (int layer = 0; layer < kLayers; ++layer) gOwner.Entering[layer].Length = gOwner.Leaving[layer].Length = 0;
  if (use == Use::kScreen) {
    std::fflush(stdout);
    std::fflush(stderr);
    gOwner.Nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    gOwner.SavedStdout = KeepCopy(STDOUT_FILENO);
    gOwner.SavedStderr = KeepCopy(STDERR_FILENO);
  }
  gOwner.Fd = fd;
  if (!gAtExitRegistered) gAtExitRegistered = std::atexit(CloseAtExit) == 0;
  InstallHandlers();
  return true;
}

void Close() {
  if (gOwner.Fd < 0) return;
  Leave();
  RemoveHandlers();
  const int fd = gOwner.Fd;
  gOwner.Fd = -1;
  gOwner.Stopped = 0;
  gOwner.SharedWithStdin = 0;
  close(fd);
  CloseFd(gOwner.WakeRead);
  CloseFd(gOwner.WakeWrite);
  CloseFd(gOwner.Nowhere);
  CloseFd(gOwner.SavedStdout);
  CloseFd(gOwner.SavedStderr);
}

bool IsOpen() { return gOwner.Fd >= 0; }
int Fd() { return gOwner.Fd; }

void Enter() {
  if (gOwner.Fd < 0 || gOwner.Entered) return;
  std::fflush(stdout);
  std::fflush(stderr);
  WaitForForeground();
  WithSignalsHeld([] {
    gOwner.Stopped = 0;
    EnterNow();
  });
}

void Leave() {
  if (gOwner.Fd < 0) return;
  std::fflush(stdout);  // what was written meanwhile belongs to /dev/null, not after the interface
  std::fflush(stderr);
  WithSignalsHeld([] {
    LeaveNow(false);
    gOwner.Stopped = 0;
  });
}

bool Entered() { return gOwner.Entered != 0; }
bool Stopped() { return gOwner.Stopped != 0; }

void SetModes(Layer layer, std::string_view entering, std::string_view leaving) {
  if (layer < 0 || layer >= kLayers) return;
  WithSignalsHeld([&] {
    ModeBytes& on = gOwner.Entering[layer];
    ModeBytes& off = gOwner.Leaving[layer];
    on.Length = entering.copy(on.Bytes, kMaxModeBytes);
    off.Length = leaving.copy(off.Bytes, kMaxModeBytes);
    if (gOwner.Entered) Offer(std::string_view(on.Bytes, on.Length));
  });
}

void ExitOnSignal(int signal, int exitCode) {
  if (signal <= 0 || signal >= NSIG) return;
  gOwner.ExitCodes[signal] = static_cast<sig_atomic_t>((exitCode & 0xFF) + 1);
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

int WakeFd() { return gOwner.WakeRead; }

void DrainWake() {
  char drain[64];
  while (gOwner.WakeRead >= 0 && read(gOwner.WakeRead, drain, sizeof drain) > 0) {
  }
}

bool TakeResized() {
  if (!gOwner.Resized) return false;
  gOwner.Resized = 0;
  return true;
}

bool TakeContinued() {
  if (!gOwner.Continued) return false;
  gOwner.Continued = 0;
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
