#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/process.h"

namespace platform::console {
namespace {

constexpr std::string_view kPasteOn = "\x1b[?2004h", kPasteOff = "\x1b[?2004l";

// The console on a pseudo-terminal of the test's own: what it writes arrives at the master side
// byte for byte (output processing off), and what the test writes there arrives as typed keys.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    struct winsize size {};
    size.ws_row = 25;
    size.ws_col = 80;
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
    struct termios modes;
    ASSERT_EQ(tcgetattr(slave_, &modes), 0);
    modes.c_oflag &= ~OPOST;
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &modes), 0);
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
    // The console follows its environment: these tests speak to an xterm in UTF-8 with colours.
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("TERM", "xterm-256color", 1);
    unsetenv("NO_COLOR");
    ASSERT_TRUE(OpenDevice(ttyname(slave_)));
    ASSERT_EQ(Output(kPasteOn.size()), kPasteOn);  // a paste is text, never an answer
  }
  void TearDown() override {
    Close();
    if (master_ >= 0) close(master_);
    close(slave_);
  }

  // Waits (bounded) until `count` bytes came out of the console, and returns what came.
  std::string Output(std::size_t count) {
    std::string out;
    while (out.size() < count) {
      struct pollfd ready {master_, POLLIN, 0};
      if (poll(&ready, 1, 2000) <= 0) break;
      char buffer[512];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }
  std::string Written(std::string_view cp437, std::size_t expectedSize) {
    Write(cp437);
    return Output(expectedSize);
  }
  void Type(std::string_view bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Lets typed bytes reach the console's side before a non-waiting call looks for them.
  void WaitTyped() {
    struct pollfd ready {slave_, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 2000), 1);
  }

  int master_ = -1;
  int slave_ = -1;
  struct termios before_ {};
};

TEST_F(ConsoleTest, OutputShowsGlyphsAndActsOnBellReturnLineFeedBackspace) {
  const struct {
    std::string Cp437;
    std::string Terminal;
  } cases[] = {
      {"Größe"_cp.str(), "Größe"},
      {"a\r\nb", "a\r\nb"},
      {"a\nb", "a\r\nb"},  // a lone line feed ends the line as CR LF would
      {"\a", "\a"},
      {"xy\bz", "xy\bz"},
      {"\b", ""},  // nothing left of column 1
      {"\x1b[31m", "←[31m"},  // no text can send an escape sequence
      {std::string("\x01\x7f\x09\x00\x0c", 5), "☺⌂○ ♀"},
      {"\xff\xe1", "\u00a0ß"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Written("\r", 1), "\r");  // every case starts in column 1
    EXPECT_EQ(Written(c.Cp437, c.Terminal.size()), c.Terminal) << c.Terminal;
  }
}

TEST_F(ConsoleTest, CursorColumnIsTracked) {
  Write("abc");
  EXPECT_EQ(CursorColumn(), 4);
  Write("\b");
  EXPECT_EQ(CursorColumn(), 3);
  Output(4);
  NewLineIfNeeded();
  EXPECT_EQ(Output(2), "\r\n");
  EXPECT_EQ(CursorColumn(), 1);
  NewLineIfNeeded();  // already in column 1: nothing
  Write("x");
  EXPECT_EQ(Output(1), "x");
  Write(std::string(79, '-'));
  EXPECT_EQ(CursorColumn(), 1);  // the 80th character wrapped the line
  Output(79);
  Write("ab");
  CursorToLineAbove();
  EXPECT_EQ(CursorColumn(), 1);
  ClearToEndOfLine();
  WriteLine("Ende");
  const std::string expected = "ab\x1b[A\r\x1b[KEnde\r\n";
  EXPECT_EQ(Output(expected.size()), expected);
  ClearScreen();
  EXPECT_EQ(Output(7), "\x1b[H\x1b[2J");
}

