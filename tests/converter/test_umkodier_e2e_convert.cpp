// The real program in a terminal: choose a text with F3, look at it with F5, convert it with F6,
// read the report and leave with Alt-X; the text is rewritten and its original kept beside it.
// A Linux text keeps its line ends; a UTF-8 text is left alone.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/pty_session.h"
#include "support/scratch_dir.h"

namespace {

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(UmkodierConvertEndToEnd, ChooseViewConvertAndLeave) {
  const test_support::ScratchDir scratch, config;
  const std::filesystem::path dir = scratch.HostPath;
  const std::string original = "Gr\x81\xE1" "e\r\n";  // Grüße in code page 437
  std::ofstream(dir / "brief.txt", std::ios::binary) << original;

  {
    // The build's program directory may not be the user's to write: the settings go to a scratch.
    test_support::PtySession s({UMK_BIN_DIR "/Umkodier"},
                               {.Cwd = dir.string(), .ExtraEnv = {"XDG_CONFIG_HOME=" + config.HostPath}});
    ASSERT_TRUE(s.WaitForText("Laut-Wandler")) << s.Screen();
    s.Send("\r");  // the information box shown at start
    ASSERT_TRUE(s.WaitForTextGone("[Meldung]")) << s.Screen();

    s.Send("\x1bOR");  // F3
    ASSERT_TRUE(s.WaitForText("Text wählen")) << s.Screen();
    ASSERT_TRUE(s.WaitForText("brief.txt")) << s.Screen();
    s.Send("\t");  // the file list: its first entry goes into the name field, in place of the pattern
    ASSERT_TRUE(s.WaitForTextGone("*.txt")) << s.Screen();
    s.Send("\r");
    ASSERT_TRUE(s.WaitForText("brief.txt]")) << s.Screen();  // the title line names it

    s.Send("\x1b[15~");  // F5
    ASSERT_TRUE(s.WaitForText("Ende der Ansicht")) << s.Screen();
    EXPECT_NE(s.Screen().find("Grüße"), std::string::npos) << s.Screen();
    s.Send("\x1b");  // Esc
    s.WaitForTextGone("Ende der Ansicht");
    EXPECT_EQ(s.Screen().find("Ende der Ansicht"), std::string::npos) << s.Screen();

    s.Send("\x1b[17~");  // F6
    ASSERT_TRUE(s.WaitForText("Umlaute verwandelt")) << s.Screen();
    const std::string report = s.Screen();
    EXPECT_NE(report.find("wurden in 1 Zeilen 2 Umlaute verwandelt."), std::string::npos) << report;
    EXPECT_NE(report.find("Der Text liegt jetzt im ANSI-Format"), std::string::npos) << report;
    s.Send("\r");
    ASSERT_TRUE(s.WaitForTextGone("Umlaute verwandelt")) << s.Screen();

    s.Send("\x1bx");  // Alt-X
    EXPECT_EQ(s.WaitExit(), 0);
  }
  EXPECT_EQ(ReadBytes(dir / "brief.txt"), "Gr\xFC\xDF" "e\r\n");
  EXPECT_EQ(ReadBytes(dir / "brief.$$$"), original);
}

// Starts the program in `dir` and chooses the only text there with F3.
void StartAndChoose(test_support::PtySession& s) {
  ASSERT_TRUE(s.WaitForText("Laut-Wandler")) << s.Screen();
  s.Send("\r");
  ASSERT_TRUE(s.WaitForTextGone("[Meldung]")) << s.Screen();
  s.Send("\x1bOR");  // F3
  ASSERT_TRUE(s.WaitForText("brief.txt")) << s.Screen();
  s.Send("\t");
  ASSERT_TRUE(s.WaitForTextGone("*.txt")) << s.Screen();
  s.Send("\r");
  ASSERT_TRUE(s.WaitForText("brief.txt]")) << s.Screen();
}

TEST(UmkodierConvertEndToEnd, ALinuxTextKeepsItsLineEndsAndIsCountedAndShownByLine) {
  const test_support::ScratchDir scratch;
  const std::filesystem::path dir = scratch.HostPath;
  const std::string original = "Gr\x81\xE1" "e\nM\x81nchen\n\x8E" "pfel\n";
  std::ofstream(dir / "brief.txt", std::ios::binary) << original;
  {
    test_support::PtySession s({UMK_BIN_DIR "/Umkodier"}, {.Cwd = dir.string()});
    StartAndChoose(s);
    s.Send("\x1b[15~");  // F5: three lines above the rule
    ASSERT_TRUE(s.WaitForText("Ende der Ansicht")) << s.Screen();
    EXPECT_NE(s.Line(4).find("Grüße"), std::string::npos) << s.Screen();
    EXPECT_NE(s.Line(5).find("München"), std::string::npos) << s.Screen();
    EXPECT_NE(s.Line(6).find("Äpfel"), std::string::npos) << s.Screen();
    EXPECT_NE(s.Line(7).find("─────"), std::string::npos) << s.Screen();
    EXPECT_EQ(s.Screen().find("◙"), std::string::npos) << s.Screen();
    s.Send("\x1b");
    ASSERT_TRUE(s.WaitForTextGone("Ende der Ansicht")) << s.Screen();
    s.Send("\x1b[17~");  // F6
    ASSERT_TRUE(s.WaitForText("Umlaute verwandelt")) << s.Screen();
    EXPECT_NE(s.Screen().find("wurden in 3 Zeilen 4 Umlaute verwandelt."), std::string::npos) << s.Screen();
    s.Send("\r");
    ASSERT_TRUE(s.WaitForTextGone("Umlaute verwandelt")) << s.Screen();
    s.Send("\x1bx");
    EXPECT_EQ(s.WaitExit(), 0);
  }
  EXPECT_EQ(ReadBytes(dir / "brief.txt"), "Gr\xFC\xDF" "e\nM\xFCnchen\n\xC4" "pfel\n");
  EXPECT_EQ(ReadBytes(dir / "brief.$$$"), original);
}

TEST(UmkodierConvertEndToEnd, AUtf8TextIsNamedAndLeftAsItWas) {
  const test_support::ScratchDir scratch;
  const std::filesystem::path dir = scratch.HostPath;
  const std::string original = "Gr\xC3\xBC\xC3\x9F" "e aus M\xC3\xBCnchen \xE2\x80\x94 \xE2\x80\x9E\xC3\x84pfel\xE2\x80\x9C\n";
  std::ofstream(dir / "brief.txt", std::ios::binary) << original;
  for (const char* answer : {"\r", "\x1b", "n"}) {  // Enter on the focused Nein, Esc, its hotkey
    SCOPED_TRACE(answer[0]);
    test_support::PtySession s({UMK_BIN_DIR "/Umkodier"}, {.Cwd = dir.string()});
    StartAndChoose(s);
    s.Send(answer[0] == 'n' ? "\x1b[18~" : "\x1b[17~");  // F7 once, F6 else: both directions ask
    ASSERT_TRUE(s.WaitForText("UTF-8")) << s.Screen();
    EXPECT_NE(s.Screen().find("beschädigt"), std::string::npos) << s.Screen();
    s.Send(answer);
    ASSERT_TRUE(s.WaitForTextGone("UTF-8")) << s.Screen();
    // The view opens only on the main screen: no report of a conversion is in its way.
    s.Send("\x1b[15~");  // F5
    ASSERT_TRUE(s.WaitForText("Ende der Ansicht")) << s.Screen();
    EXPECT_EQ(s.Screen().find("verwandelt"), std::string::npos) << s.Screen();
    s.Send("\x1b");
    ASSERT_TRUE(s.WaitForTextGone("Ende der Ansicht")) << s.Screen();
    EXPECT_EQ(s.Screen().find("UTF-8"), std::string::npos) << s.Screen();
    EXPECT_EQ(s.Screen().find("verwandelt"), std::string::npos) << s.Screen();
    s.Send("\x1bx");
    EXPECT_EQ(s.WaitExit(), 0);
    EXPECT_EQ(ReadBytes(dir / "brief.txt"), original);
    EXPECT_FALSE(std::filesystem::exists(dir / "brief.$$$"));
  }
  // Whoever insists gets the byte-by-byte conversion, the original kept aside as always.
  test_support::PtySession s({UMK_BIN_DIR "/Umkodier"}, {.Cwd = dir.string()});
  StartAndChoose(s);
  s.Send("\x1b[17~");
  ASSERT_TRUE(s.WaitForText("UTF-8")) << s.Screen();
  s.Send("t");
  ASSERT_TRUE(s.WaitForText("Umlaute verwandelt")) << s.Screen();
  s.Send("\r");
  ASSERT_TRUE(s.WaitForTextGone("Umlaute verwandelt")) << s.Screen();
  s.Send("\x1bx");
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_EQ(ReadBytes(dir / "brief.$$$"), original);
  EXPECT_NE(ReadBytes(dir / "brief.txt"), original);
}

// A character the code page lacks, typed into the name field, shows as a mark: the field never
// holds a shorter name than the one typed ("ab€c" as "abc", which may be another text).
TEST(UmkodierConvertEndToEnd, ACharacterWithoutAGlyphTypedIntoTheNameShowsAsTheMark) {
  const test_support::ScratchDir scratch;
  test_support::PtySession s({UMK_BIN_DIR "/Umkodier"}, {.Cwd = scratch.HostPath});
  ASSERT_TRUE(s.WaitForText("Laut-Wandler")) << s.Screen();
  s.Send("\r");
  ASSERT_TRUE(s.WaitForTextGone("[Meldung]")) << s.Screen();
  s.Send("\x1bOR");  // F3
  ASSERT_TRUE(s.WaitForText("Text wählen")) << s.Screen();
  s.Send("ab\xE2\x82\xAC" "c");
  ASSERT_TRUE(s.WaitForText("ab¿c")) << s.Screen();
  s.Send("\x1b");
  ASSERT_TRUE(s.WaitForTextGone("ab¿c")) << s.Screen();
  s.Send("\x1bx");
  EXPECT_EQ(s.WaitExit(), 0);
}

}  // namespace
