/*
 * Draws characters, frames and shadows by writing character and attribute bytes into video memory,
 * and keeps pop-up windows on a stack that puts back what they covered. Cell routines turn column
 * and row into a byte offset through CellOffset, and frames, titles and shadows build on them.
 * OpenWindow finds a free number, allocates one block, saves cells and cursor, and then draws;
 * CloseWindow undoes this for the top window alone, so windows close in reverse order. Text output
 * at the cursor uses platform calls instead, confined by gTextArea and coloured by TextAttr, both
 * of which OpenWindow sets when wfClear is given.
 */
#include "tui/screen.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <new>

#include "platform/video.h"

namespace tui {

ScreenInfoRecord ScreenInfo;
WindowRecord* TopWindow = nullptr;
std::uint8_t TextAttr = 0x07;

namespace {

std::array<std::uint8_t, kMaxWindows / 8> gWindowNumbers{};  // one bit per number in use
// These defaults match the colour-mode underline, so RestoreCursor has a usable shape even if
// SaveCursor never ran.
std::uint8_t gSavedCursorStart = 6, gSavedCursorEnd = 7;

// Inclusive, 1-based screen coordinates. TextWindow refuses inverted rectangles, so Left <= Right
// and Top <= Bottom hold, which the std::clamp calls in TextWrite depend on.
struct TextArea {
  int Left = 1, Top = 1, Right = platform::kScreenColumns, Bottom = platform::kScreenRows;
};
TextArea gTextArea;

// The largest size_t value makes the size check in AllocateWindow pass for every block, leaving
// the decision to malloc.
std::size_t UnlimitedHeap() { return std::numeric_limits<std::size_t>::max(); }

// Cells are addressed as the adapter lays them out, so a run past the right edge goes on in
// column 1 of the next row, and anything past the buffer's end is dropped.
int CellOffset(int column, int row) { return ((row - 1) * ScreenInfo.Columns + (column - 1)) * 2; }

// Each cell is two bytes, the character at the even offset and its attribute right behind it.
void PokeCell(int offset, std::uint8_t attribute, std::uint8_t character) {
  platform::PokeVideo(offset, character);
  platform::PokeVideo(offset + 1, attribute);
}

void PokeAttr(int offset, std::uint8_t attribute) { platform::PokeVideo(offset + 1, attribute); }

// Finds the number but does not reserve it; OpenWindow calls MarkNumber only once the allocation
// has succeeded, so a refused window uses up no number.
int LowestFreeNumber() {
  for (int number = 0; number < kMaxWindows; ++number)
    if ((gWindowNumbers[number / 8] & (1u << (number % 8))) == 0) return number;
  return -1;
}

// Number 13, for example, is bit 5 of byte 1.
void MarkNumber(int number, bool used) {
  const auto bit = static_cast<std::uint8_t>(1u << (number % 8));
  if (used)
    gWindowNumbers[number / 8] |= bit;
  else
    gWindowNumbers[number / 8] &= static_cast<std::uint8_t>(~bit);
}

// Asks the adapter on each call instead of using ScreenInfo.Colour, which is also false in modes 0
// and 2, where the cursor shapes of the colour modes still apply.
bool Mono() { return platform::VideoMode() == 7; }

}  // namespace

std::size_t (*LargestFreeBlock)() = UnlimitedHeap;

void InitScreen() {
  // Forgets the numbers in use but leaves TopWindow alone, so with windows still open the same
  // numbers would be handed out again.
  gWindowNumbers.fill(0);
  const std::uint8_t mode = platform::VideoMode();
  ScreenInfo.Segment = mode == 7 ? 0xB000 : 0xB800;
  ScreenInfo.Offset = 0;
  ScreenInfo.Columns = platform::kScreenColumns;
  ScreenInfo.BytesPerRow = static_cast<std::uint16_t>(2 * ScreenInfo.Columns);
  ScreenInfo.Rows = platform::kScreenRows;
  ScreenInfo.Colour = !(mode == 0 || mode == 2 || mode == 7);
}

// --- Cells --------------------------------------------------------------------------------------

void PutCell(int column, int row, std::uint8_t attribute, std::uint8_t character) {
  PokeCell(CellOffset(column, row), attribute, character);
}

void WriteText(int column, int row, std::uint8_t attribute, std::string_view text) {
  text = text.substr(0, kMaxDrawnText);
  // The offset is computed once and then only advanced, which is what makes long text wrap: 132
  // characters from column 1 fill a row of 80 and 52 cells of the next.
  int offset = CellOffset(column, row);
  for (const char c : text) {
    PokeCell(offset, attribute, static_cast<std::uint8_t>(c));
    offset += 2;
  }
}

void WriteHotText(int column, int row, std::uint8_t attribute, std::uint8_t hotAttribute,
                  std::string_view text) {
  // The limit counts the ^ markers too, so a marked text can show fewer than 132 cells.
  text = text.substr(0, kMaxDrawnText);
  int offset = CellOffset(column, row);
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint8_t cellAttribute = attribute;
    if (text[i] == '^') {
      if (++i == text.size()) break;  // a trailing marker marks nothing
      // The character after a marker is drawn whatever it is, so ^^ shows one ^ in the hot
      // attribute.
      cellAttribute = hotAttribute;
    }
    PokeCell(offset, cellAttribute, static_cast<std::uint8_t>(text[i]));
    offset += 2;
  }
}

