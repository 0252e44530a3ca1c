// The four programs on the terminals users really have: printing terminals (TERM=dumb, unset,
// unknown), ASCII and Latin-1 locales, NO_COLOR, a light background, pastes; the bytes they
// write are read raw.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/pty_session.h"
#include "support/scratch_dir.h"

namespace {

using test_support::PtyOptions;
using test_support::PtySession;

// UMK_BIN_DIR has to be a string literal: it is joined to the program name at compile time.
const std::string kFrager = UMK_BIN_DIR "/Frager";
const std::string kQRem = UMK_BIN_DIR "/Q-Rem-";
const std::string kRun = UMK_BIN_DIR "/run";

// A test gets its own scratch directory with its own copy of Umkodier; the three line programs run
// from the build directory but with the scratch directory as working directory, so relative names
// such as "t" point into it.
class TerminalKinds : public ::testing::Test {
 protected:
  // copy_file throws when a source is missing or the target exists, so the test then fails here
  // and not later with a program that does not start. The help file goes next to the program; the
  // test that presses F1 waits for its window.
  void SetUp() override {
    program = scratch.Host("Umkodier");
    std::filesystem::copy_file(UMK_BIN_DIR "/Umkodier", program);
    std::filesystem::copy_file(UMK_BIN_DIR "/Umkodier.Hlf", scratch.Host("Umkodier.Hlf"));
  }
  // A tree "t" with a plain file, a read-only one and a subdirectory with a file.
  void MakeTree() const {
    // May be called again once Q-Rem- has deleted the tree. With the tree still there, writing
    // r.sys again would meet the read-only file of the last call.
    std::filesystem::create_directories(scratch.Host("t/s"));
    scratch.Write("t/a", "a");
    scratch.Write("t/s/b", "b");
    scratch.Write("t/r.sys", "r");
    // Comes after the write, as mode 0444 would keep an ordinary user from filling the file. This
    // is the file behind the "schreibgeschützt" the tests look for.
    chmod(scratch.Host("t/r.sys").c_str(), 0444);
  }
  PtyOptions With(std::vector<std::string> env) const { return {.Cwd = scratch.HostPath, .ExtraEnv = std::move(env)}; }

  // As a fixture member it outlives the sessions, which are locals of the test bodies, so no
  // session loses its working directory while it still exists.
  test_support::ScratchDir scratch{"k"};
  std::string program;
};

// The cast matters where char is signed: the byte F6h would compare as -10 and pass for one below
// 80h. The limit itself counts as a hit.
bool HasByteFrom(std::string_view bytes, unsigned char lowest) {
  for (const char c : bytes)
    if (static_cast<unsigned char>(c) >= lowest) return true;
  return false;
}

// Every SGR parameter that names a colour (30-49, 90-107), in order.
std::vector<int> ColourParameters(std::string_view bytes) {
  std::vector<int> colours;
  for (std::size_t at = bytes.find("\x1b["); at != std::string_view::npos; at = bytes.find("\x1b[", at + 1)) {
    std::size_t end = at + 2;
    while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';')) ++end;
    // Skips sequences that are no SGR: ESC[?25l stops at the "?", ESC[2J at the "J". One cut off
    // at the end of the output is skipped too.
    if (end >= bytes.size() || bytes[end] != 'm') continue;
    int n = 0;
    // Runs up to and including the "m", which closes the last number as ";" closes the others.
    // ESC[0;30;47m gives 0, which is dropped, then 30 and 47; an empty parameter counts as 0.
    for (std::size_t i = at + 2; i <= end; ++i) {
      if (bytes[i] == ';' || bytes[i] == 'm') {
        if ((n >= 30 && n <= 49) || (n >= 90 && n <= 107)) colours.push_back(n);
        n = 0;
      } else {
        n = n * 10 + (bytes[i] - '0');
      }
    }
  }
  return colours;
}

// Answers each question Q-Rem- asks with `key` until it ends; its exit code. Every question
// ends in ")? ", and the next one comes only after the answer to the last.
int AnswerEveryQuestion(PtySession& s, std::string_view key) {
  std::size_t asked = 0;
  // The limit of 20 answers ends the loop even if the program never stops asking; otherwise it
  // ends when no further question comes, as after the program's exit.
  for (int i = 0; i < 20 && s.WaitForOutput(")? ", asked, 10000); ++i) {
    // Taken before the key is sent, so the question just answered lies before the mark and
    // whatever the key brings lies after it. Without the mark the first question would match again
    // and again.
    asked = s.Output().size();
    s.Send(key);
  }
  return s.WaitExit();
}

