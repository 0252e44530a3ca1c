#include "tui/listed_names.h"

#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "tui/input.h"

namespace tui {

namespace {

// A letter that `LowerText` changes.
bool HasCapital(std::string_view name) {
  for (const char c : name) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (LowerChar(byte) != byte) return true;
  }
  return false;
}

}  // namespace

void ShowNamesApart(const std::vector<std::string*>& names) {
  // Small-letter form -> how many names have it; only forms of names with capitals are kept.
  std::unordered_map<std::string, int> lowered;
  for (const std::string* name : names)
    if (HasCapital(*name)) ++lowered[LowerText(*name)];
  if (lowered.empty()) return;  // every name already shows as it is spelt
  for (const std::string* name : names) {
    if (HasCapital(*name)) continue;
    if (const auto twin = lowered.find(*name); twin != lowered.end()) ++twin->second;
  }
  for (std::string* name : names) {
    if (!HasCapital(*name)) continue;
    std::string small = LowerText(*name);
    if (lowered.find(small)->second == 1) *name = std::move(small);
  }
}

}  // namespace tui
