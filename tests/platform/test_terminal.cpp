// The terminal device end to end: a small UI (the helper program terminal_scenario, its scenario
// named by its argument) runs in a pseudo-terminal, and the tests read what it wrote and what the
// screen shows.
#include "platform/terminal.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/pty_session.h"

namespace platform {
namespace {

using test_support::PtyOptions;
using test_support::PtySession;

// Each scenario is a tiny program using the terminal device (tests/helpers/terminal_scenario.cpp).
PtySession StartScenario(const char* scenario, PtyOptions options = {}) {
  return PtySession({UMK_BIN_DIR "/terminal_scenario", scenario}, options);
}

constexpr const char* kEnterModes[] = {"\x1b[?1049h", "\x1b[?1000h", "\x1b[?1002h", "\x1b[?1006h", "\x1b[?1004h"};
constexpr const char* kLeaveModes[] = {"\x1b[?1049l", "\x1b[?1000l", "\x1b[?1002l", "\x1b[?1006l", "\x1b[?1004l",
                                       "\x1b[?25h", "\x1b[r"};  // DECSTBM reset: the margins back to the whole screen

// Every mode is switched on before the first frame and off again after the last.
void ExpectModesAroundTheUi(const std::string& output) {
  const std::size_t frame = output.find("Hallo Terminal");
  ASSERT_NE(frame, std::string::npos);
  for (const char* mode : kEnterModes) {
    const std::size_t at = output.find(mode);
    EXPECT_LT(at, frame) << "mode " << mode + 1;
  }
  for (const char* mode : kLeaveModes) {
    const std::size_t at = output.rfind(mode);
    EXPECT_TRUE(at != std::string::npos && at > frame) << "mode " << mode + 1;
  }
  EXPECT_EQ(output.find("VERLOREN"), std::string::npos) << "standard output reached the screen";
}

TEST(Terminal, ShowsFramesTakesCtrlCAsAKeyAndRestoresAtClose) {
  PtySession s = StartScenario("keys");
  ASSERT_TRUE(s.WaitForText("Hallo Terminal"));
  EXPECT_TRUE(s.AltScreen());
  EXPECT_EQ(s.Cell(5, 3).Background, 4);  // PC blue 1 shows as the terminal's blue 4
  EXPECT_EQ(s.Cell(5, 3).Foreground, 15);
  EXPECT_FALSE(s.CursorVisible());
  s.Send("\x03");
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_FALSE(s.AltScreen());
  EXPECT_NE(s.Screen().find("Taste 03"), std::string::npos) << s.Screen();
  ExpectModesAroundTheUi(s.Output());
  EXPECT_EQ(s.Output().find("\x1b[?2026h"), s.Output().find("\x1b[?2026h\x1b[0m\x1b[2J"));  // first: full paint
}

TEST(Terminal, SuspendHandsOverTheMainScreenAndResumeRepaints) {
  PtySession s = StartScenario("suspend");
  ASSERT_TRUE(s.WaitForText("Hallo Terminal"));
  s.Send("x");
  // The child's line went to the main screen, and the UI came back over it.
  s.WaitUntil([&] {
    const std::size_t at = s.Output().find("Kind schreibt");
    return at != std::string::npos && s.Output().find("\x1b[?1000h", at) != std::string::npos &&
           s.Output().find("Hallo Terminal", at) != std::string::npos;
  });
  EXPECT_TRUE(s.AltScreen());
  EXPECT_NE(s.Screen().find("Hallo Terminal"), std::string::npos);
  const std::string& out = s.Output();
  const std::size_t child = out.find("Kind schreibt");
  ASSERT_NE(child, std::string::npos);
  EXPECT_LT(out.find("\x1b[?1000l"), child);
  EXPECT_LT(out.find("\x1b[?1049l"), child);
  EXPECT_NE(out.find("\x1b[?1049h", child), std::string::npos);
  EXPECT_NE(out.find("\x1b[?1000h", child), std::string::npos);
  EXPECT_NE(out.find("Hallo Terminal", child), std::string::npos) << "no full repaint after Resume";
  s.Send("y");
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_FALSE(s.AltScreen());
}

TEST(Terminal, EndingSignalsRestoreTheTerminalFirst) {
  for (const int signal : {SIGTERM, SIGHUP, SIGQUIT}) {
    PtySession s = StartScenario("wait");
    ASSERT_TRUE(s.WaitForText("Hallo Terminal"));
    kill(s.Pid(), signal);
    EXPECT_EQ(s.WaitExit(), 128 + signal) << strsignal(signal);
    EXPECT_FALSE(s.AltScreen()) << strsignal(signal);
    ExpectModesAroundTheUi(s.Output());
  }
}

TEST(Terminal, AnIgnoredHangupStaysIgnored) {
  PtySession s = StartScenario("nohup");
  ASSERT_TRUE(s.WaitForText("Hallo Terminal"));
  kill(s.Pid(), SIGHUP);
  // A resize after it repaints the screen: by then the hang-up has done whatever it does.
  const std::size_t hungUp = s.Output().size();
  kill(s.Pid(), SIGWINCH);
  ASSERT_TRUE(s.WaitForOutput("Hallo Terminal", hungUp)) << "no repaint after the resize";
  EXPECT_TRUE(s.AltScreen()) << "the UI lost its terminal modes while it runs on";
  s.Send("x");
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_NE(s.Screen().find("Taste 78"), std::string::npos) << s.Screen();
  ExpectModesAroundTheUi(s.Output());
}

// The closing sequence waits for a terminal that is still busy rather than being dropped.
TEST(Terminal, RestoresATerminalWhoseOutputIsFull) {
  const std::filesystem::path fifo =
      std::filesystem::temp_directory_path() / ("umk-full-" + std::to_string(getpid()));
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  PtySession s = StartScenario("full", {.ExtraEnv = {"UMK_TERMINAL_FULL_FIFO=" + fifo.string()}});
  // Nothing is read from the terminal until the child says its output is full.
  const int signal = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  pollfd hangup{signal, POLLIN, 0};
  char byte;
  while (poll(&hangup, 1, 5000) > 0 && read(signal, &byte, 1) > 0) {
  }
  close(signal);
  std::filesystem::remove(fifo);
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_FALSE(s.AltScreen());
  ExpectModesAroundTheUi(s.Output());
}

// The screen as one line, so that a sentence the notice wrapped is found whole.
std::string Joined(const PtySession& s) {
  std::string text = s.Screen();
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

TEST(Terminal, TooSmallAsksOnceSaysWhatSizeIsNeededAndHowAndEndsOnCtrlC) {
  PtySession s = StartScenario("wait", {.Columns = 60, .Rows = 20});
  ASSERT_TRUE(s.WaitUntil([&s] { return Joined(s).find("Strg-C beendet es.") != std::string::npos; }))
      << s.Screen();
  const std::string text = Joined(s);
  for (const char* needed : {"Das Terminal ist zu klein: 60x20 Zeichen.", "mindestens 80x24 Zeichen",
                             "xterm -geometry 80x25", "resize -s 25 80", "sobald das Terminal groß genug ist"})
    EXPECT_NE(text.find(needed), std::string::npos) << needed << "\n" << s.Screen();
  EXPECT_EQ(text.find("Hallo Terminal"), std::string::npos);
  for (int row = 1; row <= 20; ++row) {
    const std::string edge = s.Cell(60, row).Text;
    EXPECT_TRUE(edge.empty() || edge == " ") << "row " << row << " reaches the edge: " << edge;
  }
  // A resize to a size still too small shows the notice again, and asks no second time.
  const std::size_t noticed = s.Output().size();
  kill(s.Pid(), SIGWINCH);
  ASSERT_TRUE(s.WaitForOutput("Das Terminal ist zu klein:", noticed)) << "no notice after the resize";
  const std::string& out = s.Output();
  const std::size_t ask = out.find("\x1b[8;25;80t");
  EXPECT_NE(ask, std::string::npos);
  EXPECT_EQ(out.find("\x1b[8;25;80t", ask + 1), std::string::npos);
  EXPECT_EQ(out.find("\x1b[21;"), std::string::npos) << "a row below the terminal's last";
  s.Send("\x03");
  EXPECT_EQ(s.WaitExit(), 128 + SIGINT);
  EXPECT_FALSE(s.AltScreen());
}

// 80x24 shows rows 2..25 on rows 1..24, row 1's brief at the right of the first, and row 1 as the
// window's title, the user's title kept and given back; mouse rows count from row 2. Grown to
// 80x25, the whole screen shows again and the title goes back at once.
TEST(Terminal, TwentyFourRowsShowAllButTheTitleLineWhichGoesToTheWindowTitle) {
  PtySession s = StartScenario("rows", {.Columns = 80, .Rows = 24});
  ASSERT_TRUE(s.WaitUntil(
      [&] { return s.Line(24) == "Statuszeile" && s.Line(1).find("[kurz]") != std::string::npos; }))
      << s.Screen();
  EXPECT_EQ(s.Line(1), "Leiste" + std::string(68, ' ') + "[kurz]");
  EXPECT_EQ(s.Cell(75, 1).Background, 1);  // PC red 4 is the terminal's red 1
  EXPECT_EQ(s.Line(24), "Statuszeile");
  EXPECT_EQ(Joined(s).find("Titel oben"), std::string::npos);
  // The title follows the frame that shows the rows, maybe in a later read.
  ASSERT_TRUE(s.WaitForOutput("\x1b]2;Titel oben\x1b\\")) << "no window title";
  const std::string out = s.Output();
  const std::size_t push = out.find("\x1b[22;0t");
  const std::size_t title = out.find("\x1b]2;Titel oben\x1b\\");
  ASSERT_NE(push, std::string::npos);
  EXPECT_LT(push, title);
  EXPECT_EQ(out.find("\x1b[25;"), std::string::npos) << "a row below the terminal's last";
  EXPECT_EQ(out.find("\x1b[23;0t"), std::string::npos);
  s.Send("\x1b[<0;5;3M");  // terminal row 3 is row 4
  ASSERT_TRUE(s.WaitForText("Maus gelesen")) << s.Screen();  // read before the terminal grows
  s.Resize(80, 25);
  ASSERT_TRUE(s.WaitForText("Titel oben"));
  EXPECT_EQ(s.Line(2), "Leiste");
  EXPECT_EQ(s.Line(25), "Statuszeile");
  EXPECT_NE(s.Output().find("\x1b[23;0t", title), std::string::npos) << "the user's title back";
  s.Send("\x1b[<0;5;3M");
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_NE(s.Screen().find("Maus Zeilen 4 3"), std::string::npos) << s.Screen();
}

TEST(Terminal, TwentyFiveRowsLeaveTheWindowTitleAlone) {
  PtySession s = StartScenario("rows");
  ASSERT_TRUE(s.WaitForText("Statuszeile"));
  s.Send("\x1b[<0;5;3M\x1b[<0;5;3m");
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_NE(s.Screen().find("Maus Zeilen 3 3"), std::string::npos) << s.Screen();
  EXPECT_EQ(s.Output().find("\x1b]2;"), std::string::npos);
  EXPECT_EQ(s.Output().find("\x1b[22;0t"), std::string::npos);
  EXPECT_EQ(s.Output().find("kurz"), std::string::npos);
}

TEST(Terminal, GrowingLargeEnoughReplacesTheNoticeWithAFullRepaint) {
  PtySession s = StartScenario("grow", {.Columns = 60, .Rows = 20});
  ASSERT_TRUE(s.WaitForText("Hallo Terminal"));
  EXPECT_EQ(s.Screen().find("zu klein"), std::string::npos);
  const std::string& out = s.Output();
  const std::size_t notice = out.find("Das Terminal ist zu klein:");
  ASSERT_NE(notice, std::string::npos);
  EXPECT_NE(out.find("\x1b[?2026h\x1b[0m\x1b[2J", notice), std::string::npos);
  kill(s.Pid(), SIGTERM);
  EXPECT_EQ(s.WaitExit(), 128 + SIGTERM);
}

// The modes a new pseudo-terminal starts with: what every ending must leave behind.
termios CookedModes() {
  int master = -1, slave = -1;
  termios modes{};
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) tcgetattr(slave, &modes);
  close(master);
  close(slave);
  return modes;
}

void ExpectModes(const PtySession& s, bool raw, const std::string& what) {
  termios now{};
  ASSERT_TRUE(s.TerminalModes(now)) << what;
  if (raw) {
    EXPECT_EQ(now.c_lflag & (ICANON | ECHO | ISIG), 0u) << what;
    return;
  }
  const termios cooked = CookedModes();
  EXPECT_EQ(now.c_lflag, cooked.c_lflag) << what;
  EXPECT_EQ(now.c_iflag, cooked.c_iflag) << what;
  EXPECT_EQ(now.c_oflag, cooked.c_oflag) << what;
}

// Every signal whose default ends a process: the terminal is back (main screen, mouse reports and
// focus events off, cursor shown, modes as they were) before it ends the program as it would have.
TEST(Terminal, EverySignalThatEndsTheProgramRestoresTheTerminalFirst) {
  const std::vector<int> signals = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1,   SIGUSR2, SIGALRM, SIGXCPU,
                                    SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,  SIGTRAP,   SIGPIPE, SIGABRT, SIGSEGV,
                                    SIGBUS,  SIGFPE,    SIGILL,  SIGPWR,  SIGSTKFLT, SIGIO,   SIGRTMIN, SIGRTMAX};
  for (const int signal : signals) {
    const std::string name = std::to_string(signal) + " " + strsignal(signal);
    PtySession s = StartScenario("wait");
    ASSERT_TRUE(s.WaitForText("Hallo Terminal")) << name;
    ExpectModes(s, true, name);
    kill(s.Pid(), signal);
    EXPECT_EQ(s.WaitExit(), 128 + signal) << name;
    EXPECT_FALSE(s.AltScreen()) << name;
    EXPECT_TRUE(s.CursorVisible()) << name;
    ExpectModesAroundTheUi(s.Output());
    ExpectModes(s, false, name);
  }
}

TEST(Terminal, AProgramMayEndWithItsOwnExitCodeOnASignalOrAVanishedTerminal) {
  for (const bool hangUp : {false, true}) {
    PtySession s = StartScenario("exitcode");
    ASSERT_TRUE(s.WaitForText("Hallo Terminal"));
    if (hangUp) {
      s.HangUp();
      EXPECT_EQ(s.WaitExit(), 7) << "hang-up";
      continue;
    }
    kill(s.Pid(), SIGTERM);
    EXPECT_EQ(s.WaitExit(), 7) << "SIGTERM";
    EXPECT_FALSE(s.AltScreen());
    ExpectModes(s, false, "SIGTERM");
  }
}

// nohup or trap '' HUP: the program would run on for good with nobody to answer it.
TEST(Terminal, AVanishedTerminalEndsTheProgramAlsoWhenHangUpsAreIgnored) {
  PtySession s = StartScenario("nohup");
  ASSERT_TRUE(s.WaitForText("Hallo Terminal"));
  s.HangUp();
  EXPECT_EQ(s.WaitExit(1000), 128 + SIGHUP);
}

// The job of a session started by the "jobshell" scenario.
pid_t JobOf(const PtySession& s) {
  for (int tries = 0; tries < 500; ++tries) {
    std::ifstream children("/proc/" + std::to_string(s.Pid()) + "/task/" + std::to_string(s.Pid()) + "/children");
    pid_t job = 0;
    if (children >> job && job > 0) return job;
    usleep(2000);
  }
  return -1;
}

bool WaitForProcessState(pid_t pid, char wanted) {
  for (int tries = 0; tries < 1000; ++tries) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t after = line.rfind(')');
    if (after != std::string::npos && after + 2 < line.size() && line[after + 2] == wanted) return true;
    usleep(2000);
  }
  return false;
}

