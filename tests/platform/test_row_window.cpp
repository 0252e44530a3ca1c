// The rows of the PC screen a terminal shows: the choice by size, the view of a 24-row terminal,
// the window title, the notice for a terminal too small, and the renderer kept to the rows there are.
#include "platform/row_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/screen_writer.h"

namespace platform {
namespace {

Cell& At(VideoFrame& frame, int column, int row) {
  return frame.Cells[(row - 1) * kScreenColumns + column - 1];
}
const Cell& At(const VideoFrame& frame, int column, int row) {
  return frame.Cells[(row - 1) * kScreenColumns + column - 1];
}

std::string RowText(const VideoFrame& frame, int row) {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column)
    text += static_cast<char>(frame.Cells[(row - 1) * kScreenColumns + column - 1].Character);
  return text;
}

TEST(RowWindow, ChosenByTheTerminalsSize) {
  struct Case {
    int Columns, Rows;
    RowWindow Window;
  };
  const std::vector<Case> cases = {{80, 25, RowWindow::kWhole},    {132, 50, RowWindow::kWhole},
                                   {80, 24, RowWindow::kShort},    {200, 24, RowWindow::kShort},
                                   {80, 23, RowWindow::kTooSmall}, {79, 40, RowWindow::kTooSmall},
                                   {1, 1, RowWindow::kTooSmall}};
  for (const Case& c : cases)
    EXPECT_EQ(RowWindowFor(c.Columns, c.Rows), c.Window) << c.Columns << "x" << c.Rows;
  EXPECT_EQ(ShownRowOf(RowWindow::kShort, 1), 2);
  EXPECT_EQ(ShownRowOf(RowWindow::kWhole, 1), 1);
}

TEST(RowWindow, TheShortViewMovesRowsTwoToTwentyFiveUpWithTheBriefOverTheFirst) {
  VideoFrame frame;
  for (int row = 1; row <= kScreenRows; ++row)
    At(frame, 1, row) = {static_cast<std::uint8_t>('A' + row - 1), 0x1E};
  const Cell brief[] = {{'k', 0x47}, {'u', 0x47}};
  frame.TopLineBrief[78] = brief[0];
  frame.TopLineBrief[79] = brief[1];
  frame.TopLineBriefColumn = 79;
  frame.CursorColumn = 5;
  frame.CursorRow = 10;
  const VideoFrame view = ShortView(frame);
  for (int row = 1; row <= 24; ++row) EXPECT_EQ(At(view, 1, row).Character, 'A' + row) << row;
  EXPECT_EQ(RowText(view, 1).substr(78), "ku");
  EXPECT_EQ(view.Cells[78].Attribute, 0x47);
  EXPECT_EQ(RowText(view, 25), std::string(80, ' '));
  EXPECT_EQ(view.CursorRow, 9);
  EXPECT_EQ(view.TopLineBriefColumn, 0);
  frame.CursorRow = 1;  // on the row not shown: hidden
  EXPECT_EQ(ShortView(frame).CursorRow, 0);
}

TEST(RowWindow, TheTitleIsRowOneWithoutItsOuterBlanksAndNeverAControlByte) {
  VideoFrame frame;
  EXPECT_EQ(TopLineTitle(frame), "");
  const std::string text =
      "  \"Umkodier\"  [br\x1b\x07"
      "f\x84.txt]   ";
  for (std::size_t i = 0; i < text.size(); ++i) frame.Cells[i].Character = static_cast<std::uint8_t>(text[i]);
  const std::string title = TopLineTitle(frame);
  EXPECT_EQ(title, "\"Umkodier\"  [br←•fä.txt]");
  for (const char c : title) EXPECT_GE(static_cast<unsigned char>(c), 0x20);
  EXPECT_EQ(SetTitleSequence(title), "\x1b]2;" + title + "\x1b\\");
}

TEST(RowWindow, TheNoticeFitsTheTerminalsWidthAndSaysWhatToDo) {
  for (const int columns : {20, 40, 60, 79}) {
    const VideoFrame notice = TooSmallFrame(columns, 30);
    std::string all, rows;  // the rows joined by blanks, and by line ends
    for (int row = 1; row <= kScreenRows; ++row) {
      std::string line = RowText(notice, row);
      line.erase(line.find_last_not_of(' ') + 1);  // npos + 1: all of an empty row
      // The last column stays free: a narrower terminal writes what lies beyond it there.
      EXPECT_LE(line.size(), static_cast<std::size_t>(columns - 1))
          << columns << " columns, row " << row << ": " << line;
      all += line + " ";
      rows += line + "\n";
    }
    for (const char* needed :
         {"zu klein", "30 Zeichen.", "80x24", "xterm -geometry 80x25", "resize -s 25 80"})
      EXPECT_NE(all.find(needed), std::string::npos) << columns << ": " << needed << "\n" << all;
    // A command to type stays on one row wherever a row can hold it.
    if (columns > 22) {
      for (const char* command : {"xterm -geometry 80x25", "resize -s 25 80"})
        EXPECT_NE(rows.find(command), std::string::npos) << columns << ": " << command << "\n" << rows;
    }
    EXPECT_TRUE(notice.Monochrome) << "in the terminal's own colours";
    EXPECT_EQ(all.find("tmux"), std::string::npos) << "outside tmux";
  }
  // In tmux an 80x24 window leaves 80x23 beside the status line.
  std::string all;
  const VideoFrame inTmux = TooSmallFrame(80, 23, true);
  for (int row = 1; row <= kScreenRows; ++row) all += RowText(inTmux, row);
  EXPECT_NE(all.find("tmux set status off"), std::string::npos) << all;
}

// The renderer addresses no row beyond the terminal's: a cell there would land on its last row.
TEST(RowWindow, TheRendererPaintsOnlyTheRowsGiven) {
  VideoFrame shown, next;
  At(next, 1, 25) = {'X', 0x07};
  At(next, 1, 24) = {'Y', 0x07};
  const std::string full = RenderFull(next, 24);
  EXPECT_EQ(full.find("\x1b[25"), std::string::npos);
  EXPECT_EQ(full.find('X'), std::string::npos);
  EXPECT_NE(full.find("\x1b[24H"
                      "Y"),
            std::string::npos)
      << full;
  const std::string difference = RenderDifference(shown, next, {}, nullptr, 24);
  EXPECT_EQ(difference.find('X'), std::string::npos) << difference;
  EXPECT_NE(difference.find('Y'), std::string::npos) << difference;
  next.CursorRow = 25;
  next.CursorStart = 6;
  EXPECT_EQ(RenderDifference(shown, next, {}, nullptr, 24).find("\x1b[?25h"), std::string::npos)
      << "a cursor below the rows is hidden";
}

}  // namespace
}  // namespace platform
