// Two frames in, the bytes for the terminal out: a pure function, so tests read the bytes.
// Only changed cells are sent; cursor moves and SGR only where they change; every byte is sent as
// its CP437 glyph in the terminal's character set (UTF-8, Latin-1/9, or ASCII with the line-drawing
// set for lines and blocks; charset.h), never as a raw control byte, so no text can drive the terminal.
// The 16 PC colours map to indexed SGR colours (30-37/90-97, 40-47/100-107); bit 7 of an attribute
// is blink or a bright background by the frame's switch. A monochrome frame (mode 7) sends no
// colour at all: normal, bold, underline, reverse video and blink, as the monochrome adapter shows
// its attributes. Full repaints and large differences are wrapped in synchronized output (mode
// 2026); a small difference goes out in one piece without it. Cursor shape: start with
// bit 5 set hides it (DECTCEM), start 0 is a block, any other an underline (DECSCUSR).
//
// Rows that moved up or down by whole lines (a list, the viewer, the shell window scrolling) are
// moved by the terminal: DECSTBM bounds a band of rows, DL or IL shifts it, and only what is new
// is drawn. Bands are whole rows; cells beside a narrower window move with it and are repainted
// where they differ. Runs of blanks are erased (ECH) where the erase shows the same, runs of one
// look repeated (REP) where the terminal knows it; the margins are given back at the frame's end.
#pragma once

#include <string>
#include <string_view>

#include "platform/charset.h"
#include "platform/video.h"

namespace platform {

// What the renderer may count on beyond what every VT-class terminal does.
struct TerminalTraits {
  bool ColourErase = false;  // an erase fills with the current background colour (terminfo "bce")
  bool Repeat = false;       // REP repeats the glyph just written (terminfo "rep")
  Charset Encoding = Charset::kUtf8;  // the glyphs' bytes (the locale's set, see charset.h)
};
// By the terminal's name (TERM): xterm, tmux, the Linux console erase in colour, kitty does not;
// xterm and kitty repeat.
TerminalTraits TraitsFor(std::string_view term);
const TerminalTraits& CurrentTraits();  // for this process's TERM

// What a terminal keeps from one difference to the next besides its cells: the scroll margins the
// last scroll set (0: not known). A caller that sends every difference keeps one, and forgets it
// (= {}) whenever it paints fully, as the terminal may have lost them (a resize, a child program).
struct TerminalModes {
  int MarginTop = 0;
  int MarginBottom = 0;
};

// The bytes that turn a terminal showing `shown` into one showing `next`; empty when they equal.
// With `modes`, a scroll within the margins the terminal has does not set them again. A terminal
// of fewer `rows` than the PC screen gets the frames' first `rows` rows only (row_window.h).
std::string RenderDifference(const VideoFrame& shown, const VideoFrame& next,
                             const TerminalTraits& traits = CurrentTraits(), TerminalModes* modes = nullptr,
                             int rows = kScreenRows);
// The bytes that paint `next` from scratch (after a resize, a child program, or at start).
std::string RenderFull(const VideoFrame& next, int rows = kScreenRows, Charset encoding = Charset::kUtf8);

}  // namespace platform
