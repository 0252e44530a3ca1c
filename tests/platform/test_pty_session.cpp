// The pseudo-terminal session itself: what the emulator shows of real programs' output, the
// answers it gives to terminal queries, and the child's set-up (size, directory, environment,
// redirection, no terminal at all).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/pty_session.h"
#include "support/scratch_dir.h"

namespace {

using test_support::PtyOptions;
using test_support::PtySession;

// Reads through the stream buffer, so blanks and line ends come back unchanged; a file that cannot
// be opened gives "".
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(PtySession, EchoLandsOnTheFirstLineAndExitCodeIsReported) {
  PtySession s({"/bin/echo", "Grüße", "aus", "der", "Röhre"});
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_EQ(s.Line(1), "Grüße aus der Röhre");
  EXPECT_EQ(s.Screen(), "Grüße aus der Röhre");
  int column = 0, row = 0;
  s.CursorPosition(column, row);
  // Positions count from 1: the line end after the text leaves the cursor in column 1 of row 2.
  EXPECT_EQ(column, 1);
  EXPECT_EQ(row, 2);
  EXPECT_EQ(s.Output(), "Grüße aus der Röhre\r\n");  // the line discipline adds the CR
}

TEST(PtySession, IndexedColoursBoldAndDefaults) {
  // red on blue, bold white (15 as the PC has it), 256-colour index, blink and reverse, then reset
  PtySession s({"printf", "\\033[31;44mA\\033[1;37mB\\033[0m\\033[38;5;201mC\\033[5;7mD\\033[0mE"});
  EXPECT_EQ(s.WaitExit(), 0);
  ASSERT_EQ(s.Line(1), "ABCDE");
  struct Expected {
    int Column, Foreground, Background;
    bool Blink, Reverse;
  };
  // B keeps A's background 4, and bold white is 7 + 8 = 15. D keeps colour 201 over background 0,
  // since reverse is told as a flag and the colours are not swapped. E is back at the default 7 on
  // 0.
  for (const Expected& e : {Expected{1, 1, 4, false, false}, Expected{2, 15, 4, false, false},
                            Expected{3, 201, 0, false, false}, Expected{4, 201, 0, true, true},
                            Expected{5, 7, 0, false, false}}) {
    const auto cell = s.Cell(e.Column, 1);
    SCOPED_TRACE(e.Column);
    EXPECT_EQ(cell.Foreground, e.Foreground);
    EXPECT_EQ(cell.Background, e.Background);
    EXPECT_EQ(cell.Blink, e.Blink);
    EXPECT_EQ(cell.Reverse, e.Reverse);
  }
  // A cell nothing was written to has empty text, not a blank.
  EXPECT_EQ(s.Cell(6, 1).Text, "");
}

TEST(PtySession, SizeDirectoryAndEnvironmentReachTheChild) {
  test_support::ScratchDir dir;
  PtySession s({"/bin/sh", "-c", "stty size; pwd; echo $TERM $EXTRA"},
               {.Columns = 100, .Rows = 30, .Cwd = dir.HostPath, .ExtraEnv = {"EXTRA=da"}});
  EXPECT_EQ(s.WaitExit(), 0);
  // stty prints the rows before the columns, hence "30 100" for 100x30.
  EXPECT_EQ(s.Screen(), "30 100\n" + dir.HostPath + "\nxterm-256color da");
  EXPECT_EQ(s.Columns(), 100);
  EXPECT_EQ(s.Rows(), 30);
}

TEST(PtySession, ABareNameRemovesItFromTheEnvironment) {
  setenv("UMK_PTY_REMOVED", "noch da", 1);
  // The form ${NAME-weg} yields "weg" only for an unset variable, so one merely emptied would show
  // "<>" and fail.
  PtySession s({"/bin/sh", "-c", "echo \"<${UMK_PTY_REMOVED-weg}>\""}, {.ExtraEnv = {"UMK_PTY_REMOVED"}});
  EXPECT_EQ(s.WaitExit(), 0);
  unsetenv("UMK_PTY_REMOVED");
  EXPECT_EQ(s.Screen(), "<weg>");
}

// Output that a later frame overwrites is still found, and only from the byte asked for.
TEST(PtySession, WaitForOutputSearchesTheBytesFromWhereItIsAsked) {
  PtySession s({"/bin/sh", "-c", "printf 'Frage? '; read x; printf '\\rFrage? \\rweg   '; read x"});
  ASSERT_TRUE(s.WaitForOutput("Frage? "));
  // The child is blocked in its first read here, so this offset lies behind the first question and
  // before anything the answer brings.
  const std::size_t answered = s.Output().size();
  EXPECT_FALSE(s.WaitForOutput("Frage? ", answered, 100)) << "found the question asked before";
  s.Send("j\r");
  EXPECT_TRUE(s.WaitForOutput("Frage? ", answered));
  EXPECT_TRUE(s.WaitForOutput("weg", answered));
  EXPECT_EQ(s.Line(2), "weg");
  s.Send("\r");
  EXPECT_EQ(s.WaitExit(), 0);
}

// A function instead of a program, as the benchmarks measure code of their own on a terminal.
TEST(PtySession, AFunctionRunsInTheChildOnTheTerminal) {
  PtySession s(
      [] {
        // The child reports its finding as text, because a failed expectation in its own process
        // would not reach this one.
        std::printf("%s\n", isatty(STDOUT_FILENO) ? "auf dem Terminal" : "ohne Terminal");
        return 4;
      },
      {.Columns = 40, .Rows = 10});
  EXPECT_EQ(s.WaitExit(), 4);
  EXPECT_EQ(s.Screen(), "auf dem Terminal");
}

TEST(PtySession, PeakMemoryOfTheEndedChildIsTold) {
  PtySession s({"/bin/sh", "-c", "read x"});
  // The child waits in read until the Enter below, so this query surely comes while it runs.
  EXPECT_EQ(s.PeakMemoryKb(), 0) << "while it runs";
  s.Send("\r");
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_GT(s.PeakMemoryKb(), 0);
}

TEST(PtySession, KeysReachTheChildAndExitCodesAndSignalsAreTold) {
  PtySession s({"/bin/sh", "-c", "read line; echo \"<$line>\"; exit 3"});
  s.Send("hallo\r");
  // The brackets matter: a plain "hallo" could already match the terminal's echo of the typed
  // keys.
  EXPECT_TRUE(s.WaitForText("<hallo>"));
  EXPECT_EQ(s.WaitExit(), 3);
  EXPECT_FALSE(s.Running());

  PtySession killed({"/bin/sh", "-c", "kill -TERM $$"});
  // Death by a signal is told as 128 plus its number, here 143 for SIGTERM.
  EXPECT_EQ(killed.WaitExit(), 128 + 15);

  PtySession sleeper({"/bin/sleep", "5"});
  EXPECT_TRUE(sleeper.Running());
  // When the time limit passes with the child still running, the result is -1.
  EXPECT_EQ(sleeper.WaitExit(50), -1);
}

// Raw mode is needed because the answer has no line end and a cooked read would keep waiting for
// one; without -echo it would also be echoed. The count of 7 is the exact length of ESC [ 5 ; 1 0
// R, and od shows the ESC as 033.
TEST(PtySession, AnswersCursorPositionQueries) {
  // The shell asks where the cursor is and prints the terminal's answer in visible form.
  PtySession s({"/bin/sh", "-c",
                "stty raw -echo; printf '\\033[5;10H\\033[6n'; "
                "r=$(dd bs=1 count=7 2>/dev/null | od -An -c | tr -d ' '); stty sane; echo; echo \"$r\""});
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_NE(s.Screen().find("033[5;10R"), std::string::npos) << s.Screen();
}

TEST(PtySession, AlternateScreenAndCursorVisibilityAreTracked) {
  // The read between the two printfs holds the child on the alternate screen until both states
  // have been checked.
  PtySession s({"/bin/sh", "-c", "printf '\\033[?1049h\\033[?25lon alt'; read x; printf '\\033[?25h\\033[?1049l'"});
  ASSERT_TRUE(s.WaitForText("on alt"));
  EXPECT_TRUE(s.AltScreen());
  EXPECT_FALSE(s.CursorVisible());
  s.Send("\r");
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_FALSE(s.AltScreen());
  EXPECT_TRUE(s.CursorVisible());
  EXPECT_EQ(s.Screen().find("on alt"), std::string::npos);
}

TEST(PtySession, RedirectedStandardStreams) {
  test_support::ScratchDir dir;
  const std::string input = dir.HostPath + "/in.txt", output = dir.HostPath + "/out.txt";
  // The temporary stream closes at the end of this statement, so the line is in the file before
  // the child starts.
  std::ofstream(input) << "vom Band\n";
  PtySession s({"/bin/sh", "-c", "read line; echo \"stdout:$line\"; echo \"tty:$line\" >&2"},
               {.StdinPath = input, .StdoutPath = output});
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_EQ(ReadFile(output), "stdout:vom Band\n");
  // Only standard error still leads to the terminal, so the stdout line must not appear here.
  EXPECT_EQ(s.Screen(), "tty:vom Band");
}

TEST(PtySession, WithoutControllingTerminal) {
  // Opening /dev/tty fails in a process without a controlling terminal. The parentheses keep that
  // failed redirection in a subshell, as it could otherwise end the whole script.
  PtySession s({"/bin/sh", "-c", "(: </dev/tty) 2>/dev/null && echo tty || echo none; "
                                 "read x || echo eof; echo fehler >&2"},
               {.NoControllingTerminal = true});
  EXPECT_EQ(s.WaitExit(), 0);
  // The line ends are bare LF, unlike the CR LF a terminal's line discipline makes, and the read
  // meets the end of input at once.
  EXPECT_EQ(s.Output(), "none\neof\nfehler\n");
  EXPECT_EQ(s.Screen(), "none\neof\nfehler");
}

}  // namespace
