// The DOS shell of the real Umkodier in a pseudo-terminal: the command interpreter runs inside
// the window, its output stays there, and "exit" brings the main screen back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/pty_session.h"
#include "support/scratch_dir.h"

namespace {

using test_support::PtySession;

class UmkodierShell : public ::testing::Test {
 protected:
  void SetUp() override {
    directory = scratch.host_;
    program = directory / "Umkodier";
    std::filesystem::copy_file(UMK_BIN_DIR "/Umkodier", program);
  }

  // Starts the program, closes the about box and chooses Datei > DOS-Shell.
  void OpenShell(PtySession& s) {
    ASSERT_TRUE(s.WaitForText("Meldung")) << s.Screen();
    s.Send("\r");
    s.WaitQuiet();
    mainScreen = Lines(s);
    s.Send("\x1b" "d");
    ASSERT_TRUE(s.WaitForText("DOS-Shell")) << s.Screen();
    s.Send("s");
  }
  // `count` cells from column, row as UTF-8 (an empty cell as a blank).
  static std::string Text(const PtySession& s, int column, int row, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
      const std::string glyph = s.Cell(column + i, row).text;
      text += glyph.empty() ? " " : glyph;
    }
    return text;
  }
  static std::vector<std::string> Lines(const PtySession& s) {
    std::vector<std::string> lines;
    for (int row = 1; row <= 25; ++row) lines.push_back(s.Line(row));
    return lines;
  }
  PtySession Start(const std::string& comspec) {
    return PtySession({program.string()},
                      {.cwd = directory.string(), .extraEnv = {"COMSPEC=" + comspec, "PS1=$ ", "ENV="}});
  }

  test_support::ScratchDir scratch;
  std::filesystem::path directory;
  std::filesystem::path program;
  std::vector<std::string> mainScreen;
};

TEST_F(UmkodierShell, CommandsRunInsideTheWindowAndExitBringsTheMainScreenBack) {
  PtySession s = Start("/bin/sh");
  OpenShell(s);
  ASSERT_TRUE(s.WaitForText("│$ ")) << s.Screen();
  EXPECT_NE(s.Line(4).find("DOS-Fenster"), std::string::npos) << s.Line(4);
  EXPECT_EQ(Text(s, 2, 4, 1) + Text(s, 78, 4, 1) + Text(s, 2, 22, 1) + Text(s, 78, 22, 1), "┌┐└┘");
  EXPECT_EQ(Text(s, 29, 22, 49), "Dos-Shell mit \"exit\" <Eingabetaste> verlassen...─");
  EXPECT_TRUE(s.CursorVisible());
  int column = 0, row = 0;
  s.CursorPosition(column, row);
  EXPECT_EQ(column, 5);  // after "$ " at the window's top-left
  EXPECT_EQ(row, 5);

  s.Send("echo hallo-welt\r");
  ASSERT_TRUE(s.WaitForText("│hallo-welt")) << s.Screen();
  EXPECT_EQ(s.Line(5).find("│$ echo hallo-welt"), 1u) << s.Line(5);
  EXPECT_EQ(s.Line(6).find("│hallo-welt"), 1u) << s.Line(6);

  // A listing longer than the window scrolls inside it; the rows around the window stay.
  const std::vector<std::string> withWindow = Lines(s);
  s.Send("seq 1 40\r");
  ASSERT_TRUE(s.WaitForText("│40")) << s.Screen();
  s.WaitQuiet();
  EXPECT_EQ(s.Line(20).find("│40"), 1u) << s.Screen();
  EXPECT_EQ(s.Line(21).find("│$"), 1u) << s.Screen();
  EXPECT_EQ(s.Line(5).find("│25"), 1u) << s.Screen();
  for (int r : {1, 2, 3, 4, 22, 23, 24, 25}) EXPECT_EQ(s.Line(r), withWindow[r - 1]) << "row " << r;
  for (int r = 5; r <= 21; ++r) {
    EXPECT_EQ(s.Line(r).substr(0, 1), withWindow[r - 1].substr(0, 1)) << "row " << r;  // left of the frame
    EXPECT_EQ(s.Cell(78, r).text, "│") << "row " << r;                                 // right frame
  }

  // Ctrl-C ends the command running in the shell, not the converter.
  s.Send("sleep 30\r");
  ASSERT_TRUE(s.WaitForText("│$ sleep 30")) << s.Screen();
  s.Send("\x03");
  ASSERT_TRUE(s.WaitForText("│^C")) << s.Screen();  // the pty's echo; the new prompt follows
  s.WaitQuiet(200);
  s.Send("echo nach-abbruch\r");
  ASSERT_TRUE(s.WaitForText("│nach-abbruch", 3000)) << s.Screen();
  ASSERT_TRUE(s.Running());

  s.Send("exit\r");
  s.WaitQuiet(300);
  EXPECT_EQ(s.Screen().find("DOS-Fenster"), std::string::npos) << s.Screen();
  EXPECT_EQ(Lines(s)[1], mainScreen[1]);  // the menu bar
  EXPECT_NE(s.Line(1).find("\"Umkodier\"  Laut-Wandler  []"), std::string::npos) << s.Line(1);
  for (int r = 3; r <= 25; ++r) EXPECT_EQ(s.Line(r), mainScreen[r - 1]) << "row " << r;
  EXPECT_FALSE(s.CursorVisible());

  s.Send("\x1bx");  // Alt-X
  EXPECT_EQ(s.WaitExit(), 0);  // also no leak report, which would change the exit code
}

TEST_F(UmkodierShell, AMissingInterpreterIsReportedAndTheProgramGoesOn) {
  PtySession s = Start((directory / "no-such-shell").string());
  OpenShell(s);
  ASSERT_TRUE(s.WaitForText("Zu wenig Platz im Hauptspeicher,")) << s.Screen();
  EXPECT_NE(s.Screen().find("um Dos-Shell zu öffnen!"), std::string::npos);
  EXPECT_NE(s.Screen().find("Zu viele residente Hintergrundprogramme aktiv?"), std::string::npos);
  EXPECT_EQ(s.Screen().find("DOS-Fenster"), std::string::npos) << s.Screen();
  s.Send("\r");
  s.WaitQuiet();
  EXPECT_EQ(Lines(s), mainScreen);
  s.Send("\x1bx");
  EXPECT_EQ(s.WaitExit(), 0);
}

}  // namespace
