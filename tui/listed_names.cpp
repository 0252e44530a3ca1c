#include "tui/listed_names.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tui/input.h"

namespace tui {

namespace {

// `LowerChar` of every byte, looked up rather than called: each name of a listing is scanned.
const std::array<std::uint8_t, 256>& Lowered() {
  static const std::array<std::uint8_t, 256> table = [] {
    std::array<std::uint8_t, 256> lowered{};
    for (unsigned c = 0; c < 256; ++c) lowered[c] = LowerChar(static_cast<std::uint8_t>(c));
    return lowered;
  }();
  return table;
}

std::uint8_t LowerByte(char c) { return Lowered()[static_cast<std::uint8_t>(c)]; }

// A letter that `LowerText` changes.
bool HasCapital(std::string_view name) {
  const std::array<std::uint8_t, 256>& lowered = Lowered();
  for (const char c : name) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (lowered[byte] != byte) return true;
  }
  return false;
}

// What `LowerText` makes of a name, seen byte by byte without building it.
std::string_view LoweredPart(std::string_view name) { return name.substr(0, std::min(name.size(), kMaxText)); }

std::size_t HashOfLowered(std::string_view name) {
  std::uint64_t hash = 0xcbf29ce484222325u;  // FNV-1a
  for (const char c : LoweredPart(name)) {
    hash ^= LowerByte(c);
    hash *= 0x100000001b3u;
  }
  return static_cast<std::size_t>(hash ^ (hash >> 29));
}

bool SameWhenLowered(std::string_view a, std::string_view b) {
  a = LoweredPart(a);
  b = LoweredPart(b);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerByte(a[i]) != LowerByte(b[i])) return false;
  return true;
}

// `LowerText` in place.
void Lower(std::string& name) {
  if (name.size() > kMaxText) name.resize(kMaxText);
  for (char& c : name) c = static_cast<char>(LowerByte(c));
}

}  // namespace

void ShowNamesApart(std::span<std::string* const> names) {
  std::vector<std::string*> capitalised;
  for (std::string* name : names)
    if (HasCapital(*name)) capitalised.push_back(name);
  if (capitalised.empty()) return;  // every name already shows as it is spelt
  // How many names have each small-letter form of a name with capitals: an open-addressed table
  // of indices into `capitalised`, compared by their small-letter forms, so that a large listing
  // costs neither a copy nor an allocation per name.
  constexpr std::uint32_t kFree = UINT32_MAX;
  const std::size_t slots = std::bit_ceil(2 * capitalised.size());
  std::vector<std::uint32_t> table(slots, kFree);
  std::vector<std::uint32_t> count(capitalised.size(), 0);
  std::vector<std::uint32_t> form(capitalised.size());
  // The index of the first name with the small-letter form of `name`; with `add` that index is
  // entered when there is none yet.
  const auto find = [&](std::string_view name, std::uint32_t add) -> std::uint32_t {
    for (std::size_t slot = HashOfLowered(name) & (slots - 1);; slot = (slot + 1) & (slots - 1)) {
      if (table[slot] == kFree) {
        if (add != kFree) table[slot] = add;
        return add;
      }
      if (SameWhenLowered(*capitalised[table[slot]], name)) return table[slot];
    }
  };
  for (std::uint32_t i = 0; i < capitalised.size(); ++i) ++count[form[i] = find(*capitalised[i], i)];
  for (const std::string* name : names) {
    if (HasCapital(*name)) continue;
    if (const std::uint32_t twin = find(*name, kFree); twin != kFree) ++count[twin];
  }
  for (std::size_t i = 0; i < capitalised.size(); ++i)
    if (count[form[i]] == 1) Lower(*capitalised[i]);
}

}  // namespace tui
