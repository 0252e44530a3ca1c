// The terminal's character set, as the user's locale names it, and the bytes each PC glyph
// becomes in it. Both the screen renderer and the console write through `GlyphWriter`.
//
//   Charset, CharsetOfCodeset, LocaleCharset   UTF-8, ISO-8859-1, ISO-8859-15 or plain ASCII
//   GlyphWriter                                one glyph after another into bytes; lines and
//                                              blocks the set lacks go through the terminal's
//                                              line-drawing set (ESC ( 0 ... ESC ( B)
//   kLeaveLineDrawing                          what puts the ASCII set back (every frame's end)
//   DecodeSingleByte                           a typed byte of a one-byte set
//   InLocaleCharset                            a plain UTF-8 text for standard output or error
//
// What a set cannot show at all becomes a readable stand-in of one cell: a letter without its
// accent under ASCII (ä a, ß s), an arrow as < > ^ v, and otherwise the mark for "no glyph" (¿, or ?
// where even that is missing). So a screen keeps its columns, and no byte of 80h or above reaches
// a terminal whose locale is ASCII.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

enum class Charset : std::uint8_t { kUtf8, kLatin1, kLatin9, kAscii };

// By the name nl_langinfo(CODESET) gives ("UTF-8", "ISO-8859-1", "ANSI_X3.4-1968", ...); an
// unknown name counts as ASCII, the one set every terminal has.
Charset CharsetOfCodeset(std::string_view codeset);
// The set of this process's locale (LC_ALL, LC_CTYPE, LANG, the first one set): by the set its
// name names (so a locale that is not installed still speaks its set), else as the C library
// describes the locale. Read anew at each call (a terminal is opened once).
Charset LocaleCharset();

inline constexpr std::string_view kEnterLineDrawing = "\x1b(0";
inline constexpr std::string_view kLeaveLineDrawing = "\x1b(B";

// Writes glyphs (Unicode code points of the PC's glyphs) one after another, switching to the
// line-drawing set and back only where needed. `Finish` leaves the ASCII set in place; a caller
// that cannot know what the terminal holds (a new frame) calls `Forget`.
class GlyphWriter {
 public:
  // Without `lineDrawing` (a terminal that takes no control sequence) lines and blocks the set
  // lacks become - | + and #.
  GlyphWriter() = default;
  explicit GlyphWriter(Charset charset, bool lineDrawing = true)
      : charset_(charset), lineDrawing_(lineDrawing) {}
  void Append(std::string& out, char32_t glyph);
  void Finish(std::string& out);
  // Bytes `glyph` costs, the switch of sets included; for the renderer's sums.
  std::size_t Cost(char32_t glyph) const;
  Charset Set() const { return charset_; }

 private:
  Charset charset_ = Charset::kUtf8;
  bool lineDrawing_ = true;
  bool drawing_ = false;  // the line-drawing set is in G0
};

// A byte the terminal sent in a one-byte set (`charset` Latin-1 or Latin-9): its code point; 0 for
// a C1 control byte (80h-9Fh), which is no character.
char32_t DecodeSingleByte(Charset charset, std::uint8_t byte);

// A plain text (UTF-8: a usage, a message before or without a terminal) in the locale's set, for
// standard output or standard error, which may be a file or a pipe: no control sequence, lines and
// blocks as - | + #, what the set lacks as the stand-ins above. Control characters other than LF
// and TAB (an ESC inside a value from the environment) become the "no glyph" mark.
std::string InLocaleCharset(std::string_view utf8);

}  // namespace platform
