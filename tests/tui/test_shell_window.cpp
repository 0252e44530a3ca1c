// The shell window: the small terminal that keeps a child's output inside a rectangle, the keys
// as a vt100 sends them, and the command-line rules, run with small scripts in a pseudo-terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/dos_path.h"
#include "platform/headless.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "support/scratch_dir.h"
#include "support/whole_screen.h"
#include "tui/shell_window.h"
#include "tui/terminal_keys.h"
#include "tui/window_terminal.h"

namespace {

using test_support::WholeScreen;
using test_support::SameScreen;

// The rectangle of the terminal tests: 20 columns, 4 rows, inside a desktop of ░ in 17h.
constexpr int kLeft = 11, kTop = 4, kRight = 30, kBottom = 7;
constexpr std::uint8_t kDesktop = 0x17, kWindow = 0x07;

class WindowTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::AttachDevice(&device);
    platform::ResetVideo();
    for (int row = 1; row <= platform::kScreenRows; ++row)
      for (int column = 1; column <= platform::kScreenColumns; ++column)
        platform::PutCell(column, row, kDesktop, 0xB0);
    for (int row = kTop; row <= kBottom; ++row)
      for (int column = kLeft; column <= kRight; ++column) platform::PutCell(column, row, kWindow, ' ');
    before = platform::Video();
    terminal.emplace(kLeft, kTop, kRight, kBottom);
  }
  void TearDown() override { platform::AttachDevice(nullptr); }

  // The screen as it was, with `lines` written into the rectangle from its top-left in 07h.
  WholeScreen Expect(std::initializer_list<const char*> lines) const {
    WholeScreen picture(before);
    int row = kTop;
    for (const char* line : lines) picture.Text(kLeft, row++, kWindow, line);
    return picture;
  }
  void ExpectCursor(int column, int row) const {
    int c = 0, r = 0;
    platform::GetCursorPosition(c, r);
    EXPECT_EQ(c, kLeft + column);
    EXPECT_EQ(r, kTop + row);
  }

  platform::HeadlessDevice device;
  platform::VideoFrame before;
  std::optional<tui::WindowTerminal> terminal;  // made once the rectangle is painted
};

TEST_F(WindowTerminalTest, LongListingScrollsInsideTheRectangleOnly) {
  for (int n = 1; n <= 10; ++n) terminal->Write("line " + std::to_string(n) + "\r\n");
  EXPECT_TRUE(SameScreen(Expect({"line 8", "line 9", "line 10", ""}), platform::Video()));
  ExpectCursor(0, 3);
}

TEST_F(WindowTerminalTest, LinesWrapAtTheRightEdgeWithoutAnEmptyLineAfterAFullOne) {
  terminal->Write("abcdefghijklmnopqrst\r\nABCDEFGHIJKLMNOPQRSTUVWXYZ");
  EXPECT_TRUE(SameScreen(Expect({"abcdefghijklmnopqrst", "ABCDEFGHIJKLMNOPQRST", "UVWXYZ"}), platform::Video()));
  ExpectCursor(6, 2);
}

TEST_F(WindowTerminalTest, CarriageReturnBackspaceAndTabs) {
  terminal->Write("xxxxxx\rab\bB\r\n\tT\x07\r\n1\t2\t3\tfar");
  // Tab stops every 8 columns; the third tab of a 20-column line stops at its last column.
  EXPECT_TRUE(SameScreen(Expect({"aBxxxx", "        T", "1       2       3  f", "ar"}), platform::Video()));
}

