// The state the converter's commands share, alive for the whole run.
//
//   TextName / ChosenText   the full name of the chosen text (at most 79 characters, never cut)
//   ColourLetter            the colour-scheme choice: A (automatic), F, G or M
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace converter {

// A file name that is refused, not cut, when it is too long: a shortened path may name another
// file, and every operation on the text uses this name.
class TextName {
 public:
  static constexpr std::size_t kMaximum = 79;

  // False, and the name kept as it was, when `name` is longer than kMaximum.
  bool Set(std::string_view name);
  void Clear() { name_.clear(); }

  const std::string& str() const { return name_; }
  operator std::string_view() const { return name_; }
  std::size_t size() const { return name_.size(); }
  bool empty() const { return name_.empty(); }
  friend bool operator==(const TextName& a, std::string_view b) { return a.name_ == b; }

 private:
  std::string name_;
};

extern TextName ChosenText;  // empty until a text is chosen
extern char ColourLetter;    // 'A' at start

}  // namespace converter
