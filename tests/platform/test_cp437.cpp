// Code page 437: the table, UTF-8 both ways, and the compile-time literal.
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace platform {
namespace {

TEST(Cp437, EveryByteSurvivesTheTripToUtf8AndBack) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = Cp437ToUtf8(all);
  EXPECT_EQ(Utf8ToCp437(utf8), all);
  // Starts at 1 because Cp437ToUnicode gives a blank for 00h, and a blank belongs to 20h, so that
  // one byte cannot come back from its glyph. The string trip above still has to keep it.
  for (int b = 1; b < 256; ++b) {
    const auto back = UnicodeToCp437(Cp437ToUnicode(static_cast<std::uint8_t>(b)));
    ASSERT_TRUE(back.has_value()) << "byte " << b;
    EXPECT_EQ(*back, b) << "byte " << b;
  }
}

TEST(Cp437, GlyphsAreDistinctAndPrintable) {
  std::set<char32_t> seen;
  // 00h is left out, since its blank would repeat the glyph of 20h and the insertion would report
  // a duplicate.
  for (int b = 1; b < 256; ++b) {
    const char32_t code = Cp437ToUnicode(static_cast<std::uint8_t>(b));
    EXPECT_TRUE(seen.insert(code).second) << "byte " << b << " repeats a glyph";
    EXPECT_FALSE(code < 0x20 || (code >= 0x7F && code < 0xA0)) << "byte " << b << " is a control";
  }
  EXPECT_EQ(Cp437ToUnicode(0x00), U' ');  // the screen shows 00h as a blank
}

struct GlyphCase {
  std::uint8_t Byte;
  char32_t Code;
};

TEST(Cp437, KnownGlyphs) {
  const GlyphCase cases[] = {
      {0x01, U'☺'}, {0x09, U'○'}, {0x0D, U'♪'}, {0x18, U'↑'}, {0x19, U'↓'}, {0x1B, U'←'},
      {0x7F, U'⌂'}, {0x81, U'ü'}, {0x84, U'ä'}, {0x8E, U'Ä'}, {0x94, U'ö'}, {0x99, U'Ö'},
      {0x9A, U'Ü'}, {0xE1, U'ß'}, {0xC4, U'─'}, {0xCD, U'═'}, {0xDB, U'█'}, {0xE4, U'Σ'},
      {0xF6, U'÷'}, {0xFC, U'ⁿ'}, {0xFF, U'\u00A0'},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cp437ToUnicode(c.Byte), c.Code) << "byte " << int(c.Byte);
    // UnicodeToCp437 returns an optional; an empty one compares unequal to the byte, so a missing
    // mapping fails here without being dereferenced.
    EXPECT_EQ(UnicodeToCp437(c.Code), c.Byte) << "byte " << int(c.Byte);
  }
}

TEST(Cp437, TextControlsMapToTheirBytesOthersAreDropped) {
  // These bytes can be reached from two code points: 0Dh comes from U+000D here and from ♪ in the
  // table of known glyphs.
  for (const char32_t control : {U'\0', U'\a', U'\b', U'\t', U'\n', U'\r', U'\x1b'})
    EXPECT_EQ(UnicodeToCp437(control), static_cast<std::uint8_t>(control));
  // U+0001 and U+007F have no byte although 01h and 7Fh exist, because those bytes stand for ☺ and
  // ⌂.
  for (const char32_t absent : {U'\x01', U'\x7f', U'\u0080', U'€', U'ł', U'😀', U'\uFFFD'})
    EXPECT_FALSE(UnicodeToCp437(absent).has_value()) << std::hex << std::uint32_t(absent);
  EXPECT_EQ(Utf8ToCp437("Preis: 5 € für Öl"), "Preis: 5  f\x81r \x99l");
}

struct DecodeCase {
  const char* Name;
  std::string Bytes;
  std::vector<char32_t> Codes;
};

