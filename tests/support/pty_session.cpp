// The child runs on the slave side of a pseudo-terminal; every byte it writes goes through
// libvterm, and whatever the emulator answers (cursor reports, device attributes) goes back to it
// as a terminal would send it.
#include "support/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include "platform/cp437.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

extern char** environ;

namespace test_support {

namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}


void WriteAll(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t done = write(fd, bytes, length);
    if (done < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, 100);
        continue;
      }
      return;
    }
    bytes += done;
    length -= static_cast<std::size_t>(done);
  }
}

int ColourIndex(const VTermColor& colour, bool foreground, bool bold) {
  if (foreground && VTERM_COLOR_IS_DEFAULT_FG(&colour)) return bold ? 15 : 7;
  if (!foreground && VTERM_COLOR_IS_DEFAULT_BG(&colour)) return 0;
  if (!VTERM_COLOR_IS_INDEXED(&colour)) return foreground ? 7 : 0;
  const int index = colour.indexed.idx;
  return foreground && bold && index < 8 ? index + 8 : index;
}

// Everything the child needs, prepared before fork so that the child only calls exec-safe functions.
struct ChildPlan {
  std::vector<std::string> argvText, envText;
  std::vector<char*> argv, envp;

  ChildPlan(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnv)
      : argvText(arguments) {
    std::vector<std::string> overrides = {"TERM=xterm-256color"};
    overrides.insert(overrides.end(), extraEnv.begin(), extraEnv.end());
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      bool replaced = false;
      for (const auto& o : overrides) replaced |= o.substr(0, o.find('=')) == name;
      if (!replaced) envText.push_back(entry);
    }
    for (const auto& o : overrides)
      if (o.find('=') != std::string::npos) envText.push_back(o);  // a bare name only removes
    for (auto& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
};

void RedirectOrDie(const std::string& path, int targetFd, int flags) {
  if (path.empty()) return;
  const int fd = open(path.c_str(), flags, 0644);
  if (fd < 0 || dup2(fd, targetFd) < 0) _exit(126);
  close(fd);
}

// The child's own state before it runs: default signals, its directory, its redirections.
void PrepareChild(const PtyOptions& options) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU, SIGHUP})
    signal(s, SIG_DFL);
  if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
  RedirectOrDie(options.stdinPath, STDIN_FILENO, O_RDONLY);
  RedirectOrDie(options.stdoutPath, STDOUT_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
}

[[noreturn]] void ExecChild(const ChildPlan& plan, const PtyOptions& options) {
  PrepareChild(options);
  execvpe(plan.argv[0], plan.argv.data(), plan.envp.data());
  const char message[] = "pty_session: exec failed\n";
  (void)!write(STDERR_FILENO, message, sizeof message - 1);
  _exit(127);
}

[[noreturn]] void RunChild(const std::function<int()>& body, const PtyOptions& options) {
  PrepareChild(options);
  const int code = body();
  std::fflush(nullptr);
  _exit(code);
}

// Without a terminal, standard input comes from /dev/null unless a file is named.
PtyOptions ForTheChild(PtyOptions options) {
  if (options.noControllingTerminal && options.stdinPath.empty()) options.stdinPath = "/dev/null";
  return options;
}

}  // namespace

struct PtySession::Impl {
  int fd = -1;  // the pty master, or the read end of the pipe without a terminal
  pid_t pid = -1;
  bool pipeMode = false;
  bool endOfOutput = false;
  bool reaped = false;
  int exitCode = -1;
  rusage usage{};
  int columns = 80, rows = 25;
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  bool altScreen = false;
  bool cursorVisible = true;
  std::string output;