TEST_F(ConsoleTest, ColoursUseThePcOrderAndAreResetAtClose) {
  const struct {
    std::uint8_t Attribute;
    std::string Sgr;
  } cases[] = {
      // Black is the terminal's own background (no black bar on a light terminal).
      {0x0C, "\x1b[0;91;49m"},     // light red
      {0x01, "\x1b[0;34;49m"},     // PC blue is ANSI blue
      {0x04, "\x1b[0;31;49m"},     // PC red is ANSI red
      {0x63, "\x1b[0;36;43m"},     // cyan on brown
      {0x1E, "\x1b[0;93;44m"},     // yellow on blue
      {0x70, "\x1b[0;30;47m"},     // black on light grey
      {0x0F, "\x1b[0;1;39;49m"},   // white: the terminal's own foreground, bold
      {0x81, "\x1b[0;34;49;5m"},   // blinking
      {0x07, "\x1b[0m"},           // the terminal's own normal colours
  };
  for (const auto& c : cases) {
    SetColour(c.Attribute);
    EXPECT_EQ(Output(c.Sgr.size()), c.Sgr) << int(c.Attribute);
  }
  SetColour(0x0C);
  Output(cases[0].Sgr.size());
  Close();
  EXPECT_EQ(Output(kPasteOff.size() + 4), std::string(kPasteOff) + "\x1b[0m");
}

// Reopens the console with another environment (the fixture's terminal stays).
class ConsoleEnvironment : public ConsoleTest {
 protected:
  // `closing`: the bytes the close writes (a printing terminal gets none).
  void Reopen(const char* name, const char* value, std::size_t closing = kPasteOff.size()) {
    Close();
    if (closing > 0) {
      ASSERT_EQ(Output(closing), kPasteOff);
    }
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
    ASSERT_TRUE(OpenDevice(ttyname(slave_)));
  }
  void TearDown() override {
    unsetenv("NO_COLOR");
    setenv("TERM", "xterm-256color", 1);
    ConsoleTest::TearDown();
  }
};

TEST_F(ConsoleEnvironment, NoColorShowsAttributesAsTheMonochromeScreenDoes) {
  Reopen("NO_COLOR", "1");
  ASSERT_EQ(Output(kPasteOn.size()), kPasteOn);
  const struct {
    std::uint8_t Attribute;
    std::string Sgr;
  } cases[] = {
      {0x0C, "\x1b[0;1m"},  // light red: bright, no colour
      {0x0F, "\x1b[0;1m"},
      {0x70, "\x1b[0;7m"},  // black on light grey: reverse
      {0x01, "\x1b[0;4m"},  // blue on black: underlined
      {0x04, "\x1b[0m"},
      {0x07, "\x1b[0m"},
  };
  for (const auto& c : cases) {
    SetColour(c.Attribute);
    EXPECT_EQ(Output(c.Sgr.size()), c.Sgr) << int(c.Attribute);
  }
}

TEST_F(ConsoleEnvironment, APrintingTerminalGetsTextAndNoControlSequence) {
  Reopen("TERM", "dumb");
  SetColour(0x0C);
  ClearScreen();
  Write("ab");
  CursorToLineAbove();
  ClearToEndOfLine();
  Write("\xc9\xcd\xbb\x84");  // ╔═╗ä
  const std::string expected = "ab╔═╗ä";  // UTF-8 has the lines; see Charset for the others
  EXPECT_EQ(Output(expected.size()), expected) << "no paste mode, colour, clearing or cursor movement";
  Reopen("TERM", "xterm-256color", 0);  // nothing was left behind at the close either
  EXPECT_EQ(Output(kPasteOn.size()), kPasteOn);
}

TEST_F(ConsoleTest, EachLineEndOnceWhereTheTerminalAddsTheCarriageReturn) {
  Close();
  Output(kPasteOff.size());
  struct termios modes;
  ASSERT_EQ(tcgetattr(slave_, &modes), 0);
  modes.c_oflag |= OPOST | ONLCR;
  ASSERT_EQ(tcsetattr(slave_, TCSANOW, &modes), 0);
  ASSERT_TRUE(OpenDevice(ttyname(slave_)));
  ASSERT_EQ(Output(kPasteOn.size()), kPasteOn);
  WriteLine("a");
  Write("b\nc\rd\r\n");
  EXPECT_EQ(Output(11), "a\r\nb\r\nc\rd\r\n");
}

TEST_F(ConsoleTest, APasteIsTextForALineAndNoAnswerToAKey) {
  Type("\x1b[200~tree\rAlso bitte nicht alles\r\x1b[201~\r");
  EXPECT_EQ(ReadLine(), "tree") << "the paste's first line, ended by the Enter typed after it";
  Type("\x1b[200~Ja\x1b[201~n");
  EXPECT_EQ(ReadKey(), 'n') << "a pasted character is never a key read alone";
  Type("\x1b[200~J\x1b[201~");
  WaitTyped();
  EXPECT_FALSE(KeyPressed());
  Type("\x1b[200~ab");  // a paste still coming while the program drops what was typed ahead
  WaitTyped();
  DiscardTypeAhead();
  Type("cd\rJ\x1b[201~x");
  EXPECT_EQ(ReadKey(), 'x') << "the rest of the paste is no answer either";
  Type("x\xe2\x82\xac\r");  // x€
  EXPECT_EQ(ReadLine(), "x\xa8") << "what has no glyph shows as its mark, where it was typed";
}

