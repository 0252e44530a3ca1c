#include "platform/wildcard.h"

namespace platform {

unsigned char FoldCase(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c - 'A' + 'a');
  switch (c) {
    case 0x8E: return 0x84;  // Ä -> ä
    case 0x99: return 0x94;  // Ö -> ö
    case 0x9A: return 0x81;  // Ü -> ü
    default: return c;
  }
}

bool HasWildcard(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

namespace {

bool SameLetter(char a, char b) {
  return FoldCase(static_cast<unsigned char>(a)) == FoldCase(static_cast<unsigned char>(b));
}

// Greedy matching that remembers only the last `*`: a later `*` makes every earlier choice final,
// so the work stays bounded by pattern length times name length, never exponential.
bool GlobMatch(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0;
  std::size_t starAt = std::string_view::npos, resumeAt = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      resumeAt = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || SameLetter(pattern[p], name[n]))) {
      ++p;
      ++n;
    } else if (starAt != std::string_view::npos) {
      p = starAt + 1;
      n = ++resumeAt;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  // "*" and "*.*" fit every name (the second also through the rule below): a listing of a whole
  // directory need not scan each name for them.
  if (pattern == "*" || pattern == "*.*") return true;
  if (GlobMatch(pattern, name)) return true;
  // As on DOS, an extension part of the pattern also fits a name without any extension:
  // "*.*" and "BRIEF.*" find "BRIEF", "*." finds exactly the names without a dot.
  const bool nameHasDot = name.find('.') != std::string_view::npos;
  if (nameHasDot) return false;
  if (pattern.ends_with(".*")) return GlobMatch(pattern.substr(0, pattern.size() - 2), name);
  if (pattern.ends_with(".")) return GlobMatch(pattern.substr(0, pattern.size() - 1), name);
  return false;
}

}  // namespace platform
