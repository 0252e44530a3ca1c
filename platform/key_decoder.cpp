#include "platform/key_decoder.h"

#include <array>
#include <atomic>
#include <optional>

#include "platform/charset.h"
#include "platform/cp437.h"

namespace platform {

namespace {

constexpr char kEscByte = '\x1b';
using Swallowing = KeyDecoder::Swallowing;

// ---------------------------------------------------------------------------------------------
// The keys a terminal reports by sequence, and what the BIOS gives for each with a modifier.

using keys::KeyName;
using Column = keys::Modifier;
using keys::kAlt;
using keys::kCtrl;
using keys::kPlain;
using keys::kShift;

// xterm's modifier parameter is 1 + Shift 1 + Alt 2 + Ctrl 4 + Meta 8. The BIOS looks at Alt
// first, then Ctrl, then Shift; Meta counts as Alt.
constexpr int kModShift = 1, kModAlt = 2, kModCtrl = 4, kModMeta = 8;

Column ColumnFor(int modifierBits) {
  if (modifierBits & (kModAlt | kModMeta)) return kAlt;
  if (modifierBits & kModCtrl) return kCtrl;
  if (modifierBits & kModShift) return kShift;
  return kPlain;
}

int BitsOfParameter(int parameter) { return parameter > 1 ? parameter - 1 : 0; }


// ---------------------------------------------------------------------------------------------
// Parsing. Each parser looks at the start of the pending bytes and returns how many it used;
// 0 means the sequence is not complete yet.

struct Sink {
  std::vector<InputEvent>& Out;
  std::uint16_t& ButtonsHeld;
  Swallowing& SwallowState;
  std::size_t& Swallowed;
  bool& ProtocolAnswered;
  KeyDecoder::Paste& Pasting;
  Charset Input;
  bool ShowUnmappable;

  void Key(std::uint16_t word, bool alt = false, bool pasted = false) { Out.push_back(KeyEvent{word, alt, pasted}); }
  void Key(KeyName key, Column column) {
    Key(keys::WordOf(key, column), column == kAlt);
  }
  void Swallow(Swallowing what) {
    SwallowState = what;
    Swallowed = 0;
  }
};

constexpr bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Bytes a UTF-8 sequence with this lead byte takes; 1 for bytes that cannot lead one.
std::size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

// One character at the start of `s`: its code point and length, or nothing while it is incomplete.
struct Character {
  char32_t Code;
  std::size_t Length;
};
// A broken sequence takes its lead byte and the continuation bytes after it, so that none of
// those is ever read as a C1 control of its own.
std::optional<Character> TakeCharacter(std::string_view s) {
  const std::size_t length = Utf8Length(static_cast<unsigned char>(s[0]));
  std::size_t have = 1;
  while (have < length && have < s.size() && IsContinuation(static_cast<unsigned char>(s[have]))) ++have;
  if (have < length) {
    if (have == s.size()) return std::nullopt;
    return Character{0xFFFD, have};
  }
  std::size_t pos = 0;
  const char32_t code = DecodeUtf8(s.substr(0, length), pos);
  return Character{pos == length ? code : 0xFFFD, length};
}

// The numbers of a parameter string such as "1;5" or "97:65;2:3;65": fields split by ';', each
// with sub-fields split by ':'. Missing numbers are 0; fields and sub-fields past the fourth are
// ignored, numbers saturate, so garbage cannot overflow anything.
struct Parameters {
  static constexpr std::size_t kMax = 4;
  std::array<std::array<int, kMax>, kMax> Numbers{};
  std::size_t Fields = 1;

