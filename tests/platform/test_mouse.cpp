// The mouse driver on the scripted device: reset, pointer counter, pixels and buttons.
#include "platform/mouse.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/headless.h"
#include "platform/keyboard.h"

namespace platform {
namespace {

struct Status {
  std::uint16_t Buttons, X, Y;
  friend bool operator==(const Status&, const Status&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Status& s) {
    return os << "buttons " << s.Buttons << " at " << s.X << "," << s.Y;
  }
};

// Polls once. When reports are queued, successive calls step through the button and position
// states in order, so the order of Read() calls in a test matters.
Status Read() {
  Status s{};
  MouseStatus(s.Buttons, s.X, s.Y);
  return s;
}

class Mouse : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetKeyboard();
    ResetMouse();
    AttachDevice(&device);
  }
  // The device is a member of the fixture, so it is detached here before it is destroyed with it.
  void TearDown() override { AttachDevice(nullptr); }

  HeadlessDevice device;
};

TEST_F(Mouse, ResetTellsWhetherTheDeviceHasAMouse) {
  EXPECT_TRUE(MouseReset());
  device.SetMousePresent(false);
  EXPECT_FALSE(MouseReset());
  AttachDevice(nullptr);
  EXPECT_FALSE(MouseReset());  // no terminal, no mouse
}

TEST_F(Mouse, PointerCounterNeverRisesAboveShown) {
  MouseReset();
  EXPECT_EQ(MousePointerCounter(), -1);
  MouseShowPointer();
  MouseShowPointer();
  // The second show has no effect: the counter goes from -1 to 0 and stays there. Hides are not
  // capped, so two of them reach -2 and one show only brings it back to -1.
  EXPECT_EQ(MousePointerCounter(), 0);
  MouseHidePointer();
  MouseHidePointer();
  EXPECT_EQ(MousePointerCounter(), -2);
  MouseShowPointer();
  EXPECT_EQ(MousePointerCounter(), -1);
  MouseReset();
  EXPECT_EQ(MousePointerCounter(), -1);
}

TEST_F(Mouse, PositionCountsInPixelsOfTheTextScreen) {
  struct Case {
    int Column, Row;
    std::uint16_t X, Y;
  };
  // Cells count from 1 and are 8 pixels wide and high: column 41 gives (41 - 1) * 8 = 320. Cells
  // outside 80x25 are clamped to the nearest edge.
  const Case cases[] = {
      {1, 1, 0, 0},
      {80, 25, 632, 192},
      {41, 13, 320, 96},
      {200, 60, 632, 192},  // beyond 80x25 on a larger terminal
      {0, -3, 0, 0},
  };
  for (const Case& c : cases) {
    device.Mouse(c.Column, c.Row, 0);
    EXPECT_EQ(Read(), (Status{0, c.X, c.Y})) << c.Column << "," << c.Row;
  }
}

TEST_F(Mouse, PressDragAndReleaseAreEachSeenOnce) {
  device.Mouse(5, 1, 1);
  device.Mouse(12, 1, 1);
  device.Mouse(20, 1, 1);  // merged with the movement before it
  device.Mouse(20, 3, 0);
  device.Click(8, 2, 2);
  // The press at column 5 keeps a state of its own; only the two movements after it collapse, into
  // column 20: 19 * 8 = 152.
  EXPECT_EQ(Read(), (Status{1, 32, 0}));
  EXPECT_EQ(Read(), (Status{1, 152, 0}));
  EXPECT_EQ(Read(), (Status{0, 152, 16}));
  EXPECT_EQ(Read(), (Status{2, 56, 8}));
  EXPECT_EQ(Read(), (Status{0, 56, 8}));
  // With the script used up, the last state is repeated.
  EXPECT_EQ(Read(), (Status{0, 56, 8}));
}

TEST_F(Mouse, FocusLossReleasesAllButtons) {
  device.Mouse(3, 3, 3);
  device.FocusLost();
  EXPECT_EQ(Read(), (Status{3, 16, 16}));
  // Only the buttons are cleared; the position stays.
  EXPECT_EQ(Read(), (Status{0, 16, 16}));
}

TEST_F(Mouse, AClickBeforeAKeyIsSeenBeforeTheKey) {
  device.Click(8, 2);
  device.Type("a");
  // The click is ahead of the key, so no key is reported until both press and release have been
  // read.
  EXPECT_FALSE(KeyWaiting());
  EXPECT_EQ(Read(), (Status{1, 56, 8}));
  EXPECT_EQ(Read(), (Status{0, 56, 8}));
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(ReadKeyWord(), keys::CharacterKey('a'));
}

TEST_F(Mouse, ReportsFromTheTerminalBecomeButtonStates) {
  // In these SGR reports 32 added to the button marks motion, and a final lowercase m marks the
  // release.
  device.Bytes("\x1b[<0;10;5M\x1b[<32;11;6M\x1b[<0;11;6m");
  EXPECT_EQ(Read(), (Status{1, 72, 32}));
  EXPECT_EQ(Read(), (Status{1, 80, 40}));
  EXPECT_EQ(Read(), (Status{0, 80, 40}));
}

// The wheel's steps come with the status report of the event they arrived with, at its place; a
// quick turn (steps one after the other) is reported in one, and a press keeps its own report.
TEST_F(Mouse, WheelStepsArriveWithTheirEventsAndAreReadOnce) {
  MouseReset();
  device.Bytes("\x1b[<65;3;4M\x1b[<65;3;4M\x1b[<64;4;5M\x1b[<35;5;5M\x1b[<65;6;6M");
  EXPECT_EQ(Read(), (Status{0, 24, 32}));
  EXPECT_EQ(MouseWheelSteps(), 1);
  EXPECT_EQ(MouseWheelSteps(), 0) << "read once";
  EXPECT_EQ(Read(), (Status{0, 40, 40}));  // the movement, and the step after it
  EXPECT_EQ(MouseWheelSteps(), 1);
  device.Bytes("\x1b[<64;1;1M\x1b[<0;2;2M\x1b[<64;2;2M\x1b[<0;2;2m");
  EXPECT_EQ(Read(), (Status{0, 0, 0}));
  EXPECT_EQ(MouseWheelSteps(), -1);
  EXPECT_EQ(Read(), (Status{1, 8, 8}));  // the press, turning with the button held
  EXPECT_EQ(MouseWheelSteps(), -1);
  EXPECT_EQ(Read(), (Status{0, 8, 8}));
  device.Bytes("\x1b[<65;1;1M");
  Read();
  MouseReset();
  EXPECT_EQ(MouseWheelSteps(), 0) << "a reset forgets the wheel";
}

}  // namespace
}  // namespace platform
