// The terminal's one owner on a pseudo-terminal of the test's own: the order of the mode layers,
// which signal handlers it leaves to the program, and the write loop's give-up rule. (Signals and
// stops end to end: test_terminal.cpp), and the programs started in the background or without a
// controlling terminal.
#include "platform/tty.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "support/pty_session.h"

namespace platform::tty {
namespace {

class TtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    ASSERT_TRUE(Open(ttyname(slave_), Use::kConsole));
  }
  void TearDown() override {
    Close();
    close(master_);
    close(slave_);
  }
  // What reached the terminal so far.
  std::string Arrived() {
    std::string out;
    pollfd ready{master_, POLLIN, 0};
    while (poll(&ready, 1, 50) > 0) {
      char buffer[256];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }
  static void* HandlerOf(int signal) {
    struct sigaction now {};
    sigaction(signal, nullptr, &now);
    return reinterpret_cast<void*>(now.sa_handler);
  }

  int master_ = -1, slave_ = -1;
};

// Entering goes from the screen's modes to the keyboard's, leaving undoes them the other way round;
// a layer set while the modes are on is switched on at once.
TEST_F(TtyTest, ModeLayersEnterInOrderAndLeaveInReverse) {
  SetModes(kScreenLayer, "<S", "S>");
  SetModes(kKeyboardLayer, "<K", "K>");
  Enter();
  EXPECT_EQ(Arrived(), "<S<K");
  Leave();
  EXPECT_EQ(Arrived(), "K>S>");
  EXPECT_FALSE(Entered());
  Enter();
  SetModes(kKeyboardLayer, "<k", "k>");
  EXPECT_EQ(Arrived(), "<S<K<k");
  Close();
  EXPECT_EQ(Arrived(), "k>S>");
  ASSERT_TRUE(Open(ttyname(slave_), Use::kConsole));  // a new owner starts with no layers
  Enter();
  Leave();
  EXPECT_EQ(Arrived(), "");
}

// A signal ignored before the terminal was opened stays ignored (nohup); a disposition the program
// sets for itself while the terminal is open (the file layer ignores SIGXFSZ) survives `Close`.
TEST_F(TtyTest, SignalDispositionsOfTheProgramAreLeftAlone) {
  Close();
  signal(SIGUSR2, SIG_IGN);
  ASSERT_TRUE(Open(ttyname(slave_), Use::kConsole));
  EXPECT_EQ(HandlerOf(SIGUSR2), reinterpret_cast<void*>(SIG_IGN));
  EXPECT_NE(HandlerOf(SIGXFSZ), reinterpret_cast<void*>(SIG_DFL));  // caught while open
  signal(SIGXFSZ, SIG_IGN);
  Close();
  EXPECT_EQ(HandlerOf(SIGXFSZ), reinterpret_cast<void*>(SIG_IGN));
  EXPECT_EQ(HandlerOf(SIGUSR1), reinterpret_cast<void*>(SIG_DFL));  // ours removed again
  signal(SIGUSR2, SIG_DFL);
  signal(SIGXFSZ, SIG_DFL);
}

// Every byte while somebody reads, however slowly; a reader that takes nothing for the whole
// patience is given up on, so nothing hangs on a terminal that stopped reading.
TEST(WriteFully, WritesEverythingToASlowReaderAndGivesUpOnOneThatNeverReads) {
  for (const bool reads : {true, false}) {
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_NONBLOCK), 0);
    const std::string bytes(1 << 20, 'x');
    std::size_t got = 0;
    std::thread reader([&] {
      if (!reads) return;
      char buffer[4096];
      while (got < bytes.size()) {
        pollfd ready{ends[0], POLLIN, 0};
        if (poll(&ready, 1, 2000) <= 0) break;
        const ssize_t n = read(ends[0], buffer, sizeof buffer);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
    });
    EXPECT_EQ(WriteFully(ends[1], bytes, 300), reads);
    reader.join();
    if (reads) {
      EXPECT_EQ(got, bytes.size());
    }
    close(ends[0]);
    close(ends[1]);
  }
}

}  // namespace
}  // namespace platform::tty

