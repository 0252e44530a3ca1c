// The toolkit's screen layer: cells written straight into video memory, frames, shadows, the
// stack of pop-up windows that save what they cover, the attribute helpers, the cursor shapes,
// and plain text output at the cursor inside a text window.
//
//   ScreenInfo / InitScreen                    what the adapter offers; set once at start-up
//   PutCell / WriteText / WriteHotText         characters with attributes (runs wrap to the next row)
//   FillAttr / FillHotAttr                     recolour cells in place
//   SaveRect / RestoreRect                     copy a rectangle out of and back into video memory
//   DrawShadow / DrawFrame                     shading and frames with titles
//   OpenWindow / CloseWindow / TopWindow       the window stack (at most 512 windows)
//   MakeAttr / SwapAttr / CrossAttr            attribute arithmetic
//   SetBrightBackground                        bit 7: bright background or blink
//   cursor shapes                              Set/Get, Save/Restore, Normal/Hide/Block
//   TextAttr / TextWindow / TextWrite ...      text at the cursor, confined to a rectangle
//
// Coordinates are 1-based (column 1..80, row 1..25). Nothing here clips or hides the mouse
// pointer: callers keep inside the screen and hide the pointer around their drawing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tui {

// --- Screen information -------------------------------------------------------------------------

struct ScreenInfoRecord {
  std::uint16_t Segment = 0xB800;  // B000h in the monochrome mode 7
  std::uint16_t Offset = 0;
  std::uint8_t Columns = 80;
  std::uint16_t BytesPerRow = 160;
  std::uint8_t Rows = 25;
  bool Colour = true;              // false in the modes 0, 2 and 7
};
extern ScreenInfoRecord ScreenInfo;

// Clears the window-number map and reads the adapter into `ScreenInfo` (after `SaveCursor`).
void InitScreen();
// Every window closed, the memory hook and the text colour as at start, then InitScreen (tests).
void ResetScreen();

// --- Cells --------------------------------------------------------------------------------------

inline constexpr std::size_t kMaxDrawnText = 132;  // WriteText, WriteHotText and titles take no more

void PutCell(int column, int row, std::uint8_t attribute, std::uint8_t character);
void WriteText(int column, int row, std::uint8_t attribute, std::string_view text);
// A `^` takes no cell and shows the character after it in `hotAttribute`.
void WriteHotText(int column, int row, std::uint8_t attribute, std::uint8_t hotAttribute,
                  std::string_view text);
void FillAttr(int column, int row, std::uint8_t attribute, int count);
// Cell `hotPosition` (1 = the first) gets `hotAttribute`; 0 or beyond `count` marks none.
void FillHotAttr(int column, int row, std::uint8_t attribute, std::uint8_t hotAttribute, int count,
                 int hotPosition);

// Two bytes per cell (character, attribute), row by row.
std::size_t RectBytes(int left, int top, int right, int bottom);
void SaveRect(int left, int top, int right, int bottom, std::uint8_t* buffer);
void RestoreRect(int left, int top, int right, int bottom, const std::uint8_t* buffer);

// --- Frames, shadows, windows -------------------------------------------------------------------

inline constexpr std::uint16_t wfTopDouble = 0x0001;
inline constexpr std::uint16_t wfRightDouble = 0x0002;
inline constexpr std::uint16_t wfBottomDouble = 0x0004;
inline constexpr std::uint16_t wfLeftDouble = 0x0008;
inline constexpr std::uint16_t wfNoFrame = 0x0010;
inline constexpr std::uint16_t wfCentreTitle = 0x0020;
inline constexpr std::uint16_t wfTitleBar = 0x0040;
inline constexpr std::uint16_t wfPlainTitle = 0x0080;
inline constexpr std::uint16_t wfShadow = 0x0100;
inline constexpr std::uint16_t wfClear = 0x0200;
inline constexpr std::uint16_t wfAllDouble = wfTopDouble | wfRightDouble | wfBottomDouble | wfLeftDouble;

