// The converter on a terminal of 80x24, the size most terminals open with: every screen shows
// whole on its 24 rows. The 25-row screen's row 1 holds nothing but the title line, and the
// terminal shows rows 2..25 with the title line's short form at the right of the menu bar, so
// that every window, frame, button and the status line stay in sight.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "converter/main_menu.h"
#include "converter_fixture.h"
#include "support/scoped_env.h"
#include "platform/cp437.h"
#include "support/whole_screen.h"
#include "tui/colours.h"
#include "tui/help_viewer.h"

namespace converter_test {
namespace {

using platform::keys::F;
using test_support::SameScreen;
using test_support::WholeScreen;

std::string RowText(const platform::VideoFrame& frame, int row) {
  std::string text;
  for (int column = 1; column <= platform::kScreenColumns; ++column)
    text += static_cast<char>(test_support::CellAt(frame, column, row).Character);
  return text;
}

class ShortTerminalTest : public ConverterTest {
 protected:
  void SetUp() override {
    ConverterTest::SetUp();
    const auto shell = directory / "shell.sh";
    std::ofstream(shell) << "#!/bin/sh\necho \"hallo aus der Shell\"\n";
    chmod(shell.c_str(), 0755);
    comspec.emplace("COMSPEC", shell.string());
    std::ofstream text(directory / "brief.txt");
    for (int i = 1; i <= 40; ++i) text << "Zeile " << i << " mit Grüßen\r\n";
  }
  void TearDown() override {
    comspec.reset();
    ConverterTest::TearDown();
  }

  void ChooseBrief() {
    Key(F(3));
    Type(scratch->DosPath + "\\brief.txt");
    Enter();
  }

  // The scripts of the screens (public, for the table of cases): all but the first close the about
  // box first.
 public:
  void Nothing() {}
  void MainScreen() { Enter(); }
  void DateiMenu() {
    Enter();
    Alt('d');
  }
  void HilfeMenu() {
    Enter();
    Alt('h');
  }
  void FileDialog() {
    Enter();
    Key(F(3));
  }
  // No text chosen yet: a message box says so.
  void NothingToView() {
    Enter();
    Key(F(5));
  }
  void Help() {
    Enter();
    Key(F(1));
  }
  void HelpIndex() {
    Enter();
    Key(platform::keys::ShiftF(1));
  }
  void Viewer() {
    Enter();
    ChooseBrief();
    Key(F(5));
  }
  void ColourDialog() {
    Enter();
    OpenColourDialog();
  }
  void Shell() {
    Enter();
    Alt('d');
    Type("s");
  }

 protected:
  // The screen a script leaves the converter waiting in on a terminal of `rows` rows; with
  // `showing`, the last frame that held that text (a window that closed by itself).
  platform::VideoFrame ScreenAt(int rows, const std::function<void()>& script, const std::string& showing) {
    Restart();
    device.SetRows(rows);
    device.KeepFrames(!showing.empty());
    script();
    Run();
    if (showing.empty()) return Waited().Frame;
    for (auto frame = device.Frames().rbegin(); frame != device.Frames().rend(); ++frame)
      for (int row = 1; row <= platform::kScreenRows; ++row)
        if (RowText(*frame, row).find(showing) != std::string::npos) return *frame;
    ADD_FAILURE() << "no frame showed " << showing;
    return {};
  }

  // A fresh start in the same directory, so that both sizes show the same names.
  void Restart() {
    while (tui::OpenWindowCount() > 0) tui::CloseWindow();
    platform::ResetVideo();
    platform::ResetKeyboard();
    platform::ResetMouse();
    device = platform::HeadlessDevice();
    device.OnExhausted([this] { WaitedWithNothingToRead(); });
    tui::MenuBarRow = 0;
    tui::StatusRow = 0;
    tui::KeyHook = [] {};
    tui::LastHelpTopic = std::string_view();
    converter::ChosenText.Clear();
    waited.reset();
  }