// The programs end to end on a terminal of their own, run by a shell.
namespace {

using test_support::PtySession;

// The milliseconds the shell printed after "ms=", or -1.
long PrintedMs(const PtySession& s) {
  const std::string text = s.Output();
  const std::size_t at = text.rfind("ms=");
  return at == std::string::npos ? -1 : std::strtol(text.c_str() + at + 3, nullptr, 10);
}

// Started in the background, a program waits for the terminal, stopped as the terminal stops it
// (the shell reports it stopped), and holds no signal back while it waits: `kill %1` ends it at
// once, also after the shell let it run on in the background (`bg`: it waits without stopping
// again), and the terminal is untouched.
TEST(BackgroundStart, AProgramWaitingForTheTerminalEndsAtOnceOnKill) {
  for (const char* program : {"Frager x", "Q-Rem- x"}) {
    const std::string script = std::string("set -m; ") + UMK_BIN_DIR "/" + program +
                               " & p=$!; sleep 0.3; jobs; bg %1 >/dev/null 2>&1; sleep 0.3; "
                               "t0=$(date +%s%N); kill %1; wait %1; rc=$?; t1=$(date +%s%N); "
                               "kill -0 $p 2>/dev/null && echo still-there && kill -9 $p; "
                               "stty -a | grep -o ' icanon'; echo \"rc=$rc ms=$(( (t1 - t0) / 1000000 ))\"";
    PtySession s({"bash", "--norc", "-c", script});
    ASSERT_TRUE(s.WaitForOutput("rc=", 0, 4000)) << program << ": still stopped\n" << s.Output();
    EXPECT_NE(s.Output().find("Stopped"), std::string::npos) << program << "\n" << s.Output();
    EXPECT_EQ(s.Output().find("still-there"), std::string::npos) << program << ": stopped again\n" << s.Output();
    EXPECT_NE(s.Output().find(" icanon"), std::string::npos) << program << ": modes changed";
    s.WaitForOutput("ms=", 0, 1000);
    EXPECT_GE(PrintedMs(s), 0) << s.Output();
    EXPECT_LE(PrintedMs(s), 1000) << program;
    EXPECT_EQ(s.WaitExit(), 0);
  }
}

// `timeout` runs its program in a process group of its own, in the background of the script's
// terminal: the question never appears, and the time-out ends it.
TEST(BackgroundStart, TimeoutEndsAProgramStartedByAScript) {
  PtySession s({"bash", "--norc", "-c",
                std::string("t0=$(date +%s%N); timeout 2 ") + UMK_BIN_DIR +
                    "/Frager x; rc=$?; t1=$(date +%s%N); echo \"rc=$rc ms=$(( (t1 - t0) / 1000000 ))\""});
  ASSERT_TRUE(s.WaitForOutput("ms=", 0, 5000)) << s.Output();
  s.Pump(50);
  EXPECT_NE(s.Output().find("rc=124"), std::string::npos) << s.Output();
  EXPECT_LE(PrintedMs(s), 3000);
}

// Without a controlling terminal (a new session; as another user, who may not open the terminal
// by its name either) the program takes standard input and output when they are one terminal,
// asks there, and leaves it as it found it: cooked and blocking, so the shell reads the next line
// normally.
TEST(NoControllingTerminal, StandardInputAndOutputServeAsTheTerminal) {
  for (const std::string start : {"setsid -w", "runuser -u nobody -- setsid -w"}) {
    if (start.starts_with("runuser") && geteuid() != 0) continue;  // only root can change users
    SCOPED_TRACE(start);
    PtySession s({"sh", "-c",
                  start + " " + UMK_BIN_DIR + "/Frager Weiter; echo \"rc=$?\"; read -r line; echo \"got=$line.\""});
    ASSERT_TRUE(s.WaitForText("Weiter (J/N)?", 4000)) << s.Output();
    s.Send("j");
    ASSERT_TRUE(s.WaitForOutput("rc=2", 0, 4000)) << s.Output();
    s.Send("hallo\r");
    EXPECT_TRUE(s.WaitForOutput("got=hallo.", 0, 4000)) << s.Output();
    EXPECT_EQ(s.WaitExit(), 0);
  }
}

}  // namespace
