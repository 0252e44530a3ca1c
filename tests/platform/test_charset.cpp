// The glyphs in each character set a locale can name, and the sets the locale names.
#include "platform/charset.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/terminal_kind.h"
#include "support/scoped_env.h"
#include "support/scratch_dir.h"

namespace platform {
namespace {

std::string Written(Charset charset, std::u32string_view glyphs, bool lineDrawing = true) {
  GlyphWriter writer(charset, lineDrawing);
  std::string out;
  for (const char32_t glyph : glyphs) writer.Append(out, glyph);
  writer.Finish(out);
  return out;
}

TEST(Charset, EachGlyphInTheBytesOfTheSet) {
  const struct {
    Charset Set;
    std::u32string_view Glyphs;
    std::string Bytes;
  } cases[] = {
      {Charset::kUtf8, U"ä─", "\xc3\xa4\xe2\x94\x80"},
      {Charset::kLatin1, U"äöüÄÖÜß", "\xe4\xf6\xfc\xc4\xd6\xdc\xdf"},
      {Charset::kLatin1, U"½¿°±·£", "\xbd\xbf\xb0\xb1\xb7\xa3"},  // what Latin-1 has is never drawn
      {Charset::kLatin9, U"ä½", "\xe4\xbf"},  // 15 gave up ½ for œ: the mark for "no glyph"
      // Lines, corners and shades through the line-drawing set, switched once per run and back.
      {Charset::kLatin1, U"┌─┐x╚═╝", "\x1b(0lqk\x1b(Bx\x1b(0mqj\x1b(B"},
      {Charset::kLatin1, U"░▒▓█", "\x1b(0aaaa\x1b(B"},
      {Charset::kAscii, U"äöüßÄ", "aousA"},
      {Charset::kAscii, U"│° ±", "\x1b(0xf g\x1b(B"},
      {Charset::kAscii, U"►◄↑↓•", "><^v*"},
      {Charset::kAscii, U"☺¿ƒ", "??f"},  // no ASCII look: the question mark
      {Charset::kAscii, U"\u00a0", " "},
  };
  for (const auto& c : cases) EXPECT_EQ(Written(c.Set, c.Glyphs), c.Bytes) << static_cast<int>(c.Set);
}

TEST(Charset, WithoutControlSequencesLinesArePlainCharacters) {
  EXPECT_EQ(Written(Charset::kAscii, U"┌─┐│└┘░ä", false), "+-+|++#a");
  EXPECT_EQ(Written(Charset::kLatin1, U"╔═╗ü", false), "+-+\xfc");
  EXPECT_EQ(Written(Charset::kUtf8, U"╔", false), "\xe2\x95\x94");  // UTF-8 has them all
}

TEST(Charset, NoByteAbove7FhInAsciiForAnyGlyph) {
  std::u32string all;
  for (int code = 0x20; code < 0x3000; ++code) all += static_cast<char32_t>(code);
  for (const bool lineDrawing : {true, false})
    for (const char byte : Written(Charset::kAscii, all, lineDrawing))
      ASSERT_LT(static_cast<unsigned char>(byte), 0x80);
}

TEST(Charset, TheLocaleNamesTheSet) {
  const struct {
    const char* Codeset;
    Charset Set;
  } names[] = {{"UTF-8", Charset::kUtf8},        {"utf8", Charset::kUtf8},
               {"ISO-8859-1", Charset::kLatin1}, {"ISO8859-1", Charset::kLatin1},
               {"ISO-8859-15", Charset::kLatin9}, {"ANSI_X3.4-1968", Charset::kAscii},
               {"KOI8-R", Charset::kAscii}};
  for (const auto& n : names) EXPECT_EQ(CharsetOfCodeset(n.Codeset), n.Set) << n.Codeset;

  // A locale that is not installed still speaks the set its name names.
  const test_support::ScopedVariable keep("LC_ALL", std::nullopt);  // each case sets its own; put back after
  const struct {
    const char* Locale;
    Charset Set;
  } locales[] = {{"xx_YY.ISO-8859-15@euro", Charset::kLatin9}, {"xx_YY.UTF-8", Charset::kUtf8},
                 {"C", Charset::kAscii}, {"POSIX", Charset::kAscii}, {"C.UTF-8", Charset::kUtf8}};
  for (const auto& l : locales) {
    setenv("LC_ALL", l.Locale, 1);
    EXPECT_EQ(LocaleCharset(), l.Set) << l.Locale;
  }
}

TEST(Charset, LatinBytesTypedAreTheirCharacters) {
  EXPECT_EQ(DecodeSingleByte(Charset::kLatin1, 0xE4), U'ä');
  EXPECT_EQ(DecodeSingleByte(Charset::kLatin1, 0xA4), U'¤');
  EXPECT_EQ(DecodeSingleByte(Charset::kLatin9, 0xA4), U'€');
  EXPECT_EQ(DecodeSingleByte(Charset::kLatin9, 0xBD), U'œ');
  EXPECT_EQ(DecodeSingleByte(Charset::kLatin1, 0x9B), 0u);  // a C1 control is no character
}

// A compiled terminfo entry in the legacy format: the names, no booleans or numbers, and the
// string capabilities up to "cup" (index 10), present or not, ANSI's or `cup`.
std::string Description(bool withCup, int magic = 0432, const std::string& cup = "\x1b[%i%p1%d;%p2%dH") {
  const std::string names = "test|made for a test";
  std::string d;
  const auto put = [&d](int n) {
    d += static_cast<char>(n & 0xFF);
    d += static_cast<char>((n >> 8) & 0xFF);
  };
  const std::string table = cup;
  put(magic);
  put(static_cast<int>(names.size() + 1));
  put(0);   // booleans
  put(1);   // numbers
  put(11);  // strings
  put(static_cast<int>(table.size() + 1));
  d += names;
  d += '\0';
  if (d.size() % 2) d += '\0';
  if (magic == 01036) {
    put(80);
    put(0);
  } else {
    put(80);
  }
  for (int i = 0; i < 10; ++i) put(-1);
  put(withCup ? 0 : -1);
  d += table;
  d += '\0';
  return d;
}

TEST(TerminalKind, ScreensAreKnownByFamilyOrByTheirDescription) {
  EXPECT_FALSE(CanPositionCursor(""));
  EXPECT_FALSE(CanPositionCursor("dumb"));
  EXPECT_TRUE(CanPositionCursor("xterm-256color"));
  EXPECT_TRUE(CanPositionCursor("tmux-256color"));
  EXPECT_TRUE(CanPositionCursor("linux"));
  EXPECT_FALSE(CanPositionCursor("no-such-terminal-anywhere"));
  EXPECT_FALSE(CanPositionCursor("../../etc/passwd"));
  EXPECT_TRUE(HasCursorAddressing(Description(true)));
  EXPECT_TRUE(HasCursorAddressing(Description(true, 01036)));
  EXPECT_FALSE(HasCursorAddressing(Description(false)));
  EXPECT_FALSE(HasCursorAddressing(Description(true).substr(0, 30)));  // cut short
  EXPECT_FALSE(HasCursorAddressing("not a terminfo file at all"));
  // The VT52 places its cursor with ESC Y: the screen's ANSI sequences would show as text there.
  const std::string vt52 = Description(true, 0432, "\x1bY%p1%' '%+%c%p2%' '%+%c");
  EXPECT_FALSE(HasCursorAddressing(vt52));
  const test_support::ScratchDir terminfo;
  std::filesystem::create_directory(terminfo.Host("v"));
  std::ofstream(terminfo.Host("v/vt52"), std::ios::binary) << vt52;
  const test_support::ScopedVariable own("TERMINFO", terminfo.HostPath);
  EXPECT_FALSE(CanPositionCursor("vt52"));
}

// A name outside the known families is looked up in the terminfo directories: a description is read
// whole, and whatever else stands at its place (a directory, a pipe nobody writes to, an empty file)
// counts as no screen and never holds the start up.
TEST(TerminalKind, DescriptionsOnDiskAreReadAndOtherFilesRefused) {
  test_support::ScratchDir dir;
  const std::string letter = dir.HostPath + "/q";
  ASSERT_EQ(mkdir(letter.c_str(), 0755), 0);
  const auto put = [&](const char* name, const std::string& bytes) {
    const int fd = open((letter + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
  };
  put("qscreen", Description(true));
  put("qprinter", Description(false));
  put("qempty", "");
  ASSERT_EQ(mkdir((letter + "/qdirectory").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((letter + "/qpipe").c_str(), 0644), 0);
  const test_support::ScopedVariable own("TERMINFO", dir.HostPath);
  const struct {
    const char* Term;
    bool Screen;
  } cases[] = {{"qscreen", true},    {"qprinter", false}, {"qempty", false},
               {"qdirectory", false}, {"qpipe", false},    {"qmissing", false}};
  for (const auto& c : cases) EXPECT_EQ(CanPositionCursor(c.Term), c.Screen) << c.Term;
}

}  // namespace
}  // namespace platform