  explicit Parameters(std::string_view text) {
    std::size_t field = 0, sub = 0;
    for (const char c : text) {
      if (c == ';') {
        ++field;
        sub = 0;
        if (field < kMax) Fields = field + 1;
      } else if (c == ':') {
        ++sub;
      } else if (c >= '0' && c <= '9' && field < kMax && sub < kMax) {
        int& n = Numbers[field][sub];
        n = n > 99'999 ? n : n * 10 + (c - '0');
      }
    }
  }
  int operator[](std::size_t field) const { return field < kMax ? Numbers[field][0] : 0; }
  int Sub(std::size_t field, std::size_t sub) const { return field < kMax && sub < kMax ? Numbers[field][sub] : 0; }
  int Last() const { return Numbers[Fields - 1][0]; }
};

// A key named by the final byte of CSI or SS3: arrows, Home, End, F1-F4, Shift-Tab.
std::optional<KeyName> KeyOfFinal(char final) {
  switch (final) {
    case 'A': return KeyName::kUp;
    case 'B': return KeyName::kDown;
    case 'C': return KeyName::kRight;
    case 'D': return KeyName::kLeft;
    case 'H': return KeyName::kHome;
    case 'F': return KeyName::kEnd;
    case 'P': return KeyName::kF1;
    case 'Q': return KeyName::kF2;
    case 'R': return KeyName::kF3;
    case 'S': return KeyName::kF4;
    default: return std::nullopt;
  }
}

// The keys of the numbered form CSI n ~. The Shift-F3..F10 numbers are what rxvt and the Linux
// console send (their Shift-F1/F2 give the F11/F12 numbers and cannot be told apart).
struct NumberedKey {
  KeyName Key;
  int ImpliedBits;
};
std::optional<NumberedKey> KeyOfNumber(int number) {
  switch (number) {
    case 1: case 7: return NumberedKey{KeyName::kHome, 0};
    case 2: return NumberedKey{KeyName::kIns, 0};
    case 3: return NumberedKey{KeyName::kDel, 0};
    case 4: case 8: return NumberedKey{KeyName::kEnd, 0};
    case 5: return NumberedKey{KeyName::kPgUp, 0};
    case 6: return NumberedKey{KeyName::kPgDn, 0};
    case 11: case 12: case 13: case 14: case 15:
      return NumberedKey{static_cast<KeyName>(number - 11), 0};
    case 17: case 18: case 19: case 20: case 21:
      return NumberedKey{static_cast<KeyName>(number - 12), 0};
    case 23: return NumberedKey{KeyName::kF11, 0};
    case 24: return NumberedKey{KeyName::kF12, 0};
    case 25: return NumberedKey{KeyName::kF3, kModShift};
    case 26: return NumberedKey{KeyName::kF4, kModShift};
    case 28: return NumberedKey{KeyName::kF5, kModShift};
    case 29: return NumberedKey{KeyName::kF6, kModShift};
    case 31: return NumberedKey{KeyName::kF7, kModShift};
    case 32: return NumberedKey{KeyName::kF8, kModShift};
    case 33: return NumberedKey{KeyName::kF9, kModShift};
    case 34: return NumberedKey{KeyName::kF10, kModShift};
    default: return std::nullopt;
  }
}

// A mouse report: `code` as xterm numbers it (low two bits the button, 32 motion, 64 wheel).
void MouseReport(Sink& sink, int code, int column, int row, bool released) {
  if ((code & (64 | 128)) == 64) {
    // The wheel: 64 one step up, 65 one step down, reported as presses only; 66 and 67 (a wheel
    // turned sideways) mean nothing on a text screen.
    const int step = (code & 3) == 0 ? -1 : (code & 3) == 1 ? 1 : 0;
    if (step != 0 && !released)
      sink.Out.push_back(MouseEvent{column < 1 ? 1 : column, row < 1 ? 1 : row, sink.ButtonsHeld, step});
    return;
  }
  if (code & 128) return;  // extra buttons: the PC mouse has none
  const int button = code & 3;
  const std::uint16_t bit = button == 0 ? 1 : button == 1 ? 4 : button == 2 ? 2 : 0;
  if (released) {
    sink.ButtonsHeld = bit != 0 ? sink.ButtonsHeld & ~bit : 0;
  } else {
    sink.ButtonsHeld |= bit;  // a press, or a drag with that button
  }
  sink.Out.push_back(MouseEvent{column < 1 ? 1 : column, row < 1 ? 1 : row, sink.ButtonsHeld});
}

// Where a sequence's parameter and intermediate bytes, scanned from `from`, end.
struct SequenceEnd {
  enum State { kIncomplete, kFinal, kBroken } State;
  std::size_t Index;  // kFinal: the final byte; kBroken: how many bytes to drop
};

// rxvt ends its Shift forms with '$', which elsewhere is an intermediate byte (as in the replies
// to mode queries, which all carry a private marker).
constexpr bool EndsSequence(unsigned char c, bool privateForm) {
  return (c == '$' && !privateForm) || (c >= 0x40 && c <= 0x7E);
}
constexpr bool BreaksSequence(unsigned char c) { return c < 0x20 || c > 0x3F; }

// A sequence that reaches kMaxSequence bytes without its final byte is garbage: what came is
// dropped and the rest is swallowed up to the final byte, whatever the reads were.
SequenceEnd FindFinal(std::string_view s, std::size_t from, Sink& sink) {
  const bool privateForm = from < s.size() && s[from] >= '<' && s[from] <= '?';
  for (std::size_t i = from; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (EndsSequence(c, privateForm)) return {SequenceEnd::kFinal, i};
    if (BreaksSequence(c)) return {SequenceEnd::kBroken, i};  // this byte starts something new
    if (i + 1 >= kMaxSequence) {
      sink.Swallow(privateForm ? Swallowing::kPrivateSequence : Swallowing::kSequence);
      return {SequenceEnd::kBroken, i + 1};
    }
  }
  return {SequenceEnd::kIncomplete, 0};
}

// ESC [ < b ; x ; y M (press, drag) or m (release).
// `body` is where the bytes after the introducer (ESC [ or the C1 byte) begin.
std::size_t ParseSgrMouse(std::string_view s, std::size_t body, Sink& sink) {
  const auto [state, final] = FindFinal(s, body + 1, sink);
  if (state != SequenceEnd::kFinal) return state == SequenceEnd::kBroken ? final : 0;
  if (s[final] == 'M' || s[final] == 'm') {
    const Parameters p(s.substr(body + 1, final - body - 1));
    if (p.Fields >= 3) MouseReport(sink, p[0], p[1], p[2], s[final] == 'm');
  }
  return final + 1;
}

// ESC [ M b x y: the older mouse report, each value a byte offset by 32.
std::size_t ParseX10Mouse(std::string_view s, std::size_t body, Sink& sink) {
  if (s.size() < body + 4) return 0;
  const int code = static_cast<unsigned char>(s[body + 1]) - 32;
  const int column = static_cast<unsigned char>(s[body + 2]) - 32;
  const int row = static_cast<unsigned char>(s[body + 3]) - 32;
  const bool released = (code & 3) == 3 && !(code & 32);
  MouseReport(sink, released ? 3 : code, column, row, released);
  return body + 4;
}

// ---------------------------------------------------------------------------------------------
// Bracketed paste: CSI 200 ~ text CSI 201 ~.

constexpr int kPasteBegins = 200;
constexpr std::string_view kPasteEnd = "\x1b[201~";

// One typed character at the start of `s` in the terminal's character set.
std::optional<Character> TakeCharacter(std::string_view s, Charset input) {
  if (input == Charset::kLatin1 || input == Charset::kLatin9)
    return Character{DecodeSingleByte(input, static_cast<std::uint8_t>(s[0])), 1};
  return TakeCharacter(s);
}

void TextKey(Sink& sink, char32_t code, bool pasted);

// Typed characters the code page lacks are counted, so that a caller can tell a name typed with
// one apart from the shorter name it would otherwise read.
std::atomic<std::uint64_t> gDroppedCharacters{0};

// A control character inside the pasted line (a tab, an ESC): no key of its own; where unmappable
// characters show, the mark instead.
void PastedControl(Sink& sink) {
  KeyDecoder::Paste& paste = sink.Pasting;
  if (paste.LineDone || paste.Characters >= kMaxPastedCharacters) return;
  ++gDroppedCharacters;
  if (!sink.ShowUnmappable) return;
  ++paste.Characters;
  sink.Key(keys::CharacterKey(kNoGlyph), false, true);
}

// Inside a paste: its end, or one character of it. Only the first line's printable characters
// become keys, marked as pasted (up to the longest line DOS reads); line ends, the rest after
// them, ESC and every other control byte are no keys, so nothing pasted acts as a key of its own.
std::size_t ParsePasted(std::string_view s, Sink& sink) {
  if (s[0] == kEscByte) {
    if (s.starts_with(kPasteEnd)) {
      sink.Pasting = {};
      return kPasteEnd.size();
    }
    if (kPasteEnd.starts_with(s)) return 0;  // the end marker may still come whole
    PastedControl(sink);
    return 1;
  }
  const auto character = TakeCharacter(s, sink.Input);
  if (!character) return 0;
  const char32_t code = character->Code;
  KeyDecoder::Paste& paste = sink.Pasting;
  if (code == '\r' || code == '\n') paste.LineDone = true;
  const bool control = code < 0x20 || (code >= 0x7F && code < 0xA0);
  if (control) {
    PastedControl(sink);
  } else if (!paste.LineDone && paste.Characters < kMaxPastedCharacters) {
    ++paste.Characters;
    TextKey(sink, code, true);
  }
  return character->Length;
}

// ---------------------------------------------------------------------------------------------
// Keys named by a code point: CSI k ; m u (fixterms, the kitty keyboard protocol) and xterm's
// modifyOtherKeys CSI 27 ; m ; k ~.

// The kitty protocol's own numbers for keys without a character.
constexpr int kKittyKeypad0 = 57399, kKittyKeypadBegin = 57427;
constexpr int kKittyLeftAlt = 57443, kKittyLeftMeta = 57446, kKittyRightAlt = 57449, kKittyRightMeta = 57452;
constexpr int kKittyPrivateFirst = 57344, kKittyPrivateLast = 63743;
constexpr int kEventRelease = 3;  // event types: 1 press (the default), 2 repeat, 3 release

// Kitty counts Super as 8 and Meta as 32 and adds Caps Lock 64 and Num Lock 128; the locks say
// nothing about the key, Super and Meta count as Alt as xterm's Meta does.
int BitsOfKittyModifiers(int parameter) {
  const int bits = BitsOfParameter(parameter) & 0x3F;
  return bits & (8 | 16 | 32) ? (bits & 7) | kModAlt : bits;
}

// The keypad and its navigation keys, as kitty numbers them from KP_0 on.
void KeypadKey(Sink& sink, int code, int bits) {
  static constexpr char kCharacters[] = "0123456789./*-+\r=,";
  const int index = code - kKittyKeypad0;
  if (index < 18) {
    const char c = kCharacters[index];
    if (c == '\r') {
      sink.Key(KeyName::kEnter, ColumnFor(bits));
    } else {
      sink.Key(keys::CharacterKey(static_cast<std::uint8_t>(c)));
    }
    return;
  }
  static constexpr KeyName kNavigation[] = {KeyName::kLeft, KeyName::kRight, KeyName::kUp,   KeyName::kDown,
                                            KeyName::kPgUp, KeyName::kPgDn,  KeyName::kHome, KeyName::kEnd,
                                            KeyName::kIns,  KeyName::kDel};
  if (index - 18 < static_cast<int>(std::size(kNavigation))) sink.Key(kNavigation[index - 18], ColumnFor(bits));
}

// Ctrl with a key that types this ASCII character: the control byte a PC keyboard gives, or none.
std::optional<std::uint8_t> ControlOf(char32_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<std::uint8_t>(c - 'a' + 1);
  switch (c) {
    case '@': case '2': case ' ': return 0x00;
    case '[': return 0x1B;
    case '\\': return 0x1C;
    case ']': return 0x1D;
    case '^': case '6': return 0x1E;
    case '_': case '-': return 0x1F;
    default: return std::nullopt;
  }
}

char32_t Shifted(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
  if (c == U'ä') return U'Ä';
  if (c == U'ö') return U'Ö';
  if (c == U'ü') return U'Ü';
  return c;
}

// A typed character: below 80h every byte is its own key; above, the glyph's CP437 byte, or
// nothing without one.

// Below 80h every byte is its own key; above, the glyph's CP437 byte, or without one nothing (or,
// for a line that shows what was typed, the mark for "no glyph").
void TextKey(Sink& sink, char32_t code, bool pasted = false) {
  if (code < 0x80) {
    sink.Key(keys::CharacterKey(static_cast<std::uint8_t>(code)), false, pasted);
  } else if (const auto cp437 = UnicodeToCp437(code); cp437 && *cp437 >= 0x80) {
    sink.Key(keys::CharacterKey(*cp437), false, pasted);
  } else {
    ++gDroppedCharacters;
    if (sink.ShowUnmappable) sink.Key(keys::CharacterKey(kNoGlyph), false, pasted);
  }
}

// A key event with the key's code point, its modifier bits, the shifted key when the terminal
// names it and the text the key typed (0 where not given).
struct CodedKey {
  int Code;
  int Bits;
  int Shifted;
  std::array<int, Parameters::kMax> Text;
  bool Released;
};

void DeliverCodedKey(Sink& sink, const CodedKey& key) {
  const int code = key.Code;
  if (code == kKittyLeftAlt || code == kKittyRightAlt || code == kKittyLeftMeta || code == kKittyRightMeta) {
    sink.Out.push_back(AltKeyEvent{!key.Released});
    return;
  }
  if (key.Released) return;
  switch (code) {
    case 27: sink.Key(KeyName::kEsc, ColumnFor(key.Bits)); return;
    case 13: sink.Key(KeyName::kEnter, ColumnFor(key.Bits)); return;
    case 9: sink.Key(KeyName::kTab, ColumnFor(key.Bits)); return;
    case 8: case 127: sink.Key(KeyName::kBackspace, ColumnFor(key.Bits)); return;
    default: break;
  }
  if (code >= kKittyKeypad0 && code <= kKittyKeypadBegin) {
    KeypadKey(sink, code, key.Bits);
    return;
  }
  if (code >= kKittyPrivateFirst && code <= kKittyPrivateLast) return;  // media, locks, F13 and up
  const char32_t character = static_cast<char32_t>(code);
  switch (ColumnFor(key.Bits)) {
    case kAlt: {
      const auto cp437 = code < 0x80 ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(code))
                                     : UnicodeToCp437(character);
      const std::uint16_t word = cp437 ? keys::AltKey(*cp437) : 0;
      if (word != 0) sink.Key(word, true);
      return;
    }
    case kCtrl:
      if (const auto control = ControlOf(character)) sink.Key(keys::CharacterKey(*control));
      return;
    default:
      break;
  }
  if (key.Text[0] != 0) {  // what the key typed, in whatever layout
    for (const int c : key.Text)
      if (c != 0) TextKey(sink, static_cast<char32_t>(c));
    return;
  }
  if (code < 0x20) return;
  const bool shift = (key.Bits & kModShift) != 0;
  TextKey(sink, shift ? (key.Shifted != 0 ? static_cast<char32_t>(key.Shifted) : Shifted(character)) : character);
}

// CSI k ; m : event ; text u
void KittyKey(const Parameters& p, Sink& sink) {
  CodedKey key{p[0], BitsOfKittyModifiers(p[1] == 0 ? 1 : p[1]), p.Sub(0, 1), {}, p.Sub(1, 1) == kEventRelease};
  for (std::size_t i = 0; i < Parameters::kMax; ++i) key.Text[i] = p.Sub(2, i);
  DeliverCodedKey(sink, key);
}

// CSI 27 ; m ; k ~
void ModifyOtherKeysKey(const Parameters& p, Sink& sink) {
  DeliverCodedKey(sink, CodedKey{p[2], BitsOfParameter(p[1]), 0, {}, false});
}

void InterpretCsi(std::string_view params, char final, int extraBits, Sink& sink) {
  if (!params.empty() && params[0] == '?' && final == 'u') {  // the kitty protocol's answer
    sink.ProtocolAnswered = true;
    return;
  }
  if (!params.empty() && (params[0] < '0' || params[0] > ';')) return;  // private forms: none are keys
  const Parameters p(params);
  if (final == '~' && p[0] == kPasteBegins) {
    sink.Pasting = {true, false, 0};
    return;
  }
  if (p.Sub(1, 1) == kEventRelease && final != 'u') return;  // a key let go: the press was the key
  if (final == 'u') {
    KittyKey(p, sink);
    return;
  }
  if (final == 'R' && p[0] > 1) return;  // a cursor position report, not F3
  const int modifierBits = BitsOfKittyModifiers(p[1] == 0 ? 1 : p[1]) | extraBits;
  if (const auto key = KeyOfFinal(final)) {
    sink.Key(*key, ColumnFor(modifierBits));
    return;
  }
  switch (final) {
    case 'Z': sink.Key(KeyName::kTab, ColumnFor(kModShift | extraBits)); return;
    case 'a': sink.Key(KeyName::kUp, ColumnFor(kModShift | extraBits)); return;  // rxvt Shift-arrows
    case 'b': sink.Key(KeyName::kDown, ColumnFor(kModShift | extraBits)); return;
    case 'c': sink.Key(KeyName::kRight, ColumnFor(kModShift | extraBits)); return;
    case 'd': sink.Key(KeyName::kLeft, ColumnFor(kModShift | extraBits)); return;
    case 'O': sink.Out.push_back(FocusLostEvent{}); sink.ButtonsHeld = 0; return;
    case '~': case '^': case '$': case '@': {
      if (final == '~' && p[0] == 27 && p.Fields >= 3) {
        ModifyOtherKeysKey(p, sink);
        return;
      }
      const auto numbered = KeyOfNumber(p[0]);
      if (!numbered) return;
      const int suffixBits = final == '^' ? kModCtrl : final == '$' ? kModShift : final == '@' ? kModCtrl | kModShift : 0;
      sink.Key(numbered->Key, ColumnFor(numbered->ImpliedBits | suffixBits | modifierBits));
      return;
    }
    default: return;  // focus gained, keypad 5 and the like: nothing to deliver
  }
}

// `body`: where the bytes after the introducer begin (2 after ESC [, 1 after the C1 byte).
std::size_t ParseCsi(std::string_view s, std::size_t body, int extraBits, Sink& sink) {
  if (s.size() <= body) return 0;
  if (s[body] == '[') {  // Linux console F1-F5: ESC [ [ A..E
    if (s.size() <= body + 1) return 0;
    if (s[body + 1] >= 'A' && s[body + 1] <= 'E') sink.Key(static_cast<KeyName>(s[body + 1] - 'A'), ColumnFor(extraBits));
    return body + 2;
  }
  if (s[body] == '<') return ParseSgrMouse(s, body, sink);
  if (s[body] == 'M') return ParseX10Mouse(s, body, sink);
  const auto [state, final] = FindFinal(s, body, sink);
  if (state != SequenceEnd::kFinal) return state == SequenceEnd::kBroken ? final : 0;
  InterpretCsi(s.substr(body, final - body), s[final], extraBits, sink);
  return final + 1;
}

// ESC O x, also with a modifier as ESC O 5 A or ESC O 1;5 P.
std::size_t ParseSs3(std::string_view s, std::size_t body, int extraBits, Sink& sink) {
  if (s.size() <= body) return 0;
  const auto [state, final] = FindFinal(s, body, sink);
  if (state != SequenceEnd::kFinal) return state == SequenceEnd::kBroken ? final : 0;
  const Parameters p(s.substr(body, final - body));
  const int bits = BitsOfParameter(p.Last()) | extraBits;
  const char c = s[final];
  if (const auto key = KeyOfFinal(c)) {
    sink.Key(*key, ColumnFor(bits));
  } else if (c >= 'a' && c <= 'd') {  // rxvt Ctrl-arrows
    constexpr KeyName kArrows[] = {KeyName::kUp, KeyName::kDown, KeyName::kRight, KeyName::kLeft};
    sink.Key(kArrows[c - 'a'], ColumnFor(kModCtrl | bits));
  } else if (c == 'M') {
    sink.Key(KeyName::kEnter, ColumnFor(bits));
  } else if (c >= 'j' && c <= 'y') {  // the keypad in application mode
    sink.Key(keys::CharacterKey(static_cast<std::uint8_t>("*+,-./0123456789"[c - 'j'])));
  }
  return final + 1;
}

// ---------------------------------------------------------------------------------------------
// String controls: DCS, OSC, APC, PM and SOS carry a terminal's answers, titles and the like,
// never a key.

// The second byte of the ESC form of a string control: P DCS, X SOS, ] OSC, ^ PM, _ APC.
constexpr bool IntroducesString(char c) { return c == 'P' || c == 'X' || c == ']' || c == '^' || c == '_'; }

constexpr unsigned char kC1Ss3 = 0x8F, kC1Dcs = 0x90, kC1Sos = 0x98, kC1Csi = 0x9B, kC1St = 0x9C,
                        kC1Osc = 0x9D, kC1Pm = 0x9E, kC1Apc = 0x9F;
constexpr unsigned char kBel = 0x07, kCan = 0x18, kSub = 0x1A;

// A C1 control, `length` bytes long (1 raw, 2 as UTF-8), at the start of `s`.
std::size_t ParseC1(std::string_view s, std::size_t length, Sink& sink) {
  switch (static_cast<unsigned char>(s[length - 1])) {
    case kC1Csi: return ParseCsi(s, length, 0, sink);
    case kC1Ss3: return ParseSs3(s, length, 0, sink);
    case kC1Osc: sink.Swallow(Swallowing::kOscString); return length;
    case kC1Dcs: case kC1Sos: case kC1Pm: case kC1Apc: sink.Swallow(Swallowing::kString); return length;
    default: return length;  // the other C1 controls mean nothing as input
  }
}

// Swallows string bytes from the start of `s` until the string ends; how many bytes it took.
// Stops short (and keeps swallowing) where an ESC or a UTF-8 character needs its next byte. The
// string is read as UTF-8, so a continuation byte 9Ch (as in Ü) does not end it.
std::size_t SwallowString(std::string_view s, Sink& sink) {
  const auto end = [&sink](std::size_t used) {
    sink.SwallowState = Swallowing::kNothing;
    return used;
  };
  std::size_t i = 0;
  while (i < s.size()) {
    if (sink.Swallowed >= kMaxStringBytes) return end(i);  // never ended: given up
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == static_cast<unsigned char>(kEscByte)) {
      if (i + 1 == s.size()) return i;
      return end(s[i + 1] == '\\' ? i + 2 : i);  // ST, or an ESC that starts something new
    }
    if ((c == kBel && sink.SwallowState == Swallowing::kOscString) || c == kCan || c == kSub || c == kC1St)
      return end(i + 1);
    const std::size_t length = Utf8Length(c);
    std::size_t have = 1;
    while (have < length && i + have < s.size() && IsContinuation(static_cast<unsigned char>(s[i + have]))) ++have;
    if (have < length && i + have == s.size()) return i;
    if (c == 0xC2 && have == 2 && static_cast<unsigned char>(s[i + 1]) == kC1St) return end(i + 2);
    i += have;
    sink.Swallowed += have;
  }
  return i;
}

