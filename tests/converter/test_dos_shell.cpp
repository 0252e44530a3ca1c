// The menu command DOS-Shell on the headless device: the window as it shows while the command
// interpreter writes into it, and the screen afterwards, whole (characters and attributes).
#include "converter/dos_shell.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "../tui/dialog_fixture.h"
#include "converter/main_menu.h"
#include "platform/headless.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "support/scoped_env.h"
#include "support/scratch_dir.h"
#include "tui/colours.h"
#include "tui/help_topic.h"
#include "tui/screen.h"

namespace {

using test_support::WholeScreen;
using test_support::SameScreen;

// Returns the row as UTF-8, so it can be searched with the literals of this source, umlauts
// included. Rows count from 1, cells from 0.
std::string RowText(const platform::VideoFrame& frame, int row) {
  std::string text;
  for (int column = 1; column <= platform::kScreenColumns; ++column)
    platform::AppendUtf8(text, platform::Cp437ToUnicode(frame.Cells[(row - 1) * 80 + column - 1].Character));
  return text;
}

// The glyph is a string because a line-drawing character takes several bytes in UTF-8, which the
// fill constructor of std::string cannot repeat.
std::string Repeat(const char* glyph, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += glyph;
  return text;
}

// Puts a small script in place of the command interpreter and keeps the main screen as it was
// before the command, so each test can check that the command restores it.
class DosShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory = scratch.HostPath;
    const auto script = directory / "shell.sh";
    // The script prints how many parameters it received and ends by itself, so the shell needs no
    // typed "exit".
    std::ofstream(script) << "#!/bin/sh\necho \"hallo $#\"\n";
    chmod(script.c_str(), 0755);
    comspec.emplace("COMSPEC", script.string());

    device.KeepFrames(true);  // the window can be seen after it closed again
    platform::AttachDevice(&device);
    platform::ResetVideo();
    platform::ResetKeyboard();
    platform::ResetMouse();
    tui::MouseInit();
    tui::InitScreen();
    tui_test::ApplyPalette();
    // Set after ApplyPalette, so that these two colours are the ones in force when the main screen
    // is drawn.
    tui::menu = 0x30;
    tui::titleLine = 0x4F;
    tui::HelpTopic = std::string_view(tui::kIdleHelpTopic);
    converter::RefreshScreen();
    platform::FlushScreen();
    mainScreen = device.Screen();
    // Drops the frames of the set-up; the tests then search only what the command itself showed.
    device.Frames().clear();
  }
  void TearDown() override {
    // Detached while the device member still exists, so the platform keeps no pointer to a
    // destroyed object.
    platform::AttachDevice(nullptr);
    comspec.reset();
  }
  // The last frame that showed the shell window.
  std::optional<platform::VideoFrame> LastWindowFrame() const {
    // Searches backwards, because earlier frames may show the window before the script's output
    // has arrived. The title stands in row 4, the top edge.
    for (auto frame = device.Frames().rbegin(); frame != device.Frames().rend(); ++frame)
      if (RowText(*frame, 4).find("DOS-Fenster") != std::string::npos) return *frame;
    return std::nullopt;
  }

  test_support::ScratchDir scratch;
  std::filesystem::path directory;
  std::optional<test_support::ScopedVariable> comspec;
  platform::HeadlessDevice device;
  platform::VideoFrame mainScreen;
};

TEST_F(DosShellTest, TheInterpreterWritesIntoTheFramedWindowAndTheScreenComesBack) {
  converter::DosShellCommand();

  const auto shown = LastWindowFrame();
  ASSERT_TRUE(shown.has_value());
  WholeScreen expected(mainScreen);
  // A corner, 75 dashes and a corner make 77 cells, columns 2 to 78; the inside is columns 3 to
  // 77, rows 5 to 21.
  expected.Text(2, 4, 0x07, "┌" + Repeat("─", 75) + "┐")
      .Text(2, 22, 0x07, "└" + Repeat("─", 75) + "┘")
      .Fill(3, 5, 77, 21, 0x07)
      .Text(4, 4, tui_test::Palette::dialog, "DOS-Fenster")
      .Text(29, 22, tui::SwapAttr(tui_test::Palette::dialog), "Dos-Shell mit \"exit\" <Eingabetaste> verlassen...")
      .Text(3, 5, 0x07, "hallo 0")  // started interactively: no parameters
      .Shade(79, 5, 79, 23)
      .Shade(3, 23, 79, 23);
  // The side edges cover only the rows between the top edge in row 4 and the bottom edge in row
  // 22.
  for (int row = 5; row <= 21; ++row) expected.Text(2, row, 0x07, "│").Text(78, row, 0x07, "│");
  EXPECT_TRUE(SameScreen(expected, *shown));

  platform::FlushScreen();
  EXPECT_TRUE(SameScreen(WholeScreen(mainScreen), device.Screen()));
  EXPECT_EQ(tui::OpenWindowCount(), 0);
  EXPECT_EQ(tui::HelpTopic, tui::kIdleHelpTopic);
}

TEST_F(DosShellTest, AnInterpreterThatCannotStartIsReported) {
  // Overwrites the value from SetUp with a path at which no file exists, so starting the
  // interpreter fails.
  setenv("COMSPEC", (directory / "no-such-shell").c_str(), 1);
  device.Wait(100);  // the box shows while it waits
  // Queued before the command runs, because the error box waits for its key inside the call.
  device.Key(platform::keys::kEnter);
  converter::DosShellCommand();

  bool reported = false;
  for (const auto& frame : device.Frames()) {
    std::string screen;
    for (int row = 1; row <= 25; ++row) screen += RowText(frame, row);
    // All three lines must appear in one and the same frame; pieces spread over several frames do
    // not count.
    reported = reported || (screen.find("Zu wenig Platz im Hauptspeicher,") != std::string::npos &&
                            screen.find("um Dos-Shell zu öffnen!") != std::string::npos &&
                            screen.find("Zu viele residente Hintergrundprogramme aktiv?") != std::string::npos);
  }
  EXPECT_TRUE(reported);
  platform::FlushScreen();
  EXPECT_TRUE(SameScreen(WholeScreen(mainScreen), device.Screen()));
  EXPECT_EQ(tui::HelpTopic, tui::kIdleHelpTopic);
}

}  // namespace
