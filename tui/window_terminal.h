// A small vt100 inside a rectangle of the video buffer: what a child program writes to its
// terminal is drawn there and nowhere else, and the hardware cursor follows it.
//
//   WindowTerminal(left, top, right, bottom)   the rectangle (1-based, inclusive, kept on the
//                                              screen); the attribute found at its top-left cell
//                                              is its own colour
//   Write                                      interprets bytes (may end inside a sequence or a
//                                              UTF-8 character; the next call goes on with it)
//   TakeReplies                                answers to status requests, for the child's input
//   Column / Row                               the cursor inside the rectangle, from 0
//
// Understood: CR, LF (also VT, FF), BS, TAB, BEL (silent); ESC 7 8 D E M c; CSI A B C D E F G H f
// d e a ` (moves), J K X (erase), @ P (insert/delete characters), L M (insert/delete lines), S T
// (scroll), r (scrolling region), s u (save/restore), m (SGR colours as PC attributes), n and c
// (status and identity reports); private modes ?7 (autowrap), ?25 (cursor shown), ?47 and ?1047
// (alternate screen), ?1048 (cursor saved) and ?1049 (both, the alternate screen cleared).
// Everything else, OSC and other strings included, is read and ignored. The terminal description
// tui/shell_window.terminfo announces exactly this to the child.
//
// The alternate screen: the rectangle's cells are put aside while it shows and come back when it
// ends, so a full-screen program leaves the shell's lines as they were. ESC c (what `reset`
// sends) ends it and clears the rectangle, as a terminal's reset clears its screen. UTF-8 text shows as CP437 glyphs ('?' when the code page has
// none); bytes that are not UTF-8 show as their CP437 glyph, so DOS text reads as it should.
// A line feed on the last line scrolls the rectangle; the new line takes the attribute of the cell
// the cursor stood on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/video.h"

namespace tui {

class WindowTerminal {
 public:
  WindowTerminal(int left, int top, int right, int bottom);

  void Write(std::string_view bytes);
  std::string TakeReplies();
  int Column() const { return column_; }
  int Row() const { return row_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  enum class State { kGround, kEscape, kEscapeSkip, kCsi, kString, kStringEscape };

  void Byte(std::uint8_t byte);
  void Control(std::uint8_t byte);
  void Escape(std::uint8_t byte);
  void CsiByte(std::uint8_t byte);
  void CsiDispatch(std::uint8_t final);
  void Text(std::uint8_t byte);
  void FlushUtf8AsCp437();
  void Glyph(std::uint8_t cp437);

  void LineFeed();
  void ReverseIndex();
  void MoveTo(int column, int row);
  void ScrollUp(int first, int last, int lines, std::uint8_t fill);
  void ScrollDown(int first, int last, int lines, std::uint8_t fill);
  void Erase(int column, int row, int count);  // on one row, clipped
  void InsertCells(int count);
  void DeleteCells(int count);
  void SelectGraphic();
  void SetPrivateMode(int mode, bool on);
  void SaveCursor();
  void RestoreCursor();
  void UseAlternateScreen(bool on);
  void Reset();
  void ShowCursor() const;

  platform::Cell* CellAt(int column, int row) const;  // from 0 inside the rectangle
  std::uint8_t Attribute() const;
  std::uint8_t AttributeAtCursor() const;
  int Parameter(std::size_t index, int fallback) const;

  // The rectangle on the screen.
  int left_, top_, width_, height_;
  std::uint8_t baseAttribute_;
  // Cursor and modes.
  int column_ = 0, row_ = 0;
  bool wrapPending_ = false;
  bool autowrap_ = true;
  int marginTop_ = 0, marginBottom_ = 0;
  // Rendition: -1 is the rectangle's own colour.
  int foreground_ = -1, background_ = -1;
  bool bold_ = false, blink_ = false, reverse_ = false;
  struct Saved {
    int Column, Row, Foreground, Background;
    bool Bold, Blink, Reverse;
  } saved_{};
  // Parser.
  State state_ = State::kGround;
  std::vector<int> parameters_;
  bool parameterStarted_ = false;
  char privateMarker_ = 0;
  bool intermediate_ = false;
  std::string utf8_;
  std::size_t utf8Length_ = 0;
  std::string replies_;
  // Screens: while the alternate one shows, `otherScreen_` holds the main one's cells, and the
  // other way round (the alternate one starts blank in the rectangle's colour).
  bool alternate_ = false;
  std::vector<platform::Cell> otherScreen_;
  bool cursorShown_ = true;
  std::uint8_t cursorStart_ = 6;  // the shape the cursor is shown in
};

}  // namespace tui
