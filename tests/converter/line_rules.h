// The line rules of the conversion byte by byte, as plainly as they can be said: the model the
// block-wise copy and every path of its kernel must agree with.
//
// The text ends at the end of the file or at its first Ctrl-Z (not written). CR LF ends a line and
// is written as it is; so is an LF alone. A CR not directly followed by LF ends a line and is
// written as CR LF. A last line without a line end gets LF when the text holds line ends and all
// of them are LF alone, else CR LF. Every other byte goes through the table.
#pragma once

#include <string>

#include "converter/conversion.h"

namespace conversion_test {

inline std::string ByTheRules(const std::string& text, converter::Direction direction,
                              converter::Counts& counts) {
  const auto& table = converter::ConversionTable(direction);
  std::string out;
  bool lineOpen = false, sawCr = false, sawLf = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\x1A') break;
    if (c == '\r' || c == '\n') {
      out += c == '\r' ? "\r\n" : "\n";
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      (c == '\r' ? sawCr : sawLf) = true;
      ++counts.Lines;
      lineOpen = false;
      continue;
    }
    const auto written = static_cast<char>(table[static_cast<std::uint8_t>(c)]);
    counts.Umlauts += written != c;
    out += written;
    lineOpen = true;
  }
  if (lineOpen) {
    out += sawCr || !sawLf ? "\r\n" : "\n";
    ++counts.Lines;
  }
  return out;
}

}  // namespace conversion_test
