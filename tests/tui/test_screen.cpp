/*
 * Checks frames, titles, hotkey text, windows with shadows, cursor shapes and cursor-driven text
 * output on a headless device. The drawing tests call a tui function, build the same picture by
 * hand in a WholeScreen and compare the two, so cells changed by mistake show up as well as wrong
 * ones. Window tests also keep copies of the video frame, cursor included, and expect closing to
 * bring them back. Video state, the window list, the text window and the free-memory hook are
 * global, so the fixture sets them up before each test and takes down what a test leaves open.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/video.h"
#include "tui/screen.h"
#include "support/whole_screen.h"

namespace {

using test_support::Repeat;
using test_support::SameScreen;
using test_support::WholeScreen;

class ScreenTest : public ::testing::Test {
 protected:
  // The device is attached before video, keyboard and mouse are reset, and InitScreen follows the
  // video reset so that it starts from the fresh screen.
  void SetUp() override {
    platform::AttachDevice(&device_);
    platform::ResetVideo();
    platform::ResetKeyboard();
    platform::ResetMouse();
    tui::InitScreen();
    // Reports the largest possible size, so that opening a window does not fail for lack of memory
    // unless a test puts in its own figure.
    tui::LargestFreeBlock = [] { return static_cast<std::size_t>(-1); };
  }
  // Closing windows writes their saved cells back, so it comes before the video reset. The device
  // is detached last, because device_ ends with the fixture and the platform must not keep a
  // pointer to it.
  void TearDown() override {
    while (tui::TopWindow) tui::CloseWindow();
    tui::TextWindow(1, 1, 80, 25);
    platform::ResetVideo();
    tui::InitScreen();
    platform::AttachDevice(nullptr);
  }
  // A screen whose every cell differs from its neighbours, so a lost or shifted cell shows.
  static void FillPattern() {
    // One step right moves the letter by 7 and one step down by 1, modulo 26; cell (1,1) gets
    // attribute 0x12 and 'I'. Attributes run from 0x10 to 0x6F, so none equals the shadow values
    // 0x07 and 0x08 expected below.
    for (int row = 1; row <= 25; ++row)
      for (int column = 1; column <= 80; ++column)
        platform::PutCell(column, row, static_cast<std::uint8_t>(0x10 + (column + row) % 0x60),
                          static_cast<std::uint8_t>('A' + (column * 7 + row) % 26));
  }
  // Returns by value, so a kept frame does not change when drawing goes on.
  static platform::VideoFrame Frame() { return platform::Video(); }

  platform::HeadlessDevice device_;
};

// --- Frames and titles --------------------------------------------------------------------------

struct CornerCase {
  std::uint16_t Flags;
  const char* Top;
  const char* Bottom;
};

// Each corner depends on the two edges that meet there, so a single double edge needs the mixed
// corner characters. The strings are six cells long, for columns 10 to 15.
TEST_F(ScreenTest, FrameEdgesAndCornersFollowTheFlags) {
  const CornerCase cases[] = {
      {0, "┌────┐", "└────┘"},
      {tui::wfTopDouble, "╒════╕", "└────┘"},
      {tui::wfBottomDouble, "┌────┐", "╘════╛"},
      {tui::wfLeftDouble, "╓────┐", "╙────┘"},
      {tui::wfRightDouble, "┌────╖", "└────╜"},
      {tui::wfAllDouble, "╔════╗", "╚════╝"},
      {tui::wfTopDouble | tui::wfLeftDouble, "╔════╕", "╙────┘"},
  };
  for (const CornerCase& c : cases) {
    // Clears the frame of the previous case, which would otherwise remain wherever the new one
    // fails to draw.
    platform::ResetVideo();
    tui::DrawFrame(10, 5, 15, 8, c.Flags, 0x1E, 0x2F, "");
    WholeScreen expected;
    const char* left = (c.Flags & tui::wfLeftDouble) ? "║" : "│";
    const char* right = (c.Flags & tui::wfRightDouble) ? "║" : "│";
    expected.Text(10, 5, 0x1E, c.Top);
    for (int row = 6; row <= 7; ++row) {
      expected.Text(10, row, 0x1E, left);
      expected.Text(15, row, 0x1E, right);
    }
    expected.Text(10, 8, 0x1E, c.Bottom);
    EXPECT_TRUE(SameScreen(expected, Frame())) << "flags " << c.Flags;
  }
}

// TopRow is null for the 80-column cases, which then rely on the cell comparison alone.
struct TitleCase {
  const char* Name;
  int Left, Right;
  std::uint16_t Flags;
  const char* Title;
  int TitleColumn;       // where the title's first character lands
  const char* Shown;     // the title as shown (cut)
  const char* TopRow;    // the whole top edge from `left`
};

TEST_F(ScreenTest, TitlesAreCutCentredAndMarked) {
  // For columns 1 to 20 the cut leaves 20 - 1 - 3 = 16 characters. A centred title starts at (left
  // + right + 1 - length) / 2, rounded down: (82 - 10) / 2 = 36, and (82 - 9) / 2 = 36 as well. A
  // plain title has no marks and may fill all 8 cells between the corners of a 10-column frame.
  const TitleCase cases[] = {
      {"cut to r-l-3 after two cells", 1, 20, 0, "ABCDEFGHIJKLMNOPQRSTUVW", 3, "ABCDEFGHIJKLMNOP",
       "┌─ABCDEFGHIJKLMNOP─┐"},
      {"double top edge gives brackets", 1, 20, tui::wfTopDouble, "Titel", 3, "Titel",
       "╒[Titel]═══════════╕"},
      {"centred, even length", 1, 80, tui::wfTopDouble | tui::wfCentreTitle, "0123456789", 36, "0123456789",
       nullptr},
      {"centred, odd length", 1, 80, tui::wfCentreTitle, "012345678", 36, "012345678", nullptr},
      {"plain title right after the corner", 1, 10, tui::wfPlainTitle, "ABCDEFGHIJKL", 2, "ABCDEFGH",
       "┌ABCDEFGH┐"},
      {"title bar", 1, 12, tui::wfTitleBar | tui::wfTopDouble, "Hi", 3, "Hi", "╒[Hi      ]╕"},
  };
  for (const TitleCase& c : cases) {
    platform::ResetVideo();
    tui::DrawFrame(c.Left, 3, c.Right, 6, c.Flags, 0x1E, 0x2F, c.Title);
    WholeScreen expected;
    const bool doubleTop = c.Flags & tui::wfTopDouble;
    const std::string edge = doubleTop ? "═" : "─";
    // Number of cells between the two corners, for example 20 - 1 - 1 = 18.
    const int inner = c.Right - c.Left - 1;
    expected.Text(c.Left, 3, 0x1E, (doubleTop ? "╒" : "┌") + Repeat(edge, inner) + (doubleTop ? "╕" : "┐"));
    for (int row = 4; row <= 5; ++row) {
      expected.Text(c.Left, row, 0x1E, "│");
      expected.Text(c.Right, row, 0x1E, "│");
    }
    expected.Text(c.Left, 6, 0x1E, "└" + Repeat("─", inner) + "┘");
    // The shown titles are plain ASCII, so their bytes count as screen cells.
    const int length = static_cast<int>(std::string(c.Shown).size());
    // The pieces overwrite each other in this order: edge, bar, marks, title. For columns 1 to 12
    // the blanks cover 2 to 10, the marks then take 2 and 11, and 3 to 10 remain in the title
    // colour.
    if (c.Flags & tui::wfTitleBar) {
      expected.Text(c.Left + 1, 3, 0x2F, Repeat(" ", c.Right - c.Left - 2));
      expected.Text(c.Left + 1, 3, 0x1E, doubleTop ? "[" : "─");
      expected.Text(c.Right - 1, 3, 0x1E, doubleTop ? "]" : "─");
    } else if (!(c.Flags & tui::wfPlainTitle)) {
      // The marks sit directly against the title and keep the frame colour. On a single top edge
      // they are the edge character itself, so nothing differs from the line already there.
      expected.Text(c.TitleColumn - 1, 3, 0x1E, doubleTop ? "[" : "─");
      expected.Text(c.TitleColumn + length, 3, 0x1E, doubleTop ? "]" : "─");
    }
    expected.Text(c.TitleColumn, 3, 0x2F, c.Shown);
    EXPECT_TRUE(SameScreen(expected, Frame())) << c.Name;
    // Reads the row back from the screen as Unicode and compares it with a literal, a second check
    // that does not depend on the arithmetic above.
    if (c.TopRow) {
      std::string top;
      for (int column = c.Left; column <= c.Right; ++column)
        platform::AppendUtf8(top, platform::Cp437ToUnicode(platform::GetCell(column, 3).Character));
      EXPECT_EQ(top, c.TopRow) << c.Name;
    }
  }
}

// The flags ask for a bar and for brackets, yet without a title the top edge has to stay an
// unbroken line.
TEST_F(ScreenTest, EmptyTitleDrawsNoBarAndNoMarks) {
  tui::DrawFrame(1, 1, 12, 3, tui::wfTitleBar | tui::wfTopDouble, 0x1E, 0x2F, "");
  WholeScreen expected;
  expected.Text(1, 1, 0x1E, "╒" + Repeat("═", 10) + "╕");
  expected.Text(1, 2, 0x1E, "│");
  expected.Text(12, 2, 0x1E, "│");
  expected.Text(1, 3, 0x1E, "└" + Repeat("─", 10) + "┘");
  EXPECT_TRUE(SameScreen(expected, Frame()));
}

// --- Text and attributes ------------------------------------------------------------------------

TEST_F(ScreenTest, HotTextHidesTheMarkerAndColoursTheNextCharacter) {
  struct Case {
    const char* Text;
    const char* Shown;
    int HotCell;  // 0: none
  };
  const Case cases[] = {
      {"^Datei", "Datei", 1},
      {"Da^tei", "Datei", 3},
      {"a^^b", "a^b", 2},   // the second marker is shown, in the hotkey colour
      {"ab^", "ab", 0},     // a trailing marker marks nothing and takes no cell
      {"Ende", "Ende", 0},
  };
  for (const Case& c : cases) {
    platform::ResetVideo();
    tui::WriteHotText(10, 4, 0x30, 0x34, c.Text);
    WholeScreen expected;
    expected.Text(10, 4, 0x30, c.Shown);
    // HotCell counts from 1 within the shown text, after the marker has been dropped: "Da^tei" has
    // its hot letter in cell 3, which is column 10 + 3 - 1 = 12.
    if (c.HotCell) expected.Attr(10 + c.HotCell - 1, 4, 0x34, 1);
    EXPECT_TRUE(SameScreen(expected, Frame())) << c.Text;
  }
}

TEST_F(ScreenTest, RunsPastTheRightEdgeGoOnInTheNextRowAndStopAt132) {
  tui::WriteText(78, 3, 0x1F, "abcde");
  // Eight characters more than the limit: 80 fill row 10, 52 go to row 11, and the rest must not
  // appear.
  const std::string longText(140, 'x');
  tui::WriteText(1, 10, 0x2E, longText);
  WholeScreen expected;
  expected.Text(78, 3, 0x1F, "abc");
  expected.Text(1, 4, 0x1F, "de");
  expected.Text(1, 10, 0x2E, std::string(80, 'x'));
  expected.Text(1, 11, 0x2E, std::string(52, 'x'));
  EXPECT_TRUE(SameScreen(expected, Frame()));
}

TEST_F(ScreenTest, FillHotAttrRecoloursInPlace) {
  struct Case {
    int HotPosition;
    int HotColumn;  // 0: none
  };
  // Positions count from 1, so 1 and 4 are the first and last letters of "Menu", in columns 5 and
  // 8. 0 and 5 lie outside the four cells and must colour no letter, not even the neighbouring
  // cell.
  for (const Case c : {Case{1, 5}, Case{4, 8}, Case{0, 0}, Case{5, 0}}) {
    platform::ResetVideo();
    tui::WriteText(5, 2, 0x07, "Menu");
    tui::FillHotAttr(5, 2, 0x70, 0x74, 4, c.HotPosition);
    WholeScreen expected;
    expected.Text(5, 2, 0x70, "Menu");
    if (c.HotColumn) expected.Attr(c.HotColumn, 2, 0x74, 1);
    EXPECT_TRUE(SameScreen(expected, Frame())) << c.HotPosition;
  }
}

TEST(AttributeTest, DerivedColoursOfTheSchemes) {
  // The background is the high digit and the text colour the low one: 4 * 16 + 15 = 0x4F.
  EXPECT_EQ(tui::MakeAttr(15, 4), 0x4F);
  EXPECT_EQ(tui::SwapAttr(0x70), 0x07);
  EXPECT_EQ(tui::SwapAttr(0x4F), 0xF4);
  EXPECT_EQ(tui::CrossAttr(0x30, 0x34), 0x04);  // colour scheme: highlighted hotkey of a menu item
  EXPECT_EQ(tui::CrossAttr(0x70, 0x0F), 0x0F);  // mono
}

// --- Shadows and windows ------------------------------------------------------------------------

TEST_F(ScreenTest, ShadowOnColourKeepsCharactersAndOnMonoShowsShade) {
  for (const std::uint8_t mode : {3, 7}) {
    platform::ResetVideo();
    platform::SetVideoMode(mode);
    // InitScreen is run again because the mode has changed since SetUp.
    tui::InitScreen();
    FillPattern();
    WholeScreen expected(Frame());
    // OpenWindow returns the window's number, or -1 when it refuses; without a window the
    // comparison below would mean nothing.
    ASSERT_GE(tui::OpenWindow(5, 3, 8, 4, 1, 1, tui::wfShadow | tui::wfNoFrame, 0x1E, 0x1E, ""), 0);
    // The window itself is left as it was (no frame, no clear); the shadow is the column right of
    // it from row 4 to 5 and the row below it from column 6 to 8.
    auto shade = [&](int column, int row) {
      platform::Cell& cell = expected.At(column, row);
      // Mono replaces the character as well as the attribute; colour darkens only the attribute
      // and leaves the letter readable.
      cell = mode == 7 ? platform::Cell{0xB1, 0x07} : platform::Cell{cell.Character, 0x08};
    };
    // The shadow starts one row below the window's top and one column right of its left edge. The
    // corner cell (9,5) belongs to this first loop.
    for (int row = 4; row <= 5; ++row) shade(9, row);
    for (int column = 6; column <= 8; ++column) shade(column, 5);
    EXPECT_TRUE(SameScreen(expected, Frame())) << "mode " << int(mode);
    tui::CloseWindow();
  }
}

TEST_F(ScreenTest, FramedClearedWindowWithShadowOnAColourScreen) {
  FillPattern();
  WholeScreen expected(Frame());
  // The coordinates name the inside; the two margins of 1 put the frame one cell further out on
  // each side.
  const int number = tui::OpenWindow(11, 6, 20, 8, 1, 1, 0x032F, 0x4F, 0x4E, "Meldung");
  EXPECT_EQ(number, 0);
  // Frame 10..21 x 5..9, all edges double, title centred at (10 + 21 + 1 - 7) div 2 = 12.
  expected.Text(10, 5, 0x4F, "╔[Meldung]═╗");
  expected.Attr(12, 5, 0x4E, 7);
  for (int row = 6; row <= 8; ++row) {
    expected.Text(10, row, 0x4F, "║" + Repeat(" ", 10) + "║");
  }
  expected.Text(10, 9, 0x4F, "╚" + Repeat("═", 10) + "╝");
  // Only the attribute is changed here, so the pattern's letters must still be found under the
  // shadow.
  for (int row = 6; row <= 10; ++row) expected.At(22, row).Attribute = 0x08;
  for (int column = 11; column <= 21; ++column) expected.At(column, 10).Attribute = 0x08;
  EXPECT_TRUE(SameScreen(expected, Frame()));
  ASSERT_NE(tui::TopWindow, nullptr);
  EXPECT_EQ(tui::TopWindow->Left, 10);
  EXPECT_EQ(tui::TopWindow->Top, 5);
  // The record's rectangle takes in the shadow, one column and one row beyond the frame at 21 and
  // 9, so those cells can be restored too.
  EXPECT_EQ(tui::TopWindow->Right, 22);
  EXPECT_EQ(tui::TopWindow->Bottom, 10);
  EXPECT_EQ(tui::TextAttr, 0x4F);  // text output continues in the window's colour
}

TEST_F(ScreenTest, ClosingRestoresScreenCursorAndShapeInReverseOrder) {
  FillPattern();
  platform::SetCursorPosition(7, 9);
  tui::SetCursorShape(6, 7);
  const platform::VideoFrame before = Frame();

  const int first = tui::OpenWindow(3, 3, 30, 10, 1, 1, tui::wfShadow | tui::wfClear, 0x1E, 0x1F, "Eins");
  platform::SetCursorPosition(5, 5);
  tui::BlockCursor();
  // Taken after the cursor has been moved and reshaped, since this is the state the second window
  // finds and has to give back.
  const platform::VideoFrame withFirst = Frame();
  // Overlaps the first window, so its saved cells contain part of that one; this is why windows
  // have to close in reverse order.
  const int second = tui::OpenWindow(20, 8, 60, 20, 1, 1, 0x030F, 0x2E, 0x2F, "Zwei");
  platform::SetCursorPosition(40, 12);
  tui::HideCursor();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  // The list is linked both ways: the window below must point back up to the new top.
  EXPECT_EQ(tui::TopWindow->Lower->Upper, tui::TopWindow);

  tui::CloseWindow();
  EXPECT_EQ(platform::Video(), withFirst);  // cells, cursor position and shape
  // The link to the closed window has to be cleared, or it would point to a record that is gone.
  EXPECT_EQ(tui::TopWindow->Upper, nullptr);
  tui::CloseWindow();
  EXPECT_EQ(platform::Video(), before);
  EXPECT_EQ(tui::TopWindow, nullptr);

  // The lowest free number is taken again.
  EXPECT_EQ(tui::OpenWindow(1, 1, 2, 2, 0, 0, tui::wfNoFrame, 0, 0, ""), 0);
}

TEST_F(ScreenTest, OpenWindowRefusesWhenNoNumberOrNoMemoryIsLeft) {
  FillPattern();
  std::vector<int> numbers;
  // One-cell windows without frame or shadow are enough to use up the 512 numbers, 0 to 511.
  for (int i = 0; i < tui::kMaxWindows; ++i)
    numbers.push_back(tui::OpenWindow(1, 1, 1, 1, 0, 0, tui::wfNoFrame | tui::wfClear, 0x07, 0x07, ""));
  EXPECT_EQ(numbers.front(), 0);
  EXPECT_EQ(numbers.back(), 511);
  tui::WindowRecord* top = tui::TopWindow;
  // A refused window must leave the list, the cells and the cursor as they were, so all of this is
  // recorded first.
  const platform::VideoFrame full = Frame();
  EXPECT_EQ(tui::OpenWindow(10, 10, 20, 12, 1, 1, 0x0300, 0x1E, 0x1E, "X"), -1);
  EXPECT_EQ(tui::TopWindow, top);
  EXPECT_EQ(platform::Video(), full);
  EXPECT_EQ(tui::OpenWindowCount(), 512);

  // Closing one frees its number for the next window.
  tui::CloseWindow();
  EXPECT_EQ(tui::OpenWindow(1, 1, 1, 1, 0, 0, tui::wfNoFrame, 0x07, 0x07, ""), 511);
  while (tui::TopWindow) tui::CloseWindow();

  // A heap too small for header and cells.
  const platform::VideoFrame before = Frame();
  // Inside 10..20 by 10..12, the frame adds one cell on each side and the shadow one more at the
  // right and bottom, which gives 9..22 by 9..14. One byte less than the header plus these cells
  // must be refused; the exact size, set further down, is enough.
  tui::LargestFreeBlock = [] { return sizeof(tui::WindowRecord) + tui::RectBytes(9, 9, 22, 14) - 1; };
  EXPECT_EQ(tui::OpenWindow(10, 10, 20, 12, 1, 1, 0x0300, 0x1E, 0x1E, "X"), -1);
  EXPECT_EQ(tui::TopWindow, nullptr);
  EXPECT_EQ(platform::Video(), before);
  tui::LargestFreeBlock = [] { return sizeof(tui::WindowRecord) + tui::RectBytes(9, 9, 22, 14); };
  EXPECT_EQ(tui::OpenWindow(10, 10, 20, 12, 1, 1, 0x0300, 0x1E, 0x1E, "X"), 0);
}

TEST_F(ScreenTest, CloseWindowWithNoWindowOpenChangesNothing) {
  FillPattern();
  // The cursor is given an unusual place and shape, so that a close which merely reset it would be
  // noticed.
  platform::SetCursorPosition(12, 13);
  tui::SetCursorShape(2, 5);
  const platform::VideoFrame before = Frame();
  tui::CloseWindow();
  EXPECT_EQ(platform::Video(), before);
  EXPECT_EQ(tui::TopWindow, nullptr);
}

// --- Cursor -------------------------------------------------------------------------------------

TEST_F(ScreenTest, CursorShapesDependOnTheVideoMode) {
  struct Case {
    std::uint8_t Mode;
    void (*Shape)();
    std::uint8_t Start, End;
  };
  const Case cases[] = {
      {3, tui::NormalCursor, 6, 7}, {3, tui::BlockCursor, 0, 7}, {3, tui::HideCursor, 40, 40},
      {7, tui::NormalCursor, 12, 13}, {7, tui::BlockCursor, 0, 13}, {7, tui::HideCursor, 40, 40},
  };
  for (const Case& c : cases) {
    // InitScreen is not called after the change of mode, so the shape functions have to go by the
    // mode in force when they are called.
    platform::SetVideoMode(c.Mode);
    c.Shape();
    // 0xFF is not an expected value in the table, so a result that was never written fails the
    // check.
    std::uint8_t start = 0xFF, end = 0xFF;
    tui::GetCursorShape(start, end);
    EXPECT_EQ(start, c.Start) << "mode " << int(c.Mode);
    EXPECT_EQ(end, c.End) << "mode " << int(c.Mode);
  }
}

TEST_F(ScreenTest, RestoreCursorBringsBackTheShapeFoundAtStart) {
  // Differs from the normal colour-mode shape 6 to 7, so restoring a default instead of the saved
  // shape would fail. The shape has to be saved before the cursor is hidden.
  tui::SetCursorShape(3, 9);
  tui::SaveCursor();
  tui::HideCursor();
  tui::RestoreCursor();
  EXPECT_EQ(platform::Video().CursorStart, 3);
  EXPECT_EQ(platform::Video().CursorEnd, 9);
}

// --- Text output at the cursor ------------------------------------------------------------------

TEST_F(ScreenTest, TextOutputStaysInsideItsWindowWrappingAndScrolling) {
  tui::TextAttr = 0x1E;
  // Five columns by two rows: "abcde" fills the first row, "fg" starts the second and "h"
  // completes it, so the next line has no room without scrolling.
  tui::TextWindow(11, 5, 15, 6);
  tui::TextWrite("abcdefg");   // wraps at column 15
  tui::TextWriteLine("h");
  tui::TextWrite("ij");        // the third line scrolls the window up
  WholeScreen expected;
  expected.Text(11, 5, 0x1E, "fgh");  // scrolled up; its last two cells were never written
  expected.Text(11, 6, 0x1E, "ij");
  // The row opened by scrolling is blanked in the current TextAttr, so the cells after "ij" carry
  // 0x1E although no text was written there.
  expected.Text(13, 6, 0x1E, "   ");
  EXPECT_TRUE(SameScreen(expected, Frame()));
  int column = 0, row = 0;
  platform::GetCursorPosition(column, row);
  EXPECT_EQ(column, 13);
  EXPECT_EQ(row, 6);

  // Positions count from the text window's corner: column 11 + 2 - 1 = 12, row 5 + 1 - 1 = 5.
  tui::TextGotoXY(2, 1);
  EXPECT_EQ(platform::Video().CursorColumn, 12);
  EXPECT_EQ(platform::Video().CursorRow, 5);
}

TEST_F(ScreenTest, ClearingWindowSetsTextColourAndWholeScreenOutput) {
  // A small text window is set first, so that the later output shows whether opening the clearing
  // window has lifted it.
  tui::TextWindow(5, 5, 10, 10);
  tui::OpenWindow(20, 10, 30, 12, 1, 1, tui::wfShadow | tui::wfClear, 0x5A, 0x5A, "");
  tui::TextGotoXY(70, 20);  // only reachable when the text window is the whole screen again
  tui::TextWrite("Z");
  // TextAttr is not set in this test, so the 0x5A can only have come from the opened window.
  EXPECT_EQ(platform::GetCell(70, 20), (platform::Cell{'Z', 0x5A}));
}

}  // namespace
