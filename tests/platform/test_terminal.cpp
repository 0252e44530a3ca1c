// The terminal device end to end: this test program starts itself again in a pseudo-terminal as a
// small UI (chosen by UMK_TERMINAL_SCENARIO) and reads what that wrote and what the screen shows.
#include "platform/terminal.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <variant>

#include "support/pty_session.h"

namespace platform {
namespace {

using test_support::PtyOptions;
using test_support::PtySession;

VideoFrame GreetingFrame() {
  VideoFrame frame;
  const std::string_view text = "Hallo Terminal";
  for (std::size_t i = 0; i < text.size(); ++i)
    frame.cells[2 * kScreenColumns + 4 + i] = {static_cast<std::uint8_t>(text[i]), 0x1F};
  frame.cursorStart = 0x20;
  return frame;
}

std::optional<KeyEvent> WaitForKey(TerminalDevice& device) {
  for (int i = 0; i < 500; ++i)
    if (auto event = device.NextEvent(20))
      if (auto* key = std::get_if<KeyEvent>(&*event)) return *key;
  return std::nullopt;
}

// The child side: each scenario is a tiny program using the device.
int RunScenario(std::string_view scenario) {
  if (scenario == "nohup") signal(SIGHUP, SIG_IGN);  // as nohup starts a program
  auto device = TerminalDevice::Open();
  if (!device) return 90;
  device->Present(GreetingFrame());
  std::fputs("VERLOREN-stdout\n", stdout);
  std::fflush(stdout);
  ssize_t ignored = write(STDERR_FILENO, "VERLOREN-stderr\n", 16);
  (void)ignored;
  if (scenario == "keys" || scenario == "nohup") {
    const auto key = WaitForKey(*device);
    device->Close();
    std::printf("Taste %02X\n", key ? key->word & 0xFF : 0xFFFF);
    return 0;
  }
  if (scenario == "suspend") {
    if (!WaitForKey(*device)) return 91;
    device->Suspend();
    std::printf("Kind schreibt\n");
    std::fflush(stdout);
    device->Resume();
    if (!WaitForKey(*device)) return 92;
    device->Close();
    return 0;
  }
  if (scenario == "grow") {  // the window is made large enough while the notice shows
    device->NextEvent(100);
    const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
    winsize size{};
    size.ws_col = kScreenColumns;
    size.ws_row = kScreenRows;
    ioctl(tty, TIOCSWINSZ, &size);  // the kernel sends SIGWINCH
    close(tty);
    for (;;) device->NextEvent(1000);
  }
  if (scenario == "full") {  // the terminal has not taken the last bytes yet when the UI ends
    const int tty = open("/dev/tty", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    const std::string filler(4096, 'x');
    // The kernel takes small writes where it refuses large ones, and moves bytes on towards the
    // reader for a moment after a write was refused.
    for (int refused = 0; refused < 5;) {
      bool took = false;
      for (const std::size_t size : {filler.size(), std::size_t{64}, std::size_t{1}})
        while (write(tty, filler.data(), size) > 0) took = true;
      refused = took ? 0 : refused + 1;
      if (!took) usleep(10'000);
    }
    close(tty);
    close(open(std::getenv("UMK_TERMINAL_FULL_FIFO"), O_WRONLY | O_CLOEXEC));  // "it is full now"
    device->Close();
    return 0;
  }
  if (scenario == "wait") {  // until a signal ends it
    for (;;) device->NextEvent(1000);
  }
  return 93;
}

struct ScenarioRunner {
  ScenarioRunner() {
    if (const char* scenario = std::getenv("UMK_TERMINAL_SCENARIO")) {
      const int code = RunScenario(scenario);
      std::fflush(stdout);
      _exit(code);
    }
  }
} gScenarioRunner;

PtySession StartScenario(const char* scenario, PtyOptions options = {}) {
  options.extraEnv.push_back(std::string("UMK_TERMINAL_SCENARIO=") + scenario);
  return PtySession({std::filesystem::read_symlink("/proc/self/exe").string()}, options);
}

constexpr const char* kEnterModes[] = {"\x1b[?1049h", "\x1b[?1000h", "\x1b[?1002h", "\x1b[?1006h", "\x1b[?1004h"};
constexpr const char* kLeaveModes[] = {"\x1b[?1049l", "\x1b[?1000l", "\x1b[?1002l", "\x1b[?1006l", "\x1b[?1004l",
                                       "\x1b[?25h"};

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
  EXPECT_EQ(s.Cell(5, 3).background, 4);  // PC blue 1 shows as the terminal's blue 4
  EXPECT_EQ(s.Cell(5, 3).foreground, 15);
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
  s.WaitQuiet(150);
  // The child's line went to the main screen, and the UI came back over it.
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
  s.WaitQuiet(150);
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
  PtySession s = StartScenario("full", {.extraEnv = {"UMK_TERMINAL_FULL_FIFO=" + fifo.string()}});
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

TEST(Terminal, TooSmallAsksOnceForThePcSizeAndSaysSo) {
  PtySession s = StartScenario("wait", {.columns = 60, .rows = 20});
  ASSERT_TRUE(s.WaitForText("Das Terminal ist zu klein:"));
  EXPECT_NE(s.Screen().find("mindestens 80×25 Zeichen nötig."), std::string::npos);
  s.WaitQuiet(100);
  EXPECT_EQ(s.Screen().find("Hallo Terminal"), std::string::npos);
  const std::string& out = s.Output();
  const std::size_t ask = out.find("\x1b[8;25;80t");
  EXPECT_NE(ask, std::string::npos);
  EXPECT_EQ(out.find("\x1b[8;25;80t", ask + 1), std::string::npos);
  kill(s.Pid(), SIGTERM);
  EXPECT_EQ(s.WaitExit(), 128 + SIGTERM);
}

TEST(Terminal, GrowingLargeEnoughReplacesTheNoticeWithAFullRepaint) {
  PtySession s = StartScenario("grow", {.columns = 60, .rows = 20});
  ASSERT_TRUE(s.WaitForText("Hallo Terminal"));
  EXPECT_EQ(s.Screen().find("zu klein"), std::string::npos);
  const std::string& out = s.Output();
  const std::size_t notice = out.find("Das Terminal ist zu klein:");
  ASSERT_NE(notice, std::string::npos);
  EXPECT_NE(out.find("\x1b[?2026h\x1b[0m\x1b[2J", notice), std::string::npos);
  kill(s.Pid(), SIGTERM);
  EXPECT_EQ(s.WaitExit(), 128 + SIGTERM);
}

}  // namespace
}  // namespace platform
