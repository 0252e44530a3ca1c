// The DOS shell of the real Umkodier in a pseudo-terminal: the command interpreter runs inside
// the window, its output stays there, and "exit" brings the main screen back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/pty_session.h"
#include "support/scratch_dir.h"

namespace {

using test_support::PtySession;

// Whether a process below `pid` runs `command` in the foreground group of its terminal, where a
// Ctrl-C typed on that terminal reaches it.
bool RunsInTheForeground(pid_t pid, const std::string& command) {
  const std::string self = "/proc/" + std::to_string(pid);
  std::ifstream commandFile(self + "/comm"), statFile(self + "/stat");
  std::string name, stat;
  std::getline(commandFile, name);
  std::getline(statFile, stat);
  // After the name in parentheses: state, parent, process group, session, terminal, its foreground group.
  std::istringstream fields(stat.substr(stat.rfind(')') + 1));
  std::string state;
  long parent = 0, group = 0, session = 0, terminal = 0, foreground = 0;
  if (name == command && fields >> state >> parent >> group >> session >> terminal >> foreground && group == foreground)
    return true;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(self + "/task", error)) {
    std::ifstream children(task.path() / "children");
    for (pid_t child = 0; children >> child;)
      if (RunsInTheForeground(child, command)) return true;
  }
  return false;
}

class UmkodierShell : public ::testing::Test {
 protected:
  void SetUp() override {
    directory = scratch.HostPath;
    program = directory / "Umkodier";
    std::filesystem::copy_file(UMK_BIN_DIR "/Umkodier", program);
    // The shell window's terminal description lies beside the program.
    if (std::filesystem::exists(UMK_BIN_DIR "/terminfo"))
      std::filesystem::copy(UMK_BIN_DIR "/terminfo", directory / "terminfo", std::filesystem::copy_options::recursive);
  }

  // Starts the program, closes the about box and chooses Datei > DOS-Shell.
  void OpenShell(PtySession& s) {
    ASSERT_TRUE(s.WaitForText("Meldung")) << s.Screen();
    s.Send("\r");
    ASSERT_TRUE(s.WaitForTextGone("Meldung")) << s.Screen();
    mainScreen = Lines(s);
    s.Send("\x1b" "d");
    ASSERT_TRUE(s.WaitForText("DOS-Shell")) << s.Screen();
    s.Send("s");
  }
  // `count` cells from column, row as UTF-8 (an empty cell as a blank).
  static std::string Text(const PtySession& s, int column, int row, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
      const std::string glyph = s.Cell(column + i, row).Text;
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
                      {.Cwd = directory.string(),
                       .ExtraEnv = {"COMSPEC=" + comspec, "PS1=$ ", "ENV=", "LESS=", "LESSHISTFILE=-",
                                    "HOME=" + directory.string(), "VIMINIT=set nocompatible viminfo="}});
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
  s.WaitUntil([&] { return s.Line(21).find("│$") == 1; });  // the prompt after the listing
  EXPECT_EQ(s.Line(20).find("│40"), 1u) << s.Screen();
  EXPECT_EQ(s.Line(21).find("│$"), 1u) << s.Screen();
  EXPECT_EQ(s.Line(5).find("│25"), 1u) << s.Screen();
  for (int r : {1, 2, 3, 4, 22, 23, 24, 25}) EXPECT_EQ(s.Line(r), withWindow[r - 1]) << "row " << r;
  for (int r = 5; r <= 21; ++r) {
    EXPECT_EQ(s.Line(r).substr(0, 1), withWindow[r - 1].substr(0, 1)) << "row " << r;  // left of the frame
    EXPECT_EQ(s.Cell(78, r).Text, "│") << "row " << r;                                 // right frame
  }

  // Ctrl-C ends the command running in the shell, not the converter.
  s.Send("sleep 30\r");
  ASSERT_TRUE(s.WaitForText("│$ sleep 30")) << s.Screen();
  // Typed before the shell has handed the terminal to sleep, the Ctrl-C would reach the shell.
  ASSERT_TRUE(s.WaitUntil([&] { return RunsInTheForeground(s.Pid(), "sleep"); })) << s.Screen();
  s.Send("\x03");
  ASSERT_TRUE(s.WaitForText("│^C")) << s.Screen();  // the pty's echo; the new prompt follows
  const auto promptAfterTheBreak = [&] {
    for (int r = 5; r < 21; ++r)
      if (s.Line(r).find("│^C") == 1) return s.Line(r + 1).find("│$ ") == 1;
    return false;
  };
  ASSERT_TRUE(s.WaitUntil(promptAfterTheBreak)) << s.Screen();
  s.Send("echo nach-abbruch\r");
  ASSERT_TRUE(s.WaitForText("│nach-abbruch", 3000)) << s.Screen();
  ASSERT_TRUE(s.Running());

