// Counted strings: every text of the system has a declared maximum length, and a longer
// result is cut to it. `Counted<N>` holds such a text; `CutTo` is the one place that cuts.
// `Quoted` puts a name in double quotes, as every message names a file or a program.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

inline std::string CutTo(std::string_view text, std::size_t maximum) {
  return std::string(text.substr(0, maximum));
}

inline std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  quoted.append(text);
  quoted += '"';
  return quoted;
}

template <std::size_t Maximum>
class Counted {
 public:
  static constexpr std::size_t kMaximum = Maximum;

  Counted() = default;
  Counted(std::string_view text) : text_(CutTo(text, Maximum)) {}
  Counted(const char* text) : Counted(std::string_view(text)) {}
  Counted(const std::string& text) : Counted(std::string_view(text)) {}

  const std::string& str() const { return text_; }
  operator std::string_view() const { return text_; }
  std::size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  char operator[](std::size_t index) const { return text_[index]; }
  friend bool operator==(const Counted& a, std::string_view b) { return std::string_view(a.text_) == b; }

 private:
  std::string text_;
};

}  // namespace platform
