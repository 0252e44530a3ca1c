// The live video buffer and the video BIOS services on it.
#include "platform/video.h"

#include <algorithm>
#include <cstdlib>

#include "platform/device.h"

namespace platform {

namespace {

VideoFrame StartFrame() {
  VideoFrame frame;
  frame.Monochrome = StartVideoMode() == 7;
  return frame;
}

VideoFrame gFrame = StartFrame();
std::uint8_t gMode = StartVideoMode();

constexpr int kBufferBytes = kScreenColumns * kScreenRows * 2;

bool OnScreen(int column, int row) {
  return column >= 1 && column <= kScreenColumns && row >= 1 && row <= kScreenRows;
}

Cell& CellAt(int column, int row) { return gFrame.Cells[(row - 1) * kScreenColumns + (column - 1)]; }

// The cursor may stand off the screen (that is how programs hide it on the PC); teletype output
// starts from the nearest cell on it.
void ClampCursor() {
  gFrame.CursorColumn = std::clamp(gFrame.CursorColumn, 1, kScreenColumns);
  gFrame.CursorRow = std::clamp(gFrame.CursorRow, 1, kScreenRows);
}

void TeletypeLineFeed(std::uint8_t attribute) {
  if (gFrame.CursorRow < kScreenRows)
    ++gFrame.CursorRow;
  else
    ScrollUp(1, 1, kScreenColumns, kScreenRows, 1, attribute);
}

}  // namespace

VideoFrame& Video() { return gFrame; }

// The convention of NO_COLOR: set to an empty text, it asks for nothing.
std::uint8_t StartVideoMode() {
  const char* noColour = std::getenv("NO_COLOR");
  return noColour && *noColour ? 7 : 3;
}

void ResetVideo() {
  gFrame = StartFrame();
  gMode = StartVideoMode();
}

void PutCell(int column, int row, std::uint8_t attribute, std::uint8_t character) {
  if (!OnScreen(column, row)) return;
  CellAt(column, row) = Cell{character, attribute};
}

Cell GetCell(int column, int row) {
  if (!OnScreen(column, row)) return Cell{};
  return CellAt(column, row);
}

std::uint8_t PeekVideo(int offset) {
  if (offset < 0 || offset >= kBufferBytes) return 0;
  const Cell& cell = gFrame.Cells[offset / 2];
  return offset % 2 == 0 ? cell.Character : cell.Attribute;
}

void PokeVideo(int offset, std::uint8_t value) {
  if (offset < 0 || offset >= kBufferBytes) return;
  Cell& cell = gFrame.Cells[offset / 2];
  (offset % 2 == 0 ? cell.Character : cell.Attribute) = value;
}

// The BIOS keeps the row and column in a byte each; anything beyond is off the screen anyway.
void SetCursorPosition(int column, int row) {
  gFrame.CursorColumn = std::clamp(column, 0, 256);
  gFrame.CursorRow = std::clamp(row, 0, 256);
}

void GetCursorPosition(int& column, int& row) {
  column = gFrame.CursorColumn;
  row = gFrame.CursorRow;
}

void SetCursorShape(std::uint8_t start, std::uint8_t end) {
  gFrame.CursorStart = start;
  gFrame.CursorEnd = end;
}

void GetCursorShape(std::uint8_t& start, std::uint8_t& end) {
  start = gFrame.CursorStart;
  end = gFrame.CursorEnd;
}

void SetBrightBackground(bool on) { gFrame.BrightBackground = on; }
bool BrightBackground() { return gFrame.BrightBackground; }

// Only the two text modes exist here; any other request leaves the mode as it is.
void SetVideoMode(std::uint8_t mode) {
  if (mode != 3 && mode != 7) return;
  gMode = mode;
  gFrame.Monochrome = mode == 7;
}
std::uint8_t VideoMode() { return gMode; }

void ScrollUp(int left, int top, int right, int bottom, int lines, std::uint8_t attribute) {
  left = std::max(left, 1);
  top = std::max(top, 1);
  right = std::min(right, kScreenColumns);
  bottom = std::min(bottom, kScreenRows);
  if (left > right || top > bottom) return;
  const int height = bottom - top + 1;
  if (lines <= 0 || lines > height) lines = height;
  for (int row = top; row <= bottom; ++row)
    for (int column = left; column <= right; ++column)
      CellAt(column, row) = row + lines <= bottom ? CellAt(column, row + lines) : Cell{' ', attribute};
}

// As INT 10h 0Eh in a text mode: a character keeps the attribute its cell has.
void WriteTeletype(std::string_view cp437, std::uint8_t attribute) {
  ClampCursor();
  for (const char c : cp437) {
    switch (static_cast<std::uint8_t>(c)) {
      case 0x07:  // the bell sounds on the console, not in the buffer
        break;
      case 0x08:
        if (gFrame.CursorColumn > 1) --gFrame.CursorColumn;
        break;
      case 0x0A:
        TeletypeLineFeed(attribute);
        break;
      case 0x0D:
        gFrame.CursorColumn = 1;
        break;
      default:
        CellAt(gFrame.CursorColumn, gFrame.CursorRow).Character = static_cast<std::uint8_t>(c);
        if (++gFrame.CursorColumn > kScreenColumns) {
          gFrame.CursorColumn = 1;
          TeletypeLineFeed(attribute);
        }
    }
  }
}

void FlushScreen() { CurrentDevice().Present(gFrame); }

void SetTopLineBrief(int column, std::span<const Cell> cells) {
  gFrame.TopLineBrief = {};
  gFrame.TopLineBriefColumn = 0;
  if (column < 1 || column > kScreenColumns || cells.empty()) return;
  gFrame.TopLineBriefColumn = column;
  const std::size_t room = static_cast<std::size_t>(kScreenColumns - column + 1);
  std::copy_n(cells.begin(), std::min(cells.size(), room), gFrame.TopLineBrief.begin() + (column - 1));
}

}  // namespace platform
