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

// Never negative, since poll takes a negative timeout as "wait for ever". Part milliseconds are
// cut off, so 0.9 ms left already counts as 0.
int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}


// The master is non-blocking, so a child that is slow to read shows up as EAGAIN; the loop then
// waits up to 100 ms for room and tries again. After any other error the rest of the bytes is
// dropped without a report.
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

// Bold brightens the eight basic foreground colours: index 4 becomes 12, the default 7 becomes 15,
// and 8 and above stay as they are. A colour given as RGB has no index and counts as the default,
// 7 or 0.
int ColourIndex(const VTermColor& colour, bool foreground, bool bold) {
  if (foreground && VTERM_COLOR_IS_DEFAULT_FG(&colour)) return bold ? 15 : 7;
  if (!foreground && VTERM_COLOR_IS_DEFAULT_BG(&colour)) return 0;
  if (!VTERM_COLOR_IS_INDEXED(&colour)) return foreground ? 7 : 0;
  const int index = colour.indexed.idx;
  return foreground && bold && index < 8 ? index + 8 : index;
}

// Everything the child needs, prepared before fork so that the child only calls exec-safe functions.
struct ChildPlan {
  // The text vectors own the strings and the pointer vectors point into them, so a copied plan
  // would still point into the original.
  std::vector<std::string> ArgvText, EnvText;
  std::vector<char*> Argv, Envp;

  ChildPlan(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnv)
      : ArgvText(arguments) {
    // The terminal is an xterm speaking UTF-8, whatever the test's own environment says; a
    // test's own entries replace these.
    std::vector<std::string> overrides;
    // Compares only what stands before '=', so both "TERM=vt100" and a bare "TERM" in the test's
    // entries keep the standard TERM out.
    const auto named = [&extraEnv](std::string_view entry) {
      const std::string_view name = entry.substr(0, entry.find('='));
      for (const auto& e : extraEnv)
        if (std::string_view(e).substr(0, e.find('=')) == name) return true;
      return false;
    };
    for (const char* standard : {"TERM=xterm-256color", "LC_ALL=C.UTF-8", "NO_COLOR"})
      if (!named(standard)) overrides.emplace_back(standard);
    overrides.insert(overrides.end(), extraEnv.begin(), extraEnv.end());
    // An inherited variable with an overridden name is left out, so no name taken from the
    // overrides also appears with its old value. With the bare NO_COLOR, an inherited "NO_COLOR=1"
    // is dropped here and nothing takes its place below.
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      bool replaced = false;
      for (const auto& o : overrides) replaced |= o.substr(0, o.find('=')) == name;
      if (!replaced) EnvText.push_back(entry);
    }
    for (const auto& o : overrides)
      if (o.find('=') != std::string::npos) EnvText.push_back(o);  // a bare name only removes
    // Pointers are taken only now that both text vectors have stopped growing; a later push_back
    // could move the strings and leave them dangling. The exec call needs the closing null in each
    // list.
    for (auto& a : ArgvText) Argv.push_back(a.data());
    Argv.push_back(nullptr);
    for (auto& e : EnvText) Envp.push_back(e.data());
    Envp.push_back(nullptr);
  }
};

// An empty path leaves the descriptor alone. A failure ends the child with 126, which tells a
// failed setup from the 127 of a failed exec; _exit keeps the exit handlers copied from the test
// process from running.
void RedirectOrDie(const std::string& path, int targetFd, int flags) {
  if (path.empty()) return;
  const int fd = open(path.c_str(), flags, 0644);
  if (fd < 0 || dup2(fd, targetFd) < 0) _exit(126);
  close(fd);
}

