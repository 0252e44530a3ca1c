// Glyphs into the bytes of the terminal's character set.
#include "platform/charset.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <optional>

#include "platform/cp437.h"

namespace platform {

namespace {

// The eight places where ISO-8859-15 differs from ISO-8859-1.
struct Swap {
  std::uint8_t Byte;
  char32_t Code;
};
constexpr Swap kLatin9[] = {{0xA4, U'€'}, {0xA6, U'Š'}, {0xA8, U'š'}, {0xB4, U'Ž'},
                            {0xB8, U'ž'}, {0xBC, U'Œ'}, {0xBD, U'œ'}, {0xBE, U'Ÿ'}};

// The one byte `code` is in a one-byte set, if it has one there.
std::optional<std::uint8_t> SingleByteOf(Charset charset, char32_t code) {
  if (code < 0x80) return static_cast<std::uint8_t>(code);
  if (charset == Charset::kAscii || charset == Charset::kUtf8) return std::nullopt;
  if (charset == Charset::kLatin9) {
    for (const Swap& swap : kLatin9) {
      if (swap.Code == code) return swap.Byte;
      if (swap.Byte == code) return std::nullopt;  // the Latin-1 character that gave way there
    }
  }
  if (code >= 0xA0 && code <= 0xFF) return static_cast<std::uint8_t>(code);
  return std::nullopt;
}

// The terminal's line-drawing set (G0 after ESC ( 0): its letters for the PC's lines, corners and
// shades. Double lines draw as single ones, every block as the shade.
char LineDrawingOf(char32_t code) {
  switch (code) {
    case U'─': case U'═': return 'q';
    case U'│': case U'║': return 'x';
    case U'┌': case U'╔': case U'╒': case U'╓': return 'l';
    case U'┐': case U'╗': case U'╕': case U'╖': return 'k';
    case U'└': case U'╚': case U'╘': case U'╙': return 'm';
    case U'┘': case U'╝': case U'╛': case U'╜': return 'j';
    case U'├': case U'╠': case U'╞': case U'╟': return 't';
    case U'┤': case U'╣': case U'╡': case U'╢': return 'u';
    case U'┬': case U'╦': case U'╤': case U'╥': return 'w';
    case U'┴': case U'╩': case U'╧': case U'╨': return 'v';
    case U'┼': case U'╬': case U'╪': case U'╫': return 'n';
    case U'░': case U'▒': case U'▓': case U'█': case U'▄': case U'▀': case U'▌': case U'▐': return 'a';
    case U'♦': return '`';
    case U'°': return 'f';
    case U'±': return 'g';
    case U'≤': return 'y';
    case U'≥': return 'z';
    case U'π': return '{';
    case U'£': return '}';
    case U'·': case U'∙': return '~';
    default: return 0;
  }
}

// One ASCII character that reads as the glyph: the letter without its accent, an arrow's
// direction. 0 where none reads right.
char StandInOf(char32_t code) {
  static constexpr struct {
    char32_t Code;
    char Shown;
  } kStandIns[] = {
      {U'Ç', 'C'}, {U'ü', 'u'}, {U'é', 'e'}, {U'â', 'a'}, {U'ä', 'a'}, {U'à', 'a'}, {U'å', 'a'}, {U'ç', 'c'},
      {U'ê', 'e'}, {U'ë', 'e'}, {U'è', 'e'}, {U'ï', 'i'}, {U'î', 'i'}, {U'ì', 'i'}, {U'Ä', 'A'}, {U'Å', 'A'},
      {U'É', 'E'}, {U'æ', 'a'}, {U'Æ', 'A'}, {U'ô', 'o'}, {U'ö', 'o'}, {U'ò', 'o'}, {U'û', 'u'}, {U'ù', 'u'},
      {U'ÿ', 'y'}, {U'Ö', 'O'}, {U'Ü', 'U'}, {U'¢', 'c'}, {U'¥', 'Y'}, {U'₧', 'P'}, {U'ƒ', 'f'}, {U'á', 'a'},
      {U'í', 'i'}, {U'ó', 'o'}, {U'ú', 'u'}, {U'ñ', 'n'}, {U'Ñ', 'N'}, {U'ª', 'a'}, {U'º', 'o'}, {U'¿', '?'},
      {U'⌐', '-'}, {U'¬', '-'}, {U'¡', '!'}, {U'«', '<'}, {U'»', '>'}, {U'ß', 's'}, {U'α', 'a'}, {U'Γ', 'G'},
      {U'Σ', 'S'}, {U'σ', 's'}, {U'µ', 'u'}, {U'τ', 't'}, {U'Φ', 'F'}, {U'Θ', 'O'}, {U'Ω', 'O'}, {U'δ', 'd'},
      {U'φ', 'f'}, {U'ε', 'e'}, {U'∩', 'n'}, {U'≡', '='}, {U'⌠', '|'}, {U'⌡', '|'}, {U'÷', '/'}, {U'≈', '~'},
      {U'√', 'v'}, {U'ⁿ', 'n'}, {U'²', '2'}, {U'■', '#'}, {U'\u00A0', ' '}, {U'•', '*'}, {U'☼', '*'},
      {U'►', '>'}, {U'◄', '<'}, {U'▲', '^'}, {U'▼', 'v'}, {U'↑', '^'}, {U'↓', 'v'}, {U'→', '>'},
      {U'←', '<'}, {U'↕', '|'}, {U'↨', '|'}, {U'↔', '-'}, {U'▬', '-'}, {U'‼', '!'}, {U'○', 'o'}, {U'×', 'x'},
  };
  for (const auto& standIn : kStandIns)
    if (standIn.Code == code) return standIn.Shown;
  return 0;
}

// Where no control sequence may be sent (a terminal that only prints): lines as - | +, shades as #.
char PlainLineOf(char drawing) {
  switch (drawing) {
    case 'q': return '-';
    case 'x': return '|';
    case 'a': return '#';
    case '`': return '*';
    case 'f': return 'o';
    case 'g': return '+';
    case 'y': return '<';
    case 'z': return '>';
    case '{': return 'p';
    case '}': return 'L';
    case '~': return '.';
    default: return '+';  // corners and junctions
  }
}

// "ISO-8859-15", "iso885915", "ISO_8859-15" all name one set.
std::string Normalised(std::string_view name) {
  std::string out;
  for (const char c : name) {
    if (c == '-' || c == '_') continue;
    out += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return out;
}

Charset CharsetOfLocaleName(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return Charset::kAscii;
  std::string_view codeset = name.substr(dot + 1);
  codeset = codeset.substr(0, codeset.find('@'));
  return CharsetOfCodeset(codeset);
}

}  // namespace

Charset CharsetOfCodeset(std::string_view codeset) {
  const std::string name = Normalised(codeset);
  if (name == "UTF8") return Charset::kUtf8;
  if (name == "ISO885915" || name == "LATIN9") return Charset::kLatin9;
  if (name == "ISO88591" || name == "LATIN1") return Charset::kLatin1;
  return Charset::kAscii;
}

// The locale's name decides where it names its set ("de_DE.ISO-8859-1"), installed or not: the
// terminal speaks what the user set. A name without one ("de_DE", "de_DE@euro") is asked of the C
// library.
Charset LocaleCharset() {
  std::string_view name;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') {
      name = value;
      break;
    }
  }
  if (name.find('.') != std::string_view::npos) return CharsetOfLocaleName(name);
  if (name.empty() || name == "C" || name == "POSIX") return Charset::kAscii;
  // The C library's own reading of the name, taken for a moment and given back: the programs
  // keep the C locale for their text handling.
  const std::string before = setlocale(LC_CTYPE, nullptr);
  const Charset found = setlocale(LC_CTYPE, "") != nullptr ? CharsetOfCodeset(nl_langinfo(CODESET)) : Charset::kAscii;
  setlocale(LC_CTYPE, before.c_str());
  return found;
}

