// Code page 437: the PC's character set, and the bridge between it and UTF-8.
//
//   Cp437ToUnicode / UnicodeToCp437   one character either way (00h-1Fh are the PC glyphs)
//   Cp437ToUtf8 / Utf8ToCp437         whole strings (characters outside the code page are dropped)
//   Utf8ToCp437Shown / kNoGlyph       a host text for the screen: nothing dropped, nothing acting
//   SpelledInCp437                    a host text that code page 437 writes exactly, both ways
//   AppendUtf8 / DecodeUtf8           the UTF-8 encoder and a forgiving decoder
//   operator""_cp                     "Wandlung läuft"_cp: readable German source text, CP437 at run time
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The glyph the PC shows for each byte (00h shows as a blank, 7Fh as ⌂).
extern const std::array<char32_t, 256> kCp437Glyphs;

char32_t Cp437ToUnicode(std::uint8_t byte);

// The byte whose glyph is `code`, or nothing when the code page has none. Besides the glyphs,
// the control codes of text (NUL 00h, TAB 09h, LF 0Ah, CR 0Dh, BEL 07h, BS 08h, ESC 1Bh) map to their
// bytes.
std::optional<std::uint8_t> UnicodeToCp437(char32_t code);

void AppendUtf8(std::string& out, char32_t code);
// Each byte as its glyph, except 00h, which stays U+0000: every byte string comes back unchanged
// from Utf8ToCp437.
std::string Cp437ToUtf8(std::string_view cp437);

// Decodes one UTF-8 sequence at `text[pos]`; advances `pos`. Malformed bytes give U+FFFD, one byte each.
char32_t DecodeUtf8(std::string_view text, std::size_t& pos);
std::string Utf8ToCp437(std::string_view utf8);

// What the screen shows for a character the code page lacks, or for a malformed byte: a visible
// mark, so that a name or a question never loses a character unseen.
inline constexpr std::uint8_t kNoGlyph = 0xA8;  // ¿
// A host text as the PC would show it: each character as its byte, the control codes 00h-1Fh and
// 7Fh as their own bytes (a console writes their glyphs), anything else the code page lacks as
// kNoGlyph. One byte per character, so the shown text is as long as the text is.
std::string Utf8ToCp437Shown(std::string_view utf8);
// True when every character of `utf8` has a glyph of its own in the code page, so that the CP437
// text stands for exactly these bytes: Cp437ToUtf8(Utf8ToCp437(utf8)) == utf8.
bool SpelledInCp437(std::string_view utf8);

namespace detail {

constexpr std::array<char32_t, 256> kGlyphTable = {
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'⌂',
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0',
};

// A string literal as a template argument, so that its conversion happens at compile time.
template <std::size_t N>
struct Utf8Literal {
  char Bytes[N]{};
  constexpr Utf8Literal(const char (&text)[N]) {
    for (std::size_t i = 0; i < N; ++i) Bytes[i] = text[i];
  }
};

constexpr char32_t DecodeAt(const char* s, std::size_t n, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(s[pos]);
  int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  if (extra < 0 || pos + extra >= n) {
    ++pos;
    return 0xFFFD;
  }
  char32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
  for (int i = 1; i <= extra; ++i) code = (code << 6) | (static_cast<unsigned char>(s[pos + i]) & 0x3F);
  pos += extra + 1;
  return code;
}

constexpr int ByteOf(char32_t code) {
  if (code < 0x80 && code != 0x7F) return static_cast<int>(code);  // ASCII, controls included
  for (int b = 0x80; b < 256; ++b)
    if (kGlyphTable[b] == code) return b;
  for (int b = 1; b < 0x20; ++b)
    if (kGlyphTable[b] == code) return b;
  if (code == U'⌂') return 0x7F;
  return -1;
}

template <std::size_t N>
struct Cp437Text {
  char Bytes[N]{};
  std::size_t Size = 0;
  constexpr operator std::string_view() const { return {Bytes, Size}; }
  constexpr std::string_view view() const { return {Bytes, Size}; }
  std::string str() const { return std::string(Bytes, Size); }
  friend constexpr bool operator==(const Cp437Text& a, std::string_view b) { return a.view() == b; }
};

template <Utf8Literal S>
constexpr auto ConvertLiteral() {
  Cp437Text<sizeof(S.Bytes)> out;
  constexpr std::size_t kLength = sizeof(S.Bytes) - 1;  // without the terminating NUL
  std::size_t pos = 0;
  while (pos < kLength) {
    const int byte = ByteOf(DecodeAt(S.Bytes, kLength, pos));
    if (byte < 0) throw "character outside code page 437";  // a constant expression cannot throw
    out.Bytes[out.Size++] = static_cast<char>(byte);
  }
  return out;
}

// One converted copy per literal, with static storage: a string_view taken from it never dangles,
// and being a constant it is converted by the compiler, never at run time.
template <Utf8Literal S>
inline constexpr auto kConverted = ConvertLiteral<S>();

}  // namespace detail

// "Größe"_cp is the CP437 byte string 47 72 94 E1 65; a character the code page lacks fails to compile.
template <detail::Utf8Literal S>
constexpr const auto& operator""_cp() {
  return detail::kConverted<S>;
}

}  // namespace platform
