/*
 * Turns one text-mode frame into an SVG string in layers: style rules, a black ground, the
 * coloured background rectangles, then the text row by row. SVG paints later elements over earlier
 * ones, so this order keeps the glyphs visible. Both drawing passes split attributes through
 * LookOf and refer to colours by the classes c0 to c15 that AppendStyle defines. Cells are merged
 * into runs to keep the output small.
 */
#include "doc/pictures_tool/screen_svg.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/cp437.h"

namespace pictures {
namespace {

// Indexed by the colour number from the attribute, so the order is fixed: entry 4 is the dark red
// that becomes class c4.
constexpr std::array<std::string_view, 16> kPcColours = {
    "#000", "#00a", "#0a0", "#0aa", "#a00", "#a0a", "#a50", "#aaa",
    "#555", "#55f", "#5f5", "#5ff", "#f55", "#f5f", "#ff5", "#fff"};

struct Look {
  int Foreground;
  int Background;
  bool Blink;
};

// The top bit means either a bright background or blinking. Attribute 0x9E gives foreground 14 on
// background 9 without blinking when backgrounds are bright, otherwise foreground 14 on background
// 1, blinking.
Look LookOf(std::uint8_t attribute, bool brightBackground) {
  if (brightBackground) return {attribute & 0x0F, attribute >> 4, false};
  return {attribute & 0x0F, (attribute >> 4) & 0x07, (attribute & 0x80) != 0};
}

const platform::Cell& At(const platform::VideoFrame& frame, int column, int row) {
  return frame.Cells[static_cast<std::size_t>(row * platform::kScreenColumns + column)];
}

// A blank shows only its background, so it may join a text run of any colour.
bool IsBlank(std::uint8_t character) { return character == ' ' || character == 0x00 || character == 0xFF; }

// Character 0x00 has to become a space because XML does not allow it, and the three markup
// characters are escaped so that screen text cannot break the document.
void AppendGlyph(std::string& out, std::uint8_t character) {
  if (IsBlank(character)) {
    out += ' ';
    return;
  }
  const char32_t glyph = platform::Cp437ToUnicode(character);
  if (glyph == U'&') out += "&amp;";
  else if (glyph == U'<') out += "&lt;";
  else if (glyph == U'>') out += "&gt;";
  else platform::AppendUtf8(out, glyph);
}

// With step-end the opacity jumps instead of fading: class k is visible for the first half of each
// period and hidden for the second.
void AppendStyle(std::string& out) {
  out += "<style>text{font-family:'DejaVu Sans Mono','Liberation Mono',Menlo,Consolas,monospace;"
         "font-size:15px;white-space:pre}";
  for (int colour = 0; colour < 16; ++colour)
    out += ".c" + std::to_string(colour) + "{fill:" + std::string(kPcColours[colour]) + "}";
  out += ".k{animation:k 1.07s step-end infinite}@keyframes k{50%{opacity:0}}</style>\n";
}

struct Block {
  int Column, Row, Width, Height, Colour;
};

// Background runs of one colour, each run joined with the same run of the rows above it, so a
// window's inside or a plain desktop is one rectangle.
void AppendBackgrounds(std::string& out, const platform::VideoFrame& frame) {
  std::vector<Block> blocks;
  // Indexes are kept instead of pointers because push_back may move the blocks.
  std::vector<std::size_t> open, stillOpen;  // blocks that reach down to the previous row
  for (int row = 0; row < platform::kScreenRows; ++row) {
    stillOpen.clear();
    int column = 0;
    while (column < platform::kScreenColumns) {
      const int colour = LookOf(At(frame, column, row).Attribute, frame.BrightBackground).Background;
      int end = column + 1;
      while (end < platform::kScreenColumns &&
             LookOf(At(frame, end, row).Attribute, frame.BrightBackground).Background == colour)
        ++end;
      if (colour != 0) {  // the picture's own ground is black
        const Block run{column, row, end - column, 1, colour};
        bool joined = false;
        for (std::size_t index : open) {
          Block& above = blocks[index];
          // Only an exact match grows the block. A run at columns 10 to 29 in rows 3 to 5 becomes
          // one block of height 3; if row 6 is one cell wider, a new block starts there.
          if (above.Column == run.Column && above.Width == run.Width && above.Colour == run.Colour) {
            ++above.Height;
            stillOpen.push_back(index);
            joined = true;
            break;
          }
        }
        if (!joined) {
          blocks.push_back(run);
          stillOpen.push_back(blocks.size() - 1);
        }
      }
      column = end;
    }
    // Blocks not continued in this row drop out here, so the same run further down, after a gap,
    // starts a new rectangle.
    open.swap(stillOpen);
  }
  for (const Block& block : blocks)
    out += "<rect x=\"" + std::to_string(block.Column * kCellWidth) + "\" y=\"" +
           std::to_string(block.Row * kCellHeight) + "\" width=\"" + std::to_string(block.Width * kCellWidth) +
           "\" height=\"" + std::to_string(block.Height * kCellHeight) + "\" class=\"c" +
           std::to_string(block.Colour) + "\"/>\n";
}

// One row's text: runs of one foreground and blink state, blanks inside a run kept, blanks
// around runs left out. textLength pins each run to its cells whatever the font's advance.
void AppendTextRow(std::string& out, const platform::VideoFrame& frame, int row) {
  int column = 0;
  while (column < platform::kScreenColumns) {
    if (IsBlank(At(frame, column, row).Character)) {
      ++column;
      continue;
    }
    const Look look = LookOf(At(frame, column, row).Attribute, frame.BrightBackground);
    int end = column + 1, lastGlyph = column;
    while (end < platform::kScreenColumns) {
      const platform::Cell& cell = At(frame, end, row);
      if (!IsBlank(cell.Character)) {
        const Look next = LookOf(cell.Attribute, frame.BrightBackground);
        if (next.Foreground != look.Foreground || next.Blink != look.Blink) break;
        // Blanks move only the end, not lastGlyph, so trailing ones are cut off. For "AB  C" from
        // column 4, followed by blanks, lastGlyph is 8, count is 5, x is 36 and textLength is 45.
        lastGlyph = end;
      }
      ++end;
    }
    const int count = lastGlyph - column + 1;
    out += "<text x=\"" + std::to_string(column * kCellWidth) + "\" y=\"" +
           std::to_string(row * kCellHeight + 14) + "\" textLength=\"" + std::to_string(count * kCellWidth) +
           "\" class=\"c" + std::to_string(look.Foreground) + (look.Blink ? " k" : "") + "\">";
    for (int i = column; i <= lastGlyph; ++i) AppendGlyph(out, At(frame, i, row).Character);
    out += "</text>\n";
    // Resumes right after the last glyph drawn, not at end; skipped blanks are passed over again
    // by the test at the top, and a glyph of another look starts its own run.
    column = lastGlyph + 1;
  }
}

}  // namespace

std::string ScreenSvg(const platform::VideoFrame& frame) {
  const int width = platform::kScreenColumns * kCellWidth, height = platform::kScreenRows * kCellHeight;
  // Without xml:space="preserve", a viewer may collapse the blanks inside a run, and the glyphs
  // would no longer stand in their cells.
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" xml:space=\"preserve\" width=\"" + std::to_string(width) +
                    "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) +
                    " " + std::to_string(height) + "\">\n";
  AppendStyle(out);
  // This ground is what lets AppendBackgrounds leave out runs of colour 0.
  out += "<rect width=\"100%\" height=\"100%\" class=\"c0\"/>\n";
  AppendBackgrounds(out, frame);
  for (int row = 0; row < platform::kScreenRows; ++row) AppendTextRow(out, frame, row);
  out += "</svg>\n";
  return out;
}

}  // namespace pictures