// The child's own state before it runs: default signals, its directory, its redirections.
void PrepareChild(const PtyOptions& options) {
  // Blocked and ignored signals survive an exec, so without this the child would inherit whatever
  // the test runner had set.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU, SIGHUP})
    signal(s, SIG_DFL);
  // Comes before the redirections, so relative paths in those are looked up from the new
  // directory.
  if (!options.Cwd.empty() && chdir(options.Cwd.c_str()) != 0) _exit(126);
  RedirectOrDie(options.StdinPath, STDIN_FILENO, O_RDONLY);
  RedirectOrDie(options.StdoutPath, STDOUT_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
}

[[noreturn]] void ExecChild(const ChildPlan& plan, const PtyOptions& options) {
  PrepareChild(options);
  execvpe(plan.Argv[0], plan.Argv.data(), plan.Envp.data());
  // Reached only when the exec failed. Standard error is the terminal or the pipe, so the message
  // turns up in the session's output.
  const char message[] = "pty_session: exec failed\n";
  (void)!write(STDERR_FILENO, message, sizeof message - 1);
  _exit(127);
}

// Runs the body in the forked copy of the test process, with no exec. _exit does not flush stdio,
// hence the flush before it; Start emptied the buffers before the fork, so what is flushed here
// was written in the child.
[[noreturn]] void RunChild(const std::function<int()>& body, const PtyOptions& options) {
  PrepareChild(options);
  const int code = body();
  std::fflush(nullptr);
  _exit(code);
}

// Without a terminal, standard input comes from /dev/null unless a file is named.
PtyOptions ForTheChild(PtyOptions options) {
  if (options.NoControllingTerminal && options.StdinPath.empty()) options.StdinPath = "/dev/null";
  return options;
}

}  // namespace

// All state of one session. Bytes from the child enter through Feed, which keeps them raw in
// Output and also draws them on the emulator's screen. libvterm holds the address of this object
// for its callbacks, so it must not move while the emulator lives.
struct PtySession::Impl {
  int Fd = -1;  // the pty master, or the read end of the pipe without a terminal
  pid_t Pid = -1;
  bool PipeMode = false;
  bool EndOfOutput = false;
  bool Reaped = false;
  // Stays -1 until Reap has collected the child.
  int ExitCode = -1;
  rusage Usage{};
  int Columns = 80, Rows = 25;
  VTerm* Vt = nullptr;
  VTermScreen* Screen = nullptr;
  bool AltScreen = false;
  bool CursorVisible = true;
  std::string Output;
  // Inside a synchronized update (DECSET 2026): a terminal that knows the mode shows the frame only
  // when it ends, so the waits judge whole frames, never one half drawn.
  bool InFrame = false;

  // Follows the starts and ends of synchronized updates in the bytes from `from` on; a sequence
  // split across two reads is judged when its last byte comes.
  void FollowFrames(std::size_t from) {
    static constexpr std::string_view kMode = "\x1b[?2026";
    // Starts 7 bytes back, the length of kMode: if the new bytes begin at 100 and hold only the
    // final 'h', the sequence is found at 93. One whose last byte came earlier starts before that
    // and is not judged twice. With several in one read, the last decides.
    for (std::size_t at = Output.find(kMode, from >= kMode.size() ? from - kMode.size() : 0);
         at != std::string::npos && at + kMode.size() < Output.size(); at = Output.find(kMode, at + 1)) {
      const char set = Output[at + kMode.size()];
      if (set == 'h' || set == 'l') InFrame = set == 'h';
    }
  }

