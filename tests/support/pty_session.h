// A real program in a pseudo-terminal, with a terminal emulator (libvterm) behind it, so that
// end-to-end tests read the screen a user would see: characters, colours, cursor. It reports
// through its results and needs no test framework, so the benchmarks drive programs with it too.
//
//   PtySession s({UMK_BIN_DIR "/Frager", "Weiter"}, {.Columns = 80, .Rows = 25, .Cwd = dir});
//   ASSERT_TRUE(s.WaitForText("(J/N)? "));
//   s.Send("j");
//   EXPECT_EQ(s.WaitExit(), 2);
//   EXPECT_EQ(s.Line(1), "Weiter (J/N)? J");
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Tests fill PtyOptions with designated initializers naming only what they need; GCC would
// otherwise warn about every member left to its default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace test_support {

struct PtyOptions {
  int Columns = 80;
  int Rows = 25;
  std::string Cwd;                     // empty: the test's own
  // "NAME=value" is added to the environment (replacing NAME), a bare "NAME" removes NAME.
  std::vector<std::string> ExtraEnv;
  // Standard input and output of the child; empty: the terminal. "/dev/null" or a file path
  // redirects (standard input from it, standard output to it).
  std::string StdinPath;
  std::string StdoutPath;
  // Start the child without any terminal: a new session (setsid) and no pty; standard input from
  // /dev/null (or stdinPath), standard output (unless stdoutPath) and standard error into a pipe
  // whose bytes land in Output() and, lines ended by CR LF, in the emulator.
  bool NoControllingTerminal = false;
};

struct ScreenCell {
  std::string Text;       // the glyph as UTF-8 ("" for an empty cell)
  // Indexed colour 0-15 (default foreground 7); bold raises 0-7 to 8-15, as PC terminals show it.
  int Foreground = 7;
  int Background = 0;     // indexed colour 0-15 (default background 0)
  bool Blink = false;
  bool Reverse = false;
};

class PtySession {
 public:
  PtySession(const std::vector<std::string>& argv, const PtyOptions& options = {});
  // Runs `body` in a forked child on the terminal instead of a program; its result is the exit
  // code. The environment options do not apply (no exec); cwd and redirections do.
  PtySession(const std::function<int()>& body, const PtyOptions& options = {});
  ~PtySession();  // kills the child if it still runs
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Input as a terminal would send it (UTF-8 text, escape sequences).
  void Send(std::string_view bytes);
  // Reads the child's output for `ms` milliseconds into the emulator.
  void Pump(int ms);
  // Pumps until `text` appears anywhere on the screen, or the child ends, or `timeoutMs` passes.
  bool WaitForText(std::string_view text, int timeoutMs = 5000);
  // Pumps until `text` appears in Output() at or after byte `from` (the raw bytes, so also text
  // that a later frame overwrote), or the child ends, or `timeoutMs` passes.
  bool WaitForOutput(std::string_view text, std::size_t from = 0, int timeoutMs = 5000);
  // Pumps until `condition` (which reads the screen, the output or the file system) holds, or the
  // child ends, or `timeoutMs` passes; whether it holds. The limit is generous so that a loaded
  // machine does not fail a test, and the wait ends as soon as the condition holds. Like every
  // wait here it judges whole frames: never inside a synchronized update, as a terminal shows it.
  bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 10000);
  // Pumps until `text` shows nowhere on the screen (a box closed, a view left), as WaitUntil.
  bool WaitForTextGone(std::string_view text, int timeoutMs = 10000);
  // Pumps until the screen has not changed for `quietMs`. Only for a program whose output cannot be
  // foreseen (a benchmark's peer tool settling): a test waits for the screen it expects instead.
  void WaitQuiet(int quietMs, int timeoutMs = 5000);
  // Waits for the child's end; its exit code, 128 + signal when a signal ended it, -1 on time-out.
  int WaitExit(int timeoutMs = 5000);
  // The ended child's peak memory (maximum resident set, KB, from wait4); 0 while it runs.
  long PeakMemoryKb() const;
  bool Running();
  // Closes the terminal's master side, as a terminal window closed by its user: the child's
  // terminal reads end of input from then on. The screen keeps what it showed.
  void HangUp();
  // The terminal's modes as the child's side has them now (false without a terminal).
  bool TerminalModes(termios& modes) const;
  // The terminal window resized by its user: the emulator takes the new size and the child gets
  // SIGWINCH from the kernel.
  void Resize(int columns, int rows);
  int Columns() const;
  int Rows() const;

  std::string Line(int row) const;      // 1-based row, trailing blanks removed, UTF-8
  // All rows joined with '\n', each without trailing blanks, and the empty rows at the bottom dropped.
  std::string Screen() const;
  ScreenCell Cell(int column, int row) const;  // 1-based
  void CursorPosition(int& column, int& row) const;
  bool CursorVisible() const;
  bool AltScreen() const;               // the child switched to the alternate screen
  const std::string& Output() const;    // every byte the child wrote, for byte-level checks
  pid_t Pid() const;

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace test_support