// Swallows the rest of an over-long sequence up to its final byte.
std::size_t SwallowSequence(std::string_view s, Sink& sink) {
  const bool privateForm = sink.SwallowState == Swallowing::kPrivateSequence;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (EndsSequence(c, privateForm) || BreaksSequence(c)) {
      sink.SwallowState = Swallowing::kNothing;
      return EndsSequence(c, privateForm) ? i + 1 : i;
    }
  }
  return s.size();
}

// The BIOS word of Alt + the key of a control character, or 0.
std::uint16_t AltOfControl(std::uint8_t c) {
  const auto alt = [](KeyName key) { return keys::WordOf(key, kAlt); };
  if (c == 0x0D) return alt(KeyName::kEnter);
  if (c == 0x09) return alt(KeyName::kTab);
  if (c == 0x08 || c == 0x7F) return alt(KeyName::kBackspace);
  if (c >= 0x01 && c <= 0x1A) return keys::AltKey(static_cast<std::uint8_t>('a' + c - 1));
  return 0;
}

// ESC and what follows it.
std::size_t ParseEscape(std::string_view s, Sink& sink) {
  if (s.size() < 2) return 0;
  if (s[1] == '[') return ParseCsi(s, 2, 0, sink);
  if (s[1] == 'O') return ParseSs3(s, 2, 0, sink);
  if (IntroducesString(s[1])) {
    // A terminal sends a string's first bytes together; ESC P alone (the timeout decides) is Alt-P.
    if (s.size() < 3) return 0;
    sink.Swallow(s[1] == ']' ? Swallowing::kOscString : Swallowing::kString);
    return 2;
  }
  if (s[1] == kEscByte) {  // ESC ESC [ A: a sequence with Alt, as rxvt sends Alt-arrows
    if (s.size() < 3) return 0;
    if (s[2] != '[' && s[2] != 'O') {
      sink.Key(keys::kEsc);
      return 1;
    }
    const std::string_view rest = s.substr(1);
    const std::size_t used = s[2] == '[' ? ParseCsi(rest, 2, kModAlt, sink) : ParseSs3(rest, 2, kModAlt, sink);
    return used == 0 ? 0 : used + 1;
  }
  const auto character = TakeCharacter(s.substr(1), sink.Input);
  if (!character) return 0;
  const char32_t code = character->Code;
  std::uint16_t word = 0;
  if (code < 0x20 || code == 0x7F) {
    word = AltOfControl(static_cast<std::uint8_t>(code));
  } else if (const auto cp437 = UnicodeToCp437(code)) {
    word = keys::AltKey(*cp437);
  }
  if (word == 0) {  // no Alt form: the Esc key, then the rest on its own
    sink.Key(keys::kEsc);
    return 1;
  }
  sink.Key(word, true);
  return 1 + character->Length;
}

