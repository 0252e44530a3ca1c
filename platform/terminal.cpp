// The terminal device: /dev/tty in raw mode on the alternate screen, put back whatever happens.
#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/key_decoder.h"
#include "platform/screen_writer.h"
#include "platform/terminal_modes.h"

namespace platform {

namespace {

// Alternate screen, mouse (press/release, drag, SGR coordinates), focus reports; autowrap off so
// that the bottom-right cell never scrolls the screen.
constexpr std::string_view kEnterModes = "\x1b[?1049h\x1b[?1000h\x1b[?1002h\x1b[?1006h\x1b[?1004h\x1b[?7l";
// Everything back as a shell expects it; also ends a synchronized update a signal cut short.
constexpr char kLeaveModes[] =
    "\x1b[?2026l\x1b[0m\x1b[?1004l\x1b[?1006l\x1b[?1002l\x1b[?1000l\x1b[?7h\x1b[0 q\x1b[?25h\x1b[?1049l";
constexpr std::string_view kAskForPcSize = "\x1b[8;25;80t";

constexpr int kRestoreSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGABRT};
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// What the signal handlers need, in plain globals, so they touch nothing that could be half-changed.
struct SignalState {
  volatile sig_atomic_t active = 0;  // the terminal is in our modes and must be put back
  int tty = -1;
  termios saved{};
  int savedStdout = -1;  // where standard output and error went before; -1: left alone
  int savedStderr = -1;
  int wakeRead = -1;  // a self-pipe: SIGWINCH wakes poll() through it
  int wakeWrite = -1;
  volatile sig_atomic_t resized = 0;
  struct sigaction previous[65]{};
};
SignalState gSignals;
TerminalDevice* gOpenDevice = nullptr;
bool gAtExitRegistered = false;

// The tty is non-blocking, so a terminal still busy with the last frame may take the closing
// sequence only in parts, or not at once: keep offering it for a while (about two seconds) rather
// than leave the user's terminal on the alternate screen. Async-signal-safe: write and poll only.
void WriteSafely(std::string_view bytes) {
  constexpr int kPatienceMs = 100, kRounds = 20;
  const char* rest = bytes.data();
  std::size_t left = bytes.size();
  for (int round = 0; left > 0 && round < kRounds;) {
    const ssize_t done = write(gSignals.tty, rest, left);
    if (done > 0) {
      rest += done;
      left -= static_cast<std::size_t>(done);
    } else if (done < 0 && errno == EINTR) {
      continue;
    } else if (done < 0 && errno == EAGAIN) {
      pollfd p{gSignals.tty, POLLOUT, 0};
      poll(&p, 1, kPatienceMs);
      ++round;
    } else {
      return;  // the terminal is gone
    }
  }
}

void WriteLeaveModes() {
  WriteSafely(terminal_modes::Leave());  // still on the alternate screen, whose key modes these are
  WriteSafely(std::string_view(kLeaveModes, sizeof kLeaveModes - 1));
}

// Async-signal-safe: write, poll, tcsetattr and dup2 only; errno is left as it was.
void RestoreTerminalNow() {
  if (!gSignals.active) return;
  gSignals.active = 0;
  const int savedErrno = errno;
  WriteLeaveModes();
  tcsetattr(gSignals.tty, TCSADRAIN, &gSignals.saved);
  if (gSignals.savedStdout >= 0) dup2(gSignals.savedStdout, STDOUT_FILENO);
  if (gSignals.savedStderr >= 0) dup2(gSignals.savedStderr, STDERR_FILENO);
  errno = savedErrno;
}

// The signal ends the program as it would have; only the terminal is put back first.
void OnEndingSignal(int signal) {
  RestoreTerminalNow();
  sigaction(signal, &gSignals.previous[signal], nullptr);
  raise(signal);
}

// A fault happens again at the same instruction once the handler returns, now with the previous
// handler (the default one, or a sanitizer's) in place, so its report still names the real fault.
void OnFaultSignal(int signal) {
  RestoreTerminalNow();
  sigaction(signal, &gSignals.previous[signal], nullptr);
}

void OnResize(int) {
  const int savedErrno = errno;
  gSignals.resized = 1;
  const char byte = 1;
  ssize_t ignored = write(gSignals.wakeWrite, &byte, 1);
  (void)ignored;
  errno = savedErrno;
}

// A signal the caller chose to ignore (nohup ignores SIGHUP) stays ignored: catching it would put
// the terminal back while the program runs on.
void Install(int signal, void (*handler)(int)) {
  sigaction(signal, nullptr, &gSignals.previous[signal]);
  const struct sigaction& previous = gSignals.previous[signal];
  if (signal != SIGWINCH && !(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) return;
  struct sigaction action{};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = signal == SIGWINCH ? SA_RESTART : 0;
  sigaction(signal, &action, nullptr);
}

void InstallHandlers() {
  for (const int s : kRestoreSignals) Install(s, OnEndingSignal);
  for (const int s : kFaultSignals) Install(s, OnFaultSignal);
  Install(SIGWINCH, OnResize);
}

void RemoveHandlers() {
  for (const int s : kRestoreSignals) sigaction(s, &gSignals.previous[s], nullptr);
  for (const int s : kFaultSignals) sigaction(s, &gSignals.previous[s], nullptr);
  sigaction(SIGWINCH, &gSignals.previous[SIGWINCH], nullptr);
}

void CloseAtExit() {
  if (gOpenDevice) gOpenDevice->Close();
}

// Writes everything; one write() does it unless the terminal takes the bytes in parts.
void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t done = write(fd, bytes.data(), bytes.size());
    if (done < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, 100);
        continue;
      }
      return;  // the terminal is gone; nothing left to show anything on
    }
    bytes.remove_prefix(static_cast<std::size_t>(done));
  }
}