TEST_F(WindowTerminalTest, CursorMovesAndErasingStayInsideTheRectangle) {
  struct Case {
    const char* Name;
    const char* Bytes;
    std::initializer_list<const char*> Lines;
  };
  const Case cases[] = {
      {"CUP row;column and beyond the edges", "\x1b[2;5HQ\x1b[99;99HZ\x1b[0;0HA", {"A", "    Q", "", "                   Z"}},
      {"CUU CUD CUF CUB", "\x1b[3;3HX\x1b[AU\x1b[2BD\x1b[5CR\x1b[20DL", {"", "   U", "  X", "L   D     R"}},
      {"CHA and VPA", "\x1b[7GG\x1b[3dV", {"      G", "", "       V"}},
      {"EL to end, to start, whole", "abcdef\x1b[3D\x1b[K\r\nghijkl\x1b[3D\x1b[1K\r\nmnop\x1b[2K",
       {"abc", "    kl", "    ", ""}},
      {"ED below and whole", "aaaa\r\nbbbb\r\ncccc\x1b[2;3H\x1b[J", {"aaaa", "bb", "", ""}},
      {"ED 2 clears, then text at home", "zzz\r\nzzz\x1b[2J\x1b[Hok", {"ok"}},
      {"ICH and DCH", "abcdef\x1b[1;3H\x1b[2@\x1b[1;7H\x1b[P", {"ab  cdf"}},
      {"IL and DL", "1\r\n2\r\n3\r\n4\x1b[2;1H\x1b[L\x1b[4;1H\x1b[M", {"1", "", "2", ""}},
      {"save and restore", "ab\x1b" "7\x1b[3;1Hcd\x1b" "8X", {"abX", "", "cd"}},
      {"reverse index at the top scrolls down", "top\x1bMnew", {"   new", "top"}},
      {"unknown and string sequences leave no trace",
       "\x1b]0;title\x07\x1b[?1049h\x1b(Bab\x1b]2;x\x1b\\\x1b[5;7zc\x1bPq#0\x1b\\d", {"abcd"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    terminal->Write(c.Bytes);
    EXPECT_TRUE(SameScreen(Expect(c.Lines), platform::Video()));
  }
}

// A full-screen program draws on the alternate screen; when it ends the shell's lines are back.
TEST_F(WindowTerminalTest, TheAlternateScreenKeepsTheShellsLines) {
  struct Case {
    const char* Mode;
    std::initializer_list<const char*> WhileShown;  // after "vi" was written on entering
    int CursorColumn, CursorRow;                    // after leaving
  };
  // 1049 keeps the cursor and clears the alternate screen; 47 and 1047 leave the cursor where
  // the program put it, and show what the alternate screen held before.
  const Case cases[] = {
      {"1049", {"", "", "", "vi"}, 2, 2},
      {"1047", {"old", "", "", "vi"}, 2, 3},
      {"47", {"old", "", "", "vi"}, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Mode);
    SetUp();
    const std::string on = std::string("\x1b[?") + c.Mode + "h", off = std::string("\x1b[?") + c.Mode + "l";
    terminal->Write(on + "old" + off + "\r");  // once before, so the alternate screen holds "old"
    terminal->Write("$ ls\r\na  b\r\n$ ");
    terminal->Write(on + "\x1b[4;1Hvi");
    EXPECT_TRUE(SameScreen(Expect(c.WhileShown), platform::Video()));
    terminal->Write(off);
    EXPECT_TRUE(SameScreen(Expect({"$ ls", "a  b", "$"}), platform::Video()));
    ExpectCursor(c.CursorColumn, c.CursorRow);
  }
}

TEST_F(WindowTerminalTest, CursorSavingShowingAndResetting) {
  // 1048 saves and restores the cursor alone; several modes may share one sequence.
  terminal->Write("ab\x1b[?1048h\x1b[3;5Hx\x1b[?1048lc");
  EXPECT_TRUE(SameScreen(Expect({"abc", "", "    x"}), platform::Video()));
  auto hidden = [] {
    std::uint8_t start = 0, end = 0;
    platform::GetCursorShape(start, end);
    return (start & 0x20) != 0;
  };
  terminal->Write("\x1b[?25l");
  EXPECT_TRUE(hidden());
  terminal->Write("\x1b[?25h");
  EXPECT_FALSE(hidden());
  // ESC c, as `reset` sends it from a full-screen program: the alternate screen ends, the
  // rectangle is cleared, the cursor shows at home, and the main screen's lines are gone for good.
  terminal->Write("\x1b[?1049;25h\x1b[?25lfull\x1b" "c");
  EXPECT_TRUE(SameScreen(Expect({}), platform::Video()));
  EXPECT_FALSE(hidden());
  ExpectCursor(0, 0);
  terminal->Write("\x1b[?1049lz");
  EXPECT_TRUE(SameScreen(Expect({"z"}), platform::Video()));
}

TEST_F(WindowTerminalTest, SequencesAndCharactersSplitAcrossWritesGoOn) {
  for (const char c : std::string("\x1b[2;4Hx\xc3\xa4y")) terminal->Write(std::string(1, c));
  EXPECT_TRUE(SameScreen(Expect({"", "   xäy"}), platform::Video()));
}

TEST_F(WindowTerminalTest, ColoursBecomePcAttributes) {
  // red; reset; bold on blue; reverse of that; bright green; palette colour 4 (blue), which a
  // true-colour request leaves as it is; reset by an empty SGR.
  terminal->Write("\x1b[31mR\x1b[0mN\x1b[1;44mB\x1b[7mV\x1b[0;92mG\x1b[38;5;4mb\x1b[38;2;1;2;3mt\x1b[mn");
  WholeScreen expected = Expect({"RNBVGbtn"});
  expected.Attr(kLeft, kTop, 0x04, 1)
      .Attr(kLeft + 2, kTop, 0x1F, 1)
      .Attr(kLeft + 3, kTop, 0x71, 1)
      .Attr(kLeft + 4, kTop, 0x0A, 1)
      .Attr(kLeft + 5, kTop, 0x01, 2);
  EXPECT_TRUE(SameScreen(expected, platform::Video()));
}

TEST_F(WindowTerminalTest, ErasingUsesTheColourAndScrollingTheAttributeUnderTheCursor) {
  // On the last row a red-backed X; the line feed after CR takes the attribute of the cell under
  // the cursor (the X) for the new line. Then a blue EL fills the rest of that line.
  terminal->Write("\x1b[4;1H\x1b[41mX\x1b[0m\r\n");
  WholeScreen expected = Expect({"", "", "X", ""});
  expected.Attr(kLeft, kTop + 2, 0x47, 1).Attr(kLeft, kTop + 3, 0x47, 20);
  EXPECT_TRUE(SameScreen(expected, platform::Video()));
  terminal->Write("\x1b[44m\x1b[5G\x1b[K");
  expected.Attr(kLeft + 4, kTop + 3, 0x17, 16);
  EXPECT_TRUE(SameScreen(expected, platform::Video()));
}

TEST_F(WindowTerminalTest, TextBecomesCp437Glyphs) {
  // UTF-8 umlauts, a character the code page lacks, bare CP437 bytes as DOS text has them, and a
  // UTF-8 lead byte cut short, shown as its CP437 glyph.
  terminal->Write("\xc3\xa4\xc3\xb6\xc3\x9f\xe2\x82\xac\xe2\x94\x80|\x84\x94\x81|\xc3(");
  EXPECT_TRUE(SameScreen(Expect({"äöß?─|äöü|├("}), platform::Video()));
}

TEST_F(WindowTerminalTest, StatusRequestsAreAnswered) {
  terminal->Write("ab\r\nc\x1b[6n\x1b[5n\x1b[c\x1b[>c");
  EXPECT_EQ(terminal->TakeReplies(), "\x1b[2;2R\x1b[0n\x1b[?1;2c");
  EXPECT_EQ(terminal->TakeReplies(), "");
}

TEST(TerminalKeys, PcKeysBecomeVt100Bytes) {
  using namespace platform::keys;
  const struct {
    std::uint16_t Word;
    std::string Bytes;
  } cases[] = {
      {CharacterKey('a'), "a"},
      {CharacterKey('Z'), "Z"},
      {CharacterKey(0x84), "\xc3\xa4"},  // ä
      {CharacterKey(0xE1), "\xc3\x9f"},  // ß
      {kEnter, "\r"},
      {kBackspace, "\x7f"},
      {kTab, "\t"},
      {kEsc, "\x1b"},
      {Word(0x2E, 0x03), "\x03"},  // Ctrl-C
      {Word(0x20, 0x04), "\x04"},  // Ctrl-D
      {kUp, "\x1b[A"},
      {kDown, "\x1b[B"},
      {platform::keys::kRight, "\x1b[C"},  // (not the rectangle's edges of the tests above)
      {platform::keys::kLeft, "\x1b[D"},
      {Word(0x48, 0xE0), "\x1b[A"},  // the grey arrow of an enhanced keyboard
      {kHome, "\x1b[H"},
      {kEnd, "\x1b[F"},
      {kDel, "\x1b[3~"},
      {kPgDn, "\x1b[6~"},
      {kShiftTab, "\x1b[Z"},
      {F(1), "\x1bOP"},
      {F(5), "\x1b[15~"},
      {F(12), "\x1b[24~"},
      {Word(0x73, 0), "\x1b[1;5D"},  // Ctrl-Left
      {Word(0x2D, 0), "\x1bx"},      // Alt-X goes to the child, not to the converter
      {Word(0x78, 0), "\x1b" "1"},   // Alt-1
      {Word(0x81, 0), "\x1b" "0"},   // Alt-0
      {Word(0x5E, 0), ""},           // Ctrl-F1: no vt100 code
  };
  for (const auto& c : cases) EXPECT_EQ(tui::TerminalBytesOfKey(c.Word), c.Bytes) << std::hex << c.Word;
}

// --- Command-line rules, with real programs in a pseudo-terminal --------------------------------

class ShellExecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory = scratch.HostPath;
    std::filesystem::create_directory(directory / "bin");
    Script("bin/edit.com", "echo \"edit:$#:$1:$2\"; exit 3");
    Script("bin/not-run.com", "echo never", 0644);
    Script("comspec.sh", "echo \"comspec:$#:$*\"");
    Script("local.sh", "echo \"local:$1:$(pwd)\"");
    Script("env.sh", "echo \"$TERM $COLUMNS $LINES\"");
    Script("ask.sh", "read line; echo \"got:$line\"");
    Keep("PATH", (directory / "bin").string() + ":/usr/bin:/bin");
    Keep("COMSPEC", (directory / "comspec.sh").string());
    keptDirectory = std::filesystem::current_path();
    ASSERT_EQ(platform::dos::ChangeDir(directory.string()), 0);
    platform::AttachDevice(&device);
    platform::ResetVideo();
    platform::ResetKeyboard();
  }
  void TearDown() override {
    platform::AttachDevice(nullptr);
    (void)platform::dos::ChangeDir(keptDirectory.string());  // tear-down
    for (const auto& [name, value] : kept) value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
  }
  void Script(const std::string& name, const std::string& body, mode_t mode = 0755) {
    const auto path = directory / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), mode);
  }
  void Keep(const std::string& name, const std::string& value) {
    const char* old = getenv(name.c_str());
    kept.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name.c_str(), value.c_str(), 1);
  }
  // Row of the video buffer as UTF-8, trailing blanks removed.
  static std::string Row(int row) {
    std::string text;
    for (int column = 1; column <= platform::kScreenColumns; ++column)
      platform::AppendUtf8(text, platform::Cp437ToUnicode(platform::GetCell(column, row).Character));
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

  test_support::ScratchDir scratch;
  std::filesystem::path directory, keptDirectory;
  std::vector<std::pair<std::string, std::optional<std::string>>> kept;
  platform::HeadlessDevice device;
};

