// Terminal byte strings in, BIOS key words and mouse events out.
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/cp437.h"

namespace platform {

// Failures print key words in hex, as the BIOS documents them.
void PrintTo(const KeyEvent& key, std::ostream* os) {
  // The longest result, "pasted:" and "Alt:" with four hex digits, the h and the closing zero,
  // takes 17 bytes, so 24 leave room. A longer prefix has to fit as well, or snprintf cuts the
  // text short.
  char text[24];
  std::snprintf(text, sizeof text, "%s%s%04Xh", key.Pasted ? "pasted:" : "", key.Alt ? "Alt:" : "", key.Word);
  *os << text;
}
// GoogleTest finds a PrintTo by argument-dependent lookup in the namespace of the printed type.
// These overloads therefore stand in platform itself; inside the unnamed namespace below they
// would not be found, and a failing comparison would show raw bytes instead.
void PrintTo(const MouseEvent& mouse, std::ostream* os) {
  *os << "mouse(" << mouse.Column << "," << mouse.Row << " buttons " << mouse.Buttons << " wheel "
      << mouse.Wheel << ")";
}
void PrintTo(const FocusLostEvent&, std::ostream* os) { *os << "focus lost"; }
void PrintTo(const AltKeyEvent& alt, std::ostream* os) { *os << (alt.Down ? "Alt down" : "Alt up"); }

namespace {

// The short builders keep the tables readable. This one is a key without Alt, its word given in
// full: scan code in the high byte, character in the low one. Pasted keeps its default.
InputEvent K(std::uint16_t word) { return KeyEvent{word, false}; }
InputEvent A(std::uint16_t word) { return KeyEvent{word, true}; }
// Takes the character and lets keys::CharacterKey supply the scan code, so T('x') is the same
// event as K(0x2D78). The cast keeps a char above 7Fh from turning negative where char is signed.
InputEvent T(char c) { return KeyEvent{keys::CharacterKey(static_cast<std::uint8_t>(c)), false}; }  // typed
InputEvent P(char c) { return KeyEvent{keys::CharacterKey(static_cast<std::uint8_t>(c)), false, true}; }  // pasted
// Buttons is a mask of what is held after the event: 1 left, 2 right, 4 middle. A release is
// therefore an event with a smaller mask, down to 0.
InputEvent M(int column, int row, std::uint16_t buttons) { return MouseEvent{column, row, buttons}; }
// Steps are signed: -1 for one notch up, 1 for one notch down. The buttons held at that moment are
// reported along with the wheel.
InputEvent Wheel(int column, int row, std::uint16_t buttons, int steps) {
  return MouseEvent{column, row, buttons, steps};
}
const InputEvent kFocusLost = FocusLostEvent{};
const InputEvent kAltDown = AltKeyEvent{true};
const InputEvent kAltUp = AltKeyEvent{false};

// Bytes arriving in chunks, each at its own time; after the last, time runs on to `tickAt`.
struct Chunk {
  // Built from a literal, this string ends at the first zero byte, so a case with a 00h inside
  // would have to give its length explicitly.
  std::string Bytes;
  std::uint64_t AtMs;
};
struct DecoderCase {
  const char* Name;
  std::vector<Chunk> Chunks;
  // Time of the one Tick after the last chunk. It decides what becomes of bytes still open by
  // then: with kEscTimeoutMs a lone ESC turns into the Esc key, with one millisecond less it
  // yields nothing.
  std::uint64_t TickAt;
  std::vector<InputEvent> Expected;
};

// Every case gets a fresh decoder, so neither held mouse buttons nor half a sequence carry over
// from one case to the next. Character set and marking are set before the first byte is fed.
std::vector<InputEvent> Run(const DecoderCase& c, Charset input = Charset::kUtf8, bool showUnmappable = false) {
  KeyDecoder decoder;
  decoder.SetInput(input);
  decoder.SetShowUnmappable(showUnmappable);
  std::vector<InputEvent> out;
  // No Tick runs between the chunks. Where a gap is too long, Feed itself has to notice it from
  // the new time, and settle the old bytes before it reads the new ones.
  for (const Chunk& chunk : c.Chunks) decoder.Feed(chunk.Bytes, chunk.AtMs, out);
  decoder.Tick(c.TickAt, out);
  return out;
}

// One write from the terminal, with all the time in the world after it.
DecoderCase Whole(const char* name, std::string bytes, std::vector<InputEvent> expected) {
  // The tick at 1000 settles what is still open at the end of the bytes, such as the second ESC of
  // "Esc twice".
  return {name, {{std::move(bytes), 0}}, 1000, std::move(expected)};
}

// EXPECT_EQ lets the loop go on after a failure, so one run shows each broken case by its name.
void ExpectDecodes(const std::vector<DecoderCase>& cases, Charset input = Charset::kUtf8, bool showUnmappable = false) {
  for (const DecoderCase& c : cases) EXPECT_EQ(Run(c, input, showUnmappable), c.Expected) << c.Name;
}

// The number after the semicolon is 1 plus the modifier bits: Shift 1, Alt 2, Ctrl 4, Meta 8. So 7
// is 1+2+4, Ctrl with Alt, and 6 is 1+1+4, Ctrl with Shift. A key word can express one modifier,
// so Alt wins over Ctrl and Ctrl over Shift.
TEST(KeyDecoder, FunctionKeysWithTheirShiftCtrlAndAltCodes) {
  // F1 to F10 have consecutive codes from 3Bh plain, 54h with Shift, 5Eh with Ctrl and 68h with
  // Alt: Shift-F10 is 54h+9 = 5Dh. F11 and F12 lie outside those runs, from 85h on, in pairs. The
  // terminal's numbers have gaps too: 15 is F5 but 17 is F6, and 21 is F10 but 23 is F11.
  ExpectDecodes({
      Whole("F1 SS3", "\x1bOP", {K(0x3B00)}),
      Whole("F2 SS3", "\x1bOQ", {K(0x3C00)}),
      Whole("F3 SS3", "\x1bOR", {K(0x3D00)}),
      Whole("F4 SS3", "\x1bOS", {K(0x3E00)}),
      Whole("F1 vt", "\x1b[11~", {K(0x3B00)}),
      Whole("F5", "\x1b[15~", {K(0x3F00)}),
      Whole("F6", "\x1b[17~", {K(0x4000)}),
      Whole("F9", "\x1b[20~", {K(0x4300)}),
      Whole("F10", "\x1b[21~", {K(0x4400)}),
      Whole("F11", "\x1b[23~", {K(0x8500)}),
      Whole("F12", "\x1b[24~", {K(0x8600)}),
      Whole("Linux console F1", "\x1b[[A", {K(0x3B00)}),
      Whole("Linux console F5", "\x1b[[E", {K(0x3F00)}),
      Whole("Shift-F1", "\x1b[1;2P", {K(0x5400)}),
      Whole("Ctrl-F1", "\x1b[1;5P", {K(0x5E00)}),
      Whole("Alt-F1", "\x1b[1;3P", {A(0x6800)}),
      Whole("Alt-F4", "\x1b[1;3S", {A(0x6B00)}),
      Whole("Ctrl-F4", "\x1b[1;5S", {K(0x6100)}),
      Whole("Shift-F1 old SS3 form", "\x1bO2P", {K(0x5400)}),
      Whole("Ctrl-F4 old SS3 form", "\x1bO5S", {K(0x6100)}),
      Whole("Shift-F10", "\x1b[21;2~", {K(0x5D00)}),
      Whole("Ctrl-F10", "\x1b[21;5~", {K(0x6700)}),
      Whole("Alt-F10", "\x1b[21;3~", {A(0x7100)}),
      Whole("Shift-F11", "\x1b[23;2~", {K(0x8700)}),
      Whole("Shift-F12", "\x1b[24;2~", {K(0x8800)}),
      Whole("Ctrl-F11", "\x1b[23;5~", {K(0x8900)}),
      Whole("Ctrl-F12", "\x1b[24;5~", {K(0x8A00)}),
      Whole("Alt-F11", "\x1b[23;3~", {A(0x8B00)}),
      Whole("Alt-F12", "\x1b[24;3~", {A(0x8C00)}),
      Whole("Ctrl+Alt-F4 counts as Alt", "\x1b[1;7S", {A(0x6B00)}),
      Whole("Meta-F4 counts as Alt", "\x1b[1;9S", {A(0x6B00)}),
      Whole("Ctrl+Shift-F1 counts as Ctrl", "\x1b[1;6P", {K(0x5E00)}),
      Whole("rxvt Shift-F3", "\x1b[25~", {K(0x5600)}),
      Whole("rxvt Shift-F10", "\x1b[34~", {K(0x5D00)}),
      Whole("rxvt Ctrl-F1", "\x1b[11^", {K(0x5E00)}),
      Whole("rxvt Shift-F11", "\x1b[23$", {K(0x8700)}),
  });
}

// The same key comes in several spellings, and each must end in one word. Shift leaves a cursor
// key unchanged, while Ctrl and Alt have codes of their own. In ESC ESC [ A the first ESC stands
// for Alt, so it must not come out as an Esc key before the arrow.
TEST(KeyDecoder, CursorAndEditingKeys) {
  ExpectDecodes({
      Whole("Up", "\x1b[A", {K(keys::kUp)}),
      Whole("Down", "\x1b[B", {K(keys::kDown)}),
      Whole("Right", "\x1b[C", {K(keys::kRight)}),
      Whole("Left", "\x1b[D", {K(keys::kLeft)}),
      Whole("Up, application mode", "\x1bOA", {K(keys::kUp)}),
      Whole("Home", "\x1b[H", {K(keys::kHome)}),
      Whole("End", "\x1b[F", {K(keys::kEnd)}),
      Whole("Home SS3", "\x1bOH", {K(keys::kHome)}),
      Whole("Home vt", "\x1b[1~", {K(keys::kHome)}),
      Whole("End vt", "\x1b[4~", {K(keys::kEnd)}),
      Whole("Home rxvt", "\x1b[7~", {K(keys::kHome)}),
      Whole("End rxvt", "\x1b[8~", {K(keys::kEnd)}),
      Whole("Ins", "\x1b[2~", {K(keys::kIns)}),
      Whole("Del", "\x1b[3~", {K(keys::kDel)}),
      Whole("PgUp", "\x1b[5~", {K(keys::kPgUp)}),
      Whole("PgDn", "\x1b[6~", {K(keys::kPgDn)}),
      Whole("Shift-Up is Up", "\x1b[1;2A", {K(keys::kUp)}),
      Whole("Ctrl-Left", "\x1b[1;5D", {K(0x7300)}),
      Whole("Ctrl-Right", "\x1b[1;5C", {K(0x7400)}),
      Whole("Ctrl-Home", "\x1b[1;5H", {K(0x7700)}),
      Whole("Ctrl-End", "\x1b[1;5F", {K(0x7500)}),
      Whole("Ctrl-PgUp", "\x1b[5;5~", {K(0x8400)}),
      Whole("Ctrl-PgDn", "\x1b[6;5~", {K(0x7600)}),
      Whole("Alt-Down", "\x1b[1;3B", {A(0xA000)}),
      Whole("rxvt Shift-Up", "\x1b[a", {K(keys::kUp)}),
      Whole("rxvt Ctrl-Left", "\x1bOd", {K(0x7300)}),
      Whole("rxvt Ctrl-PgUp", "\x1b[5^", {K(0x8400)}),
      Whole("rxvt Alt-Up as ESC ESC [ A", "\x1b\x1b[A", {A(0x9800)}),
      Whole("keypad Enter", "\x1bOM", {K(keys::kEnter)}),
      Whole("Shift-Tab", "\x1b[Z", {K(keys::kShiftTab)}),
  });
}

// A control byte keeps the scan code of its letter: a is 1E61h and Ctrl-A 1E01h. Bytes that belong
// to a key of their own go to that key, so 0Dh is Enter, 09h Tab, and both 08h and 7Fh are
// Backspace. 0Ah stays Ctrl-J and is not a second Enter.
TEST(KeyDecoder, ControlBytes) {
  ExpectDecodes({
      Whole("Enter", "\r", {K(0x1C0D)}),
      Whole("Tab", "\t", {K(0x0F09)}),
      Whole("Backspace DEL", "\x7f", {K(0x0E08)}),
      Whole("Backspace BS", "\x08", {K(0x0E08)}),
      Whole("Ctrl-A", "\x01", {K(0x1E01)}),
      Whole("Ctrl-C arrives as a key", "\x03", {K(0x2E03)}),
      Whole("Ctrl-X", "\x18", {K(0x2D18)}),
      Whole("Ctrl-Z", "\x1a", {K(0x2C1A)}),
      Whole("Ctrl-J", "\n", {K(0x240A)}),
  });
}

// An Alt word is the scan code with a zero low byte: x is 2D78h, Alt-X 2D00h, whatever the case of
// the letter. The umlauts take the places they have on a German keyboard. A character without such
// a code must not get lost: its ESC becomes the Esc key and the character follows.
TEST(KeyDecoder, EscPlusKeyIsAlt) {
  // Literals are split where the next character is a hex digit. Written in one piece, \x1bd would
  // be read as a single escape with the value 1BDh. The tables further down split theirs for the
  // same reason.
  ExpectDecodes({
      Whole("Alt-X", "\x1bx", {A(0x2D00)}),
      Whole("Alt-Shift-X is Alt-X", "\x1bX", {A(0x2D00)}),
      Whole("Alt-D", "\x1b" "d", {A(0x2000)}),
      Whole("Alt-Q", "\x1bq", {A(0x1000)}),
      Whole("Alt-M", "\x1bm", {A(0x3200)}),
      Whole("Alt-1", "\x1b" "1", {A(0x7800)}),
      Whole("Alt-0", "\x1b" "0", {A(0x8100)}),
      Whole("Alt-ae", "\x1b\xc3\xa4", {A(0x2800)}),
      Whole("Alt-AE", "\x1b\xc3\x84", {A(0x2800)}),
      Whole("Alt-oe", "\x1b\xc3\xb6", {A(0x2700)}),
      Whole("Alt-ue", "\x1b\xc3\xbc", {A(0x1A00)}),
      Whole("Alt-Enter", "\x1b\r", {A(0x1C00)}),
      Whole("Alt-Backspace", "\x1b\x7f", {A(0x0E00)}),
      Whole("Ctrl-Alt-X is Alt-X", "\x1b\x18", {A(0x2D00)}),
      Whole("Esc twice", "\x1b\x1b", {K(keys::kEsc), K(keys::kEsc)}),
      Whole("ESC before a character without Alt code", "\x1b\xc3\xa9", {K(keys::kEsc), K(0x0082)}),
  });
}

// ASCII characters carry a US scan code, the upper half of the code page has 0 in the high byte.
// The smiling face and the house are the glyphs of bytes 01h and 7Fh; passed on as those bytes
// they would act as control keys, so they are dropped. After a broken UTF-8 lead the next byte
// still counts: C3h is lost, the bracket is typed.
TEST(KeyDecoder, TextBecomesCodePage437) {
  ExpectDecodes({
      Whole("letters with US scan codes", "aZ", {K(0x1E61), K(0x2C5A)}),
      Whole("digit and blank", "1 ", {K(0x0231), K(0x3920)}),
      Whole("umlauts", "\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x84\xc3\x96\xc3\x9c\xc3\x9f",
            {K(0x0084), K(0x0094), K(0x0081), K(0x008E), K(0x0099), K(0x009A), K(0x00E1)}),
      Whole("box drawing", "\xe2\x95\x94", {K(0x00C9)}),
      Whole("outside the code page dropped", "a\xe2\x82\xac" "b", {K(0x1E61), K(0x3062)}),
      Whole("glyph of a control byte is not a control key", "\xe2\x98\xba\xe2\x8c\x82", {}),
      Whole("C1 control dropped", "\xc2\x9b", {}),
      Whole("malformed bytes dropped", "\xff\xc3(", {K(0x0A28)}),
      Whole("text around a sequence", "ab\x1b[Ac", {K(0x1E61), K(0x3062), K(keys::kUp), K(0x2E63)}),
  });
}

// Something unknown must be consumed up to its last byte, or its tail would be typed into the
// program. The x after the overlong sequence shows that reading resumes right behind the final
// byte. An ESC in the middle abandons the old sequence and starts a new one, hence the single
// Down.
TEST(KeyDecoder, WhatIsNoKeyIsDropped) {
  ExpectDecodes({
      Whole("unknown number", "\x1b[99~", {}),
      Whole("focus gained", "\x1b[I", {}),
      Whole("mode report with '$' leaves no stray key", "\x1b[?2026;2$y", {}),
      Whole("keypad 5", "\x1b[E", {}),
      Whole("sequence broken by ESC", "\x1b[1;\x1b[B", {K(keys::kDown)}),
      Whole("overlong sequence", "\x1b[" + std::string(40, '1') + "~x", {K(0x2D78)}),
  });
}

// The limit itself counts as too late: a byte at kEscTimeoutMs - 1 still joins the ESC, one at
// kEscTimeoutMs finds it already turned into the Esc key.
TEST(KeyDecoder, EscTiming) {
  // ESC [ and ESC O may open a sequence or be an Alt key, and time decides: with nothing behind
  // them they become Alt-[ and Alt-O. Once a parameter has arrived there is no such second
  // reading, so ESC [1;5 is dropped when it stalls and the late A is an ordinary letter.
  ExpectDecodes({
      {"ESC alone becomes Esc at the timeout", {{"\x1b", 0}}, kEscTimeoutMs, {K(keys::kEsc)}},
      {"ESC alone is still open just before it", {{"\x1b", 0}}, kEscTimeoutMs - 1, {}},
      {"ESC then x in time: Alt-X", {{"\x1b", 0}, {"x", kEscTimeoutMs - 1}}, 1000, {A(0x2D00)}},
      {"ESC then x too late: Esc, x", {{"\x1b", 0}, {"x", kEscTimeoutMs}}, 1000, {K(keys::kEsc), K(0x2D78)}},
      {"ESC [ A split in two", {{"\x1b", 0}, {"[A", 10}}, 1000, {K(keys::kUp)}},
      {"ESC [ A byte by byte, each gap short", {{"\x1b", 0}, {"[", 40}, {"A", 80}}, 1000, {K(keys::kUp)}},
      {"F5 split inside its number", {{"\x1b[1", 0}, {"5~", 5}}, 1000, {K(0x3F00)}},
      {"ESC [ alone is Alt-[", {{"\x1b[", 0}}, 1000, {A(0x1A00)}},
      {"ESC O alone is Alt-O", {{"\x1bO", 0}}, 1000, {A(0x1800)}},
      {"a cut-short sequence is dropped, not typed", {{"\x1b[1;5", 0}, {"A", 100}}, 1000, {K(0x1E41)}},
      {"umlaut split in two", {{"\xc3", 0}, {"\xa4", 5}}, 1000, {K(0x0084)}},
      {"a cut-short umlaut is dropped", {{"\xc3", 0}, {"a", 100}}, 1000, {K(0x1E61)}},
      {"SGR report split", {{"\x1b[<0;1", 0}, {"2;7M", 3}}, 1000, {M(12, 7, 1)}},
  });
}

TEST(KeyDecoder, PendingAndTimeoutAreReported) {
  KeyDecoder decoder;
  std::vector<InputEvent> out;
  EXPECT_FALSE(decoder.Pending());
  // -1 means that nothing is pending, which a caller must tell apart from 0, where the timeout is
  // due now.
  EXPECT_EQ(decoder.MsUntilTimeout(0), -1);
  decoder.Feed("\x1b", 100, out);
  EXPECT_TRUE(decoder.Pending());
  // The ESC came at 100, so at 110 ten milliseconds are used up.
  EXPECT_EQ(decoder.MsUntilTimeout(110), kEscTimeoutMs - 10);
  // Five milliseconds overdue still gives 0; a negative rest could be mistaken for the "nothing
  // pending" answer.
  EXPECT_EQ(decoder.MsUntilTimeout(100 + kEscTimeoutMs + 5), 0);
  decoder.Tick(100 + kEscTimeoutMs, out);
  EXPECT_FALSE(decoder.Pending());
  EXPECT_EQ(out, (std::vector<InputEvent>{K(keys::kEsc)}));
}

// Each report names one button, while the event carries all that are held, so the decoder keeps
// the mask between reports. The report numbers are not the mask bits: 0, 1 and 2 are left, middle
// and right, which become 1, 4 and 2. Losing the focus clears the mask, since the release may
// never arrive; the right press after it gives 2, not 3.
TEST(KeyDecoder, MouseReportsCarryTheButtonsHeld) {
  // Added to the button number are 16 for Ctrl, 32 for motion and 64 for the wheel: 81 is 64+16+1,
  // wheel down with Ctrl. The old form sends three bytes, each raised by 32: "a%&" is 97, 37, 38,
  // so 65, 5, 6, wheel down at column 5, row 6. Its release, "#" or 3, names no button and clears
  // the mask.
  ExpectDecodes({
      Whole("left press, drag, release",
            "\x1b[<0;10;5M\x1b[<32;11;5M\x1b[<0;11;5m",
            {M(10, 5, 1), M(11, 5, 1), M(11, 5, 0)}),
      Whole("right press and release", "\x1b[<2;3;4M\x1b[<2;3;4m", {M(3, 4, 2), M(3, 4, 0)}),
      Whole("middle press", "\x1b[<1;3;4M", {M(3, 4, 4)}),
      Whole("two buttons, released one by one",
            "\x1b[<0;1;1M\x1b[<2;1;1M\x1b[<0;1;1m\x1b[<2;1;1m",
            {M(1, 1, 1), M(1, 1, 3), M(1, 1, 2), M(1, 1, 0)}),
      Whole("press with Ctrl held", "\x1b[<16;2;2M", {M(2, 2, 1)}),
      Whole("wheel up, then down", "\x1b[<64;5;6M\x1b[<65;7;8M", {Wheel(5, 6, 0, -1), Wheel(7, 8, 0, 1)}),
      Whole("wheel with Ctrl, while the left button is held", "\x1b[<0;2;2M\x1b[<81;2;3M",
            {M(2, 2, 1), Wheel(2, 3, 1, 1)}),
      Whole("wheel turned sideways, or a wheel release: nothing",
            "\x1b[<66;5;5M\x1b[<67;5;5M\x1b[<64;5;5m", {}),
      Whole("old report: wheel down", "\x1b[Ma%&", {Wheel(5, 6, 0, 1)}),
      Whole("focus loss forgets the buttons",
            "\x1b[<0;3;3M\x1b[O\x1b[<2;4;4M",
            {M(3, 3, 1), kFocusLost, M(4, 4, 2)}),
      Whole("old report: press and release", "\x1b[M !!\x1b[M#!!", {M(1, 1, 1), M(1, 1, 0)}),
      Whole("old report: position", "\x1b[M *%", {M(10, 5, 1)}),
  });
}

// The a before and the b after each string show that nothing around it is lost and that it ends at
// the right byte. BEL closes an OSC but not a DCS. Inside a string the UTF-8 characters still have
// to be followed: the second byte of C3h 9Ch would otherwise pass for the 8-bit terminator and
// spill the rest of the title as keys.
TEST(KeyDecoder, StringControlsAreSwallowedWhole) {
  const std::vector<InputEvent> ab = {K(0x1E61), K(0x3062)};
  // In these literals \a is the BEL byte, so "\ab" is BEL and then b, and "\\b" is a backslash and
  // then b, not a backspace.
  ExpectDecodes({
      Whole("DCS ended by ESC \\", "a\x1bP>|tmux 3.3a\x1b\\b", ab),
      Whole("DCS of a mode answer", "a\x1bP1$r0;1m\x1b\\b", ab),
      Whole("OSC ended by BEL", "a\x1b]11;rgb:0000/0000/0000\ab", ab),
      Whole("OSC ended by ESC \\", "a\x1b]0;title\x1b\\b", ab),
      Whole("APC", "a\x1b_Gi=1;OK\x1b\\b", ab),
      Whole("PM", "a\x1b^private\x1b\\b", ab),
      Whole("SOS", "a\x1bXstring\x1b\\b", ab),
      Whole("BEL does not end a DCS", "a\x1bPx\ay\x1b\\b", ab),
      Whole("8-bit DCS and ST", "a\x90junk\x9c" "b", ab),
      Whole("8-bit OSC ended by BEL", "a\x9d" "0;t\ab", ab),
      Whole("8-bit APC, PM, SOS", "a\x9fx\x9c\x9ey\x9c\x98z\x9c" "b", ab),
      Whole("UTF-8 encoded DCS and ST", "a\xc2\x90junk\xc2\x9c" "b", ab),
      Whole("an OSC title with \xc3\x9c (its second byte is 9Ch) is not cut", "a\x1b]2;\xc3\x9c" "ber\a" "b", ab),
      Whole("CAN ends a string", "a\x1bPjunk\x18" "b", ab),
      Whole("ESC that starts a sequence ends a string", "a\x1bPjunk\x1b[Ab", {K(0x1E61), K(keys::kUp), K(0x3062)}),
      Whole("8-bit CSI answer", "a\x9b?1;2c" "b", ab),
      Whole("8-bit SS3 key", "\x8fP", {K(0x3B00)}),
      Whole("a cursor position report is no F3", "a\x1b[12;40R" "b", ab),
      Whole("a stray continuation byte after a broken character is no C1", "\xe2\x90" "a", {K(0x1E61)}),
  });
}

// A string has two ways out when its terminator never comes: a pause of kStringIdleMs, or
// kMaxStringBytes of content. Without them the keyboard would stay dead. Up to either limit
// everything is swallowed, even a b that was really typed.
TEST(KeyDecoder, StringControlsSplitOrNeverEnded) {
  const std::string dcs = "\x1bP>|tmux 3.3a\x1b\\";
  // The string's pause is longer than that of an ESC: the reads at 300 and 700 are 400 ms apart
  // and still belong together. ESC P with nothing behind it remains under the short ESC timeout
  // and becomes Alt-P.
  ExpectDecodes({
      {"split after ESC P", {{"\x1bP", 0}, {">|tmux 3.3a\x1b\\b", 5}}, 1000, {K(0x3062)}},
      {"split inside ST", {{"\x1bPjunk\x1b", 0}, {"\\b", 5}}, 1000, {K(0x3062)}},
      {"split inside a UTF-8 character of the string", {{"\x1b]2;\xc3", 0}, {"\x9c\ab", 5}}, 1000, {K(0x3062)}},
      {"split in many reads, each in time", {{"\x1bP", 0}, {"ju", 40}, {"nk", 300}, {"\x1b\\b", 700}}, 1000, {K(0x3062)}},
      {"ESC P alone is Alt-P", {{"\x1bP", 0}}, 1000, {A(0x1900)}},
      {"ESC ] alone is Alt-]", {{"\x1b]", 0}}, 1000, {A(0x1B00)}},
      {"ESC X alone is Alt-X", {{"\x1bX", 0}}, 1000, {A(0x2D00)}},
      {"never ended: given up after a pause, no keys", {{"\x1bPjunk", 0}, {"b", kStringIdleMs}}, 2000, {K(0x3062)}},
      {"never ended: still swallowing just before", {{"\x1bPjunk", 0}, {"b", kStringIdleMs - 1}}, 2000, {}},
      {"never ended: given up after its bound", {{"\x1bP" + std::string(kMaxStringBytes, 'j') + "b", 0}}, 2000, {K(0x3062)}},
      {"just inside the bound", {{"\x1bP" + std::string(kMaxStringBytes - 1, 'j') + "\x1b\\b", 0}}, 2000, {K(0x3062)}},
      {"what follows a long string", {{"\x1b]52;c;" + std::string(3000, 'Q') + "\a", 0}, {"b", 1}}, 2000, {K(0x3062)}},
  });
  // Byte by byte, all at once.
  KeyDecoder decoder;
  std::vector<InputEvent> out;
  // The view points at the loop variable and is good for this one call, so the decoder has to keep
  // its own copy of what it may need later. No Tick follows: the terminator alone must free the b.
  for (const char c : dcs + "b") decoder.Feed(std::string_view(&c, 1), 0, out);
  EXPECT_EQ(out, (std::vector<InputEvent>{K(0x3062)}));
}

// How the bytes are divided among reads is chance, so it must not change the result, even where
// the sequence outgrows what the decoder will accept.
TEST(KeyDecoder, OverLongSequencesDecodeAlikeHoweverSplit) {
  const std::string garbage = "\x1b[" + std::string(100, '1') + "~x";
  const std::string privateGarbage = "\x1b[?" + std::string(100, '2') + "$y" + "x";
  for (const std::string& bytes : {garbage, privateGarbage}) {
    // Starting at 1 and stopping before the size keeps both parts non-empty. The first split
    // leaves a lone ESC, which the second part, 1 ms later, still reaches in time.
    for (std::size_t split = 1; split < bytes.size(); ++split) {
      KeyDecoder decoder;
      std::vector<InputEvent> out;
      decoder.Feed(bytes.substr(0, split), 0, out);
      decoder.Feed(bytes.substr(split), 1, out);
      decoder.Tick(1000, out);
      EXPECT_EQ(out, (std::vector<InputEvent>{K(0x2D78)})) << "split at " << split;
    }
  }
}

// Two forms are read here: 27;modifier;code with a tilde, and code;modifier;text with a u. A colon
// after the modifier adds the kind of event: 1 press, 2 repeat, 3 release. Releases give nothing,
// except for the Alt keys themselves, which report both directions as events of their own.
TEST(KeyDecoder, KeysNamedByTheirCodePoint) {
  // The text, where sent, wins over the shifted key, and that over the plain code: 113 with text
  // 64 is @, not q. Lock keys count in the modifier as 64 and 128 and must be masked out: 195 is
  // 1+2+64+128, which leaves Alt. For an Alt key going up, the event kind decides, not the
  // modifier, which may be 1 or 3.
  ExpectDecodes({
      Whole("modifyOtherKeys Alt-x", "\x1b[27;3;120~", {A(0x2D00)}),
      Whole("modifyOtherKeys Ctrl-x", "\x1b[27;5;120~", {K(0x2D18)}),
      Whole("modifyOtherKeys Shift-a", "\x1b[27;2;97~", {K(0x1E41)}),
      Whole("modifyOtherKeys Alt-Enter", "\x1b[27;3;13~", {A(0x1C00)}),
      Whole("CSI u Alt-d", "\x1b[100;3u", {A(0x2000)}),
      Whole("CSI u Ctrl-c", "\x1b[99;5u", {K(0x2E03)}),
      Whole("CSI u Esc", "\x1b[27u", {K(keys::kEsc)}),
      Whole("CSI u Shift-Tab", "\x1b[9;2u", {K(keys::kShiftTab)}),
      Whole("CSI u Alt-oe", "\x1b[246;3u", {A(0x2700)}),
      Whole("kitty: a with its text", "\x1b[97;1;97u", {K(0x1E61)}),
      Whole("kitty: Shift-a by its text", "\x1b[97;2;65u", {K(0x1E41)}),
      Whole("kitty: Shift-a by its shifted key", "\x1b[97:65;2u", {K(0x1E41)}),
      Whole("kitty: AltGr-q types @", "\x1b[113;1;64u", {K(0x0340)}),
      Whole("kitty: Num Lock and Caps Lock change nothing", "\x1b[100;195u", {A(0x2000)}),
      Whole("kitty: Enter, Backspace", "\x1b[13u\x1b[127u", {K(keys::kEnter), K(keys::kBackspace)}),
      Whole("kitty: keypad 7 and keypad Enter", "\x1b[57406u\x1b[57414u", {K(0x0837), K(keys::kEnter)}),
      Whole("kitty: releases are no keys", "\x1b[97;1:3u\x1b[1;1:3A\x1b[5;1:3~\x1b[13;1:3u", {}),
      Whole("kitty: a repeat is a key", "\x1b[97;1:2;97u", {K(0x1E61)}),
      Whole("kitty: F3 and Ctrl-F5", "\x1b[13~\x1b[15;5~", {K(0x3D00), K(0x6200)}),
      Whole("kitty: media keys are no keys", "\x1b[57428u", {}),
      Whole("kitty: left Alt down and up", "\x1b[57443;3u\x1b[57443;1:3u", {kAltDown, kAltUp}),
      Whole("kitty: right Alt down and up", "\x1b[57449;3:1u\x1b[57449;3:3u", {kAltDown, kAltUp}),
      Whole("kitty: Alt held, d, Alt let go",
            "\x1b[57443;3u\x1b[100;3u\x1b[100;3:3u\x1b[57443;3:3u", {kAltDown, A(0x2000), kAltUp}),
  });
}

// Pasted text may fill in a line but must not trigger a command. So control bytes, Tab and ESC
// vanish, the characters behind an ESC come through as text, and from the first line end on
// everything up to the end marker is dropped.
TEST(KeyDecoder, APasteTypesItsFirstLineAndNothingThatActs) {
  const std::string begin = "\x1b[200~", end = "\x1b[201~";
  // The 300 characters of the case below are cut to this length; the rest is discarded, not typed
  // after the paste.
  std::vector<InputEvent> longest(kMaxPastedCharacters, P('x'));
  // An ESC within a paste may be the start of the end marker, so it is held until the next bytes
  // settle it, even across reads. If the marker never comes, a pause beyond kPasteIdleMs ends the
  // paste and the j is typed; a millisecond short of the limit it is still pasted.
  ExpectDecodes({
      Whole("pasted text, then a typed key", begin + "ab" + end + "j", {P('a'), P('b'), T('j')}),
      Whole("the lines after the first and every line end dropped", begin + "tree\rAlso bitte nicht alles\r" + end,
            {P('t'), P('r'), P('e'), P('e')}),
      Whole("a pasted ESC x is no Alt-x, its x is text", begin + "\x1bx" + end, {P('x')}),
      Whole("a pasted sequence is no key", begin + "\x1b[A\x1bOP\x03\t" + end, {P('['), P('A'), P('O'), P('P')}),
      Whole("a pasted umlaut", begin + "\xc3\xa4" + end, {KeyEvent{0x0084, false, true}}),
      Whole("one line of at most 255 characters", begin + std::string(300, 'x') + end, longest),
      Whole("an end marker alone is nothing", end + "j", {T('j')}),
      Whole("Alt after the paste is Alt again", begin + "a" + end + "\x1bx", {P('a'), A(keys::kAltX)}),
      {"the end marker split across reads", {{begin + "a\x1b[20", 0}, {"1~b", 10}}, 1000, {P('a'), T('b')}},
      {"an ESC split from what follows it", {{begin + "a\x1b", 0}, {"x" + end, 10}}, 1000, {P('a'), P('x')}},
      {"a paste never ended is given up after a pause", {{begin + "ab", 0}, {"j", kPasteIdleMs + 1}}, 2000,
       {P('a'), P('b'), T('j')}},
      {"... but not while its bytes keep coming", {{begin + "ab", 0}, {"j", kPasteIdleMs - 1}}, 0,
       {P('a'), P('b'), P('j')}},
  });
}

// Here each byte is a whole character. C3h A4h, which is ä in UTF-8, becomes two characters the
// code page lacks, so nothing is left. In C2h 9Bh A the C2h is dropped on its own, and the 9Bh
// then introduces a sequence that ends in Up.
TEST(KeyDecoder, OneByteCharacterSetsAreReadAsTheSameKeys) {
  const auto cp = [](std::uint8_t byte) { return K(keys::CharacterKey(byte)); };
  ExpectDecodes(
      {
          Whole("umlauts and sharp s, one byte each", "\xe4\xf6\xfc\xc4\xd6\xdc\xdf",
                {cp(0x84), cp(0x94), cp(0x81), cp(0x8E), cp(0x99), cp(0x9A), cp(0xE1)}),
          Whole("Alt with an umlaut", "\x1b\xe4", {A(keys::AltKey(0x84))}),
          Whole("C3 is A with a tilde, not a UTF-8 lead", "\xc3\xa4", {}),
          Whole("C2 is no UTF-8 form of a C1 control", "\xc2\x9b" "A", {K(keys::kUp)}),
          Whole("a raw C1 control still introduces a sequence", "\x9b" "B", {K(keys::kDown)}),
          Whole("pasted in Latin-1", "\x1b[200~\xfc\x1b[201~", {KeyEvent{0x0081, false, true}}),
      },
      Charset::kLatin1);
  // Latin-9 differs from Latin-1 in a few places, A4h and A6h among them. The ä behind the euro
  // shows that dropping one byte does not disturb the next.
  ExpectDecodes({Whole("Latin-9's euro has no PC glyph", "\xa4\xe4", {cp(0x84)}),
                 Whole("... nor its S with caron", "\xa6", {})},
                Charset::kLatin9);
}

TEST(KeyDecoder, ALineThatEchoesGetsTheMarkForWhatHasNoGlyph) {
  const InputEvent mark = K(keys::CharacterKey(kNoGlyph));
  // The counter belongs to no single decoder, and other tests raise it too, so the check compares
  // it with its value at this point instead of with zero.
  const std::uint64_t dropped = DroppedCharacters();
  ExpectDecodes({Whole("x and the euro", "x\xe2\x82\xac", {T('x'), mark}),
                 Whole("a malformed byte", "\xff" "a", {mark, T('a')})},
                Charset::kUtf8, true);
  // Two, because a character counts once however many bytes it has: the three-byte euro is one,
  // the lone FFh the other.
  EXPECT_EQ(DroppedCharacters(), dropped + 2) << "still counted, so a caller knows the line is not the name";
}

// The answer to the keyboard query travels in the same stream as the keys. The decoder keeps it as
// a flag beside the events, and taking the flag clears it, so the second call gives false.
TEST(KeyDecoder, TheKeyboardProtocolAnswerIsNoKeyButIsReported) {
  KeyDecoder decoder;
  std::vector<InputEvent> out;
  decoder.Feed("\x1b[?0u", 0, out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(decoder.TakeKeyboardProtocolAnswer());
  EXPECT_FALSE(decoder.TakeKeyboardProtocolAnswer());
  // This one also starts with ESC [ ? but ends in c instead of u, and the final byte is what tells
  // the answers apart.
  decoder.Feed("\x1b[?1;2c", 0, out);  // device attributes: some other answer
  EXPECT_FALSE(decoder.TakeKeyboardProtocolAnswer());
}

}  // namespace
}  // namespace platform