// Line ends as the terminal shows them: CR LF once each, never CR CR LF (a typescript of the
// session would hold exactly that).
void ExpectSingleLineEnds(const std::string& out) {
  // CR CR LF contains CR LF, so this check alone would pass for doubled line ends; it is here so
  // that output without a line end cannot pass the next one.
  EXPECT_NE(out.find("\r\n"), std::string::npos);
  EXPECT_EQ(out.find("\r\r\n"), std::string::npos);
}

TEST_F(TerminalKinds, APrintingTerminalGetsNoControlSequenceAndUmkodierRefusesIt) {
  // The bare "TERM" is the case of the unset variable.
  for (const std::string term : {"TERM=dumb", "TERM", "TERM=no-such-terminal"}) {
    SCOPED_TRACE(term);
    PtySession umkodier({program}, With({term}));
    EXPECT_EQ(umkodier.WaitExit(), 1);
    EXPECT_NE(umkodier.Output().find("kann den Cursor nicht setzen"), std::string::npos) << umkodier.Output();
    EXPECT_EQ(umkodier.Output().find('\x1b'), std::string::npos);

    PtySession frager({kFrager, "Weiter?"}, With({term}));
    ASSERT_TRUE(frager.WaitForText("(J/N)?"));
    frager.Send("j");
    EXPECT_EQ(frager.WaitExit(), 2);
    EXPECT_EQ(frager.Output().find('\x1b'), std::string::npos) << frager.Output();

    // Built anew in each round, because the Q-Rem- of the round before was told to delete the
    // whole tree.
    MakeTree();
    PtySession qrem({kQRem, "t"}, With({term}));
    EXPECT_EQ(AnswerEveryQuestion(qrem, "j"), 0);
    EXPECT_NE(qrem.Output().find("schreibgeschützt"), std::string::npos) << qrem.Output();
    EXPECT_FALSE(std::filesystem::exists(scratch.Host("t")));
    EXPECT_EQ(qrem.Output().find('\x1b'), std::string::npos) << qrem.Output();
    ExpectSingleLineEnds(qrem.Output());

    scratch.Write("ok.sh", "#!/bin/sh\nexit 0\n");
    chmod(scratch.Host("ok.sh").c_str(), 0755);
    PtySession run({kRun, "ok.sh"}, With({term}));
    EXPECT_EQ(run.WaitExit(), 0);
    EXPECT_NE(run.Output().find("erfolgreich abgeschlossen"), std::string::npos) << run.Output();
    EXPECT_EQ(run.Output().find('\x1b'), std::string::npos) << run.Output();
  }
}

TEST_F(TerminalKinds, AnAsciiLocaleGetsNoByteAbove7Fh) {
  for (const std::string locale : {"LC_ALL=C", "LC_ALL=POSIX"}) {
    SCOPED_TRACE(locale);
    PtySession umkodier({program}, With({locale}));
    ASSERT_TRUE(umkodier.WaitForText("Meldung")) << umkodier.Screen();
    // Screen() holds what the terminal shows, Output() the bytes sent. So the box may appear here
    // as line characters while the check of the bytes below still finds none from 80h up.
    EXPECT_NE(umkodier.Screen().find("┌─────────────────[Meldung]"), std::string::npos)
        << "lines through the line-drawing set " << umkodier.Screen();
    umkodier.Send("\r");
    ASSERT_TRUE(umkodier.WaitForTextGone("Meldung")) << umkodier.Screen();
    // The "ä" of "wählen" arrives as a plain "a".
    EXPECT_NE(umkodier.Line(25).find("F3 Text wahlen"), std::string::npos) << umkodier.Line(25);
    umkodier.Send("\x1bx");
    EXPECT_EQ(umkodier.WaitExit(), 0);
    EXPECT_FALSE(HasByteFrom(umkodier.Output(), 0x80));

    PtySession frager({kFrager}, With({locale}));  // the usage screen
    ASSERT_TRUE(frager.WaitForText("Eingabe"));
    frager.Send("\r");
    EXPECT_EQ(frager.WaitExit(), 1);
    EXPECT_FALSE(HasByteFrom(frager.Output(), 0x80)) << frager.Output();

    PtySession qrem({kQRem}, With({locale}));
    ASSERT_TRUE(qrem.WaitForText("angeben:")) << qrem.Screen();
    qrem.Send("x\xe2\x82\xac\r");  // x€
    EXPECT_EQ(qrem.WaitExit(), 0);
    // The name comes back with its x in upper case and the three bytes of the euro sign as a
    // single "?". The text searched for ends before the "ü" of "ungültig".
    EXPECT_NE(qrem.Output().find("X? ung"), std::string::npos) << qrem.Output();
    EXPECT_FALSE(HasByteFrom(qrem.Output(), 0x80)) << qrem.Output();
  }
}