TEST_F(ShellExecTest, ProgramFilesStartDirectlyAndEverythingElseGoesToTheInterpreter) {
  const std::string here = directory.string();
  const struct {
    const char* Line;
    std::string Shown;
  } cases[] = {
      {"EDIT.COM TEXT.TXT", "edit:1:TEXT.TXT:"},           // found on PATH, whatever its case
      {"   edit.com  a \"b c\"", "edit:2:a:b c"},          // leading blanks dropped, quotes group
      {"local.sh hier", "local:hier:" + here},            // the current directory, where it runs
      {"DIR /W", "comspec:2:-c DIR /W"},                   // no dot: the interpreter with -c
      {"MISSING.COM x", "comspec:2:-c MISSING.COM x"},     // a dot but no such file
      {"bin x.y", "comspec:2:-c bin x.y"},                 // a dot only after the first word
      {"", "comspec:0:"},                                  // interactive: no parameters at all
      {"env.sh", "umkodier-color 80 3"},                   // the pty's type and size
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line);
    platform::ResetVideo();
    EXPECT_EQ(tui::RunInWindow(1, 10, 80, 12, c.Line), tui::kShellRan);
    EXPECT_EQ(Row(10), c.Shown);
    EXPECT_EQ(Row(9), "");  // nothing above the rectangle
  }
}

