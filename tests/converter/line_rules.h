// The line rules of the conversion byte by byte, as plainly as they can be said: the model the
// block-wise copy and every path of its kernel must agree with.
#pragma once

#include <string>

#include "converter/conversion.h"

namespace conversion_test {

inline std::string ByTheRules(const std::string& text, converter::Direction direction,
                              converter::Counts& counts) {
  const auto& table = converter::ConversionTable(direction);
  std::string out, line;
  bool afterCr = false;
  for (const char c : text) {
    if (afterCr && c == '\n') {
      afterCr = false;
      continue;
    }
    afterCr = false;
    if (c == '\x1A') break;
    if (c == '\r') {
      out += line + "\r\n";
      line.clear();
      ++counts.Lines;
      afterCr = true;
      continue;
    }
    const auto written = static_cast<char>(table[static_cast<std::uint8_t>(c)]);
    counts.Umlauts += written != c;
    line += written;
  }
  if (!line.empty()) {
    out += line + "\r\n";
    ++counts.Lines;
  }
  return out;
}

}  // namespace conversion_test
