// The PC text screen: an 80x25 buffer of cells (character byte, then attribute byte) in the
// layout of the colour adapter's memory at B800h, the hardware cursor, the blink/bright-background
// switch and the video mode. Drawing writes cells here; `FlushScreen` shows them on the display.
//
//   PutCell / GetCell                   the buffer; writes outside it are dropped
//   SetCursorPosition / ...Shape        the hardware cursor (INT 10h 02h, 01h, 03h)
//   SetBrightBackground                 bit 7 as bright background (true) or blink (false)
//   SetVideoMode / VideoMode            3 (colour) or 7 (monochrome: the start mode under NO_COLOR)
//   ScrollUp                            INT 10h 06h on a rectangle
//   WriteTeletype                       INT 10h 0Eh: text at the cursor, scrolling at the bottom
//   FlushScreen                         hands the buffer to the attached device
//   SetTopLineBrief                     what a terminal one row short shows for row 1
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace platform {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

struct Cell {
  std::uint8_t Character = ' ';
  std::uint8_t Attribute = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// Everything the display shows; the screen writer compares two of these.
struct VideoFrame {
  std::array<Cell, kScreenColumns * kScreenRows> Cells{};
  int CursorColumn = 1;  // 1-based, like the rest of the system
  int CursorRow = 1;
  std::uint8_t CursorStart = 6;  // scan lines; a start with bit 5 set hides the cursor
  std::uint8_t CursorEnd = 7;
  bool BrightBackground = false;  // false: bit 7 blinks
  bool Monochrome = false;        // a monochrome adapter (mode 7) shows attributes without colour
  // A terminal one row short of the screen cannot show row 1 (row_window.h). What a program that
  // has a title line there gives as its short form stands instead over row 2, from column
  // `TopLineBriefColumn` (0: nothing) to the right edge, on such a terminal only.
  std::array<Cell, kScreenColumns> TopLineBrief{};
  int TopLineBriefColumn = 0;
  friend bool operator==(const VideoFrame&, const VideoFrame&) = default;
};

// The live buffer. Reset to blanks in 07h, cursor at 1,1, shape 6/7, blinking, and the start mode.
VideoFrame& Video();
void ResetVideo();

// Cells are addressed 1-based, column 1..80, row 1..25; anything outside is ignored (PutCell)
// or reads as a blank in 07h (GetCell).
void PutCell(int column, int row, std::uint8_t attribute, std::uint8_t character);
Cell GetCell(int column, int row);
// Raw byte access in the adapter's layout: offset ((row-1)*80 + column-1)*2, character then
// attribute. Offsets outside the 4000 bytes read 0 and drop writes.
std::uint8_t PeekVideo(int offset);
void PokeVideo(int offset, std::uint8_t value);

void SetCursorPosition(int column, int row);
void GetCursorPosition(int& column, int& row);
void SetCursorShape(std::uint8_t start, std::uint8_t end);
void GetCursorShape(std::uint8_t& start, std::uint8_t& end);

void SetBrightBackground(bool on);
bool BrightBackground();

// 3 (colour text) or 7 (monochrome text); the mode byte the BIOS keeps at 0040:0049. The machine
// starts in 3, or in 7 when the environment variable NO_COLOR is set and not empty: then the PC
// has a monochrome adapter, and no colour reaches the terminal whatever the program chooses.
void SetVideoMode(std::uint8_t mode);
std::uint8_t StartVideoMode();
std::uint8_t VideoMode();
// The active display page (always 0) and the adapter's columns and rows.
inline constexpr std::uint8_t kActivePage = 0;

// Scrolls the rectangle (1-based, inclusive) up by `lines`, filling new rows with blanks in
// `attribute`; `lines` 0 clears it.
void ScrollUp(int left, int top, int right, int bottom, int lines, std::uint8_t attribute);

// Teletype output at the cursor: CR, LF, BS and BEL act, every other byte is written as a glyph;
// the cursor wraps at column 80 and the screen scrolls at row 25 (new rows in `attribute`).
void WriteTeletype(std::string_view cp437, std::uint8_t attribute = 0x07);

// Shows the buffer on the attached device (one write to a terminal). Cheap when nothing changed.
void FlushScreen();

// The short form of row 1 for a terminal that cannot show it: `cells` from `column` on (those
// beyond column 80 are dropped); column 0 or no cells: none. The buffer itself is not touched.
void SetTopLineBrief(int column, std::span<const Cell> cells);

}  // namespace platform
