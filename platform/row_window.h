// Which rows of the 80x25 PC screen a terminal shows. The screen the programs draw stays 80x25
// whatever the terminal's size; only what reaches the terminal changes.
//
//   RowWindowFor        by the terminal's size: all 25 rows, rows 2..25, or too small
//   ShortView           the frame a 24-row terminal shows: rows 2..25 moved up, row 1's brief over
//                       the new first row, the cursor moved with them
//   ShownRowOf          a terminal row back to the PC screen's row (for mouse reports)
//   TopLineTitle        row 1 as the terminal window's title, for a terminal that cannot show it
//   kPushTitle / SetTitleSequence / kPopTitle   the terminal window's title kept, set, put back
//   TooSmallFrame       the notice for a terminal too small, fitted to its size
//
// 24 rows is the size most terminals open with (xterm, GNOME Terminal, Konsole, tmux): there the
// top row, which a program keeps for its title line, moves into the window's title and, in short
// form, into the free right part of the row below it (video.h, SetTopLineBrief).
#pragma once

#include <string>
#include <string_view>

#include "platform/video.h"

namespace platform {

inline constexpr int kShortRows = kScreenRows - 1;

enum class RowWindow {
  kWhole,     // 80x25 or larger: rows 1..25 on terminal rows 1..25
  kShort,     // 80x24: rows 2..25 on terminal rows 1..24
  kTooSmall,  // less: a notice instead of the screen
};
RowWindow RowWindowFor(int columns, int rows);

// Row `terminalRow` of the terminal as a row of the PC screen.
int ShownRowOf(RowWindow window, int terminalRow);

// Rows 2..25 of `frame` on rows 1..24, its brief over the first of them, row 25 blank, the cursor
// one row up (hidden when it stood on row 1). The result carries no brief of its own.
VideoFrame ShortView(const VideoFrame& frame);

// Row 1 without its leading and trailing blanks, as UTF-8 glyphs (never a control byte).
std::string TopLineTitle(const VideoFrame& frame);
// xterm's title stack: the user's title kept, the window titled, the user's title back.
inline constexpr std::string_view kPushTitle = "\x1b[22;0t";
inline constexpr std::string_view kPopTitle = "\x1b[23;0t";
std::string SetTitleSequence(std::string_view utf8Title);

// The notice shown instead of the screen on a terminal of `columns` x `rows`: what size is needed
// and how to get it, wrapped to the width; paint it with `RenderFull(frame, rows)`. `inTmux`: the
// program runs in tmux, whose status line takes a row of the window (80x24 leaves 80x23).
VideoFrame TooSmallFrame(int columns, int rows, bool inTmux = false);

}  // namespace platform