  // Cursor visibility reaches the session in two ways, as a property change here and as the flag
  // that comes with each cursor move below; both write the same field.
  static int OnSetTermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (prop == VTERM_PROP_ALTSCREEN) self->AltScreen = value->boolean != 0;
    if (prop == VTERM_PROP_CURSORVISIBLE) self->CursorVisible = value->boolean != 0;
    return 1;
  }
  static int OnMoveCursor(VTermPos, VTermPos, int visible, void* user) {
    static_cast<Impl*>(user)->CursorVisible = visible != 0;
    return 1;
  }
  // The emulator's answers to queries travel back to the child as typed input.
  static void OnTerminalAnswer(const char* bytes, std::size_t length, void* user) {
    // In pipe mode Fd is the read end, so there is nowhere to send an answer and it is dropped.
    auto* self = static_cast<Impl*>(user);
    if (!self->PipeMode && self->Fd >= 0) WriteAll(self->Fd, bytes, length);
  }

  void Prepare(const PtyOptions& options) {
    Columns = options.Columns;
    Rows = options.Rows;
    PipeMode = options.NoControllingTerminal;
    CreateEmulator();
  }
  // Forks the child, on a new pseudo-terminal or (noControllingTerminal) a pipe; `child` runs in
  // it and does not return.
  void Start(const PtyOptions& options, const std::function<void()>& child);

  // Needs Columns and Rows set already. The callback table is static because libvterm keeps a
  // pointer to it rather than a copy, and the alternate screen has to be enabled explicitly for
  // programs that switch to it.
  void CreateEmulator() {
    Vt = vterm_new(Rows, Columns);
    vterm_set_utf8(Vt, 1);
    vterm_output_set_callback(Vt, &Impl::OnTerminalAnswer, this);
    Screen = vterm_obtain_screen(Vt);
    static const VTermScreenCallbacks callbacks = {
        nullptr, nullptr, &Impl::OnMoveCursor, &Impl::OnSetTermProp, nullptr, nullptr, nullptr, nullptr};
    vterm_screen_set_callbacks(Screen, &callbacks, this);
    vterm_screen_enable_altscreen(Screen, 1);
    vterm_screen_reset(Screen, 1);
  }

  void Feed(const char* bytes, std::size_t length) {
    const std::size_t before = Output.size();
    Output.append(bytes, length);
    FollowFrames(before);
    if (!PipeMode) {
      vterm_input_write(Vt, bytes, length);
    } else {
      // A pipe has no terminal driver to turn "\n" into "\r\n". Without the added return, the b of
      // "a\nb" would land in the second column of the next row. Output keeps the bytes as they
      // came.
      for (std::size_t i = 0; i < length; ++i) {
        if (bytes[i] == '\n') vterm_input_write(Vt, "\r", 1);
        vterm_input_write(Vt, bytes + i, 1);
      }
    }
    vterm_screen_flush_damage(Screen);
  }

  // Reads what is there within `waitMs`; true when any byte came.
  bool ReadOnce(int waitMs) {
    // False means either that nothing came in time or that the output is over; EndOfOutput tells
    // the two apart. The end is found by the read, since poll also reports a closed descriptor as
    // ready.
    if (EndOfOutput || Fd < 0) return false;
    pollfd p{Fd, POLLIN, 0};
    const int ready = poll(&p, 1, waitMs);
    if (ready <= 0) return false;
    char buffer[4096];
    const ssize_t got = read(Fd, buffer, sizeof buffer);
    if (got > 0) {
      Feed(buffer, static_cast<std::size_t>(got));
      return true;
    }
    if (got == 0 || (errno != EINTR && errno != EAGAIN)) EndOfOutput = true;  // EIO: slave closed
    return false;
  }

  void Drain() {
    while (ReadOnce(0)) {
    }
  }

  // Pass WNOHANG to look or 0 to wait. A child can be collected only once, so the result is kept
  // and later calls return at once. A child killed by a signal gets 128 plus its number, as in a
  // shell: SIGKILL gives 137. wait4 also fills Usage, which PeakMemoryKb reads.
  bool Reap(int options) {
    if (Reaped) return true;
    if (Pid < 0) return false;
    int status = 0;
    const pid_t r = wait4(Pid, &status, options, &Usage);
    if (r != Pid) return false;
    Reaped = true;
    ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  }

  // Blanks at the end of the row are trimmed, and a wide glyph appears once though it fills two
  // cells, so an offset in this text is not always a column.
  std::string RowText(int row) const {
    std::string text;
    for (int column = 0; column < Columns; ++column) {
      VTermScreenCell cell;
      if (!vterm_screen_get_cell(Screen, VTermPos{row, column}, &cell)) continue;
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
  // Text still waiting in stdio buffers would be copied by the fork and could be written twice.
  std::fflush(nullptr);
  if (options.NoControllingTerminal) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return;
    Pid = fork();
    if (Pid == 0) {
      // A new session has no controlling terminal, so the child cannot reach the test runner's
      // through /dev/tty.
      setsid();
      close(pipeEnds[0]);
      dup2(pipeEnds[1], STDOUT_FILENO);
      dup2(pipeEnds[1], STDERR_FILENO);
      close(pipeEnds[1]);
      child();
      _exit(127);  // child() does not return
    }
    // As long as the parent held a write end, the pipe would never report its end and EndOfOutput
    // would stay false.
    close(pipeEnds[1]);
    Fd = pipeEnds[0];
  } else {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(options.Columns);
    size.ws_row = static_cast<unsigned short>(options.Rows);
    int master = -1;
    // The size goes in with the fork, so the child's first query already sees it.
    Pid = forkpty(&master, nullptr, nullptr, &size);
    if (Pid == 0) {
      child();
      _exit(127);
    }
    Fd = master;
  }
  // WriteAll relies on EAGAIN from a full terminal, and a read must not block the timed waits.
  if (Fd >= 0) fcntl(Fd, F_SETFL, fcntl(Fd, F_GETFL) | O_NONBLOCK);
}