termios RawMode(termios mode) {
  mode.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  mode.c_oflag &= ~OPOST;
  mode.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);  // no ISIG: Ctrl-C is the key 03h
  mode.c_cflag &= ~(CSIZE | PARENB);
  mode.c_cflag |= CS8;
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  return mode;
}

// Standard output and error that show on a terminal go to /dev/null while the screen is ours;
// a file or pipe the user chose stays where it is.
int PointAway(int fd) {
  if (!isatty(fd)) return -1;
  const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (nowhere < 0) return -1;
  const int saved = fcntl(fd, F_DUPFD_CLOEXEC, 10);
  if (saved >= 0) dup2(nowhere, fd);
  close(nowhere);
  return saved;
}

void PointBack(int fd, int& saved) {
  if (saved < 0) return;
  dup2(saved, fd);
  close(saved);
  saved = -1;
}

void RedirectOutput() {
  std::fflush(stdout);
  std::fflush(stderr);
  gSignals.savedStdout = PointAway(STDOUT_FILENO);
  gSignals.savedStderr = PointAway(STDERR_FILENO);
}

void RestoreOutput() {
  std::fflush(stdout);  // what was written meanwhile belongs to /dev/null, not after the UI
  std::fflush(stderr);
  PointBack(STDOUT_FILENO, gSignals.savedStdout);
  PointBack(STDERR_FILENO, gSignals.savedStderr);
}

std::string TooSmallNotice() {
  return "\x1b[?2026h\x1b[0m\x1b[2J\x1b[?25l"
         "\x1b[1;1HDas Terminal ist zu klein:"
         "\x1b[2;1Hmindestens 80×25 Zeichen nötig."
         "\x1b[?2026l";
}

}  // namespace

struct TerminalDevice::State {
  int tty = -1;
  bool open = false;
  bool suspended = false;
  bool tooSmall = false;
  bool askedForSize = false;
  bool ttyGone = false;   // read gave end of file or an error: the terminal hung up
  bool haveShown = false; // `shown` is on the terminal; otherwise the next Present paints fully
  VideoFrame shown;
  VideoFrame latest;
  KeyDecoder decoder;
  std::deque<InputEvent> queue;

  void EnterModes() {
    const termios raw = RawMode(gSignals.saved);
    tcsetattr(tty, TCSADRAIN, &raw);
    RedirectOutput();
    gSignals.active = 1;
    WriteAll(tty, kEnterModes);
    WriteAll(tty, terminal_modes::Enter());
    haveShown = false;
  }
  void LeaveModes() {
    RestoreTerminalNow();
    RestoreOutput();
  }