// A Latin-1 locale by its name (installed or not: the machine may have none), and one whose
// name does not say it, built under the scratch directory where the system can build locales.
TEST_F(TerminalKinds, ALatin1LocaleWritesAndReadsOneByteUmlauts) {
  // LOCPATH is where glibc looks for locales. The first environment goes without it, the second
  // points it at the locale built below.
  std::vector<std::vector<std::string>> environments = {{"LC_ALL=de_DE.ISO-8859-1", "LOCPATH"}};
  const std::string command = "localedef -i de_DE -f ISO-8859-1 " + scratch.Host("de_DE") + " 2>/dev/null";
  // A failure, for instance where localedef is not installed, only drops the second environment;
  // the test still runs with the first.
  if (std::system(command.c_str()) == 0)
    environments.push_back({"LC_ALL=de_DE", "LOCPATH=" + scratch.HostPath});
  else
    std::cerr << "no locale could be built here: Latin-1 by the locale's name only\n";
  for (const auto& env : environments) {
    SCOPED_TRACE(env.back());
    PtySession qrem({kQRem}, With(env));
    ASSERT_TRUE(qrem.WaitForText("angeben:")) << qrem.Screen();
    EXPECT_NE(qrem.Output().find("l\xf6scht"), std::string::npos) << "ö is the byte F6h";
    qrem.Send("\xe4\r");  // ä as Latin-1 types it
    EXPECT_EQ(qrem.WaitExit(), 0) << qrem.Output();
    EXPECT_NE(qrem.Output().find("angeben: \xe4"), std::string::npos) << "echoed as typed";
    EXPECT_NE(qrem.Output().find("\\\xe4 ung\xfcltig"), std::string::npos) << "read as the key ä";
    EXPECT_EQ(qrem.Output().find("\xc3\xb6"), std::string::npos) << "no UTF-8 ö";

    PtySession umkodier({program}, With(env));
    // Waits for the raw byte and not for text on the screen, since the encoding is what is tested.
    ASSERT_TRUE(umkodier.WaitForOutput("w\xe4hlen")) << "ä is the byte E4h";
    umkodier.Send("\x1bx");
    EXPECT_EQ(umkodier.WaitExit(), 0);
    EXPECT_EQ(umkodier.Output().find("\xc3\xa4"), std::string::npos) << "no UTF-8 ä";
  }
}

TEST_F(TerminalKinds, LineProgramsShowBlackAsTheTerminalsOwnAndNoColourUnderNoColor) {
  MakeTree();
  for (const bool noColour : {false, true}) {
    SCOPED_TRACE(noColour ? "NO_COLOR=1" : "colours");
    const std::vector<std::string> env = noColour ? std::vector<std::string>{"NO_COLOR=1"} : std::vector<std::string>{};
    PtySession frager({kFrager}, With(env));
    ASSERT_TRUE(frager.WaitForText("Eingabe"));
    frager.Send("\r");
    EXPECT_EQ(frager.WaitExit(), 1);

    PtySession qrem({kQRem, "t"}, With(env));
    EXPECT_EQ(AnswerEveryQuestion(qrem, "j"), 0);
    EXPECT_NE(qrem.Output().find("schreibgeschützt"), std::string::npos) << qrem.Output();
    // Q-Rem- has just deleted the tree; the second round needs it again.
    MakeTree();

    for (const PtySession* s : {&frager, &qrem}) {
      const std::vector<int> colours = ColourParameters(s->Output());
      if (noColour) {
        EXPECT_TRUE(colours.empty()) << s->Output();
      } else {
        // Without this the loop below would pass on output that has no colours at all. 40 is the
        // black background; 49, the terminal's own, is allowed.
        EXPECT_FALSE(colours.empty());
        for (const int c : colours) EXPECT_NE(c, 40) << "a black bar on a light terminal";
      }
      ExpectSingleLineEnds(s->Output());
    }
  }
}