void FillAttr(int column, int row, std::uint8_t attribute, int count) {
  // Position 0 never matches, because FillHotAttr counts its cells from 1.
  FillHotAttr(column, row, attribute, attribute, count, 0);
}

void FillHotAttr(int column, int row, std::uint8_t attribute, std::uint8_t hotAttribute, int count,
                 int hotPosition) {
  const int offset = CellOffset(column, row);
  for (int i = 1; i <= count; ++i) PokeAttr(offset + (i - 1) * 2, i == hotPosition ? hotAttribute : attribute);
}

// Must agree with the number of bytes SaveRect writes, since OpenWindow sizes its buffer with it.
// Columns 1 to 10 and rows 1 to 5 need 10 * 5 * 2 = 100 bytes; an inverted rectangle needs none.
std::size_t RectBytes(int left, int top, int right, int bottom) {
  if (right < left || bottom < top) return 0;
  return static_cast<std::size_t>(right - left + 1) * static_cast<std::size_t>(bottom - top + 1) * 2;
}

// The + 1 in the inner bound takes in the attribute byte of the rightmost cell. The buffer must
// hold RectBytes for the same rectangle.
void SaveRect(int left, int top, int right, int bottom, std::uint8_t* buffer) {
  for (int row = top; row <= bottom; ++row)
    for (int offset = CellOffset(left, row); offset <= CellOffset(right, row) + 1; ++offset)
      *buffer++ = platform::PeekVideo(offset);
}

// Reads the buffer in exactly the order SaveRect filled it, so both need the same four
// coordinates.
void RestoreRect(int left, int top, int right, int bottom, const std::uint8_t* buffer) {
  for (int row = top; row <= bottom; ++row)
    for (int offset = CellOffset(left, row); offset <= CellOffset(right, row) + 1; ++offset)
      platform::PokeVideo(offset, *buffer++);
}

// --- Frames and shadows -------------------------------------------------------------------------

void DrawShadow(int left, int top, int right, int bottom) {
  for (int row = top; row <= bottom; ++row)
    for (int column = left; column <= right; ++column) {
      const int offset = CellOffset(column, row);
      if (ScreenInfo.Colour)
        PokeAttr(offset, 0x08);
      else
        PokeCell(offset, 0x07, 0xB1);
    }
}

