// The real program in terminals of the sizes users open: 80x24 (the default of most terminals)
// works whole, the chosen text's name and the status hints in sight; a smaller one says how to
// fix it and the program goes on once the terminal has grown.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/pty_session.h"
#include "support/scratch_dir.h"

namespace {

using test_support::PtySession;

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::string kStatusHints =
    " F1 Hilfe  F3 Text wählen  F5 Ansicht  F6 ASCII->ANSI  F7 ANSI->ASCII  F10 Menü";

TEST(UmkodierRowsEndToEnd, OnTwentyFourRowsChooseConvertHelpShellAndLeave) {
  const test_support::ScratchDir scratch("r");
  const std::filesystem::path dir = scratch.HostPath;
  std::ofstream(dir / "brief.txt", std::ios::binary) << "Gr\x81\xE1"
                                                        "e\r\n";
  {
    PtySession s({UMK_BIN_DIR "/Umkodier"}, {.Columns = 80,
                                             .Rows = 24,
                                             .Cwd = dir.string(),
                                             .ExtraEnv = {"COMSPEC=/bin/sh", "PS1=$ ", "ENV="}});
    ASSERT_TRUE(s.WaitForText("Meldung")) << s.Screen();
    EXPECT_EQ(s.Screen().find("zu klein"), std::string::npos);
    s.Send("\r");
    ASSERT_TRUE(s.WaitForTextGone("Meldung")) << s.Screen();
    EXPECT_EQ(s.Line(1), " Datei  Konvertieren  Optionen  Hilfe                  \"Umkodier\"  Laut-Wandler");
    EXPECT_EQ(s.Line(24), kStatusHints);

    s.Send("\x1bOR");  // F3
    ASSERT_TRUE(s.WaitForText("brief.txt")) << s.Screen();
    EXPECT_NE(s.Line(4).find("╔[Text wählen]"), std::string::npos) << s.Screen();
    s.Send("\t");
    ASSERT_TRUE(s.WaitForTextGone("*.txt")) << s.Screen();
    s.Send("\r");
    ASSERT_TRUE(s.WaitForText("brief.txt]")) << s.Screen();
    const std::string bar = s.Line(1);
    EXPECT_EQ(bar.substr(0, 38), " Datei  Konvertieren  Optionen  Hilfe ");
    EXPECT_EQ(bar.substr(bar.size() - 11), "\\brief.txt]") << bar;
    EXPECT_NE(bar.find(" [C:\\tmp\\r"), std::string::npos) << bar;

    s.Send("\x1b[17~");  // F6
    ASSERT_TRUE(s.WaitForText("Umlaute verwandelt")) << s.Screen();
    EXPECT_NE(s.Screen().find("╚"), std::string::npos) << "the report's frame is whole\n" << s.Screen();
    s.Send("\r");
    ASSERT_TRUE(s.WaitForTextGone("Umlaute verwandelt")) << s.Screen();

    s.Send("\x1bOP");  // F1
    ASSERT_TRUE(s.WaitForText("Hilfe: \"Bedienung\"")) << s.Screen();
    EXPECT_EQ(s.Line(22).find("└"), 0u) << "the help's last row\n" << s.Screen();
    EXPECT_EQ(s.Line(24), kStatusHints);
    s.Send("\x1b");
    ASSERT_TRUE(s.WaitForTextGone("Hilfe: \"Bedienung\"")) << s.Screen();

    s.Send(
        "\x1b"
        "d");  // Alt-D, then the shell
    ASSERT_TRUE(s.WaitForText("DOS-Shell")) << s.Screen();
    s.Send("s");
    ASSERT_TRUE(s.WaitForText("DOS-Fenster")) << s.Screen();
    ASSERT_TRUE(s.WaitForText("│$ ")) << s.Screen();  // the shell's prompt
    s.Send("echo Z-$((6*7))\r");
    ASSERT_TRUE(s.WaitForText("Z-42")) << s.Screen();
    EXPECT_NE(s.Screen().find("Dos-Shell mit \"exit\""), std::string::npos) << s.Screen();
    s.Send("exit\r");
    ASSERT_TRUE(s.WaitForText(kStatusHints)) << s.Screen();
    s.WaitForTextGone("DOS-Fenster");
    EXPECT_EQ(s.Screen().find("DOS-Fenster"), std::string::npos) << s.Screen();

    // A click on terminal row 1 is a click on the menu bar: Datei opens.
    s.Send("\x1b[<0;3;1M\x1b[<0;3;1m");
    ASSERT_TRUE(s.WaitForText("DOS-Shell")) << s.Screen();
    s.Send("\x1b");
    ASSERT_TRUE(s.WaitForTextGone("DOS-Shell")) << s.Screen();

    s.Send("\x1bx");  // Alt-X
    EXPECT_EQ(s.WaitExit(), 0);
    const std::string& out = s.Output();
    const std::size_t pop = out.rfind("\x1b[23;0t");
    EXPECT_NE(out.find("\x1b]2;\"Umkodier\"  Laut-Wandler  [C:"), std::string::npos) << "the window's title";
    ASSERT_NE(pop, std::string::npos) << "the user's window title back";
    EXPECT_LT(pop, out.rfind("\x1b[?1049l"));
  }
  EXPECT_EQ(ReadBytes(dir / "brief.txt"),
            "Gr\xFC\xDF"
            "e\r\n");
}

TEST(UmkodierRowsEndToEnd, TooSmallSaysHowToFixItAndGoesOnWhenGrown) {
  const test_support::ScratchDir scratch;
  PtySession s({UMK_BIN_DIR "/Umkodier"}, {.Columns = 80, .Rows = 20, .Cwd = scratch.HostPath});
  ASSERT_TRUE(s.WaitForText("Das Terminal ist zu klein: 80x20 Zeichen.")) << s.Screen();
  std::string text = s.Screen();
  std::replace(text.begin(), text.end(), '\n', ' ');
  for (const char* needed : {"mindestens 80x24", "xterm -geometry 80x25", "resize -s 25 80"})
    EXPECT_NE(text.find(needed), std::string::npos) << needed << "\n" << s.Screen();
  s.Resize(80, 25);
  ASSERT_TRUE(s.WaitForText("Laut-Wandler  Freeware")) << s.Screen();
  EXPECT_EQ(s.Screen().find("zu klein"), std::string::npos) << s.Screen();
  EXPECT_NE(s.Screen().find("Meldung"), std::string::npos) << s.Screen();
  EXPECT_EQ(s.Line(25), kStatusHints);
  s.Send("\x1bx");
  EXPECT_EQ(s.WaitExit(), 0);
}

// Alt-X still ends the program while only the notice shows; so does Ctrl-C.
TEST(UmkodierRowsEndToEnd, AltXAndCtrlCEndItWhileTheNoticeShows) {
  const test_support::ScratchDir scratch;
  struct Case {
    const char* Keys;
    int ExitCode;
  };
  for (const Case c : {Case{"\x1bx", 0}, Case{"\x03", 128 + 2}}) {
    PtySession s({UMK_BIN_DIR "/Umkodier"}, {.Columns = 70, .Rows = 30, .Cwd = scratch.HostPath});
    ASSERT_TRUE(s.WaitForText("zu klein")) << s.Screen();  // the whole notice: the program reads keys
    s.Send(c.Keys);
    EXPECT_EQ(s.WaitExit(), c.ExitCode) << c.ExitCode;
    EXPECT_FALSE(s.AltScreen());
  }
}

// The wheel over the file list of a real terminal scrolls it three names a step.
TEST(UmkodierRowsEndToEnd, TheWheelScrollsTheFileList) {
  const test_support::ScratchDir scratch;
  for (int i = 10; i < 40; ++i)
    std::ofstream(std::filesystem::path(scratch.HostPath) / ("datei" + std::to_string(i) + ".txt"))
        << "x\r\n";
  PtySession s({UMK_BIN_DIR "/Umkodier"}, {.Columns = 80, .Rows = 24, .Cwd = scratch.HostPath});
  ASSERT_TRUE(s.WaitForText("Laut-Wandler")) << s.Screen();
  s.Send("\r");
  ASSERT_TRUE(s.WaitForTextGone("Meldung")) << s.Screen();
  s.Send("\x1bOR");  // F3
  ASSERT_TRUE(s.WaitForText("datei10.txt")) << s.Screen();
  const auto onTop = [&](const char* name) {
    return s.WaitUntil([&] { return s.Line(6).find(name) != std::string::npos; });
  };
  EXPECT_TRUE(onTop("datei10.txt")) << s.Screen();
  s.Send("\x1b[<65;10;8M");  // down, over the list
  EXPECT_TRUE(onTop("datei13.txt")) << s.Screen();
  // A quick turn: down, up, up. Each step shows another name on top, datei10.txt only the last.
  s.Send("\x1b[<65;10;8M\x1b[<64;10;8M\x1b[<64;10;8M");
  EXPECT_TRUE(onTop("datei10.txt")) << s.Screen();
  s.Send("\x1bx");
  EXPECT_EQ(s.WaitExit(), 0);
}

}  // namespace
