// A text screen as an SVG picture: the cells and attributes of one frame drawn in the 16 PC
// colours, the CP437 glyphs as UTF-8 text in a monospace font.
//
//   ScreenSvg   the whole 80x25 frame; background runs of one colour share one <rect> (also with the
//               same run in the rows below), text runs of one colour one <text>, so a screen stays
//               a few kilobytes. Blinking cells blink through a CSS animation (or show a bright
//               background while blinking is switched off).
#pragma once

#include <string>

#include "platform/video.h"

namespace pictures {

inline constexpr int kCellWidth = 9;    // pixels, the PC's 9x16 text cell with a little leading
inline constexpr int kCellHeight = 18;

std::string ScreenSvg(const platform::VideoFrame& frame);

}  // namespace pictures
