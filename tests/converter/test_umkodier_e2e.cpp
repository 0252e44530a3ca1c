// The real Umkodier in a pseudo-terminal of 80x25, as a user meets it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/pty_session.h"
#include "support/scratch_dir.h"

namespace {

using test_support::PtySession;

class UmkodierEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    directory = scratch.HostPath;
    // The program keeps its settings beside itself, so each run gets its own copy of it.
    program = directory / "Umkodier";
    std::filesystem::copy_file(UMK_BIN_DIR "/Umkodier", program);
    std::filesystem::copy_file(UMK_BIN_DIR "/Umkodier.Hlf", directory / "Umkodier.Hlf");
  }

  test_support::ScratchDir scratch;
  std::filesystem::path directory;
  std::filesystem::path program;
};

TEST_F(UmkodierEndToEnd, MainScreenMenusAndAltX) {
  PtySession s({program.string()}, {.Cwd = directory.string()});
  ASSERT_TRUE(s.WaitForText("Meldung")) << s.Screen();
  EXPECT_TRUE(s.AltScreen());
  EXPECT_NE(s.Line(1).find("\"Umkodier\"  Laut-Wandler"), std::string::npos) << s.Line(1);
  EXPECT_EQ(s.Line(2), " Datei  Konvertieren  Optionen  Hilfe");
  EXPECT_EQ(s.Line(25), " F1 Hilfe  F3 Text wählen  F5 Ansicht  F6 ASCII->ANSI  F7 ANSI->ASCII  F10 Menü");
  EXPECT_EQ(s.Cell(2, 2).Foreground, 1);  // the D of Datei: red on cyan in the colour scheme
  EXPECT_EQ(s.Cell(2, 2).Background, 6);  // (terminal colour numbers: red 1, cyan 6)

  s.Send("\r");  // closes the about box
  s.WaitForTextGone("Meldung");
  EXPECT_EQ(s.Screen().find("Meldung"), std::string::npos);

  s.Send("\x1b[21~");  // F10: the bar, Datei highlighted with its hint
  ASSERT_TRUE(s.WaitForText("Text auswählen oder Programmende"));
  s.Send("\x1b[C");  // Right: Konvertieren
  ASSERT_TRUE(s.WaitForText("Umlaute im ausgewählten Text ändern"));
  s.Send("\x1b[B");  // Down: its pull-down
  ASSERT_TRUE(s.WaitForText("F5  Text ansehen"));
  EXPECT_NE(s.Screen().find("F6  Wandeln ASCII -> ANSI"), std::string::npos);
  s.Send("\x1b[C");  // Right: Optionen's pull-down
  ASSERT_TRUE(s.WaitForText("Farben wählen"));
  s.Send("\x1b[B");  // Down: Farben wählen, its hint below
  ASSERT_TRUE(s.WaitForText("Bildschirmfarben des Programms festlegen")) << s.Screen();
  s.Send("\r");
  ASSERT_TRUE(s.WaitForText("Buchstabe für die Farbwahl")) << s.Screen();
  s.Send("\x1b");  // Esc: Abbruch
  s.WaitForTextGone("Buchstabe");
  EXPECT_EQ(s.Screen().find("Buchstabe"), std::string::npos) << s.Screen();

  s.Send("\x1bx");  // Alt-X
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_FALSE(s.AltScreen());
  EXPECT_TRUE(s.CursorVisible());
  EXPECT_EQ(s.Line(1), "\"Umkodier\" beendet.");
  // The settings file was written beside the program at its first start.
  std::ifstream settings(directory / "Umkodier.CFG", std::ios::binary);
  const std::string record(std::istreambuf_iterator<char>(settings), {});
  ASSERT_EQ(record.size(), 5u);
  EXPECT_EQ(record[0], 'A');
}

TEST_F(UmkodierEndToEnd, HelpFromTheFileBesideTheProgram) {
  PtySession s({program.string()}, {.Cwd = directory.string()});
  ASSERT_TRUE(s.WaitForText("Meldung"));
  s.Send("\x1bOP");  // F1 inside the about box: the help for its topic
  ASSERT_TRUE(s.WaitForText("[ Hilfe: \"Zum Programm\" ]")) << s.Screen();
  s.Send("\x1b");  // Esc: Ende, back into the about box
  s.WaitForTextGone("Hilfe: ");
  EXPECT_EQ(s.Screen().find("Hilfe: "), std::string::npos) << s.Screen();
  EXPECT_NE(s.Screen().find("Meldung"), std::string::npos);
  s.Send("\r");
  ASSERT_TRUE(s.WaitForTextGone("Meldung")) << s.Screen();
  s.Send("\x1b[1;2P");  // Shift-F1: the index of all topics
  ASSERT_TRUE(s.WaitForText("[ Hilfe-Index ]")) << s.Screen();
  EXPECT_NE(s.Screen().find("Bedienung"), std::string::npos);
  s.Send("\x1b");
  ASSERT_TRUE(s.WaitForTextGone("[ Hilfe-Index ]")) << s.Screen();
  s.Send("\x1bx");
  EXPECT_EQ(s.WaitExit(), 0);
}

