// The video buffer: addressing, dropped writes, scrolling and teletype output.
#include "platform/video.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/headless.h"

namespace platform {
namespace {

class VideoTest : public ::testing::Test {
 protected:
  // The buffer behind these functions is shared by the whole process, so it is reset on both
  // sides: a test starts clean whatever ran before it and leaves nothing behind for the next.
  void SetUp() override { ResetVideo(); }
  void TearDown() override { ResetVideo(); }
  static std::string RowText(int row, int from = 1, int to = kScreenColumns) {
    std::string text;
    for (int column = from; column <= to; ++column) text += static_cast<char>(GetCell(column, row).Character);
    return text;
  }
};

TEST_F(VideoTest, StartsBlankLightGreyWithAnUnderlineCursorInModeThree) {
  // ASSERT ends the test at the first wrong cell instead of reporting up to 2000 of them.
  for (const Cell& cell : Video().Cells) ASSERT_EQ(cell, (Cell{' ', 0x07}));
  std::uint8_t start, end;
  GetCursorShape(start, end);
  EXPECT_EQ(start, 6);
  EXPECT_EQ(end, 7);
  EXPECT_EQ(VideoMode(), 3);
  EXPECT_FALSE(BrightBackground());
}

TEST_F(VideoTest, CellsAndRawBytesShareTheAdaptersLayout) {
  PutCell(80, 25, 0x1E, 'Z');
  PutCell(2, 1, 0x70, 'a');
  // The last cell starts at byte (24 * 80 + 79) * 2 = 3998, character first and attribute after
  // it.
  EXPECT_EQ(PeekVideo(3998), 'Z');
  EXPECT_EQ(PeekVideo(3999), 0x1E);
  EXPECT_EQ(PeekVideo(2), 'a');
  EXPECT_EQ(PeekVideo(3), 0x70);
  // Row 3, column 5 is cell 2 * 80 + 4 = 164, so its two bytes lie at 328 and 329.
  PokeVideo(((3 - 1) * 80 + 5 - 1) * 2, 0xDB);
  PokeVideo(((3 - 1) * 80 + 5 - 1) * 2 + 1, 0x4F);
  EXPECT_EQ(GetCell(5, 3), (Cell{0xDB, 0x4F}));
}

TEST_F(VideoTest, WritesOutsideTheBufferAreDroppedAndReadAsBlanks) {
  const VideoFrame before = Video();
  // Column 81 of row 1 would land on column 1 of row 2 if just the resulting offset were checked,
  // so each coordinate needs its own check. A column of 1 << 30 would overflow a 32-bit int once
  // doubled into a byte offset.
  for (const auto& [column, row] : {std::pair{0, 1}, {81, 1}, {1, 0}, {1, 26}, {-5, -5}, {1 << 30, 3}})
    PutCell(column, row, 0x4F, 'X');
  for (const int offset : {-1, -2, 4000, 4001, 1 << 30}) PokeVideo(offset, 0xAA);
  EXPECT_EQ(Video(), before);
  EXPECT_EQ(GetCell(0, 0), (Cell{' ', 0x07}));
  EXPECT_EQ(GetCell(81, 25), (Cell{' ', 0x07}));
  EXPECT_EQ(PeekVideo(4000), 0);
  EXPECT_EQ(PeekVideo(-1), 0);
}

TEST_F(VideoTest, ScrollUpMovesOnlyTheRectangle) {
  for (int row = 1; row <= 5; ++row)
    for (int column = 1; column <= 10; ++column) PutCell(column, row, 0x07, static_cast<std::uint8_t>('0' + row));
  // The rectangle is columns 3 to 6 of rows 2 to 4. Row 4 moves to row 3 and is then blanked in
  // 0x1F; the fives of row 5 lie outside and are not pulled in.
  ScrollUp(3, 2, 6, 4, 1, 0x1F);
  EXPECT_EQ(RowText(1, 1, 10), "1111111111");
  EXPECT_EQ(RowText(2, 1, 10), "2233332222");
  EXPECT_EQ(RowText(3, 1, 10), "3344443333");
  EXPECT_EQ(RowText(4, 1, 10), "44    4444");
  EXPECT_EQ(GetCell(3, 4).Attribute, 0x1F);
  EXPECT_EQ(GetCell(7, 4).Attribute, 0x07);
  ScrollUp(1, 1, 10, 5, 0, 0x20);  // 0 lines clears
  EXPECT_EQ(RowText(3, 1, 10), "          ");
  EXPECT_EQ(GetCell(10, 5).Attribute, 0x20);
  ScrollUp(-10, -10, 500, 500, 99, 0x30);  // clipped to the screen, more lines than rows clears
  EXPECT_EQ(GetCell(80, 25), (Cell{' ', 0x30}));
}

TEST_F(VideoTest, TeletypeWrapsScrollsAndActsOnControls) {
  PutCell(1, 1, 0x4E, ' ');
  SetCursorPosition(1, 1);
  // The backspace moves from column 3 to 2 without erasing, so X replaces b; after the carriage
  // return Y replaces a. The cursor ends on column 2, where the next write goes on.
  WriteTeletype("ab\bX\rY");
  EXPECT_EQ(RowText(1, 1, 3), "YX ");
  EXPECT_EQ(GetCell(1, 1).Attribute, 0x4E);  // teletype keeps the cell's attribute
  WriteTeletype(std::string("\x01\x1b\x07", 3));  // glyphs, except BEL
  EXPECT_EQ(GetCell(2, 1).Character, 0x01);
  EXPECT_EQ(GetCell(3, 1).Character, 0x1B);
  int column, row;
  GetCursorPosition(column, row);
  EXPECT_EQ(column, 4);

  SetCursorPosition(79, 25);
  PutCell(1, 2, 0x07, 'T');
  // 1 and 2 fill columns 79 and 80 of the last row. The wrap then scrolls the screen, which lifts
  // them to row 24 and the T from row 2 to row 1, and 345 starts the new last row. Column 40 shows
  // that the new row takes the given attribute even where no character was written.
  WriteTeletype("12345", 0x1F);
  EXPECT_EQ(GetCell(1, 1).Character, 'T');  // scrolled up by one
  EXPECT_EQ(RowText(24, 79, 80), "12");
  EXPECT_EQ(RowText(25, 1, 4), "345 ");
  EXPECT_EQ(GetCell(40, 25).Attribute, 0x1F);
  GetCursorPosition(column, row);
  EXPECT_EQ(column, 4);
  EXPECT_EQ(row, 25);
}

TEST_F(VideoTest, CursorMayStandOffTheScreenAndOnlyTextModesAreTaken) {
  SetCursorPosition(1, 26);
  int column, row;
  GetCursorPosition(column, row);
  EXPECT_EQ(row, 26);
  SetVideoMode(7);
  EXPECT_EQ(VideoMode(), 7);
  SetVideoMode(0x13);
  EXPECT_EQ(VideoMode(), 7);
}

// NO_COLOR set to anything but an empty text gives the PC a monochrome adapter: the mode reads 7
// (so the colour rule A picks the mono scheme) and the frame is shown without colour.
TEST_F(VideoTest, NoColourStartsTheMachineInMonochromeModeSeven) {
  const char* before = std::getenv("NO_COLOR");
  // The text is copied because setenv and unsetenv may invalidate the pointer getenv returned.
  const std::optional<std::string> kept = before ? std::optional<std::string>(before) : std::nullopt;
  const std::pair<const char*, std::uint8_t> cases[] = {{nullptr, 3}, {"", 3}, {"1", 7}, {"0", 7}, {"ja", 7}};
  for (const auto& [value, mode] : cases) {
    if (value)
      setenv("NO_COLOR", value, 1);
    else
      unsetenv("NO_COLOR");
    // The reset must follow the change of the environment, since the mode expected below is the
    // one the machine starts with.
    ResetVideo();
    const std::string name = value ? std::string("\"") + value + "\"" : "unset";
    EXPECT_EQ(StartVideoMode(), mode) << name;
    EXPECT_EQ(VideoMode(), mode) << name;
    EXPECT_EQ(Video().Monochrome, mode == 7) << name;
  }
  if (kept)
    setenv("NO_COLOR", kept->c_str(), 1);
  else
    unsetenv("NO_COLOR");
  ResetVideo();
  // A mode set later decides how the frame is shown, as the adapter would.
  SetVideoMode(7);
  EXPECT_TRUE(Video().Monochrome);
  SetVideoMode(3);
  EXPECT_FALSE(Video().Monochrome);
}

TEST_F(VideoTest, FlushShowsTheWholeBufferOnTheAttachedDevice) {
  HeadlessDevice device;
  AttachDevice(&device);
  PutCell(3, 2, 0x4E, 0x84);
  SetCursorPosition(7, 9);
  SetBrightBackground(true);
  FlushScreen();
  // The device is a local object, so it is detached before it goes out of scope; TearDown would
  // otherwise run with a dangling pointer attached.
  AttachDevice(nullptr);
  EXPECT_EQ(device.Screen(), Video());
  EXPECT_EQ(device.Presents(), 1);
}

}  // namespace
}  // namespace platform
