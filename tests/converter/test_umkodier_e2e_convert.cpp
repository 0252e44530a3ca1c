// The real program in a terminal: choose a text with F3, look at it with F5, convert it with F6,
// read the report and leave with Alt-X; the text is rewritten and its original kept beside it.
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
  const test_support::ScratchDir scratch;
  const std::filesystem::path dir = scratch.HostPath;
  const std::string original = "Gr\x81\xE1" "e\r\n";  // Grüße in code page 437
  std::ofstream(dir / "brief.txt", std::ios::binary) << original;

  {
    test_support::PtySession s({UMK_BIN_DIR "/Umkodier"}, {.Cwd = dir.string()});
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

}  // namespace
