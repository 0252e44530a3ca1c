// Whole-screen expectations for the toolkit tests: an expected frame is painted from the
// coordinates the screen layout names, and frames are compared as text, row by row, characters
// and attributes alike, so a failure shows the rows that differ.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/cp437.h"
#include "platform/video.h"

namespace tuitest {

inline platform::Cell& CellOf(platform::VideoFrame& frame, int column, int row) {
  return frame.cells[(row - 1) * platform::kScreenColumns + (column - 1)];
}

// Writes UTF-8 text (one glyph per cell) from column, row in the attribute.
inline void Paint(platform::VideoFrame& frame, int column, int row, std::string_view utf8,
                  std::uint8_t attribute) {
  for (const char c : platform::Utf8ToCp437(utf8)) CellOf(frame, column++, row) = {static_cast<std::uint8_t>(c), attribute};
}

inline void Recolour(platform::VideoFrame& frame, int column, int row, int count, std::uint8_t attribute) {
  for (int i = 0; i < count; ++i) CellOf(frame, column + i, row).attribute = attribute;
}

inline void Fill(platform::VideoFrame& frame, std::uint8_t character, std::uint8_t attribute) {
  for (platform::Cell& cell : frame.cells) cell = {character, attribute};
}

inline std::string Repeat(std::string_view utf8, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += utf8;
  return out;
}

// Each row as "NN text" and "NN attributes"; only the cells take part.
inline std::string Dump(const platform::VideoFrame& frame) {
  std::string out;
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    std::string text, attributes;
    for (int column = 1; column <= platform::kScreenColumns; ++column) {
      const platform::Cell& cell = frame.cells[(row - 1) * platform::kScreenColumns + (column - 1)];
      platform::AppendUtf8(text, platform::Cp437ToUnicode(cell.character));
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02X", cell.attribute);
      attributes += hex;
    }
    char number[8];
    std::snprintf(number, sizeof number, "%02d ", row);
    out += number + text + "\n" + number + attributes + "\n";
  }
  return out;
}

}  // namespace tuitest