namespace {

// Indexed by (horizontal edge double) + 2 * (vertical edge double).
constexpr std::uint8_t kTopLeft[4] = {0xDA, 0xD5, 0xD6, 0xC9};
constexpr std::uint8_t kBottomLeft[4] = {0xC0, 0xD4, 0xD3, 0xC8};
constexpr std::uint8_t kTopRight[4] = {0xBF, 0xB8, 0xB7, 0xBB};
constexpr std::uint8_t kBottomRight[4] = {0xD9, 0xBE, 0xBD, 0xBC};

// A double horizontal edge with a single vertical one gives 1, the reverse 2, both double 3.
// Callers pass the two edges that meet at the corner.
int CornerIndex(std::uint16_t flags, std::uint16_t horizontal, std::uint16_t vertical) {
  return ((flags & horizontal) ? 1 : 0) + ((flags & vertical) ? 2 : 0);
}

void DrawEdges(int left, int top, int right, int bottom, std::uint16_t flags, std::uint8_t attribute) {
  const std::uint8_t topEdge = (flags & wfTopDouble) ? 0xCD : 0xC4;
  const std::uint8_t bottomEdge = (flags & wfBottomDouble) ? 0xCD : 0xC4;
  const std::uint8_t leftEdge = (flags & wfLeftDouble) ? 0xBA : 0xB3;
  const std::uint8_t rightEdge = (flags & wfRightDouble) ? 0xBA : 0xB3;
  // Edges stop one cell short of the corners, which are drawn last. A frame only two columns wide
  // skips this loop and gets corners and side edges alone.
  for (int column = left + 1; column <= right - 1; ++column) {
    PutCell(column, top, attribute, topEdge);
    PutCell(column, bottom, attribute, bottomEdge);
  }
  for (int row = top + 1; row <= bottom - 1; ++row) {
    PutCell(left, row, attribute, leftEdge);
    PutCell(right, row, attribute, rightEdge);
  }
  PutCell(left, top, attribute, kTopLeft[CornerIndex(flags, wfTopDouble, wfLeftDouble)]);
  PutCell(left, bottom, attribute, kBottomLeft[CornerIndex(flags, wfBottomDouble, wfLeftDouble)]);
  PutCell(right, top, attribute, kTopRight[CornerIndex(flags, wfTopDouble, wfRightDouble)]);
  PutCell(right, bottom, attribute, kBottomRight[CornerIndex(flags, wfBottomDouble, wfRightDouble)]);
}

void DrawTitle(int left, int top, int right, std::uint16_t flags, std::uint8_t frameAttribute,
               std::uint8_t titleAttribute, std::string_view title) {
  const bool plain = flags & wfPlainTitle;
  int start = plain ? left + 1 : left + 2;
  // Without wfPlainTitle a cell on each side is kept for the marks: a frame from column 10 to 30
  // has room for 17 characters (12 to 28), a plain title for 19 (11 to 29). The max keeps a very
  // narrow frame from turning a negative room into a huge size_t.
  const int room = std::max(0, plain ? right - left - 1 : right - left - 3);
  title = title.substr(0, static_cast<std::size_t>(room));
  const int length = static_cast<int>(title.size());
  // In a frame from 10 to 30, a title of 5 starts at (10 + 30 + 1 - 5) / 2 = 18 and ends at 22.
  // One that fills the marked room of 17 starts at 12, the same as without centring.
  if (flags & wfCentreTitle) start = (left + right + 1 - length) / 2;

  int leftMark = start - 1, rightMark = start + length;
  if (flags & wfTitleBar) {
    // The blanks go down before the marks and the text, which overwrite them. The marks then move
    // from beside the title to the ends of the bar, columns 11 and 29 in a frame from 10 to 30.
    for (int i = 0; i < right - left - 2; ++i) PutCell(left + 1 + i, top, titleAttribute, ' ');
    leftMark = left + 1;
    rightMark = right - 1;
  }
  if (!plain) {
    const bool doubleTop = flags & wfTopDouble;
    PutCell(leftMark, top, frameAttribute, doubleTop ? '[' : 0xC4);
    PutCell(rightMark, top, frameAttribute, doubleTop ? ']' : 0xC4);
  }
  WriteText(start, top, titleAttribute, title);
}

}  // namespace

void DrawFrame(int left, int top, int right, int bottom, std::uint16_t flags,
               std::uint8_t frameAttribute, std::uint8_t titleAttribute, std::string_view title) {
  DrawEdges(left, top, right, bottom, flags, frameAttribute);
  // An empty title leaves the top edge unbroken; DrawTitle would still place its marks.
  if (!title.empty()) DrawTitle(left, top, right, flags, frameAttribute, titleAttribute, title);
}

// --- Windows ------------------------------------------------------------------------------------

std::uint8_t* SavedCells(WindowRecord* window) {
  return reinterpret_cast<std::uint8_t*>(window) + sizeof(WindowRecord);
}

namespace {

// Header and saved cells share one malloc block, with the record constructed in place at its
// start. It must therefore be released by destructor call and free, as CloseWindow does, never by
// delete.
WindowRecord* AllocateWindow(std::size_t savedBytes) {
  const std::size_t blockBytes = sizeof(WindowRecord) + savedBytes;
  if (LargestFreeBlock() < blockBytes) return nullptr;
  void* block = std::malloc(blockBytes);
  return block ? new (block) WindowRecord{} : nullptr;
}

void ClearInside(int left, int top, int right, int bottom, std::uint8_t attribute) {
  for (int row = top; row <= bottom; ++row)
    for (int column = left; column <= right; ++column) PutCell(column, row, attribute, ' ');
  TextAttr = attribute;
  // This also moves the cursor to the top-left of the screen, so OpenWindow must have stored the
  // cursor position before it clears.
  TextWindow(1, 1, platform::kScreenColumns, platform::kScreenRows);
}

}  // namespace