TEST(Utf8, DecoderIsForgivingOneReplacementPerBadByte) {
  // After a bad byte decoding resumes at the very next one: E2 94 at the end gives one replacement
  // for the lead and a second for the orphaned 94h. ED A0 80 would be U+D800 and F4 90 80 80 would
  // be U+110000, so their bytes are replaced singly. Literals are split before an 'a' that the hex
  // escape would otherwise swallow.
  const DecodeCase cases[] = {
      {"ascii", "aZ", {U'a', U'Z'}},
      {"two, three, four bytes", "\xC3\xA4\xE2\x94\x80\xF0\x9F\x98\x80", {U'ä', U'─', U'😀'}},
      {"stray continuation", "\x80" "a", {0xFFFD, U'a'}},
      {"cut short at the end", "a\xE2\x94", {U'a', 0xFFFD, 0xFFFD}},
      {"overlong form", "\xC0\xAF", {0xFFFD, 0xFFFD}},
      {"surrogate", "\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
      {"lead without continuation", "\xC3" "a", {0xFFFD, U'a'}},
  };
  for (const auto& c : cases) {
    std::vector<char32_t> codes;
    // DecodeUtf8 moves pos itself and must take at least one byte per call, otherwise the loop
    // would not end.
    std::size_t pos = 0;
    while (pos < c.Bytes.size()) codes.push_back(DecodeUtf8(c.Bytes, pos));
    EXPECT_EQ(codes, c.Codes) << c.Name;
  }
}

TEST(Utf8, EncoderRoundTripsThroughTheDecoder) {
  // The samples sit on both sides of the length steps: U+007F and U+0080 for one to two bytes,
  // U+07FF and U+0800 for two to three, then both ends of the four-byte range.
  for (const char32_t code : {U'\0', U'a', U'\u007F', U'\u0080', U'ß', U'\u07FF', U'\u0800', U'⌂', U'\uFFFD',
                              U'\U00010000', U'\U0010FFFF'}) {
    std::string bytes;
    AppendUtf8(bytes, code);
    std::size_t pos = 0;
    EXPECT_EQ(DecodeUtf8(bytes, pos), code);
    EXPECT_EQ(pos, bytes.size());
  }
  std::string bad;
  AppendUtf8(bad, 0xD800);  // a lone surrogate cannot be encoded
  EXPECT_EQ(bad, "\xEF\xBF\xBD");
}

// Converted by the compiler: these would fail to build if the literal were wrong.
static_assert("Wandlung läuft -- Geduld!"_cp == "Wandlung l\x84uft -- Geduld!");
static_assert("Größe"_cp == std::string_view("Gr\x94\xE1" "e"));
// A constexpr view must point to static storage, so this compiles only if the converted text
// outlives the expression that made it.
constexpr std::string_view kStaysValid = "Übersicht"_cp;
static_assert(kStaysValid == "\x9A" "bersicht");

TEST(Cp437Literal, GermanTextBecomesCodePage437) {
  struct LiteralCase {
    std::string_view Converted;
    std::string_view Expected;
  };
  const LiteralCase cases[] = {
      {"Wandlung läuft -- Geduld!"_cp, "Wandlung l\x84uft -- Geduld!"},
      {"ÄÖÜäöüß"_cp, "\x8E\x99\x9A\x84\x94\x81\xE1"},
      {"┌─┐│└┘═║"_cp, "\xDA\xC4\xBF\xB3\xC0\xD9\xCD\xBA"},
      {"↑↓ ▲▼ ░▒▓"_cp, "\x18\x19 \x1E\x1F \xB0\xB1\xB2"},
      {"Tab\tEnde\r\n"_cp, "Tab\tEnde\r\n"},
      {""_cp, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Converted, c.Expected);
}

TEST(Cp437Literal, AgreesWithTheRunTimeConversion) {
  EXPECT_EQ(std::string_view("Schließen? Überschreiben! Größe: ½ µs, 20° ±1"_cp),
            Utf8ToCp437("Schließen? Überschreiben! Größe: ½ µs, 20° ±1"));
  EXPECT_EQ("Meldung"_cp.str(), "Meldung");
}

// Host text for the screen keeps one mark per character: nothing vanishes, no control code acts.
TEST(Cp437Shown, EveryCharacterKeepsAVisiblePlace) {
  struct Case {
    std::string_view Utf8;
    std::string_view Shown;
    bool Spelled;  // the code page writes it exactly
  };
  // The mark is one A8h per character, not per byte: the four bytes of 😀 give one, the two
  // malformed bytes give two.
  const Case cases[] = {
      {"Größe", "Gr\x94\xE1" "e", true},
      {"x€", "x\xA8", false},
      {"a😀b", "a\xA8" "b", false},
      {"\xFF\xC3", "\xA8\xA8", false},         // malformed bytes, one mark each
      {"A\rB\n\b\x1b\x7f", "A\rB\n\b\x1b\x7f", false},  // control codes as their bytes
      {"\x01\x1f", "\x01\x1f", false},
      {"♪☺", "\x0D\x01", true},               // their glyphs, spelled as glyphs
      {"", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Utf8);
    EXPECT_EQ(Utf8ToCp437Shown(c.Utf8), c.Shown);
    // Equal output does not mean equal spelling: a carriage return and ♪ both yield 0Dh, but only
    // the glyph counts as spelled. Empty text counts as spelled.
    EXPECT_EQ(SpelledInCp437(c.Utf8), c.Spelled);
  }
}

}  // namespace
}  // namespace platform