TEST_F(TerminalKinds, APasteAtTheNamePromptTypesItsFirstLineAndAnswersNothing) {
  MakeTree();
  PtySession qrem({kQRem}, With({}));
  ASSERT_TRUE(qrem.WaitForText("angeben:")) << qrem.Screen();
  EXPECT_NE(qrem.Output().find("\x1b[?2004h"), std::string::npos);
  const std::string prompt = "Bitte Name des Verzeichnisses angeben: ";
  // ESC[200~ and ESC[201~ are the brackets a terminal puts around a paste in mode 2004. Only "t",
  // the text before the first CR, may reach the prompt; the second line starts with the "A" that
  // would answer "Alle".
  qrem.Send("\x1b[200~t\rAlso bitte nicht alles\r\x1b[201~");
  // A key typed after the paste still lands on the name's line: the paste pressed no Enter.
  qrem.Send("x");
  EXPECT_TRUE(qrem.WaitUntil([&] { return qrem.Line(4) == prompt + "tx"; })) << "no Enter from the paste\n"
                                                                           << qrem.Screen();
  // Backspace takes the "x" away again, so that the name is the existing directory "t".
  qrem.Send("\x7f");
  ASSERT_TRUE(qrem.WaitUntil([&] { return qrem.Line(4) == prompt + "t"; })) << qrem.Screen();
  qrem.Send("\r");  // typed by hand
  ASSERT_TRUE(qrem.WaitForText("(Ja/Nein/Alle/Keine)?")) << qrem.Screen();
  qrem.Send("\x1b[200~A\x1b[201~");  // a pasted answer is none
  // The answer typed after it is the one the question takes.
  qrem.Send("n");
  // The "N" after the question shows that the typed key was taken and not the pasted "A".
  ASSERT_TRUE(qrem.WaitForText("(Ja/Nein/Alle/Keine)? N")) << qrem.Screen();
  EXPECT_TRUE(qrem.Running());
  EXPECT_TRUE(std::filesystem::exists(scratch.Host("t/a")));
  ASSERT_TRUE(qrem.WaitForText("(J/N)?"));
  qrem.Send("n");
  EXPECT_EQ(qrem.WaitExit(), 0);
  for (const char* name : {"t/a", "t/s/b", "t/r.sys"}) EXPECT_TRUE(std::filesystem::exists(scratch.Host(name))) << name;
  const std::string& out = qrem.Output();
  // Compares the last switch-off with the last switch-on, as the mode may be set more than once in
  // a session.
  EXPECT_GT(out.rfind("\x1b[?2004l"), out.rfind("\x1b[?2004h")) << "paste mode given back at the end";
}

TEST_F(TerminalKinds, APastedEscXLeavesUmkodierRunning) {
  PtySession umkodier({program}, With({}));
  ASSERT_TRUE(umkodier.WaitForText("Meldung"));
  umkodier.Send("\r");
  ASSERT_TRUE(umkodier.WaitForTextGone("Meldung")) << umkodier.Screen();
  umkodier.Send("\x1b[200~\x1bx\x1b[201~");
  umkodier.Send("\x1bOP");  // F1 after the paste: the help shows only while the program runs
  EXPECT_TRUE(umkodier.WaitForText("Hilfe: ")) << "a paste is no Alt-X\n" << umkodier.Screen();
  EXPECT_TRUE(umkodier.Running()) << "a paste is no Alt-X";
  umkodier.Send("\x1b");
  // Waiting here keeps the Esc that closes the help apart from the Esc that begins Alt-X.
  ASSERT_TRUE(umkodier.WaitForTextGone("Hilfe: ")) << umkodier.Screen();
  umkodier.Send("\x1bx");
  EXPECT_EQ(umkodier.WaitExit(), 0);
  const std::string& out = umkodier.Output();
  EXPECT_NE(out.find("\x1b[?2004h"), std::string::npos);
  EXPECT_GT(out.rfind("\x1b[?2004l"), out.rfind("\x1b[?2004h"));
}

