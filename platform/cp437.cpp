// Code page 437 <-> Unicode, and UTF-8 both ways.
#include "platform/cp437.h"

namespace platform {

// Converts text between single PC bytes and UTF-8, with code points as the step between. Towards
// UTF-8 a byte indexes the glyph table and its code point is encoded; the other way the decoder
// yields one code point at a time and a sorted reverse table, built from the same glyphs, finds
// the byte. The two string converters from UTF-8 share one loop and differ only in what they
// append for a code point without a byte.
const std::array<char32_t, 256> kCp437Glyphs = detail::kGlyphTable;

namespace {

// Unicode -> byte for every glyph from 80h up: built once, searched by binary search, so that a
// long text converts in linear time.
struct ReverseEntry {
  char32_t Code;
  std::uint8_t Byte;
};

// The 31 low glyphs, 7Fh and the 128 high ones fill all 160 slots; a slot left over would stay
// zero behind the sorted part and mislead the binary search. 00h is left out because its glyph is
// the space, which belongs to 20h.
constexpr std::array<ReverseEntry, 128 + 32> BuildReverse() {
  std::array<ReverseEntry, 128 + 32> table{};
  std::size_t n = 0;
  for (int b = 1; b < 0x20; ++b) table[n++] = {detail::kGlyphTable[b], static_cast<std::uint8_t>(b)};
  table[n++] = {U'⌂', 0x7F};
  for (int b = 0x80; b < 256; ++b) table[n++] = {detail::kGlyphTable[b], static_cast<std::uint8_t>(b)};
  for (std::size_t i = 1; i < n; ++i)  // insertion sort: this runs in the compiler
    for (std::size_t j = i; j > 0 && table[j - 1].Code > table[j].Code; --j) {
      const ReverseEntry t = table[j];
      table[j] = table[j - 1];
      table[j - 1] = t;
    }
  return table;
}

constexpr auto kReverse = BuildReverse();

bool IsTextControl(char32_t code) {
  return code == 0x00 || code == 0x07 || code == 0x08 || code == 0x09 || code == 0x0A || code == 0x0D ||
         code == 0x1B;
}

}  // namespace

char32_t Cp437ToUnicode(std::uint8_t byte) { return kCp437Glyphs[byte]; }

std::optional<std::uint8_t> UnicodeToCp437(char32_t code) {
  // 7Fh is not taken as ASCII here: U+007F gives nothing, while the glyph ⌂ finds 7Fh through the
  // table.
  if ((code >= 0x20 && code < 0x7F) || IsTextControl(code)) return static_cast<std::uint8_t>(code);
  std::size_t low = 0, high = kReverse.size();
  while (low < high) {
    const std::size_t mid = (low + high) / 2;
    if (kReverse[mid].Code < code)
      low = mid + 1;
    else
      high = mid;
  }
  if (low < kReverse.size() && kReverse[low].Code == code) return kReverse[low].Byte;
  return std::nullopt;
}

void AppendUtf8(std::string& out, char32_t code) {
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// A text's NUL stays a NUL, so that every byte string survives the trip to UTF-8 and back;
// only the screen shows 00h as a blank.
std::string Cp437ToUtf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size() * 2);
  for (const char c : cp437) {
    const auto byte = static_cast<std::uint8_t>(c);
    AppendUtf8(out, byte == 0 ? U'\0' : kCp437Glyphs[byte]);
  }
  return out;
}

// `pos` must be below the text's size. Every path moves it on by at least one, which is what ends
// the callers' loop.
char32_t DecodeUtf8(std::string_view text, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  int extra;
  char32_t code;
  char32_t minimum;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, code = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, code = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, code = lead & 0x07, minimum = 0x10000;
  } else {
    ++pos;
    return 0xFFFD;
  }
  if (pos + extra >= text.size()) {  // cut short at the end
    ++pos;
    return 0xFFFD;
  }
  for (int i = 1; i <= extra; ++i) {
    const auto next = static_cast<unsigned char>(text[pos + i]);
    if ((next & 0xC0) != 0x80) {
      // Only the lead is skipped, so that a good character after it survives: C3 41 gives U+FFFD,
      // then A.
      ++pos;
      return 0xFFFD;
    }
    code = (code << 6) | (next & 0x3F);
  }
  // Catches what the lead alone cannot show: E0 80 AF decodes to 2Fh, below the minimum 800h, and
  // ED A0 80 to the surrogate D800h.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    ++pos;
    return 0xFFFD;
  }
  pos += extra + 1;
  return code;
}

namespace {

// Every character of `utf8` through `byteOf`, which appends what stands for it (or nothing).
template <typename ByteOf>
std::string EachCharacter(std::string_view utf8, ByteOf byteOf) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) byteOf(DecodeUtf8(utf8, pos), out);
  return out;
}

}  // namespace

std::string Utf8ToCp437(std::string_view utf8) {
  return EachCharacter(utf8, [](char32_t code, std::string& out) {
    if (const auto byte = UnicodeToCp437(code)) out += static_cast<char>(*byte);
  });
}

std::string Utf8ToCp437Shown(std::string_view utf8) {
  return EachCharacter(utf8, [](char32_t code, std::string& out) {
    // Handled before the lookup, which has no byte for codes such as U+0001 or U+007F and would
    // turn them into the mark.
    if (code < 0x20 || code == 0x7F) {
      out += static_cast<char>(code);
      return;
    }
    const auto byte = UnicodeToCp437(code);
    out += static_cast<char>(byte ? *byte : kNoGlyph);
  });
}

// A dropped character or malformed byte makes the texts differ, and so does a control code other
// than NUL: a TAB becomes 09h, which comes back as ○.
bool SpelledInCp437(std::string_view utf8) { return Cp437ToUtf8(Utf8ToCp437(utf8)) == utf8; }

}  // namespace platform