bool WaitForModes(const PtySession& s, bool raw) {
  for (int tries = 0; tries < 1000; ++tries) {
    termios now{};
    if (s.TerminalModes(now) && ((now.c_lflag & ICANON) == 0) == raw) return true;
    usleep(2000);
  }
  return false;
}

// kill -TSTP: the shell gets its terminal as it left it; kill -CONT: the screen comes back whole.
TEST(Terminal, AStopHandsTheTerminalBackAndAContinueRepaintsTheScreen) {
  PtySession s = StartScenario("jobshell", {.ExtraEnv = {"UMK_JOBSHELL_SCENARIO=wait"}});
  ASSERT_TRUE(s.WaitForText("Hallo Terminal"));
  const pid_t job = JobOf(s);
  ASSERT_GT(job, 0);
  for (int round = 1; round <= 2; ++round) {
    const std::string what = "round " + std::to_string(round);
    kill(job, SIGTSTP);
    ASSERT_TRUE(WaitForProcessState(job, 'T')) << what;
    s.WaitUntil([&] { return !s.AltScreen() && s.CursorVisible(); });  // the stopped job's last bytes
    EXPECT_FALSE(s.AltScreen()) << what;
    EXPECT_TRUE(s.CursorVisible()) << what;
    ExpectModes(s, false, what);
    const std::size_t stoppedAt = s.Output().size();
    EXPECT_NE(s.Output().rfind("\x1b[?1000l"), std::string::npos) << what;
    kill(job, SIGCONT);
    ASSERT_TRUE(s.WaitForText("Hallo Terminal")) << what << ": no full repaint after the continue";
    EXPECT_TRUE(s.AltScreen()) << what;
    EXPECT_TRUE(WaitForModes(s, true)) << what;
    EXPECT_NE(s.Output().find("\x1b[?1000h", stoppedAt), std::string::npos) << what;
  }
  kill(job, SIGTERM);
  EXPECT_EQ(s.WaitExit(), 128 + SIGTERM);
  EXPECT_FALSE(s.AltScreen());
}

