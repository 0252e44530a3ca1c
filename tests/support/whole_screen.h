// The expected screen of a test, compared whole with the real one: characters and attributes of
// all 80x25 cells.
//
//   WholeScreen   an expected screen: blank, or a copy of a real one, then the cells the test
//                 expects are set (text, attributes, fills, shadows, framed boxes, buttons)
//   SameScreen    every cell alike; on a difference the rows that differ, as text and attributes
//   CellAt        one cell of a frame, 1-based
//   Repeat        a glyph (UTF-8) repeated, for frame edges
//
//   WholeScreen expected(before);
//   expected.Box(11, 8, 70, 17, 0x2F, 0x2E, "Meldung").Text(13, 10, 0x2F, "Fertig.");
//   EXPECT_TRUE(SameScreen(expected, Shown()));
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/cp437.h"
#include "platform/video.h"

namespace test_support {

inline platform::Cell& CellAt(platform::VideoFrame& frame, int column, int row) {
  return frame.Cells[static_cast<std::size_t>((row - 1) * platform::kScreenColumns + column - 1)];
}
inline const platform::Cell& CellAt(const platform::VideoFrame& frame, int column, int row) {
  return frame.Cells[static_cast<std::size_t>((row - 1) * platform::kScreenColumns + column - 1)];
}

inline std::string Repeat(std::string_view utf8, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += utf8;
  return out;
}

class WholeScreen {
 public:
  WholeScreen() = default;  // every cell a blank in 07h, as a fresh frame
  explicit WholeScreen(const platform::VideoFrame& from) : frame_(from) {}
  // `utf8` is readable text; each glyph becomes its CP437 cell.
  WholeScreen& Text(int column, int row, std::uint8_t attribute, std::string_view utf8) {
    for (char byte : platform::Utf8ToCp437(utf8)) Set(column++, row, attribute, byte);
    return *this;
  }
  WholeScreen& Attr(int column, int row, std::uint8_t attribute, int count) {
    for (int i = 0; i < count; ++i) At(column + i, row).Attribute = attribute;
    return *this;
  }
  WholeScreen& Fill(int left, int top, int right, int bottom, std::uint8_t attribute, char cp437 = ' ') {
    for (int row = top; row <= bottom; ++row)
      for (int column = left; column <= right; ++column) Set(column, row, attribute, cp437);
    return *this;
  }
  // The colour screen's shadow: attribute 08h, characters kept.
  WholeScreen& Shade(int left, int top, int right, int bottom) {
    for (int row = top; row <= bottom; ++row)
      for (int column = left; column <= right; ++column) At(column, row).Attribute = 0x08;
    return *this;
  }
  // A framed, cleared, shadowed window with all edges double and a centred [title], as the
  // boxes open it; (left, top, right, bottom) is the inside.
  WholeScreen& Box(int left, int top, int right, int bottom, std::uint8_t frame, std::uint8_t titleAttr,
                   std::string_view title) {
    const int l = left - 1, t = top - 1, r = right + 1, b = bottom + 1;
    Fill(l, t, r, b, frame, static_cast<char>(0xCD));
    Fill(l, t + 1, r, b - 1, frame, static_cast<char>(0xBA));
    Fill(left, top, right, bottom, frame, ' ');
    Set(l, t, frame, static_cast<char>(0xC9)).Set(r, t, frame, static_cast<char>(0xBB));
    Set(l, b, frame, static_cast<char>(0xC8)).Set(r, b, frame, static_cast<char>(0xBC));
    const int length = static_cast<int>(platform::Utf8ToCp437(title).size());
    const int start = (l + r + 1 - length) / 2;
    Set(start - 1, t, frame, '[').Set(start + length, t, frame, ']');
    Text(start, t, titleAttr, title);
    Shade(r + 1, t + 1, r + 1, b + 1);
    Shade(l + 1, b + 1, r + 1, b + 1);
    return *this;
  }
  // A button as the dialogs draw it: text with its hotkey, ▀ shadow below, ▄ at its right end.
  WholeScreen& Button(int column, int row, std::uint8_t attribute, std::uint8_t hot, std::string_view text,
                      std::uint8_t dialogAttr) {
    int cells = 0;
    bool marked = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '^' && !marked) {
        marked = true;
        Set(column + cells++, row, hot, text[++i]);
      } else {
        Set(column + cells++, row, attribute, text[i]);
      }
    }
    const std::uint8_t shadow = dialogAttr & 0xF0;
    for (int i = 1; i <= cells; ++i) Set(column + i, row + 1, shadow, static_cast<char>(0xDF));
    Set(column + cells, row, shadow, static_cast<char>(0xDC));
    return *this;
  }
  WholeScreen& Set(int column, int row, std::uint8_t attribute, char cp437) {
    auto& cell = At(column, row);
    cell.Attribute = attribute;
    cell.Character = static_cast<std::uint8_t>(cp437);
    return *this;
  }
  platform::Cell& At(int column, int row) { return CellAt(frame_, column, row); }
  const platform::VideoFrame& Frame() const { return frame_; }

 private:
  platform::VideoFrame frame_;
};

// Every cell alike; on a difference the rows that differ, as text and attributes.
inline ::testing::AssertionResult SameScreen(const platform::VideoFrame& expected,
                                             const platform::VideoFrame& actual) {
  std::string report;
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    std::string wantText, gotText, wantAttr, gotAttr;
    bool differs = false;
    for (int column = 1; column <= platform::kScreenColumns; ++column) {
      const auto& want = CellAt(expected, column, row);
      const auto& got = CellAt(actual, column, row);
      differs = differs || !(want == got);
      platform::AppendUtf8(wantText, platform::Cp437ToUnicode(want.Character));
      platform::AppendUtf8(gotText, platform::Cp437ToUnicode(got.Character));
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X ", want.Attribute);
      wantAttr += hex;
      std::snprintf(hex, sizeof hex, "%02X ", got.Attribute);
      gotAttr += hex;
    }
    if (differs) {
      report += "row " + std::to_string(row) + "\n  want |" + wantText + "|\n  got  |" + gotText +
                "|\n  want " + wantAttr + "\n  got  " + gotAttr + "\n";
    }
  }
  if (report.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << report;
}
inline ::testing::AssertionResult SameScreen(const WholeScreen& expected, const platform::VideoFrame& actual) {
  return SameScreen(expected.Frame(), actual);
}

}  // namespace test_support
