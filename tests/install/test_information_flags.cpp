// --help and --version as the only argument of each program: the text on standard output, exit 0,
// and not one byte (no escape sequence, no mode change) to the terminal. Anything else keeps its
// old meaning: as a second argument the flag is what it always was.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/pty_session.h"
#include "support/scratch_dir.h"

namespace {

using test_support::PtySession;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Program {
  std::string Name;
  std::string UsageLine;  // a line of its usage screen, as UTF-8
};

const Program kPrograms[] = {
    {"Umkodier", "Aufruf: Umkodier [A|F|G|M] [/NODOS]"},
    {"Q-Rem-", "Aufruf: Q-Rem- [Laufwerk:][Pfad]Verzeichnis    oder    Q-Rem- /?"},
    {"run", "\"run\" Version " UMK_VERSION " -- Freeware, alle Rechte beim Autor."},
    {"Frager", "\"Frager\" ist ein Hilfsprogramm für Batch-Files, das Ja-Nein-Fragen stellt und"},
};

TEST(InformationFlags, EachProgramAnswersOnStandardOutputAndLeavesTheTerminalAlone) {
  const test_support::ScratchDir scratch;
  for (const Program& program : kPrograms) {
    for (const std::string flag : {"--help", "--version"}) {
      SCOPED_TRACE(program.Name + " " + flag);
      const std::string out = scratch.Host(program.Name + flag + ".txt");
      PtySession s({UMK_BIN_DIR "/" + program.Name, flag}, {.Cwd = scratch.HostPath, .StdoutPath = out});
      EXPECT_EQ(s.WaitExit(), 0);
      EXPECT_EQ(s.Output(), "") << "bytes to the terminal";
      const std::string text = ReadFile(out);
      EXPECT_EQ(text.find('\x1b'), std::string::npos);
      if (flag == "--version") {
        EXPECT_EQ(text, program.Name + " " UMK_VERSION "\n");
      } else {
        EXPECT_NE(text.find("\n" + program.UsageLine + "\n"), std::string::npos) << text;
        EXPECT_EQ(text.find('\r'), std::string::npos) << "plain lines";
        EXPECT_EQ(text.back(), '\n');
      }
    }
  }
}

// A standard output that takes nothing is told, not taken for success.
TEST(InformationFlags, AFullStandardOutputIsAnError) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.Name);
    PtySession s({UMK_BIN_DIR "/" + program.Name, "--help"},
                 {.StdoutPath = "/dev/full", .NoControllingTerminal = true});
    EXPECT_EQ(s.WaitExit(), 1);
    EXPECT_NE(s.Output().find(program.Name + ": Schreibfehler"), std::string::npos) << s.Output();
  }
}

// Written to a file or a pipe, the text speaks the locale's character set as the screen does:
// under LC_ALL=C not one byte of 80h or above, under Latin-1 "ü" as its one byte; and so do the
// messages of a program that finds no terminal.
TEST(InformationFlags, TheTextsOutsideTheScreenFollowTheLocalesCharacterSet) {
  const test_support::ScratchDir scratch;
  struct Case {
    std::string Locale;
    std::string Usage, NoTerminal;  // as the bytes must be
  };
  const Case cases[] = {
      {"LC_ALL=C.UTF-8", "ist ein Hilfsprogramm f\xC3\xBCr Batch-Files", "Terminal f\xC3\xBCr seine R\xC3\xBC" "ckfragen"},
      {"LC_ALL=de_DE.ISO-8859-1", "ist ein Hilfsprogramm f\xFCr Batch-Files", "Terminal f\xFCr seine R\xFC" "ckfragen"},
      {"LC_ALL=C", "ist ein Hilfsprogramm fur Batch-Files", "Terminal fur seine Ruckfragen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Locale);
    const std::string out = scratch.Host("usage.txt");
    PtySession usage({UMK_BIN_DIR "/Frager", "--help"}, {.ExtraEnv = {c.Locale}, .StdoutPath = out});
    EXPECT_EQ(usage.WaitExit(), 0);
    const std::string text = ReadFile(out);
    EXPECT_NE(text.find(c.Usage), std::string::npos) << text;
    PtySession alone({UMK_BIN_DIR "/Q-Rem-", "x"},
                     {.ExtraEnv = {c.Locale}, .StdinPath = "/dev/null", .NoControllingTerminal = true});
    EXPECT_EQ(alone.WaitExit(), 0);
    EXPECT_NE(alone.Output().find(c.NoTerminal), std::string::npos) << alone.Output();
    if (c.Locale == "LC_ALL=C") {
      for (const std::string& bytes : {text, alone.Output()})
        for (const char byte : bytes) EXPECT_LT(static_cast<unsigned char>(byte), 0x80) << bytes;
    }
  }
}

// Not alone, or spelt otherwise, the flags are words of a question as they always were.
TEST(InformationFlags, NotAloneTheyAreOrdinaryArguments) {
  {
    PtySession s({UMK_BIN_DIR "/Frager", "--help", "--version"});
    ASSERT_TRUE(s.WaitForText("--help --version (J/N)?")) << s.Screen();
    s.Send("n");
    EXPECT_EQ(s.WaitExit(), 0);
  }
  PtySession s({UMK_BIN_DIR "/Frager", "--Help"});
  ASSERT_TRUE(s.WaitForText("--Help (J/N)?")) << s.Screen();
  s.Send("j");
  EXPECT_EQ(s.WaitExit(), 2);
}

}  // namespace
