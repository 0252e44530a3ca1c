// DOS wildcards on long names: `*` any run of characters, `?` one character, compared without
// regard to case (a-z and the umlauts ä/Ä, ö/Ö, ü/Ü fold). `*.*` matches every name, `*.txt` the
// names ending in .txt, `*` every name; an extension part (`BRIEF.*`, `*.`) also fits a name
// without a dot. The work is bounded by the product of the lengths (no backtracking blow-up).
#pragma once

#include <string_view>

namespace platform {

// Both texts in CP437.
bool WildcardMatch(std::string_view pattern, std::string_view name);
bool HasWildcard(std::string_view text);
// The case fold used everywhere a DOS name is compared: A-Z -> a-z, Ä -> ä, Ö -> ö, Ü -> ü.
unsigned char FoldCase(unsigned char c);

}  // namespace platform