// The command-line programs share the same owner: every ending signal and a stop give the shell its
// modes back; a continue takes the console's own again.
TEST(Terminal, TheConsoleOfTheCommandLineProgramsIsRestoredTheSameWay) {
  const std::string frager = std::string(UMK_BIN_DIR) + "/Frager";
  for (const int signal : {SIGQUIT, SIGUSR1, SIGALRM, SIGSEGV, SIGRTMIN}) {
    const std::string name = strsignal(signal);
    PtySession s({frager, "Weiter"});
    ASSERT_TRUE(s.WaitForText("(J/N)?")) << name;
    ExpectModes(s, true, name);
    kill(s.Pid(), signal);
    EXPECT_EQ(s.WaitExit(), 128 + signal) << name;
    ExpectModes(s, false, name);
  }
  PtySession s = StartScenario("jobshell", {.ExtraEnv = {"UMK_JOBSHELL_PROGRAM=" + frager,
                                                          "UMK_JOBSHELL_ARGUMENT=Weiter"}});
  ASSERT_TRUE(s.WaitForText("(J/N)?"));
  const pid_t job = JobOf(s);
  ASSERT_GT(job, 0);
  ASSERT_TRUE(WaitForModes(s, true));
  kill(job, SIGTSTP);
  ASSERT_TRUE(WaitForProcessState(job, 'T'));
  ExpectModes(s, false, "stopped");
  kill(job, SIGCONT);
  EXPECT_TRUE(WaitForModes(s, true));
  s.Send("j");
  EXPECT_EQ(s.WaitExit(), 2);
}

}  // namespace
}  // namespace platform