// Colour screen: the attributes turn 08h, the characters stay. Mono: every cell becomes ▒ in 07h.
void DrawShadow(int left, int top, int right, int bottom);
// Edges and corners by the flags, then the title (cut to its room, centred or marked by the flags).
void DrawFrame(int left, int top, int right, int bottom, std::uint16_t flags,
               std::uint8_t frameAttribute, std::uint8_t titleAttribute, std::string_view title);

// One heap block per open window: this header, then the saved cells (see `SavedCells`).
struct WindowRecord {
  std::uint16_t Number;
  std::uint16_t Flags;
  std::uint8_t ShadowWidth;
  std::uint8_t ShadowHeight;
  std::uint8_t Left, Top;      // saved area; the frame corner of a framed window
  std::uint8_t Right, Bottom;  // saved area, shadow included
  std::uint8_t CursorColumn, CursorRow;
  std::uint8_t CursorEnd, CursorStart;
  WindowRecord* Lower;
  WindowRecord* Upper;
};
std::uint8_t* SavedCells(WindowRecord* window);  // the cells right behind the header

inline constexpr int kMaxWindows = 512;
extern WindowRecord* TopWindow;  // none while no window is open

// The largest heap block a window may take; a window needing more is refused. Replaceable, so
// that a smaller heap can be modelled.
using FreeBlockQuery = std::size_t (*)();
extern FreeBlockQuery LargestFreeBlock;

// The rectangle is the inside of a framed window, or the whole window with `wfNoFrame`.
// Returns the window number 0..511, or -1 (nothing drawn, stack unchanged) when memory is short
// or all 512 numbers are taken.
int OpenWindow(int left, int top, int right, int bottom, int shadowWidth, int shadowHeight,
               std::uint16_t flags, std::uint8_t frameAttribute, std::uint8_t titleAttribute,
               std::string_view title);
// Restores the cells, cursor position and shape of the top window and frees it; no window, no effect.
void CloseWindow();
int OpenWindowCount();

// --- Attributes ---------------------------------------------------------------------------------

constexpr std::uint8_t MakeAttr(int foreground, int background) {
  return static_cast<std::uint8_t>(background * 16 + foreground);
}
constexpr std::uint8_t SwapAttr(std::uint8_t attribute) {
  return static_cast<std::uint8_t>((attribute % 16) * 16 + attribute / 16);
}
// The first's foreground as background, the second's foreground as foreground.
constexpr std::uint8_t CrossAttr(std::uint8_t first, std::uint8_t second) {
  return static_cast<std::uint8_t>((first % 16) * 16 + second % 16);
}
void SetBrightBackground(bool on);

// --- Cursor shape -------------------------------------------------------------------------------

void SetCursorShape(std::uint8_t start, std::uint8_t end);
void GetCursorShape(std::uint8_t& start, std::uint8_t& end);
void SaveCursor();     // at start-up, before any window
void RestoreCursor();  // the shape `SaveCursor` found
void NormalCursor();   // underline: 6,7 (12,13 in mode 7)
void HideCursor();     // 40,40: start bit 5 set
void BlockCursor();    // 0,7 (0,13 in mode 7)

// --- Text at the cursor -------------------------------------------------------------------------
// Ordinary text output: written at the hardware cursor in `TextAttr`, confined to the text
// window; CR and LF act, a line wraps at the window's right edge and the window scrolls at its
// bottom. `OpenWindow` with `wfClear` leaves `TextAttr` at the frame attribute and the text
// window at the whole screen.

extern std::uint8_t TextAttr;
void TextWindow(int left, int top, int right, int bottom);  // and the cursor to its top-left
void TextGotoXY(int column, int row);                       // relative to the text window, from 1
void TextWrite(std::string_view cp437);
void TextWriteLine(std::string_view cp437 = {});
void TextClearScreen();                                     // the text window in TextAttr

}  // namespace tui