TEST_F(TerminalKinds, APasteInTheShellWindowTypesItsFirstLineWithoutRunningIt) {
  if (std::filesystem::exists(UMK_BIN_DIR "/terminfo"))
    std::filesystem::copy(UMK_BIN_DIR "/terminfo", scratch.Host("terminfo"), std::filesystem::copy_options::recursive);
  // The fixed PS1 gives the prompt the checks below look for, whatever shell /bin/sh is, and HOME
  // keeps the shell out of the user's own directory.
  PtySession s({program}, With({"COMSPEC=/bin/sh", "PS1=$ ", "ENV=", "HOME=" + scratch.HostPath}));
  ASSERT_TRUE(s.WaitForText("Meldung"));
  s.Send("\r");
  ASSERT_TRUE(s.WaitForTextGone("Meldung")) << s.Screen();
  // Written as two literals because "d" is a hex digit: in one literal it would become part of the
  // \x escape.
  s.Send("\x1b" "d");
  ASSERT_TRUE(s.WaitForText("DOS-Shell")) << s.Screen();
  s.Send("s");
  ASSERT_TRUE(s.WaitForText("│$")) << s.Screen();
  s.Send("\x1b[200~echo gepastet\rtouch made-by-paste\r\x1b[201~");
  ASSERT_TRUE(s.WaitForText("│$ echo gepastet")) << s.Screen();
  // Words typed after the paste still land on its line: the paste pressed no Enter.
  s.Send(" weiter");
  EXPECT_TRUE(s.WaitForText("│$ echo gepastet weiter")) << "the paste pressed no Enter\n" << s.Screen();
  // The frame directly before "gepastet" would be the output of echo; the typed command has "$
  // echo" in between.
  EXPECT_EQ(s.Screen().find("│gepastet"), std::string::npos) << "the paste pressed no Enter";
  s.Send("\r");
  // One output line with both words proves that the paste and the typing made up a single command.
  ASSERT_TRUE(s.WaitForText("│gepastet weiter")) << s.Screen();
  s.Send("exit\r");
  ASSERT_TRUE(s.WaitForTextGone("DOS-Fenster")) << s.Screen();
  s.Send("\x1bx");
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_FALSE(std::filesystem::exists(scratch.Host("made-by-paste"))) << "its second line never ran";
}

// kitty logs a mode it does not know and a synchronized-output end without a begin.
TEST_F(TerminalKinds, OnlyXtermIsAskedForMode1036AndNoUpdateEndsUnbegun) {
  // EscAlt says whether the output must mention mode 1036. The bare XTERM_VERSION keeps a value
  // from the terminal the tests run in out of the first two cases.
  const struct {
    std::vector<std::string> Env;
    bool EscAlt;
  } terminals[] = {
      {{"TERM=xterm-kitty", "KITTY_WINDOW_ID=1", "XTERM_VERSION"}, false},
      {{"TERM=tmux-256color", "XTERM_VERSION"}, false},
      {{"TERM=xterm-256color", "XTERM_VERSION=XTerm(388)"}, true},
  };
  for (const auto& t : terminals) {
    SCOPED_TRACE(t.Env[0]);
    PtySession umkodier({program}, With(t.Env));
    ASSERT_TRUE(umkodier.WaitForText("Meldung"));
    umkodier.Send("\r");
    ASSERT_TRUE(umkodier.WaitForTextGone("Meldung")) << umkodier.Screen();
    umkodier.Send("\x1bx");
    EXPECT_EQ(umkodier.WaitExit(), 0);
    const std::string& out = umkodier.Output();
    EXPECT_EQ(out.find("1036") != std::string::npos, t.EscAlt);
    // Counts the updates begun and not yet ended: "h" adds one, "l" takes one off. The order h l h
    // l gives 1, 0, 1, 0, while an "l" at the start gives -1 and stops the test.
    int open = 0;
    for (std::size_t at = out.find("\x1b[?2026"); at != std::string::npos; at = out.find("\x1b[?2026", at + 1)) {
      // The text searched for is seven bytes long, so the byte at offset 7 is the letter that ends
      // the sequence.
      open += out[at + 7] == 'h' ? 1 : -1;
      ASSERT_GE(open, 0) << "an end without a begin at byte " << at;
    }
    // Anything above zero would be an update still open when the program ended.
    EXPECT_EQ(open, 0);
  }
}

}  // namespace