// The SGR sequences of the output that name a colour (30-49, 90-107).
std::vector<std::string> ColourSgrs(std::string_view output) {
  std::vector<std::string> found;
  for (std::size_t at = output.find("\x1b["); at != std::string_view::npos; at = output.find("\x1b[", at + 2)) {
    std::size_t end = at + 2;
    while (end < output.size() && ((output[end] >= '0' && output[end] <= '9') || output[end] == ';')) ++end;
    if (end >= output.size() || output[end] != 'm') continue;
    const std::string_view params = output.substr(at + 2, end - at - 2);
    for (std::size_t pos = 0; pos <= params.size();) {
      const std::size_t stop = std::min(params.find(';', pos), params.size());
      const int code = stop > pos ? std::stoi(std::string(params.substr(pos, stop - pos))) : 0;
      if ((code >= 30 && code <= 49) || (code >= 90 && code <= 107)) found.emplace_back(output.substr(at, end + 1 - at));
      pos = stop + 1;
    }
  }
  return found;
}

// NO_COLOR: the PC has a monochrome adapter. The colour rule A picks the mono scheme (its menu bar
// in reverse video); an explicit F keeps the colour scheme's attributes, shown as that adapter
// shows them (black on cyan is plain text there). Either way no colour reaches the terminal.
TEST_F(UmkodierEndToEnd, NoColourShowsEverySchemeWithoutColour) {
  const std::pair<std::vector<std::string>, bool> cases[] = {{{}, true}, {{"F"}, false}};
  for (const auto& [parameters, reverseMenuBar] : cases) {
    SCOPED_TRACE(parameters.empty() ? "A" : parameters[0]);
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), parameters.begin(), parameters.end());
    PtySession s(argv, {.Cwd = directory.string(), .ExtraEnv = {"NO_COLOR=1"}});
    ASSERT_TRUE(s.WaitForText("Meldung")) << s.Screen();
    s.Send("\r");  // closes the about box
    ASSERT_TRUE(s.WaitForTextGone("Meldung")) << s.Screen();
    s.Send("\x1b[21~");  // F10: the bar
    ASSERT_TRUE(s.WaitForText("Text auswählen oder Programmende")) << s.Screen();  // the hint comes after the bar
    EXPECT_EQ(s.Cell(30, 2).Reverse, reverseMenuBar);
    EXPECT_EQ(s.Cell(30, 2).Background, 0);
    s.Send("\x1b");
    s.Send("\x1bx");
    EXPECT_EQ(s.WaitExit(), 0);
    EXPECT_EQ(ColourSgrs(s.Output()), std::vector<std::string>{});
    std::filesystem::remove(directory / "Umkodier.CFG");
  }
}

TEST_F(UmkodierEndToEnd, RejectedParameterWaitsForEnter) {
  PtySession s({program.string(), "g", "/m"}, {.Cwd = directory.string()});
  ASSERT_TRUE(s.WaitForText("[Eingabe]"));
  EXPECT_EQ(s.Line(2), "Farbe \"G\" zuerst gewählt -- Parameter \"/m\" wird ignoriert. [Eingabe]");
  s.Send("\r");
  ASSERT_TRUE(s.WaitForText("Meldung"));
  EXPECT_EQ(s.Cell(40, 12).Background, 15);  // the grey scheme's message box: black on bright white
  s.Send("\x18");  // Ctrl-X
  EXPECT_EQ(s.WaitExit(), 0);
}

TEST_F(UmkodierEndToEnd, TerminalRestoredAfterSigterm) {
  PtySession s({program.string()}, {.Cwd = directory.string()});
  ASSERT_TRUE(s.WaitForText("Meldung"));
  kill(s.Pid(), SIGTERM);
  s.WaitExit();
  s.Pump(100);
  EXPECT_FALSE(s.AltScreen());
  EXPECT_TRUE(s.CursorVisible());
}

}  // namespace
