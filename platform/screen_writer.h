// Two frames in, the bytes for the terminal out: a pure function, so tests read the bytes.
// Only changed cells are sent; cursor moves and SGR only where they change; every byte is sent as
// the UTF-8 of its CP437 glyph, never as a raw control byte, so no text can drive the terminal.
// The 16 PC colours map to indexed SGR colours (30-37/90-97, 40-47/100-107); bit 7 of an attribute
// is blink or a bright background by the frame's switch. Output is wrapped in synchronized output
// (mode 2026). Cursor shape: start with bit 5 set hides it (DECTCEM), start 0 is a block, any other
// an underline (DECSCUSR).
#pragma once

#include <string>

#include "platform/video.h"

namespace platform {

// The bytes that turn a terminal showing `shown` into one showing `next`; empty when they equal.
std::string RenderDifference(const VideoFrame& shown, const VideoFrame& next);
// The bytes that paint `next` from scratch (after a resize, a child program, or at start).
std::string RenderFull(const VideoFrame& next);

}  // namespace platform