PtySession::PtySession(const std::vector<std::string>& argv, const PtyOptions& options) : impl_(new Impl) {
  impl_->Prepare(options);
  // Without arguments there is an emulator but no child; Pid and Fd stay -1.
  if (argv.empty()) return;
  // Must be complete before Start forks. The lambda may hold references, as the child runs it
  // inside Start, on its own copy of this stack frame.
  const ChildPlan plan(argv, options.ExtraEnv);
  const PtyOptions childOptions = ForTheChild(options);
  impl_->Start(options, [&] { ExecChild(plan, childOptions); });
}

PtySession::PtySession(const std::function<int()>& body, const PtyOptions& options) : impl_(new Impl) {
  impl_->Prepare(options);
  const PtyOptions childOptions = ForTheChild(options);
  impl_->Start(options, [&] { RunChild(body, childOptions); });
}

// The signal is sent only while the child is uncollected, so its pid cannot yet belong to another
// process. The blocking Reap after it leaves no zombie behind.
PtySession::~PtySession() {
  if (impl_->Pid > 0 && !impl_->Reap(WNOHANG)) {
    kill(impl_->Pid, SIGKILL);
    impl_->Reap(0);
  }
  if (impl_->Fd >= 0) close(impl_->Fd);
  vterm_free(impl_->Vt);
  delete impl_;
}

void PtySession::Send(std::string_view bytes) {
  if (impl_->PipeMode || impl_->Fd < 0) return;
  WriteAll(impl_->Fd, bytes.data(), bytes.size());
}

// Reads at least once, even with 0 ms, and returns early when the output ends.
void PtySession::Pump(int ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  do {
    impl_->ReadOnce(MillisecondsLeft(deadline));
  } while (MillisecondsLeft(deadline) > 0 && !impl_->EndOfOutput);
}

// Searches the drawn screen, so text painted in pieces with cursor moves is found, while text that
// has scrolled off is not. WaitForOutput searches the raw bytes instead.
bool PtySession::WaitForText(std::string_view text, int timeoutMs) {
  return WaitUntil([&] { return Screen().find(text) != std::string::npos; }, timeoutMs);
}

bool PtySession::WaitForOutput(std::string_view text, std::size_t from, int timeoutMs) {
  // Each search starts where the last one could no longer match, so that a long run stays linear.
  std::size_t start = from;
  return WaitUntil(
      [&] {
        if (impl_->Output.find(text, start) != std::string::npos) return true;
        // With 100 bytes searched for a text of 3, the next search starts at 98: the last two
        // bytes may be the beginning of a match still arriving.
        if (impl_->Output.size() >= text.size()) start = std::max(start, impl_->Output.size() - text.size() + 1);
        return false;
      },
      timeoutMs);
}

// Judges the condition only between frames, except at the time-out, at the end of the output or
// after the child's exit, when no further frame can be counted on and it is judged as things
// stand.
bool PtySession::WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    impl_->Drain();
    if (!impl_->InFrame && condition()) return true;
    if (impl_->EndOfOutput || MillisecondsLeft(deadline) == 0) return condition();
    if (impl_->Reap(WNOHANG)) {
      // Output written just before the exit may still be waiting, so it is read before the last
      // judgement.
      impl_->Drain();
      return condition();
    }
    // Short slices let the loop notice an exit that comes without output.
    impl_->ReadOnce(std::min(20, MillisecondsLeft(deadline)));
  }
}

// Also true at once when the text has not appeared yet, so wait for it to appear first.
bool PtySession::WaitForTextGone(std::string_view text, int timeoutMs) {
  return WaitUntil([&] { return Screen().find(text) == std::string::npos; }, timeoutMs);
}

// The quiet time counts from the call, so a silent child still costs quietMs. The caller is not
// told whether the output settled or the time ran out.
void PtySession::WaitQuiet(int quietMs, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  auto lastChange = Clock::now();
  while (MillisecondsLeft(deadline) > 0 && !impl_->EndOfOutput) {
    if (impl_->ReadOnce(std::min(20, MillisecondsLeft(deadline)))) lastChange = Clock::now();
    if (Clock::now() - lastChange >= std::chrono::milliseconds(quietMs)) return;
  }
}

