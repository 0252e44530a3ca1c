// The keyboard modes the terminal device asks for, end to end: the helper program's "suspend"
// scenario (a key, a child program in between, another key) runs the device in a pseudo-terminal, and the test plays the terminal that answers (or
// does not answer) the kitty keyboard protocol query.
#include "platform/terminal_modes.h"

#include <gtest/gtest.h>

#include <string>

#include "support/pty_session.h"

namespace platform {
namespace {

using test_support::PtySession;

constexpr std::string_view kSaveAndSetAlt = "\x1b[?1036s\x1b[?1036h", kQuery = "\x1b[?u", kPush = "\x1b[>31u",
                           kPop = "\x1b[<u", kRestoreAlt = "\x1b[?1036r", kAltScreenOff = "\x1b[?1049l";

std::size_t Count(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

bool PumpUntil(PtySession& s, std::string_view what, std::size_t count) {
  for (int i = 0; i < 250 && Count(s.Output(), what) < count; ++i) s.Pump(20);
  return Count(s.Output(), what) >= count;
}

TEST(TerminalModes, AltSendsEscapeAndTheKittyFlagsLiveOnlyWhileTheScreenIsOurs) {
  for (const bool answers : {true, false}) {
    PtySession s({UMK_BIN_DIR "/terminal_scenario", "suspend"});
    ASSERT_TRUE(PumpUntil(s, kQuery, 1)) << "answers " << answers;
    if (answers) {
      s.Send("\x1b[?0u");
      ASSERT_TRUE(PumpUntil(s, kPush, 1));
    }
    s.Send("x");
    ASSERT_TRUE(PumpUntil(s, "Kind", 1));
    ASSERT_TRUE(PumpUntil(s, kQuery, 2));  // asked again after the child
    if (answers) {
      s.Send("\x1b[?0u");
      ASSERT_TRUE(PumpUntil(s, kPush, 2));
    }
    s.Send("y");
    EXPECT_EQ(s.WaitExit(), 0);

    const std::string& out = s.Output();
    EXPECT_EQ(Count(out, kSaveAndSetAlt), 2u) << "answers " << answers;
    EXPECT_EQ(Count(out, kRestoreAlt), 2u);
    EXPECT_EQ(Count(out, kPush), answers ? 2u : 0u);
    EXPECT_EQ(Count(out, kPop), answers ? 2u : 0u) << "a pop without a push would take the shell's flags";
    // Each time: the modes set after the alternate screen came, undone before it went.
    const std::size_t child = out.find("Kind");
    EXPECT_LT(out.find("\x1b[?1049h"), out.find(kSaveAndSetAlt));
    EXPECT_LT(out.find(kRestoreAlt), out.find(kAltScreenOff));
    EXPECT_LT(out.find(kAltScreenOff), child);
    EXPECT_LT(out.rfind(kRestoreAlt), out.rfind(kAltScreenOff));
    EXPECT_GT(out.rfind(kRestoreAlt), child);
    if (answers) {
      EXPECT_LT(out.find(kPop), out.find(kAltScreenOff));
      EXPECT_LT(out.rfind(kPop), out.rfind(kAltScreenOff));
      EXPECT_GT(out.rfind(kPop), child);
    }
  }
}

TEST(TerminalModes, OnlyXtermIsAskedForEscPrefixedAlt) {
  const struct {
    const char* Term;
    bool XtermVersion, KittyWindow, Asked;
  } terminals[] = {
      {"xterm", true, false, true},              // xterm sets XTERM_VERSION for its programs
      {"xterm-256color", false, false, true},    // over ssh: only the name is left
      {"xterm-kitty", false, true, false},       // kitty logs a mode it does not know
      {"xterm-256color", false, true, false},    // kitty under xterm's name
      {"tmux-256color", false, false, false},    // the outer terminal would never see it
      {"screen", true, false, true},             // inside xterm: harmless, and the outer xterm may see it
      {"linux", false, false, false},
  };
  for (const auto& t : terminals)
    EXPECT_EQ(terminal_modes::AsksForEscAlt(t.Term, t.XtermVersion, t.KittyWindow), t.Asked) << t.Term;
  EXPECT_EQ(terminal_modes::EnterKeyboard(false), "\x1b[?2004h\x1b[?u");
  EXPECT_EQ(terminal_modes::LeaveKeyboard(false), "\x1b[?2004l");
}

// kitty logs every request to resize, which it never follows.
TEST(TerminalModes, KittyIsNeverAskedToResize) {
  EXPECT_TRUE(terminal_modes::AsksToResize("xterm-256color", false));
  EXPECT_TRUE(terminal_modes::AsksToResize("tmux-256color", false));
  EXPECT_FALSE(terminal_modes::AsksToResize("xterm-kitty", false));
  EXPECT_FALSE(terminal_modes::AsksToResize("xterm-256color", true));
}

}  // namespace
}  // namespace platform
