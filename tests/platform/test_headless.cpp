// The scripted device: what it shows, what it delivers, and its clock.
#include "platform/headless.h"
#include "platform/tty.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "platform/clock.h"
#include "platform/video.h"

namespace platform {
namespace {

std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(HeadlessScreen, ShowsCharactersAsGlyphsAndAttributesAsHex) {
  HeadlessDevice device;
  VideoFrame frame;
  // Columns and rows count from 1, as in Row(): (80, 25) is index 24 * 80 + 79 = 1999, the last
  // cell.
  auto cell = [&](int column, int row) -> Cell& { return frame.Cells[(row - 1) * kScreenColumns + column - 1]; };
  cell(1, 1) = {'A', 0x1E};
  cell(2, 1) = {0x84, 0x70};  // ä
  cell(3, 1) = {0x01, 0x07};  // the smiling face, not a control byte
  cell(4, 1) = {0x00, 0x07};  // blank
  cell(80, 25) = {0xBC, 0x4F};
  device.Present(frame);

  const std::string blanks79 = Repeat(" ", 79);
  // Widths count glyphs, not bytes: three glyphs and 77 blanks make 80 columns, and the 00h cell
  // is one of those blanks.
  std::string expected = "Aä☺" + Repeat(" ", 77) + "\n";
  for (int row = 2; row < 25; ++row) expected += Repeat(" ", 80) + "\n";
  expected += blanks79 + "╝\n";
  EXPECT_EQ(device.Text(), expected);
  EXPECT_EQ(device.Row(1), "Aä☺" + Repeat(" ", 77));
  EXPECT_EQ(device.AttrRow(1), "1E 70" + Repeat(" 07", 78));
  EXPECT_EQ(device.AttrRow(25), Repeat("07 ", 79) + "4F");
  EXPECT_EQ(device.Row(0), "");
  EXPECT_EQ(device.Row(26), "");
  EXPECT_EQ(device.Presents(), 1);
}

TEST(HeadlessScreen, FlushScreenPresentsTheVideoBuffer) {
  HeadlessDevice device;
  AttachDevice(&device);
  ResetVideo();
  PutCell(10, 3, 0x1F, 0x94);
  FlushScreen();
  // The device lives on this test's stack, so it is detached before it goes away; its recorded
  // screen can still be read.
  AttachDevice(nullptr);
  EXPECT_EQ(device.Row(3), Repeat(" ", 9) + "ö" + Repeat(" ", 70));
  EXPECT_EQ(device.Screen().Cells[2 * 80 + 9].Attribute, 0x1F);
}

// As a terminal of 80x24: rows 2..25 with row 1's brief over the first, mouse rows one lower;
// fewer rows show the notice instead.
TEST(HeadlessScreen, TwentyFourRowsShowWhatSuchATerminalShows) {
  HeadlessDevice device;
  device.SetRows(24);
  AttachDevice(&device);
  ResetVideo();
  PutCell(1, 1, 0x4F, 'T');
  PutCell(1, 2, 0x30, 'L');
  PutCell(1, 25, 0x30, 'S');
  const Cell brief[] = {{'[', 0x47}, {'x', 0x47}, {']', 0x47}};
  SetTopLineBrief(78, brief);
  FlushScreen();
  EXPECT_EQ(device.Row(1), "L" + Repeat(" ", 76) + "[x]");
  EXPECT_EQ(device.AttrRow(1).substr(3 * 77), "47 47 47");
  EXPECT_EQ(device.Row(24), "S" + Repeat(" ", 79));
  EXPECT_EQ(device.Row(25), Repeat(" ", 80));
  device.Mouse(5, 1, 1);
  const auto event = device.NextEvent(0);
  ASSERT_TRUE(event && std::holds_alternative<MouseEvent>(*event));
  EXPECT_EQ(std::get<MouseEvent>(*event).Row, 2);
  device.SetRows(20);
  FlushScreen();
  EXPECT_EQ(device.Row(1).rfind("Das Terminal ist zu klein: 80x20 Zeichen.", 0), 0u) << device.Text();
  AttachDevice(nullptr);
}

// What a script delivers, as text: one line per event with the device time it came at.
std::string Trace(HeadlessDevice& device, const std::vector<int>& waits) {
  std::ostringstream trace;
  for (const int wait : waits) {
    const auto event = device.NextEvent(wait);
    trace << device.NowMs() << ":";
    if (!event) {
      trace << "-";
    } else if (const auto* key = std::get_if<KeyEvent>(&*event)) {
      // Back to decimal at once, or the next time stamp would print in hex.
      trace << std::hex << key->Word << std::dec << (key->Alt ? "alt" : "");
    } else if (const auto* mouse = std::get_if<MouseEvent>(&*event)) {
      trace << "mouse" << mouse->Column << "," << mouse->Row << "," << mouse->Buttons;
    } else {
      trace << "focus";
    }
    trace << " ";
  }
  return trace.str();
}

void Script(HeadlessDevice& device) {
  device.Type("a");
  device.Wait(100);
  device.Alt('x');
  device.Click(8, 2);
  device.FocusLost();
}

TEST(HeadlessScript, TimeMovesOnlyByWaitsAndRunsAreRepeatable) {
  // The wait of 80 starts at 40 but ends at 100, not 120, because the scripted pause is over there
  // and the Alt key arrives. Click gives two events, press and release.
  const std::vector<int> waits = {0, 40, 0, 80, 0, 0, 0, 25};
  HeadlessDevice first, second;
  Script(first);
  Script(second);
  const std::string expected =
      "0:1e61 40:- 40:- 100:2d00alt 100:mouse8,2,1 100:mouse8,2,0 100:focus 125:- ";
  EXPECT_EQ(Trace(first, waits), expected);
  EXPECT_EQ(Trace(second, waits), expected);
  EXPECT_TRUE(first.ScriptEmpty());
}

TEST(HeadlessScript, SleepingLetsAScriptedPausePass) {
  HeadlessDevice device;
  device.Type("a");
  device.Wait(100);
  device.Type("b");
  EXPECT_EQ(Trace(device, {0}), "0:1e61 ");
  // After 60 ms the pause of 100 still has 40 left; the second sleep runs past its end to 120, and
  // b is stamped with the time it is fetched.
  device.SleepMs(60);
  EXPECT_EQ(Trace(device, {0}), "60:- ");
  device.SleepMs(60);
  EXPECT_EQ(Trace(device, {0}), "120:3062 ");
  device.SleepMs(-5);
  EXPECT_EQ(device.NowMs(), 120u);
}

TEST(HeadlessScript, InputHelpersGiveTheKeysATerminalWould) {
  HeadlessDevice device;
  device.Type("\r\x1b\x84");
  device.TypeUtf8("ö€!");
  device.Bytes("\x1b");
  device.Bytes("\x1bOP");
  device.Alt('\x81');  // ü
  device.Alt('\x82');  // é has no Alt code: ESC, then the character
  device.Key(keys::F(12), true);
  device.DoubleClick(2, 3);
  EXPECT_EQ(Trace(device, std::vector<int>(16, 0)),
            "0:1c0d 0:11b 0:84 0:94 0:a8 0:221 0:11b 0:3b00 0:1a00alt 0:11b 0:82 0:8600alt "
            "0:mouse2,3,1 0:mouse2,3,0 0:mouse2,3,1 0:mouse2,3,0 ");
}

TEST(HeadlessScript, IdleTimeBeyondTheLimitEndsTheRun) {
  HeadlessDevice device;
  // With the limit of 60000 ms this is 6000 polls: the loop makes 5999 and reaches 59990, and the
  // one after it throws.
  const int polls = static_cast<int>(HeadlessDevice::kIdleLimitMs / 10);
  for (int i = 1; i < polls; ++i) ASSERT_FALSE(device.NextEvent(10));
  EXPECT_FALSE(device.IdleExhausted());
  EXPECT_THROW(device.NextEvent(10), ScriptExhausted);
  EXPECT_TRUE(device.IdleExhausted());
  EXPECT_EQ(device.NowMs(), HeadlessDevice::kIdleLimitMs);
}

// A wait without a time limit (nothing is due) lasts until the next scripted event, through
// pauses longer than the idle limit, and with the script used up ends the run at once.
TEST(HeadlessScript, AWaitWithoutEndLastsUntilTheNextEventOrEndsTheRun) {
  HeadlessDevice device;
  device.Wait(90'000);
  device.Type("a");
  std::optional<InputEvent> event;
  for (int waits = 0; waits < 3 && !event; ++waits) event = device.NextEvent(-1);
  ASSERT_TRUE(event);
  EXPECT_EQ(std::get<KeyEvent>(*event).Word, keys::CharacterKey('a'));
  EXPECT_EQ(device.NowMs(), 90'000u);
  EXPECT_THROW(device.NextEvent(-1), ScriptExhausted);
  EXPECT_EQ(device.NowMs(), 90'000u + HeadlessDevice::kIdleLimitMs);
}

TEST(HeadlessScript, AnEventInBetweenStartsTheIdleCountAfresh) {
  HeadlessDevice device;
  // Two idle stretches of 59990 ms add up to more than the limit, but the key between them resets
  // the count.
  device.NextEvent(static_cast<int>(HeadlessDevice::kIdleLimitMs) - 10);
  device.Type("a");
  ASSERT_TRUE(device.NextEvent(0));
  EXPECT_NO_THROW(device.NextEvent(static_cast<int>(HeadlessDevice::kIdleLimitMs) - 10));
  EXPECT_FALSE(device.IdleExhausted());
}

TEST(HeadlessScript, TheExhaustionHandlerCanFeedTheProgram) {
  HeadlessDevice device;
  int calls = 0;
  device.OnExhausted([&] {
    ++calls;
    device.Key(keys::kEsc);
  });
  // With a handler set, the call that reaches the limit returns no event instead of throwing; the
  // key queued by the handler comes with the next call.
  EXPECT_FALSE(device.NextEvent(static_cast<int>(HeadlessDevice::kIdleLimitMs)));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(device.IdleExhausted());
  EXPECT_EQ(Trace(device, {0}), "60000:11b ");
}

TEST(HeadlessClock, ClockAndPausesGoThroughTheAttachedDevice) {
  HeadlessDevice device;
  device.Wait(30);
  device.Type("a");
  AttachDevice(&device);
  PauseMs(50);
  // Read before detaching, since afterwards NowMs() would no longer ask this device.
  const std::uint64_t now = NowMs();
  AttachDevice(nullptr);
  EXPECT_EQ(now, 50u);
  EXPECT_EQ(device.Presents(), 1);  // the screen was shown before the pause
  EXPECT_EQ(Trace(device, {0}), "50:1e61 ");
}

// A program without a terminal: no screen, no input, no mouse, and pauses and waits take real time
// (a scripted clock would let a pause pass at once and end a long wait with an exception).
TEST(DetachedDevice, WithoutADeviceTheBuiltInOneIsSilentAndKeepsRealTime) {
  AttachDevice(nullptr);
  Device& builtIn = CurrentDevice();
  EXPECT_FALSE(builtIn.MousePresent());
  EXPECT_FALSE(builtIn.NextEvent(0));
  const auto real = [] { return tty::MonotonicMs(); };
  std::uint64_t started = real();
  const std::uint64_t before = NowMs();
  PauseMs(40);
  EXPECT_GE(NowMs() - before, 40u);
  EXPECT_GE(real() - started, 40u);
  started = real();
  EXPECT_FALSE(builtIn.NextEvent(40));
  EXPECT_FALSE(builtIn.AwaitInput({}, 40));
  EXPECT_GE(real() - started, 80u);
}

}  // namespace
}  // namespace platform
