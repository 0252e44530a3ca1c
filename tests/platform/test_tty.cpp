// The terminal's one owner on a pseudo-terminal of the test's own: the order of the mode layers,
// which signal handlers it leaves to the program, and the write loop's give-up rule. (Signals and
// stops end to end: test_terminal.cpp.)
#include "platform/tty.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>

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