TEST_F(ShellExecTest, WithoutAWindowTheWholeScreenIsTheRectangle) {
  EXPECT_EQ(tui::ShellExec("env.sh"), tui::kShellRan);
  EXPECT_EQ(Row(1), "umkodier-color 80 25");
}

TEST_F(ShellExecTest, KeysTypedReachTheChildAsUtf8) {
  device.Type("\x84" "b");  // ä b
  device.Key(platform::keys::kEnter);
  EXPECT_EQ(tui::RunInWindow(1, 10, 80, 12, "ask.sh"), tui::kShellRan);
  EXPECT_EQ(Row(10), "äb");  // the pty's echo
  EXPECT_EQ(Row(11), "got:äb");
}

TEST_F(ShellExecTest, AProgramThatCannotStartGivesFiveAndLeavesTheScreen) {
  for (const char* line : {"not-run.com", "ls"}) {
    SCOPED_TRACE(line);
    if (std::string(line) == "ls") setenv("COMSPEC", (directory / "no-such-shell").c_str(), 1);
    platform::ResetVideo();
    const platform::VideoFrame untouched = platform::Video();
    EXPECT_EQ(tui::RunInWindow(1, 10, 80, 12, line), tui::kShellNotStarted);
    EXPECT_TRUE(SameScreen(WholeScreen(untouched), platform::Video()));
  }
}

}  // namespace