  s.Send("exit\r");
  s.WaitUntil([&] {
    const std::vector<std::string> now = Lines(s);
    return std::equal(now.begin() + 2, now.end(), mainScreen.begin() + 2) && !s.CursorVisible();
  });
  EXPECT_EQ(s.Screen().find("DOS-Fenster"), std::string::npos) << s.Screen();
  EXPECT_EQ(Lines(s)[1], mainScreen[1]);  // the menu bar
  EXPECT_NE(s.Line(1).find("\"Umkodier\"  Laut-Wandler  []"), std::string::npos) << s.Line(1);
  for (int r = 3; r <= 25; ++r) EXPECT_EQ(s.Line(r), mainScreen[r - 1]) << "row " << r;
  EXPECT_FALSE(s.CursorVisible());

  s.Send("\x1bx");  // Alt-X
  EXPECT_EQ(s.WaitExit(), 0);  // also no leak report, which would change the exit code
}

bool Installed(const char* program) {
  return system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// less and vi draw on the alternate screen, which the window's terminal type announces; when they
// end, the shell's lines are back. reset clears the window as it clears a terminal.
TEST_F(UmkodierShell, FullScreenProgramsLeaveTheShellsLinesAndResetClearsTheWindow) {
  if (!Installed("less")) GTEST_SKIP() << "less is not installed (.ci/deps.sh installs it)";
  {
    std::ofstream text(directory / "t.txt");
    for (int i = 1; i <= 40; ++i) text << "inhalt-" << i << "\n";
  }
  PtySession s = Start("/bin/sh");
  OpenShell(s);
  ASSERT_TRUE(s.WaitForText("│$ ")) << s.Screen();
  s.Send("tput colors; echo vorher\r");
  ASSERT_TRUE(s.WaitForText("│vorher")) << s.Screen();
  EXPECT_EQ(s.Line(6).find("│8"), 1u) << "the description is found: " << s.Screen();
  ASSERT_TRUE(s.WaitUntil([&] { return s.Line(8).find("│$ ") == 1; })) << s.Screen();
  const std::vector<std::string> shell = Lines(s);

  std::vector<std::string> programs = {"less t.txt"};
  if (Installed("vi")) programs.push_back("vi t.txt");
  for (const std::string& command : programs) {
    SCOPED_TRACE(command);
    const std::vector<std::string> before = Lines(s);
    int column = 0, promptRow = 0;
    s.CursorPosition(column, promptRow);
    s.Send(command + "\r");
    ASSERT_TRUE(s.WaitForText("│inhalt-16")) << s.Screen();
    s.WaitUntil([&] { return s.Line(5).find("│inhalt-1 ") == 1 && s.Screen().find("vorher") == std::string::npos; });
    EXPECT_EQ(s.Line(5).find("│inhalt-1 "), 1u) << "the program has the window to itself: " << s.Screen();
    EXPECT_EQ(s.Screen().find("vorher"), std::string::npos) << s.Screen();
    s.Send(command[0] == 'l' ? "q" : ":q!\r");
    ASSERT_TRUE(s.WaitForText("│vorher")) << s.Screen();
    s.WaitUntil([&] { return s.Line(promptRow + 1).find("│$ ") == 1; });  // the shell's next prompt
    for (int r = 1; r < promptRow; ++r) EXPECT_EQ(s.Line(r), before[r - 1]) << "row " << r;
    EXPECT_EQ(s.Line(promptRow).find("│$ " + command), 1u) << s.Screen();
    EXPECT_EQ(s.Line(promptRow + 1).find("│$ "), 1u) << s.Screen();
  }

  s.Send("clear; echo nachher; reset\r");
  // reset takes its time (it waits a moment for the terminal); the prompt comes after it, alone
  // at the top of the cleared window. "nachher" may be cleared again before a frame shows it.
  const auto cleared = [&] { return s.Screen().find("vorher") == std::string::npos && s.Line(5).find("│$ ") == 1; };
  s.WaitUntil(cleared);
  EXPECT_EQ(s.Screen().find("vorher"), std::string::npos) << s.Screen();
  EXPECT_EQ(s.Line(5).find("│$ "), 1u) << s.Screen();
  for (int r = 6; r <= 21; ++r) EXPECT_EQ(Text(s, 3, r, 75), std::string(75, ' ')) << "row " << r;
  s.Send("exit\r");
  ASSERT_TRUE(s.WaitForTextGone("DOS-Fenster")) << s.Screen();
  s.Send("\x1bx");
  EXPECT_EQ(s.WaitExit(), 0);
}

TEST_F(UmkodierShell, AMissingInterpreterIsReportedAndTheProgramGoesOn) {
  PtySession s = Start((directory / "no-such-shell").string());
  OpenShell(s);
  ASSERT_TRUE(s.WaitForText("Zu wenig Platz im Hauptspeicher,")) << s.Screen();
  EXPECT_NE(s.Screen().find("um Dos-Shell zu öffnen!"), std::string::npos);
  EXPECT_NE(s.Screen().find("Zu viele residente Hintergrundprogramme aktiv?"), std::string::npos);
  EXPECT_EQ(s.Screen().find("DOS-Fenster"), std::string::npos) << s.Screen();
  s.Send("\r");
  s.WaitUntil([&] { return Lines(s) == mainScreen; });
  EXPECT_EQ(Lines(s), mainScreen);
  s.Send("\x1bx");
  EXPECT_EQ(s.WaitExit(), 0);
}

}  // namespace
