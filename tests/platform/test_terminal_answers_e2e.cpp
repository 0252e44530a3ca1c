// Terminal answers that arrive while the command-line programs ask: a version string, a mode
// report, a colour, all as a terminal (or tmux in front of it) sends them. None is an answer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/pty_session.h"
#include "support/scratch_dir.h"

namespace {

using test_support::PtyOptions;
using test_support::PtySession;

// What tmux 3.3a answers to CSI > q: its final "a" once answered "Alle".
const std::string kTmuxVersion = "\x1bP>|tmux 3.3a\x1b\\";
const std::vector<std::string> kAnswers = {
    kTmuxVersion,
    "\x1bPjunk\x1b\\",                           // its "j" once answered "Ja"
    "\x1b]11;rgb:0000/0000/0000\x07",            // a background colour
    "\x1bP1$r0;1m\x1b\\" "\x1b[?2004;2$y",       // a setting and a mode report
    "\x90" "junk" "\x9c",                        // the same with 8-bit controls
    "\x1bP>|tm",                                  // split across two reads ...
    "ux 3.3a\x1b\\",                              // ... and ended in the second
};

void SendAnswers(PtySession& s) {
  for (const std::string& answer : kAnswers) {
    s.Send(answer);
    s.Pump(30);
  }
}

// The key after the answers answers, N or J: had an answer been taken for one, the end would differ.
TEST(TerminalAnswers, FragerTakesNoneAsJOrN) {
  for (const auto& [key, exitCode] : {std::pair{"n", 0}, std::pair{"j", 2}}) {
    SCOPED_TRACE(key);
    PtySession s({UMK_BIN_DIR "/Frager", "Weiter?"});
    ASSERT_TRUE(s.WaitForText("(J/N)?"));
    SendAnswers(s);
    s.Send(key);
    EXPECT_EQ(s.WaitExit(), exitCode) << s.Screen();
    EXPECT_EQ(s.Screen(), std::string("Weiter? (J/N)? ") + (exitCode == 2 ? "J" : "N"));
  }
}

TEST(TerminalAnswers, QRemDeletesNothingWithoutAKey) {
  const test_support::ScratchDir scratch;
  std::filesystem::create_directories(scratch.Host("T/sub"));
  scratch.Write("T/a.txt", "a");
  scratch.Write("T/sub/b.txt", "b");
  PtySession s({UMK_BIN_DIR "/Q-Rem-", "T"}, {.Cwd = scratch.HostPath});
  ASSERT_TRUE(s.WaitForText("(Ja/Nein/Alle/Keine)?"));
  SendAnswers(s);
  s.Send("\x1b");
  EXPECT_EQ(s.WaitExit(), 0);
  // The Esc met the question unanswered: an answer taken for a key would show after it.
  EXPECT_NE(s.Screen().find("(Ja/Nein/Alle/Keine)?\nQ-rem- wurde mit ^C oder Esc abgebrochen."), std::string::npos)
      << s.Screen();
  EXPECT_TRUE(scratch.Exists("T/a.txt"));
  EXPECT_TRUE(scratch.Exists("T/sub/b.txt"));
}

}  // namespace