std::size_t ParsePlain(std::string_view s, Sink& sink) {
  const auto character = TakeCharacter(s, sink.Input);
  if (!character) return 0;
  TextKey(sink, character->Code);
  return character->Length;
}

constexpr bool IsC1(unsigned char c) { return c >= 0x80 && c <= 0x9F; }

// A C1 control comes as its byte where that cannot belong to a UTF-8 character (a terminal set
// to 8-bit controls), or UTF-8 encoded as C2 80..C2 9F.
std::size_t ParseOne(std::string_view s, Sink& sink) {
  switch (sink.SwallowState) {
    case Swallowing::kString: case Swallowing::kOscString: return SwallowString(s, sink);
    case Swallowing::kSequence: case Swallowing::kPrivateSequence: return SwallowSequence(s, sink);
    case Swallowing::kNothing: break;
  }
  if (sink.Pasting.Active) return ParsePasted(s, sink);
  const auto lead = static_cast<unsigned char>(s[0]);
  if (lead == static_cast<unsigned char>(kEscByte)) return ParseEscape(s, sink);
  if (IsC1(lead)) return ParseC1(s, 1, sink);
  if (lead == 0xC2 && sink.Input != Charset::kLatin1 && sink.Input != Charset::kLatin9) {  // UTF-8's C1 form
    if (s.size() < 2) return 0;
    if (IsC1(static_cast<unsigned char>(s[1]))) return ParseC1(s, 2, sink);
  }
  return ParsePlain(s, sink);
}

}  // namespace