// Returns -1 on time-out and leaves the child running. It goes on reading meanwhile, since a child
// blocked on a full terminal could not exit.
int PtySession::WaitExit(int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!impl_->Reap(WNOHANG)) {
    if (MillisecondsLeft(deadline) == 0) return -1;
    if (impl_->EndOfOutput) {
      usleep(200);  // the terminal closed: the child is ending, and a benchmark times it
    } else {
      impl_->ReadOnce(std::min(20, MillisecondsLeft(deadline)));
    }
  }
  impl_->Drain();
  return impl_->ExitCode;
}

// Closing the master hangs up the child's terminal, which brings SIGHUP. Unread output would be
// lost with it and is drained first; Fd = -1 keeps later calls off the closed descriptor.
void PtySession::HangUp() {
  if (impl_->PipeMode || impl_->Fd < 0) return;
  impl_->Drain();
  close(impl_->Fd);
  impl_->Fd = -1;
  impl_->EndOfOutput = true;
}

bool PtySession::TerminalModes(termios& modes) const {
  return !impl_->PipeMode && impl_->Fd >= 0 && tcgetattr(impl_->Fd, &modes) == 0;
}

// Collects the child if it has ended, so after a false result its exit code and memory use are on
// record.
bool PtySession::Running() {
  impl_->Drain();
  return impl_->Pid > 0 && !impl_->Reap(WNOHANG);
}

int PtySession::Columns() const { return impl_->Columns; }
int PtySession::Rows() const { return impl_->Rows; }

void PtySession::Resize(int columns, int rows) {
  impl_->Columns = columns;
  impl_->Rows = rows;
  // The emulator changes first, so what the child redraws on the SIGWINCH from the ioctl below
  // meets a grid of the new size.
  vterm_set_size(impl_->Vt, rows, columns);
  if (impl_->PipeMode || impl_->Fd < 0) return;
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  ioctl(impl_->Fd, TIOCSWINSZ, &size);
}

// Rows count from 1 here and from 0 in RowText; a row outside the screen gives an empty string.
std::string PtySession::Line(int row) const {
  if (row < 1 || row > impl_->Rows) return {};
  return impl_->RowText(row - 1);
}

// Empty rows at the bottom are dropped but those above text are kept, so the n-th line is still
// row n.
std::string PtySession::Screen() const {
  std::vector<std::string> lines;
  for (int row = 0; row < impl_->Rows; ++row) lines.push_back(impl_->RowText(row));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return text;
}

// Takes the column first and counts from 1, so Cell(1, 1) reads position {0, 0}. A cell never
// written has empty Text, where RowText puts a space. Reverse is only reported: the two colours
// are not swapped for it.
ScreenCell PtySession::Cell(int column, int row) const {
  ScreenCell result;
  VTermScreenCell cell;
  if (!vterm_screen_get_cell(impl_->Screen, VTermPos{row - 1, column - 1}, &cell)) return result;
  if (cell.chars[0] != static_cast<std::uint32_t>(-1))
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) platform::AppendUtf8(result.Text, cell.chars[i]);
  const bool bold = cell.attrs.bold != 0;
  result.Foreground = ColourIndex(cell.fg, true, bold);
  result.Background = ColourIndex(cell.bg, false, false);
  result.Blink = cell.attrs.blink != 0;
  result.Reverse = cell.attrs.reverse != 0;
  return result;
}

void PtySession::CursorPosition(int& column, int& row) const {
  VTermPos position;
  vterm_state_get_cursorpos(vterm_obtain_state(impl_->Vt), &position);
  column = position.col + 1;
  row = position.row + 1;
}

bool PtySession::CursorVisible() const { return impl_->CursorVisible; }
bool PtySession::AltScreen() const { return impl_->AltScreen; }
const std::string& PtySession::Output() const { return impl_->Output; }
pid_t PtySession::Pid() const { return impl_->Pid; }
// Known only once the child has been collected, and 0 before that.
long PtySession::PeakMemoryKb() const { return impl_->Reaped ? impl_->Usage.ru_maxrss : 0; }

}  // namespace test_support