  static int OnSetTermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (prop == VTERM_PROP_ALTSCREEN) self->altScreen = value->boolean != 0;
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible = value->boolean != 0;
    return 1;
  }
  static int OnMoveCursor(VTermPos, VTermPos, int visible, void* user) {
    static_cast<Impl*>(user)->cursorVisible = visible != 0;
    return 1;
  }
  // The emulator's answers to queries travel back to the child as typed input.
  static void OnTerminalAnswer(const char* bytes, std::size_t length, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (!self->pipeMode && self->fd >= 0) WriteAll(self->fd, bytes, length);
  }

  void Prepare(const PtyOptions& options) {
    columns = options.columns;
    rows = options.rows;
    pipeMode = options.noControllingTerminal;
    CreateEmulator();
  }
  // Forks the child, on a new pseudo-terminal or (noControllingTerminal) a pipe; `child` runs in
  // it and does not return.
  void Start(const PtyOptions& options, const std::function<void()>& child);

  void CreateEmulator() {
    vt = vterm_new(rows, columns);
    vterm_set_utf8(vt, 1);
    vterm_output_set_callback(vt, &Impl::OnTerminalAnswer, this);
    screen = vterm_obtain_screen(vt);
    static const VTermScreenCallbacks callbacks = {
        nullptr, nullptr, &Impl::OnMoveCursor, &Impl::OnSetTermProp, nullptr, nullptr, nullptr, nullptr};
    vterm_screen_set_callbacks(screen, &callbacks, this);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
  }

  void Feed(const char* bytes, std::size_t length) {
    output.append(bytes, length);
    if (!pipeMode) {
      vterm_input_write(vt, bytes, length);
    } else {
      for (std::size_t i = 0; i < length; ++i) {
        if (bytes[i] == '\n') vterm_input_write(vt, "\r", 1);
        vterm_input_write(vt, bytes + i, 1);
      }
    }
    vterm_screen_flush_damage(screen);
  }

  // Reads what is there within `waitMs`; true when any byte came.
  bool ReadOnce(int waitMs) {
    if (endOfOutput || fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, waitMs);
    if (ready <= 0) return false;
    char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      Feed(buffer, static_cast<std::size_t>(got));
      return true;
    }
    if (got == 0 || (errno != EINTR && errno != EAGAIN)) endOfOutput = true;  // EIO: slave closed
    return false;
  }

  void Drain() {
    while (ReadOnce(0)) {
    }
  }

  bool Reap(int options) {
    if (reaped) return true;
    if (pid < 0) return false;
    int status = 0;
    const pid_t r = wait4(pid, &status, options, &usage);
    if (r != pid) return false;
    reaped = true;
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  }

  std::string RowText(int row) const {
    std::string text;
    for (int column = 0; column < columns; ++column) {
      VTermScreenCell cell;
      if (!vterm_screen_get_cell(screen, VTermPos{row, column}, &cell)) continue;
      if (cell.chars[0] == static_cast<std::uint32_t>(-1)) continue;  // right half of a wide glyph
      if (cell.chars[0] == 0) {
        text += ' ';
        continue;
      }
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) platform::AppendUtf8(text, cell.chars[i]);
    }
    const auto end = text.find_last_not_of(' ');
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
  }
};

void PtySession::Impl::Start(const PtyOptions& options, const std::function<void()>& child) {
  std::fflush(nullptr);
  if (options.noControllingTerminal) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return;
    pid = fork();
    if (pid == 0) {
      setsid();
      close(pipeEnds[0]);
      dup2(pipeEnds[1], STDOUT_FILENO);
      dup2(pipeEnds[1], STDERR_FILENO);
      close(pipeEnds[1]);
      child();
      _exit(127);  // child() does not return
    }
    close(pipeEnds[1]);
    fd = pipeEnds[0];
  } else {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(options.columns);
    size.ws_row = static_cast<unsigned short>(options.rows);
    int master = -1;
    pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
      child();
      _exit(127);
    }
    fd = master;
  }
  if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

PtySession::PtySession(const std::vector<std::string>& argv, const PtyOptions& options) : impl_(new Impl) {
  impl_->Prepare(options);
  if (argv.empty()) return;
  const ChildPlan plan(argv, options.extraEnv);
  const PtyOptions childOptions = ForTheChild(options);
  impl_->Start(options, [&] { ExecChild(plan, childOptions); });
}

PtySession::PtySession(const std::function<int()>& body, const PtyOptions& options) : impl_(new Impl) {
  impl_->Prepare(options);
  const PtyOptions childOptions = ForTheChild(options);
  impl_->Start(options, [&] { RunChild(body, childOptions); });
}

PtySession::~PtySession() {
  if (impl_->pid > 0 && !impl_->Reap(WNOHANG)) {
    kill(impl_->pid, SIGKILL);
    impl_->Reap(0);
  }
  if (impl_->fd >= 0) close(impl_->fd);
  vterm_free(impl_->vt);
  delete impl_;
}

void PtySession::Send(std::string_view bytes) {
  if (impl_->pipeMode || impl_->fd < 0) return;
  WriteAll(impl_->fd, bytes.data(), bytes.size());
}

void PtySession::Pump(int ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  do {
    impl_->ReadOnce(MillisecondsLeft(deadline));
  } while (MillisecondsLeft(deadline) > 0 && !impl_->endOfOutput);
}