int OpenWindow(int left, int top, int right, int bottom, int shadowWidth, int shadowHeight,
               std::uint16_t flags, std::uint8_t frameAttribute, std::uint8_t titleAttribute,
               std::string_view title) {
  title = title.substr(0, kMaxDrawnText);
  const bool framed = !(flags & wfNoFrame);
  const int frameLeft = framed ? left - 1 : left, frameTop = framed ? top - 1 : top;
  const int frameRight = framed ? right + 1 : right, frameBottom = framed ? bottom + 1 : bottom;
  const bool shadow = flags & wfShadow;
  // The saved area must cover everything drawn later. An inside of 10,5 to 30,10 with frame and a
  // 2 by 1 shadow saves 9,4 to 33,12, which is 25 * 9 * 2 = 450 bytes.
  const int savedRight = frameRight + (shadow ? shadowWidth : 0);
  const int savedBottom = frameBottom + (shadow ? shadowHeight : 0);

  const int number = LowestFreeNumber();
  if (number < 0) return -1;
  const std::size_t savedBytes = RectBytes(frameLeft, frameTop, savedRight, savedBottom);
  WindowRecord* window = AllocateWindow(savedBytes);
  // Up to here neither the stack, the number map nor the screen has changed, so both failure
  // returns need no clean-up.
  if (!window) return -1;

  window->Number = static_cast<std::uint16_t>(number);
  window->Flags = flags;
  window->ShadowWidth = static_cast<std::uint8_t>(shadowWidth);
  window->ShadowHeight = static_cast<std::uint8_t>(shadowHeight);
  // Coordinates are stored as single bytes, and CloseWindow restores from these copies, so they
  // must fit in 0 to 255.
  window->Left = static_cast<std::uint8_t>(frameLeft);
  window->Top = static_cast<std::uint8_t>(frameTop);
  window->Right = static_cast<std::uint8_t>(savedRight);
  window->Bottom = static_cast<std::uint8_t>(savedBottom);
  int cursorColumn = 0, cursorRow = 0;
  platform::GetCursorPosition(cursorColumn, cursorRow);
  window->CursorColumn = static_cast<std::uint8_t>(cursorColumn);
  window->CursorRow = static_cast<std::uint8_t>(cursorRow);
  platform::GetCursorShape(window->CursorStart, window->CursorEnd);
  window->Lower = TopWindow;
  window->Upper = nullptr;
  if (TopWindow) TopWindow->Upper = window;
  TopWindow = window;
  // Has to come before the first drawing call, or the window would save its own frame instead of
  // what lies beneath.
  SaveRect(frameLeft, frameTop, savedRight, savedBottom, SavedCells(window));
  MarkNumber(number, true);

  if (framed) DrawFrame(frameLeft, frameTop, frameRight, frameBottom, flags, frameAttribute, titleAttribute, title);
  if (flags & wfClear) ClearInside(left, top, right, bottom, frameAttribute);
  if (shadow) {
    // The right strip includes the lower corner and the bottom strip stops at the frame's right
    // edge, so they meet without overlapping. For a frame of 9,4 to 31,11 and a 2 by 1 shadow they
    // are 32,5 to 33,12 and 11,12 to 31,12.
    DrawShadow(frameRight + 1, frameTop + shadowHeight, frameRight + shadowWidth, savedBottom);
    DrawShadow(frameLeft + shadowWidth, frameBottom + 1, frameRight, frameBottom + shadowHeight);
  }
  return number;
}

// Only the top window can be closed: a lower one's saved cells know nothing of windows drawn over
// it later.
void CloseWindow() {
  WindowRecord* window = TopWindow;
  if (!window) return;
  MarkNumber(window->Number, false);
  RestoreRect(window->Left, window->Top, window->Right, window->Bottom, SavedCells(window));
  platform::SetCursorPosition(window->CursorColumn, window->CursorRow);
  platform::SetCursorShape(window->CursorStart, window->CursorEnd);
  // The link is read before the block is freed, and the new top must drop its pointer to the
  // closed window.
  TopWindow = window->Lower;
  if (TopWindow) TopWindow->Upper = nullptr;
  window->~WindowRecord();
  std::free(window);
}