void GlyphWriter::Append(std::string& out, char32_t glyph) {
  if (charset_ == Charset::kUtf8) {
    AppendUtf8(out, glyph);
    return;
  }
  const std::optional<std::uint8_t> single = SingleByteOf(charset_, glyph);
  const char drawing = single ? 0 : LineDrawingOf(glyph);
  if (drawing != 0 && !lineDrawing_) {
    out += PlainLineOf(drawing);
    return;
  }
  // The line-drawing set keeps 20h-5Eh (blanks, digits, capitals) as they are.
  const bool inBoth = single && *single >= 0x20 && *single < 0x5F;
  if ((drawing != 0) != drawing_ && !inBoth) {
    out += drawing != 0 ? kEnterLineDrawing : kLeaveLineDrawing;
    drawing_ = drawing != 0;
  }
  if (single) {
    out += static_cast<char>(*single);
  } else if (drawing != 0) {
    out += drawing;
  } else if (const char standIn = StandInOf(glyph); standIn != 0) {
    out += standIn;
  } else {
    const std::optional<std::uint8_t> noGlyph = SingleByteOf(charset_, Cp437ToUnicode(kNoGlyph));
    out += noGlyph ? static_cast<char>(*noGlyph) : '?';
  }
}

void GlyphWriter::Finish(std::string& out) {
  if (!drawing_) return;
  out += kLeaveLineDrawing;
  drawing_ = false;
}

std::size_t GlyphWriter::Cost(char32_t glyph) const {
  if (charset_ == Charset::kUtf8) return glyph < 0x80 ? 1 : glyph < 0x800 ? 2 : 3;
  const std::optional<std::uint8_t> single = SingleByteOf(charset_, glyph);
  if (single && *single >= 0x20 && *single < 0x5F) return 1;
  const bool drawing = lineDrawing_ && !single && LineDrawingOf(glyph) != 0;
  return drawing == drawing_ ? 1 : 1 + kEnterLineDrawing.size();
}

char32_t DecodeSingleByte(Charset charset, std::uint8_t byte) {
  if (byte < 0x80) return byte;
  if (byte < 0xA0) return 0;
  if (charset == Charset::kLatin9)
    for (const Swap& swap : kLatin9)
      if (swap.Byte == byte) return swap.Code;
  return byte;
}

std::string InLocaleCharset(std::string_view utf8) {
  GlyphWriter glyphs(LocaleCharset(), false);
  std::string out;
  for (std::size_t at = 0; at < utf8.size();) {
    const char32_t code = DecodeUtf8(utf8, at);
    const bool acting = (code < 0x20 && code != '\n' && code != '\t') || (code >= 0x7F && code < 0xA0);
    glyphs.Append(out, acting ? Cp437ToUnicode(kNoGlyph) : code);
  }
  return out;
}

}  // namespace platform