bool PtySession::WaitForText(std::string_view text, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    impl_->Drain();
    if (Screen().find(text) != std::string::npos) return true;
    if (impl_->endOfOutput || MillisecondsLeft(deadline) == 0) return false;
    if (impl_->Reap(WNOHANG)) {
      impl_->Drain();
      return Screen().find(text) != std::string::npos;
    }
    impl_->ReadOnce(std::min(20, MillisecondsLeft(deadline)));
  }
}

bool PtySession::WaitForOutput(std::string_view text, std::size_t from, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // Each search starts where the last one could no longer match, so that a long run stays linear.
  std::size_t start = from;
  const auto found = [&] {
    if (impl_->output.find(text, start) != std::string::npos) return true;
    if (impl_->output.size() >= text.size()) start = std::max(start, impl_->output.size() - text.size() + 1);
    return false;
  };
  while (true) {
    impl_->Drain();
    if (found()) return true;
    if (impl_->endOfOutput || MillisecondsLeft(deadline) == 0) return false;
    if (impl_->Reap(WNOHANG)) {
      impl_->Drain();
      return found();
    }
    impl_->ReadOnce(std::min(20, MillisecondsLeft(deadline)));
  }
}

void PtySession::WaitQuiet(int quietMs, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  auto lastChange = Clock::now();
  while (MillisecondsLeft(deadline) > 0 && !impl_->endOfOutput) {
    if (impl_->ReadOnce(std::min(20, MillisecondsLeft(deadline)))) lastChange = Clock::now();
    if (Clock::now() - lastChange >= std::chrono::milliseconds(quietMs)) return;
  }
}

int PtySession::WaitExit(int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!impl_->Reap(WNOHANG)) {
    if (MillisecondsLeft(deadline) == 0) return -1;
    if (impl_->endOfOutput) {
      usleep(200);  // the terminal closed: the child is ending, and a benchmark times it
    } else {
      impl_->ReadOnce(std::min(20, MillisecondsLeft(deadline)));
    }
  }
  impl_->Drain();
  return impl_->exitCode;
}

void PtySession::HangUp() {
  if (impl_->pipeMode || impl_->fd < 0) return;
  impl_->Drain();
  close(impl_->fd);
  impl_->fd = -1;
  impl_->endOfOutput = true;
}

bool PtySession::TerminalModes(termios& modes) const {
  return !impl_->pipeMode && impl_->fd >= 0 && tcgetattr(impl_->fd, &modes) == 0;
}

bool PtySession::Running() {
  impl_->Drain();
  return impl_->pid > 0 && !impl_->Reap(WNOHANG);
}

int PtySession::Columns() const { return impl_->columns; }
int PtySession::Rows() const { return impl_->rows; }

std::string PtySession::Line(int row) const {
  if (row < 1 || row > impl_->rows) return {};
  return impl_->RowText(row - 1);
}

std::string PtySession::Screen() const {
  std::vector<std::string> lines;
  for (int row = 0; row < impl_->rows; ++row) lines.push_back(impl_->RowText(row));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return text;
}

ScreenCell PtySession::Cell(int column, int row) const {
  ScreenCell result;
  VTermScreenCell cell;
  if (!vterm_screen_get_cell(impl_->screen, VTermPos{row - 1, column - 1}, &cell)) return result;
  if (cell.chars[0] != static_cast<std::uint32_t>(-1))
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) platform::AppendUtf8(result.text, cell.chars[i]);
  const bool bold = cell.attrs.bold != 0;
  result.foreground = ColourIndex(cell.fg, true, bold);
  result.background = ColourIndex(cell.bg, false, false);
  result.blink = cell.attrs.blink != 0;
  result.reverse = cell.attrs.reverse != 0;
  return result;
}

void PtySession::CursorPosition(int& column, int& row) const {
  VTermPos position;
  vterm_state_get_cursorpos(vterm_obtain_state(impl_->vt), &position);
  column = position.col + 1;
  row = position.row + 1;
}

bool PtySession::CursorVisible() const { return impl_->cursorVisible; }
bool PtySession::AltScreen() const { return impl_->altScreen; }
const std::string& PtySession::Output() const { return impl_->output; }
pid_t PtySession::Pid() const { return impl_->pid; }
long PtySession::PeakMemoryKb() const { return impl_->reaped ? impl_->usage.ru_maxrss : 0; }

}  // namespace test_support
