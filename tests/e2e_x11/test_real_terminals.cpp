// The programs in a real xterm (Debian's defaults: Alt sends an 8-bit character unless asked
// otherwise) and a real kitty (which reports the Alt key itself once asked), each on an X server
// of its own, typed at and clicked as a user would; checked by exit codes, file bytes and the
// screen the user saw.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "support/scratch_dir.h"
#include "x11_terminal.h"

namespace {

using e2e_x11::X11Terminal;

const std::string kAboutBox = "Meldung";
const std::string kDateiHint = "Text auswählen oder Programmende";
const std::string kFileDialog = "Text wählen";
const std::string kGermanText = "Gr\x81\xE1" "e\r\n";  // Grüße in code page 437
const std::string kAnsiText = "Gr\xFC\xDF" "e\r\n";

class RealTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program keeps its settings beside itself, so each run gets its own copy of it.
    std::filesystem::copy_file(UMK_BIN_DIR "/Umkodier", scratch.Host("Umkodier"));
    std::filesystem::copy_file(UMK_BIN_DIR "/Umkodier.Hlf", scratch.Host("Umkodier.Hlf"));
    scratch.Write("brief.txt", kGermanText);
  }

  // Umkodier started, its about box closed.
  void StartUmkodier(X11Terminal& t) {
    ASSERT_TRUE(t.Ready()) << t.Problem();
    ASSERT_TRUE(t.WaitForScreen(kAboutBox)) << t.Screen();
    t.Key("Return");
    ASSERT_TRUE(WaitGone(t, kAboutBox)) << t.Screen();
  }

  static bool WaitGone(const X11Terminal& t, const std::string& text) {
    for (int n = 0; n < 500; ++n) {
      if (t.Screen().find(text) == std::string::npos) return true;
      usleep(20'000);
    }
    return false;
  }

  // In the file dialog: the text's name typed and taken, then converted as below.
  void ChooseConvertAndLeave(X11Terminal& t) {
    ASSERT_TRUE(t.WaitForScreen(kFileDialog)) << t.Screen();
    t.Type("brief.txt");
    t.Key("Return");
    ConvertAndLeave(t);
  }

  // F6 on the chosen text, the report confirmed, and the program ended with Alt-X.
  void ConvertAndLeave(X11Terminal& t) {
    ASSERT_TRUE(t.WaitForScreen("brief.txt]")) << t.Screen();  // the title line names the text
    t.Key("F6");
    ASSERT_TRUE(t.WaitForScreen("Umlaute verwandelt")) << t.Screen();
    t.Key("Return");
    ASSERT_TRUE(WaitGone(t, "Umlaute verwandelt")) << t.Screen();
    t.Key("alt+x");
    EXPECT_EQ(t.WaitExit(), 0) << t.Screen();
    EXPECT_EQ(scratch.Read("brief.txt"), kAnsiText);
  }

  std::string Umkodier() const { return scratch.Host("Umkodier"); }

  test_support::ScratchDir scratch;
};

TEST_F(RealTerminal, XtermAltXEndsUmkodier) {
  X11Terminal t(X11Terminal::kXterm, Umkodier(), scratch.HostPath);
  StartUmkodier(t);
  t.Key("alt+x");
  EXPECT_EQ(t.WaitExit(), 0) << t.Screen();
}

// In kitty the keys come as its protocol's CSI u codes, once the flags are pushed.
TEST_F(RealTerminal, AltDOpensDateiAndEnterTheFileDialog) {
  for (const X11Terminal::Kind kind : {X11Terminal::kXterm, X11Terminal::kKitty}) {
    scratch.Write("brief.txt", kGermanText);
    X11Terminal t(kind, Umkodier(), scratch.HostPath);
    StartUmkodier(t);
    t.Key("alt+d");
    ASSERT_TRUE(t.WaitForScreen("Öffnen/Auswählen")) << t.Screen();
    t.Key("Return");
    ChooseConvertAndLeave(t);
  }
}