  std::optional<test_support::ScopedVariable> comspec;
};

// Rows 2..25 of the whole screen moved up one, `brief` in the title's colour at the right end of
// the bar, row 25 left blank: that and nothing else.
WholeScreen ShortViewOf(const platform::VideoFrame& whole, const std::string& brief) {
  WholeScreen expected;
  for (int row = 2; row <= platform::kScreenRows; ++row)
    for (int column = 1; column <= platform::kScreenColumns; ++column)
      expected.At(column, row - 1) = test_support::CellAt(whole, column, row);
  const std::string shown = " " + brief + " ";
  expected.Text(platform::kScreenColumns + 1 - static_cast<int>(platform::Utf8ToCp437(shown).size()), 1,
                tui::titleLine, shown);
  return expected;
}

TEST_F(ShortTerminalTest, EveryScreenShowsWholeOnTwentyFourRows) {
  using Script = void (ShortTerminalTest::*)();
  struct Case {
    const char* Name;
    Script Steps;
    std::string Showing;  // the text of a window that closes by itself
    bool Chosen;          // a text was chosen: the title line names it
  };
  const std::vector<Case> cases = {
      {"the about box at start", &ShortTerminalTest::Nothing, "", false},
      {"the main screen", &ShortTerminalTest::MainScreen, "", false},
      {"the Datei pull-down", &ShortTerminalTest::DateiMenu, "", false},
      {"the Hilfe pull-down", &ShortTerminalTest::HilfeMenu, "", false},
      {"the file dialog", &ShortTerminalTest::FileDialog, "", false},
      {"a message box", &ShortTerminalTest::NothingToView, "", false},
      {"the help", &ShortTerminalTest::Help, "", false},
      {"the help index", &ShortTerminalTest::HelpIndex, "", false},
      {"the viewer", &ShortTerminalTest::Viewer, "", true},
      {"the colour dialog", &ShortTerminalTest::ColourDialog, "", false},
      {"the shell window", &ShortTerminalTest::Shell, "hallo aus der Shell", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto script = [&] { (this->*c.Steps)(); };
    const platform::VideoFrame whole = ScreenAt(25, script, c.Showing);
    const std::string titleLine = c.Chosen ? converter::TitleLine() : converter::StartTitleLine();
    EXPECT_EQ(RowText(whole, 1), titleLine) << "a window reaches row 1, which 24 rows do not show";
    const platform::VideoFrame shortView = ScreenAt(24, script, c.Showing);
    // With a text chosen the whole title line is too long for the room: the bracketed name shows.
    const std::string brief =
        c.Chosen ? "[" + scratch->DosPath + "\\brief.txt]" : "\"Umkodier\"  Laut-Wandler";
    EXPECT_TRUE(SameScreen(ShortViewOf(whole, platform::Cp437ToUtf8(brief)), shortView));
  }
}

// The main screen on 24 rows, cell by cell: the bar with the title's short form, the desktop,
// the status line with its hints on the last row.
TEST_F(ShortTerminalTest, TheMainScreenOnTwentyFourRows) {
  const platform::VideoFrame shown = ScreenAt(
      24, [this] { Enter(); }, "");
  const std::uint8_t menu = 0x30, hot = 0x34, desktop = 0x70, title = 0x47;  // the colour scheme
  WholeScreen expected;
  expected.Fill(1, 2, 80, 23, desktop).Fill(1, 1, 80, 1, menu);
  expected.Text(1, 1, menu, " Datei  Konvertieren  Optionen  Hilfe");
  for (int column : {2, 9, 23, 33}) expected.Attr(column, 1, hot, 1);
  expected.Text(55, 1, title, " \"Umkodier\"  Laut-Wandler ");
  expected.Text(1, 24, menu,
                " F1 Hilfe  F3 Text wählen  F5 Ansicht  F6 ASCII->ANSI  F7 ANSI->ASCII  F10 Menü ");
  EXPECT_TRUE(SameScreen(expected, shown));
}

// A name too long for the room right of the titles shows as the bracketed, shortened name.
TEST_F(ShortTerminalTest, ALongNameShowsShortenedInTheBar) {
  const std::string name = "ein-recht-langer-name-fuer-den-brief.txt";
  std::ofstream(directory / name) << "Text\r\n";
  const platform::VideoFrame shown = ScreenAt(
      24,
      [&] {
        Enter();
        Key(F(3));
        Type(scratch->DosPath + "\\" + name);
        Enter();
      },
      "");
  const std::string full = scratch->DosPath + "\\" + name;
  const std::string bracketed = " [" + converter::ShortenName(full, 36) + "] ";
  ASSERT_GT(full.size(), 36u);
  EXPECT_EQ(RowText(shown, 1).substr(80 - bracketed.size()), bracketed);
  for (std::size_t column = 81 - bracketed.size(); column <= 80; ++column)
    EXPECT_EQ(test_support::CellAt(shown, static_cast<int>(column), 1).Attribute, 0x47) << column;
  EXPECT_EQ(RowText(shown, 1).substr(0, 38), " Datei  Konvertieren  Optionen  Hilfe ");
}

// The wheel over the file list scrolls it three names a step.
TEST_F(ShortTerminalTest, TheWheelScrollsTheFileListOnTwentyFourRows) {
  for (int i = 10; i < 40; ++i) std::ofstream(directory / ("datei" + std::to_string(i) + ".txt")) << "x\r\n";
  auto open = [this] {
    Enter();
    Key(F(3));
    Type(scratch->DosPath + "\\*.txt");  // lists the scratch directory
    Enter();
  };
  const platform::VideoFrame before = ScreenAt(24, open, "");
  const platform::VideoFrame after = ScreenAt(
      24,
      [&] {
        open();
        device.Bytes("\x1b[<65;10;8M");  // terminal row 8 is row 9, the file list
        device.Wait(100);
      },
      "");
  // The list's first row showed the first name; three steps on, the fourth shows there.
  const int listRow = 6;  // on the terminal
  EXPECT_NE(RowText(before, listRow).find("brief.txt"), std::string::npos) << RowText(before, listRow);
  EXPECT_NE(RowText(after, listRow).find("datei12.txt"), std::string::npos) << RowText(after, listRow);
}

// The wheel over the viewer's lines scrolls the text three lines a step.
TEST_F(ShortTerminalTest, TheWheelScrollsTheViewer) {
  const platform::VideoFrame shown = ScreenAt(
      24,
      [&] {
        Viewer();
        device.Bytes("\x1b[<65;20;10M");
        device.Wait(100);
      },
      "");
  const int firstLine = 3;  // the viewer's first line on the terminal (row 4 of the screen)
  EXPECT_EQ(RowText(shown, firstLine).find("Zeile 4 mit Gr"), 1u) << RowText(shown, firstLine);
}

}  // namespace
}  // namespace converter_test