  // The PC screen needs 80x25: ask the terminal once to grow, else say so until it is large enough.
  void CheckSize() {
    winsize size{};
    if (ioctl(tty, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
      tooSmall = false;  // a terminal that does not tell its size is taken as it comes
      return;
    }
    const bool small = size.ws_col < kScreenColumns || size.ws_row < kScreenRows;
    if (small && !askedForSize) {
      askedForSize = true;
      WriteAll(tty, kAskForPcSize);
    }
    if (small) WriteAll(tty, TooSmallNotice());
    if (tooSmall && !small) haveShown = false;
    tooSmall = small;
  }

  void Show() {
    if (suspended || tooSmall) return;
    const std::string bytes = haveShown ? RenderDifference(shown, latest) : RenderFull(latest);
    WriteAll(tty, bytes);
    shown = latest;
    haveShown = true;
  }

  void HandleResize() {
    if (!gSignals.resized) return;
    gSignals.resized = 0;
    char drain[64];
    while (read(gSignals.wakeRead, drain, sizeof drain) > 0) {
    }
    if (suspended) return;
    haveShown = false;  // the terminal may have reflowed or cleared what it showed
    CheckSize();
    Show();
  }

  void ReadInput(std::uint64_t now) {
    char buffer[4096];
    const ssize_t got = read(tty, buffer, sizeof buffer);
    if (got > 0) {
      std::vector<InputEvent> events;
      decoder.Feed(std::string_view(buffer, static_cast<std::size_t>(got)), now, events);
      queue.insert(queue.end(), events.begin(), events.end());
      if (decoder.TakeKeyboardProtocolAnswer()) WriteAll(tty, terminal_modes::OnKeyboardProtocolAnswer());
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      ttyGone = true;
    }
  }
};

std::unique_ptr<TerminalDevice> TerminalDevice::Open() {
  if (gOpenDevice) return nullptr;  // one terminal, one owner
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (tty < 0) return nullptr;
  termios saved{};
  if (tcgetattr(tty, &saved) != 0) {
    close(tty);
    return nullptr;
  }
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    close(tty);
    return nullptr;
  }
  std::unique_ptr<TerminalDevice> device(new TerminalDevice());
  device->state_ = std::make_unique<State>();
  State& s = *device->state_;
  s.tty = tty;
  s.open = true;
  gSignals.tty = tty;
  gSignals.saved = saved;
  gSignals.wakeRead = wake[0];
  gSignals.wakeWrite = wake[1];
  gSignals.resized = 0;
  gOpenDevice = device.get();
  if (!gAtExitRegistered) gAtExitRegistered = std::atexit(CloseAtExit) == 0;
  InstallHandlers();
  s.EnterModes();
  s.CheckSize();
  return device;
}

TerminalDevice::~TerminalDevice() { Close(); }

void TerminalDevice::Close() {
  if (!state_ || !state_->open) return;
  State& s = *state_;
  if (!s.suspended) s.LeaveModes();
  RemoveHandlers();
  close(s.tty);
  close(gSignals.wakeRead);
  close(gSignals.wakeWrite);
  gSignals.tty = gSignals.wakeRead = gSignals.wakeWrite = -1;
  s.open = false;
  if (gOpenDevice == this) gOpenDevice = nullptr;
}

void TerminalDevice::Present(const VideoFrame& frame) {
  if (!state_->open) return;
  state_->latest = frame;
  state_->HandleResize();
  state_->Show();
}

std::optional<InputEvent> TerminalDevice::NextEvent(int timeoutMs) {
  State& s = *state_;
  if (!s.open) return std::nullopt;
  const std::uint64_t deadline = NowMs() + static_cast<std::uint64_t>(timeoutMs > 0 ? timeoutMs : 0);
  for (;;) {
    s.HandleResize();
    const std::uint64_t now = NowMs();
    std::vector<InputEvent> events;
    s.decoder.Tick(now, events);
    s.queue.insert(s.queue.end(), events.begin(), events.end());
    if (!s.queue.empty()) break;
    // Sleep until input, a resize, the end of the wait or the moment a lone ESC counts as Esc.
    int wait = static_cast<int>(deadline > now ? deadline - now : 0);
    const int escWait = s.decoder.MsUntilTimeout(now);
    if (escWait >= 0 && escWait < wait) wait = escWait;
    pollfd fds[2] = {{s.ttyGone ? -1 : s.tty, POLLIN, 0}, {gSignals.wakeRead, POLLIN, 0}};
    const int ready = poll(fds, 2, wait);
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) s.ReadInput(NowMs());
    if (!s.queue.empty() || NowMs() >= deadline) {
      std::vector<InputEvent> late;
      s.decoder.Tick(NowMs(), late);
      s.queue.insert(s.queue.end(), late.begin(), late.end());
      break;
    }
  }
  s.HandleResize();
  if (s.queue.empty()) return std::nullopt;
  InputEvent event = s.queue.front();
  s.queue.pop_front();
  return event;
}

std::uint64_t TerminalDevice::NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000;
}

void TerminalDevice::SleepMs(int milliseconds) {
  if (milliseconds <= 0) return;
  timespec left{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1'000'000};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// The child gets the terminal as a shell leaves it: cooked mode, main screen, no mouse reports,
// and the standard output and error it would have had.
void TerminalDevice::Suspend() {
  State& s = *state_;
  if (!s.open || s.suspended) return;
  s.LeaveModes();
  s.suspended = true;
}

void TerminalDevice::Resume() {
  State& s = *state_;
  if (!s.open || !s.suspended) return;
  s.suspended = false;
  s.EnterModes();
  s.CheckSize();
  s.Show();
}

}  // namespace platform