int OpenWindowCount() {
  int count = 0;
  for (const WindowRecord* window = TopWindow; window; window = window->Lower) ++count;
  return count;
}

// --- Attributes and cursor ----------------------------------------------------------------------

void SetBrightBackground(bool on) { platform::SetBrightBackground(on); }

void SetCursorShape(std::uint8_t start, std::uint8_t end) { platform::SetCursorShape(start, end); }
void GetCursorShape(std::uint8_t& start, std::uint8_t& end) { platform::GetCursorShape(start, end); }
void SaveCursor() { GetCursorShape(gSavedCursorStart, gSavedCursorEnd); }
void RestoreCursor() { SetCursorShape(gSavedCursorStart, gSavedCursorEnd); }
void NormalCursor() { Mono() ? SetCursorShape(12, 13) : SetCursorShape(6, 7); }
void HideCursor() { SetCursorShape(40, 40); }
void BlockCursor() { Mono() ? SetCursorShape(0, 13) : SetCursorShape(0, 7); }

// --- Text at the cursor -------------------------------------------------------------------------

void TextWindow(int left, int top, int right, int bottom) {
  // A rectangle that is inverted or leaves the screen is ignored, keeping the previous text window
  // and cursor.
  if (left < 1 || top < 1 || right > platform::kScreenColumns || bottom > platform::kScreenRows ||
      left > right || top > bottom)
    return;
  gTextArea = TextArea{left, top, right, bottom};
  platform::SetCursorPosition(left, top);
}

// In a text window from column 10 to 30, column 1 lands on 10 and column 21 on 30; column 22 is
// outside and the cursor stays where it was.
void TextGotoXY(int column, int row) {
  const int x = gTextArea.Left + column - 1, y = gTextArea.Top + row - 1;
  if (column < 1 || row < 1 || x > gTextArea.Right || y > gTextArea.Bottom) return;
  platform::SetCursorPosition(x, y);
}

namespace {

// On the bottom row the content scrolls up instead and the row stays. The column is left alone, so
// a line feed by itself continues below the current position.
void TextLineFeed(int& row) {
  if (row < gTextArea.Bottom)
    ++row;
  else
    platform::ScrollUp(gTextArea.Left, gTextArea.Top, gTextArea.Right, gTextArea.Bottom, 1, TextAttr);
}

}  // namespace

void TextWrite(std::string_view cp437) {
  int column = 0, row = 0;
  platform::GetCursorPosition(column, row);
  // The cursor may have been left outside the text window by other code; it is pulled to the
  // nearest cell inside before anything is written.
  column = std::clamp(column, gTextArea.Left, gTextArea.Right);
  row = std::clamp(row, gTextArea.Top, gTextArea.Bottom);
  for (const char c : cp437) {
    switch (c) {
      case '\r': column = gTextArea.Left; break;
      case '\n': TextLineFeed(row); break;
      // The bell character is swallowed: no sound, no cell, no movement.
      case '\a': break;
      // Backspace only moves left, stopping at the window's edge, and erases nothing.
      case '\b': column = std::max(gTextArea.Left, column - 1); break;
      default:
        platform::PutCell(column, row, TextAttr, static_cast<std::uint8_t>(c));
        // The wrap happens as soon as the last column is filled, not at the next character.
        // Filling the bottom-right cell therefore scrolls at once, and a TextWriteLine that
        // exactly fills the width leaves an empty row after it.
        if (++column > gTextArea.Right) {
          column = gTextArea.Left;
          TextLineFeed(row);
        }
    }
  }
  platform::SetCursorPosition(column, row);
}

void TextWriteLine(std::string_view cp437) {
  TextWrite(cp437);
  TextWrite("\r\n");
}

void TextClearScreen() {
  // A count of 0 stands for clearing the whole area, where TextLineFeed passes 1 to move it up by
  // one row.
  platform::ScrollUp(gTextArea.Left, gTextArea.Top, gTextArea.Right, gTextArea.Bottom, 0, TextAttr);
  platform::SetCursorPosition(gTextArea.Left, gTextArea.Top);
}

void ResetScreen() {
  while (TopWindow != nullptr) CloseWindow();
  LargestFreeBlock = UnlimitedHeap;
  TextAttr = 0x07;
  // Comes after the windows are closed, because InitScreen wipes the number map without looking at
  // the stack.
  InitScreen();
}

}  // namespace tui
