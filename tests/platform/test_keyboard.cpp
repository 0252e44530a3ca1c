// The BIOS keyboard on the scripted device: the 16-word ring, refilling, Alt and idle polling; and
// on a real terminal, that an idle program wakes for nothing.
#include "platform/keyboard.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <ios>
#include <span>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/headless.h"
#include "platform/mouse.h"
#include "platform/terminal.h"
#include "platform/video.h"
#include "support/pty_session.h"

namespace platform {
namespace {

class Keyboard : public ::testing::Test {
 protected:
  // Keyboard, mouse and video start afresh before every test (support/fresh_state).
  void SetUp() override { AttachDevice(&device); }
  void TearDown() override { AttachDevice(nullptr); }

  static int WordsInRing() {
    const KeyBuffer& ring = BiosKeyBuffer();
    return (ring.Tail - ring.Head + 32) % 32 / 2;
  }
  static std::vector<std::uint16_t> ReadAll() {
    std::vector<std::uint16_t> words;
    while (KeyWaiting()) words.push_back(ReadKeyWord());
    return words;
  }

  HeadlessDevice device;
};

std::vector<std::uint16_t> WordsOf(const std::string& text) {
  std::vector<std::uint16_t> words;
  for (const char c : text) words.push_back(keys::CharacterKey(static_cast<std::uint8_t>(c)));
  return words;
}

TEST_F(Keyboard, FifteenKeysFitAndTheSixteenthWaitsBehindTheRing) {
  const std::string typed = "abcdefghijklmnop";
  for (const std::uint16_t start : {0x1E, 0x3A, 0x2C, 0x3C}) {
    KeyBuffer& ring = BiosKeyBuffer();
    ring.Head = ring.Tail = start;
    device.Type(typed);
    ASSERT_TRUE(KeyWaiting());
    EXPECT_EQ(WordsInRing(), 15) << std::hex << start;
    EXPECT_EQ(ReadAll(), WordsOf(typed)) << std::hex << start;
    EXPECT_TRUE(device.ScriptEmpty());
  }
}

// A button held over a control while keys are typed: the loop that waits for the release reads
// only the mouse, never the keys, so the ring fills up.
TEST_F(Keyboard, AFullRingLetsTheMouseReleaseThroughAndKeepsEveryKey) {
  const std::string typed = "abcdefghijklmnopqrst";  // 20 keys, more than the ring holds
  device.Mouse(10, 5, 1);
  device.Type(typed);
  device.Alt('x');
  device.Mouse(10, 5, 0);
  std::uint16_t buttons = 1, x = 0, y = 0;
  int polls = 0;
  do {
    MouseStatus(buttons, x, y);
  } while (buttons != 0 && ++polls < 200);
  EXPECT_EQ(buttons, 0) << "the release never came through";
  std::vector<std::uint16_t> expected = WordsOf(typed);
  expected.push_back(0x2D00);
  std::vector<std::uint16_t> read;
  while (read.size() < expected.size() && polls++ < 400) read.push_back(ReadKeyWord());
  EXPECT_EQ(read, expected);
}

TEST_F(Keyboard, KeysBeyondAThousandWaitingAreDroppedNotHoarded) {
  std::string typed;
  for (int i = 0; i < 1500; ++i) typed += static_cast<char>('a' + i % 26);
  device.Type(typed);
  device.Mouse(2, 2, 1);
  ASSERT_TRUE(KeyWaiting());
  const std::vector<std::uint16_t> read = ReadAll();
  ASSERT_EQ(read.size(), 15u + 1024u);  // the ring and the queue behind it, the rest dropped
  EXPECT_EQ(read, WordsOf(typed.substr(0, read.size())));
  std::uint16_t buttons = 0, x = 0, y = 0;
  MouseStatus(buttons, x, y);
  EXPECT_EQ(buttons, 1);
}

TEST_F(Keyboard, HeadAndTailWrapFrom3ChTo1Eh) {
  KeyBuffer& ring = BiosKeyBuffer();
  ring.Head = ring.Tail = 0x3A;
  device.Type("xyz");
  ASSERT_TRUE(KeyWaiting());
  EXPECT_EQ(ring.WordAt(0x3A), keys::CharacterKey('x'));
  EXPECT_EQ(ring.WordAt(0x3C), keys::CharacterKey('y'));
  EXPECT_EQ(ring.WordAt(0x1E), keys::CharacterKey('z'));
  EXPECT_EQ(ring.Tail, 0x20);
  EXPECT_EQ(ReadAll(), WordsOf("xyz"));
  EXPECT_EQ(ring.Head, 0x20);
}

TEST_F(Keyboard, RingIsFullAtHead1EhAndTail3Ch) {
  device.Type("0123456789abcdefg");
  ASSERT_TRUE(KeyWaiting());
  EXPECT_EQ(BiosKeyBuffer().Head, kKeyBufferStart);
  EXPECT_EQ(BiosKeyBuffer().Tail, kKeyBufferEnd);
  EXPECT_EQ(ReadAll(), WordsOf("0123456789abcdefg"));
}

TEST_F(Keyboard, WordsPutIntoTheRingByHandComeFirst) {
  // What the menus do when they push keystrokes: write the word at the tail and advance it.
  KeyBuffer& ring = BiosKeyBuffer();
  ring.WordAt(ring.Tail) = keys::F(10);
  ring.Tail += 2;
  device.Type("d");
  EXPECT_EQ(ReadAll(), (std::vector<std::uint16_t>{keys::F(10), keys::CharacterKey('d')}));
}

TEST_F(Keyboard, AltKeyShowsAltFirstThenTheWordThenReleasesAlt) {
  device.Alt('d');
  EXPECT_FALSE(KeyWaiting());  // the poll that fetched it: only the flag
  EXPECT_EQ(ShiftFlags(), kShiftAlt);
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(ShiftFlags(), kShiftAlt);
  EXPECT_EQ(ReadKeyWord(), 0x2000);
  EXPECT_EQ(ShiftFlags(), 0);
}

TEST_F(Keyboard, AltKeyBehindOtherKeysShowsOnlyWhenItIsNext) {
  device.Type("a");
  device.Alt('x');
  device.Type("b");
  ASSERT_TRUE(KeyWaiting());
  EXPECT_EQ(ShiftFlags(), 0);
  EXPECT_EQ(ReadKeyWord(), keys::CharacterKey('a'));
  EXPECT_FALSE(KeyWaiting());
  EXPECT_EQ(ShiftFlags(), kShiftAlt);
  EXPECT_EQ(ReadKeyWord(), 0x2D00);
  EXPECT_EQ(ShiftFlags(), 0);
  EXPECT_EQ(ReadKeyWord(), keys::CharacterKey('b'));
}

TEST_F(Keyboard, ReadKeyWordWaitsForAShownAltKey) {
  device.Alt('x');
  device.Alt('d');
  EXPECT_EQ(ReadKeyWord(), 0x2D00);
  EXPECT_EQ(ShiftFlags(), 0);
  EXPECT_EQ(ReadKeyWord(), 0x2000);
  EXPECT_EQ(ShiftFlags(), 0);
}

TEST_F(Keyboard, AltIsReleasedWhenTheRingIsEmptiedOtherwise) {
  device.Alt('x');
  KeyWaiting();
  KeyWaiting();
  ASSERT_EQ(ShiftFlags(), kShiftAlt);
  BiosKeyBuffer().Head = BiosKeyBuffer().Tail;  // the ring emptied by hand
  EXPECT_EQ(ShiftFlags(), 0);

  device.Alt('x');
  KeyWaiting();
  ASSERT_EQ(ShiftFlags(), kShiftAlt);
  DiscardKeys();
  EXPECT_EQ(ShiftFlags(), 0);
  EXPECT_FALSE(KeyWaiting());
}

TEST_F(Keyboard, WaitingForAltToBeReleasedEndsEvenIfNobodyReadsTheKey) {
  device.Alt('k');
  ASSERT_FALSE(KeyWaiting());
  int pauses = 0;
  while ((ShiftFlags() & kShiftAlt) != 0 && pauses < 1000) {
    PauseMs(10);
    ++pauses;
  }
  EXPECT_LT(pauses, 1000);
  EXPECT_GT(pauses, 1);  // not at once: the menus poll for the key while Alt is held
  EXPECT_EQ(ReadKeyWord(), 0x2500);  // the key itself is not lost
  EXPECT_EQ(ShiftFlags(), 0);
}

// Terminals that speak the kitty keyboard protocol report the Alt key itself.
constexpr char kAltDown[] = "\x1b[57443;3u", kAltUp[] = "\x1b[57443;1:3u";

TEST_F(Keyboard, AltPressedAndReleasedAloneShowsInTheShiftFlagsOnce) {
  device.Bytes(std::string(kAltDown) + kAltUp);  // one read: the press and the release together
  EXPECT_FALSE(KeyWaiting());
  EXPECT_EQ(ShiftFlags(), kShiftAlt);
  EXPECT_FALSE(KeyWaiting());
  EXPECT_EQ(ShiftFlags(), 0);
}

TEST_F(Keyboard, AltHeldStaysInTheFlagsUntilItsReleaseAfterTheKey) {
  device.Bytes(std::string(kAltDown) + "\x1b[100;3u\x1b[100;3:3u");
  device.Wait(600);  // longer than a key with Alt keeps the flag on its own
  device.Bytes(kAltUp);
  EXPECT_FALSE(KeyWaiting());
  EXPECT_EQ(ShiftFlags(), kShiftAlt);
  EXPECT_EQ(ReadKeyWord(), 0x2000);
  PauseMs(700);
  EXPECT_EQ(ShiftFlags(), kShiftAlt) << "the key is read but Alt is still down";
  for (int polls = 0; polls < 100 && (ShiftFlags() & kShiftAlt) != 0; ++polls) KeyWaiting();
  EXPECT_EQ(ShiftFlags(), 0);
  EXPECT_TRUE(device.ScriptEmpty());
}

TEST_F(Keyboard, AnAltTapNobodyLooksAtDoesNotHoldUpTheKeysBehindIt) {
  device.Bytes(std::string(kAltDown) + kAltUp + "q");
  EXPECT_EQ(ReadKeyWord(), keys::CharacterKey('q'));
  EXPECT_EQ(ShiftFlags(), 0);
}

TEST_F(Keyboard, FocusLossLetsGoOfAHeldAltKey) {
  device.Bytes(kAltDown);
  KeyWaiting();
  ASSERT_EQ(ShiftFlags(), kShiftAlt);
  device.FocusLost();
  KeyWaiting();
  EXPECT_EQ(ShiftFlags(), 0);
}

TEST_F(Keyboard, IdlePollShowsTheScreenAndLetsTheDeviceWait) {
  const std::uint64_t before = device.NowMs();
  EXPECT_FALSE(KeyWaiting());
  EXPECT_EQ(device.Presents(), 1);
  EXPECT_GT(device.NowMs(), before);       // waited in the device ...
  EXPECT_LE(device.NowMs(), before + 50);  // ... but only a moment
}

TEST_F(Keyboard, ReadKeyWaitsThroughAPauseAndFailsWhenNothingEverComes) {
  device.Wait(500);
  device.Type("q");
  EXPECT_EQ(ReadKeyWord(), keys::CharacterKey('q'));
  EXPECT_GE(device.NowMs(), 500u);
  EXPECT_THROW(ReadKeyWord(), ScriptExhausted);
}

TEST_F(Keyboard, DiscardKeysDropsTypedAheadKeysButNotTheMouse) {
  device.Type("ab");
  device.Mouse(3, 4, 1);
  device.Type("c");
  ASSERT_TRUE(KeyWaiting());
  DiscardKeys();
  EXPECT_TRUE(device.ScriptEmpty());
  EXPECT_FALSE(KeyWaiting());
  std::uint16_t buttons = 0, x = 0, y = 0;
  MouseStatus(buttons, x, y);
  EXPECT_EQ(buttons, 1);
  EXPECT_EQ(x, 16);
  EXPECT_EQ(y, 24);
}

// A loop that polls with nothing coming sleeps in the device until input comes, with no timer
// while nothing is due: one short wait after the last event, then one wait until the key.
TEST_F(Keyboard, APollLoopSleepsUntilInputComes) {
  device.Wait(10'000);
  device.Type("x");
  int polls = 0;
  while (!KeyWaiting()) ++polls;
  EXPECT_EQ(device.NowMs(), 10'000u);
  EXPECT_LE(device.Waits(), 2) << "wake-ups in 10 s of idle polling";
  EXPECT_LE(polls, 2);
  EXPECT_EQ(ReadKeyWord(), keys::CharacterKey('x'));
}

// Loops that keep their own time between polls (a button held for auto-repeat or a drag, a pause,
// work) are no idle loops: their polls wait only a moment, as every idle poll once did.
TEST_F(Keyboard, PollsBetweenPausesOrWithAButtonHeldWaitOnlyAMoment) {
  const struct {
    const char* What;
    bool ButtonHeld;
    int PauseMs;
  } cases[] = {{"button held", true, 0}, {"pause between polls", false, 10}};
  for (const auto& c : cases) {
    ResetKeyboard();
    ResetMouse();
    HeadlessDevice quiet;
    AttachDevice(&quiet);
    if (c.ButtonHeld) {
      quiet.Mouse(5, 5, 1);
      ASSERT_FALSE(KeyWaiting()) << c.What;  // takes the press
    }
    const std::uint64_t start = quiet.NowMs();
    for (int poll = 0; poll < 20; ++poll) {
      EXPECT_FALSE(KeyWaiting()) << c.What;
      PauseMs(c.PauseMs);
    }
    EXPECT_LE(quiet.NowMs() - start, 20u * (25 + c.PauseMs)) << c.What;
    AttachDevice(&device);
  }
}

// The wait of a loop that watches a descriptor of its own beside the keyboard (the shell window
// and its child's pty).
TEST_F(Keyboard, WaitForInputWakesForKeysForTheWatchedDescriptorOrAtTheTimeout) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const int watched[] = {pipeEnds[0]};
  EXPECT_FALSE(WaitForInput(400));  // nothing: the time passes
  EXPECT_EQ(device.NowMs(), 400u);
  EXPECT_FALSE(WaitForInput(400, watched));  // the pipe is real: a real moment passes
  EXPECT_GT(device.NowMs(), 400u);
  EXPECT_LT(device.NowMs(), 800u);
  const std::uint64_t before = device.NowMs();
  ASSERT_EQ(write(pipeEnds[1], "o", 1), 1);
  EXPECT_TRUE(WaitForInput(400, watched));
  EXPECT_EQ(device.NowMs(), before);
  device.Wait(100);
  device.Type("k");
  EXPECT_FALSE(WaitForInput(1000));  // the key ends the wait when it comes
  EXPECT_EQ(device.NowMs(), before + 100);
  ASSERT_TRUE(KeyWaiting());
  EXPECT_FALSE(WaitForInput(1000));  // a key is waiting already: no wait at all
  EXPECT_EQ(device.NowMs(), before + 100);
  EXPECT_GT(device.Presents(), 0);  // what was drawn shows during the wait
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

// Sleeps of the process that ended, over all its threads (voluntary context switches).
long WakeUps(pid_t pid) {
  long total = 0;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* directory = opendir(tasks.c_str());
  if (directory == nullptr) return -1;
  while (const dirent* entry = readdir(directory)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream status(tasks + "/" + entry->d_name + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("voluntary_ctxt_switches:")) total += std::stol(line.substr(24));
  }
  closedir(directory);
  return total;
}

// On a real terminal a program waiting for a key sleeps in poll() until one comes, however long
// that takes, whether it polls the keyboard in a loop or waits beside a descriptor of its own (the
// shell window's child): no timer wakes it while nothing is due.
TEST(KeyboardOnATerminal, AnIdleProgramWakesForNothing) {
  for (const bool besideADescriptor : {false, true}) {
    SCOPED_TRACE(besideADescriptor ? "waiting beside a descriptor" : "polling the keyboard");
    test_support::PtySession s([besideADescriptor] {
      const auto terminal = TerminalDevice::Open();
      int ends[2];
      if (!terminal || pipe(ends) != 0) return 3;
      AttachDevice(terminal.get());
      while (!KeyWaiting())
        if (besideADescriptor) WaitForInput(-1, std::span<const int>(ends, 1));
      const bool typed = (ReadKeyWord() & 0xFF) == 'q';
      AttachDevice(nullptr);
      return typed ? 0 : 4;
    });
    s.Pump(300);  // the first frame and the short waits after it
    const long before = WakeUps(s.Pid());
    s.Pump(1500);
    EXPECT_EQ(WakeUps(s.Pid()) - before, 0);
    s.Send("q");
    EXPECT_EQ(s.WaitExit(), 0);
  }
}

}  // namespace
}  // namespace platform