TEST_F(RealTerminal, XtermF3ATypedNameAndF6ConvertAText) {
  X11Terminal t(X11Terminal::kXterm, Umkodier(), scratch.HostPath);
  StartUmkodier(t);
  t.Key("F3");
  ChooseConvertAndLeave(t);
  EXPECT_EQ(scratch.Read("brief.$$$"), kGermanText);
}

// xterm as it opens without options, at 80x24: the whole program in sight on 24 rows, the
// chosen text named at the right of the menu bar, the hints on the last row, the mouse's rows
// counted from the menu bar.
TEST_F(RealTerminal, ADefaultXtermOfTwentyFourRowsOpensTheFileDialogAndConverts) {
  X11Terminal t(X11Terminal::kXterm, Umkodier(), scratch.HostPath, 0);
  StartUmkodier(t);
  const std::string screen = t.Screen();
  EXPECT_EQ(std::count(screen.begin(), screen.end(), '\n'), 24) << screen;
  EXPECT_EQ(screen.find("zu klein"), std::string::npos) << screen;
  EXPECT_EQ(screen.find(" Datei  Konvertieren  Optionen  Hilfe "), 0u) << screen;
  EXPECT_NE(screen.find("F1 Hilfe  F3 Text wählen"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Freeware"), std::string::npos) << "the title line on row 1 is not shown\n" << screen;
  t.Click(3, 1);  // Datei, on the terminal's first row
  ASSERT_TRUE(t.WaitForScreen("Öffnen/Auswählen")) << t.Screen();
  t.Key("Escape");
  ASSERT_TRUE(WaitGone(t, "Öffnen/Auswählen")) << t.Screen();
  t.Key("F3");
  ChooseConvertAndLeave(t);
}

TEST_F(RealTerminal, ShiftF1ShowsTheIndexAndCtrlF1TheAboutBox) {
  for (const X11Terminal::Kind kind : {X11Terminal::kXterm, X11Terminal::kKitty}) {
    X11Terminal t(kind, Umkodier(), scratch.HostPath);
    StartUmkodier(t);
    t.Key("shift+F1");
    ASSERT_TRUE(t.WaitForScreen("[ Hilfe-Index ]")) << t.Screen();
    t.Key("Escape");
    ASSERT_TRUE(WaitGone(t, "[ Hilfe-Index ]")) << t.Screen();
    t.Key("ctrl+F1");
    ASSERT_TRUE(t.WaitForScreen(kAboutBox)) << t.Screen();
    t.Key("Return");
    ASSERT_TRUE(WaitGone(t, kAboutBox)) << t.Screen();
    t.Key("alt+x");
    EXPECT_EQ(t.WaitExit(), 0) << t.Screen();
  }
}

TEST_F(RealTerminal, XtermMouseClicksOnAMenuTitleAndAnItem) {
  X11Terminal t(X11Terminal::kXterm, Umkodier(), scratch.HostPath);
  StartUmkodier(t);
  t.Click(3, 2);  // "Datei" on the menu bar
  ASSERT_TRUE(t.WaitForScreen("Öffnen/Auswählen")) << t.Screen();
  const std::string screen = t.Screen();
  const std::size_t at = screen.find("Öffnen/Auswählen");
  const int row = 1 + static_cast<int>(std::count(screen.begin(), screen.begin() + static_cast<long>(at), '\n'));
  t.Click(6, row);  // the item
  ChooseConvertAndLeave(t);
}

// Keys typed while a button is held fill the key ring; the release must still come through.
TEST_F(RealTerminal, XtermAHeldButtonAndTwentyTypedKeysDoNotFreezeUmkodier) {
  X11Terminal t(X11Terminal::kXterm, Umkodier(), scratch.HostPath);
  ASSERT_TRUE(t.Ready()) << t.Problem();
  ASSERT_TRUE(t.WaitForScreen(kAboutBox)) << t.Screen();
  const std::string screen = t.Screen();
  const std::size_t ok = screen.find(" OK ");  // the about box's button
  ASSERT_NE(ok, std::string::npos) << screen;
  const std::size_t lineStart = screen.rfind('\n', ok) + 1;
  const int row = 1 + static_cast<int>(std::count(screen.begin(), screen.begin() + static_cast<long>(ok), '\n'));
  // The column in characters: the box's frame is drawn in multi-byte glyphs.
  std::size_t column = 0;
  for (std::size_t i = lineStart; i <= ok + 1; ++i) column += (static_cast<unsigned char>(screen[i]) & 0xC0) != 0x80;
  t.Press(static_cast<int>(column) + 1, row);
  t.Type("12345678901234567890");
  t.Release();
  ASSERT_TRUE(WaitGone(t, kAboutBox)) << t.Screen();  // released on the button: the box closes
  t.Key("alt+x");
  EXPECT_EQ(t.WaitExit(), 0) << t.Screen();
}

TEST_F(RealTerminal, KittyAltAloneActivatesTheMenuBar) {
  X11Terminal t(X11Terminal::kKitty, Umkodier(), scratch.HostPath);
  StartUmkodier(t);
  ASSERT_EQ(t.Screen().find(kDateiHint), std::string::npos) << t.Screen();
  t.Key("alt");  // pressed and released, nothing else
  ASSERT_TRUE(t.WaitForScreen(kDateiHint)) << t.Screen();
  t.Key("Down");  // the bar is active: Down opens Datei
  ASSERT_TRUE(t.WaitForScreen("Öffnen/Auswählen")) << t.Screen();
  t.Key("Return");
  ASSERT_TRUE(t.WaitForScreen(kFileDialog)) << t.Screen();
  t.Type("brief.txt");  // ordinary keys still arrive under the pushed keyboard flags
  t.Key("Return");
  ConvertAndLeave(t);
}

// Queries whose answers arrive while Q-Rem- asks its first question: xterm's version (as a user's
// `cat` of a text holding them would send), and kitty's answer to an unknown capability name,
// "ESC P 0 + r 7a ESC \\", whose "a" would answer "Alle" if it were read as a key.
TEST_F(RealTerminal, QRemWithATerminalAnswerPendingDeletesNothing) {
  const struct {
    X11Terminal::Kind Kind;
    const char* Query;
  } cases[] = {{X11Terminal::kKitty, "\\033P+q7a\\033\\\\"}, {X11Terminal::kXterm, "\\033[>q"}};
  for (const auto& c : cases) {
    std::filesystem::create_directories(scratch.Host("T/sub"));
    scratch.Write("T/a.txt", "a");
    scratch.Write("T/sub/b.txt", "b");
    X11Terminal t(c.Kind, std::string("printf '") + c.Query + "'; " UMK_BIN_DIR "/Q-Rem- T", scratch.HostPath);
    ASSERT_TRUE(t.Ready()) << t.Problem();
    ASSERT_TRUE(t.WaitForScreen("(Ja/Nein/Alle/Keine)?")) << t.Screen();
    // The answer came with the question; the program must still be asking, nothing deleted.
    EXPECT_EQ(t.WaitExit(1500), -1) << t.Screen();
    EXPECT_TRUE(scratch.Exists("T/a.txt")) << t.Screen();
    t.Key("Escape");
    EXPECT_EQ(t.WaitExit(), 0) << t.Screen();
    EXPECT_TRUE(scratch.Exists("T/a.txt")) << t.Screen();
    EXPECT_TRUE(scratch.Exists("T/sub/b.txt"));
  }
}

TEST_F(RealTerminal, XtermFragerAnswersJ) {
  X11Terminal t(X11Terminal::kXterm, UMK_BIN_DIR "/Frager Weiter", scratch.HostPath);
  ASSERT_TRUE(t.Ready()) << t.Problem();
  ASSERT_TRUE(t.WaitForScreen("(J/N)?")) << t.Screen();
  t.Key("j");
  EXPECT_EQ(t.WaitExit(), 2) << t.Screen();
}

}  // namespace