TEST_F(ConsoleTest, ModesWhileOpenAndRestoredAtClose) {
  struct termios open;
  ASSERT_EQ(tcgetattr(slave_, &open), 0);
  EXPECT_EQ(open.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(open.c_oflag, before_.c_oflag);
  Close();
  struct termios after;
  ASSERT_EQ(tcgetattr(slave_, &after), 0);
  EXPECT_EQ(after.c_lflag, before_.c_lflag);
  EXPECT_EQ(after.c_iflag, before_.c_iflag);
  EXPECT_FALSE(IsOpen());
}

TEST_F(ConsoleTest, AChildProgramGetsTheNormalModesAndTheConsoleTakesThemBack) {
  char file[] = "/tmp/consolemodesXXXXXX";
  const int fd = mkstemp(file);
  ASSERT_GE(fd, 0);
  close(fd);
  const std::string command = std::string("-c \"stty -a < ") + ttyname(slave_) + " > " + file + "\"";
  ASSERT_EQ(dos::Exec("/bin/sh", command), dos::kOk);
  std::ifstream report(file);
  const std::string modes((std::istreambuf_iterator<char>(report)), std::istreambuf_iterator<char>());
  std::remove(file);
  EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
  EXPECT_NE(modes.find(" echo "), std::string::npos) << modes;
  struct termios back;
  ASSERT_EQ(tcgetattr(slave_, &back), 0);
  EXPECT_EQ(back.c_lflag & (ICANON | ECHO | ISIG), 0u);
}

TEST_F(ConsoleTest, FatalSignalRestoresTheTerminal) {
  Close();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!OpenDevice(ttyname(slave_))) _exit(3);
    raise(SIGTERM);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  struct termios after;
  ASSERT_EQ(tcgetattr(slave_, &after), 0);
  EXPECT_EQ(after.c_lflag, before_.c_lflag);
}

TEST_F(ConsoleTest, KeysAsTheBiosGivesThem) {
  const struct {
    std::string Typed;
    std::vector<int> Codes;
  } cases[] = {
      {"j", {'j'}},
      {"\x03", {0x03}},  // Ctrl-C is a key, not a signal
      {"\x1b[A", {0, 0x48}},
      {"\x1bOP", {0, 0x3B}},
      {"\x1b[24~", {0, 0x86}},
      {"\x7f", {0x08}},
      {"\r", {0x0D}},
      {"ä", {0x84}},
  };
  for (const auto& c : cases) {
    Type(c.Typed);
    for (const int code : c.Codes) EXPECT_EQ(ReadKey(), code) << c.Typed;
  }
}

TEST_F(ConsoleTest, KeyPressedAndDiscardingTypeAhead) {
  EXPECT_FALSE(KeyPressed());
  Type("x");
  WaitTyped();
  EXPECT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 'x');
  EXPECT_FALSE(KeyPressed());

  Type("\x1b[B");
  EXPECT_EQ(ReadKey(), 0);
  EXPECT_TRUE(KeyPressed());  // the scan code half waits
  DiscardTypeAhead();
  EXPECT_FALSE(KeyPressed());

  Type("abc");
  WaitTyped();
  DiscardTypeAhead();
  Type("z");
  EXPECT_EQ(ReadKey(), 'z');
}

TEST_F(ConsoleTest, ReadLineEchoesAndErases) {
  Type("ab\x7f" "c\x1b[Ad\r");
  EXPECT_EQ(ReadLine(), "acd");
  EXPECT_EQ(Output(9), "ab\b \bcd\r\n");
  EXPECT_EQ(CursorColumn(), 1);
  Type("Größe\r");
  EXPECT_EQ(ReadLine(), "Größe"_cp.str());
}

TEST_F(ConsoleTest, EndOfInputReadsAsEscNeverAsAnAnswer) {
  Type("te");
  WaitTyped();
  ASSERT_TRUE(KeyPressed());
  close(master_);
  master_ = -1;
  EXPECT_EQ(ReadLine(), "te");
  EXPECT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 0x1B);
  EXPECT_EQ(ReadKey(), 0x1B);
  EXPECT_EQ(ReadLine(), "");
}

}  // namespace
}  // namespace platform::console