std::uint64_t DroppedCharacters() { return gDroppedCharacters.load(); }



void KeyDecoder::Feed(std::string_view bytes, std::uint64_t nowMs, std::vector<InputEvent>& out) {
  Tick(nowMs, out);  // a pending ESC older than the timeout was a key of its own
  pending_.append(bytes);
  Sink sink{out, buttonsHeld_, swallowing_, swallowed_, protocolAnswered_, paste_, input_, showUnmappable_};
  std::size_t used = 0;
  while (used < pending_.size()) {
    const Swallowing before = swallowing_;
    const std::size_t n = ParseOne(std::string_view(pending_).substr(used), sink);
    if (n == 0 && swallowing_ == before) break;  // waits for more bytes
    used += n;
  }
  pending_.erase(0, used);
  // The timeout runs from the last byte, so a sequence that trickles in stays whole.
  if (!bytes.empty()) pendingSince_ = nowMs;
}

void KeyDecoder::Tick(std::uint64_t nowMs, std::vector<InputEvent>& out) {
  if (nowMs < pendingSince_) return;
  const std::uint64_t idle = nowMs - pendingSince_;
  if (paste_.Active) {  // a paste whose end never came: what followed it is typed again
    if (idle < kPasteIdleMs) return;
    paste_ = {};
    pending_.clear();
    return;
  }
  if (swallowing_ == Swallowing::kString || swallowing_ == Swallowing::kOscString) {
    if (idle < kStringIdleMs) return;
    swallowing_ = Swallowing::kNothing;  // never ended: given up, without keys
    pending_.clear();
    return;
  }
  if (idle < kEscTimeoutMs) return;
  swallowing_ = Swallowing::kNothing;  // an over-long sequence cut short
  if (pending_.empty()) return;
  Sink sink{out, buttonsHeld_, swallowing_, swallowed_, protocolAnswered_, paste_, input_, showUnmappable_};
  while (pending_.size() >= 2 && pending_[0] == kEscByte && pending_[1] == kEscByte) {
    sink.Key(keys::kEsc);
    pending_.erase(0, 1);
  }
  if (pending_ == "\x1b") {
    sink.Key(keys::kEsc);
  } else if (pending_.size() == 2 && pending_[0] == kEscByte &&
             (pending_[1] == '[' || pending_[1] == 'O' || IntroducesString(pending_[1]))) {
    sink.Key(keys::AltKey(static_cast<std::uint8_t>(pending_[1])), true);
  }
  pending_.clear();  // anything else cut short cannot be completed any more
}

bool KeyDecoder::Pending() const {
  return !pending_.empty() || swallowing_ != Swallowing::kNothing || paste_.Active;
}

int KeyDecoder::MsUntilTimeout(std::uint64_t nowMs) const {
  if (!Pending()) return -1;
  // The same limits `Tick` gives up at.
  const bool inString = swallowing_ == Swallowing::kString || swallowing_ == Swallowing::kOscString;
  const std::uint64_t due =
      pendingSince_ + (paste_.Active ? kPasteIdleMs : inString ? kStringIdleMs : kEscTimeoutMs);
  return nowMs >= due ? 0 : static_cast<int>(due - nowMs);
}

void KeyDecoder::DiscardPending() {
  KeyDecoder fresh;
  fresh.input_ = input_;
  fresh.showUnmappable_ = showUnmappable_;
  fresh.pendingSince_ = pendingSince_;
  if (paste_.Active) fresh.paste_ = {true, true, paste_.Characters};
  *this = fresh;
}

bool KeyDecoder::TakeKeyboardProtocolAnswer() {
  const bool answered = protocolAnswered_;
  protocolAnswered_ = false;
  return answered;
}

}  // namespace platform
