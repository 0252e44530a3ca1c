/*
 * Converts BIOS key words and mouse driver positions into key strings and text cells, and feeds
 * keys back into the keyboard buffer. PollKey splits a word into scan code (high byte) and
 * character (low byte); StuffKey and StuffKeys build such words again and pass them to
 * StuffKeyWord, which alone writes the ring buffer. The mouse calls share NoMouse and leave the
 * driver alone until MouseInit clears it. The label and text helpers keep no state and treat each
 * byte as one character.
 */
#include "tui/input.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/counted.h"
#include "platform/dos_path.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"

namespace tui {

bool NoMouse = true;

// --- Mouse --------------------------------------------------------------------------------------

void MouseInit() { NoMouse = !platform::MouseReset(); }

void MouseShow() {
  if (!NoMouse) platform::MouseShowPointer();
}

void MouseHide() {
  if (!NoMouse) platform::MouseHidePointer();
}

void MouseRead(std::uint16_t& column, std::uint16_t& row, std::uint16_t& buttons) {
  if (NoMouse) return;
  std::uint16_t x = 0, y = 0;
  platform::MouseStatus(buttons, x, y);
  // The driver counts from 0 and the code takes 8 units per cell: x = 639 gives 639 / 8 + 1 =
  // column 80.
  column = static_cast<std::uint16_t>(x / 8 + 1);
  row = static_cast<std::uint16_t>(y / 8 + 1);
}

// --- Keyboard -----------------------------------------------------------------------------------

void PollKey(KeyString& key) {
  key.clear();
  if (!platform::KeyWaiting()) return;
  const std::uint16_t word = platform::ReadKeyWord();
  const auto character = static_cast<char>(word & 0xFF);
  // A zero character alone makes a key extended: 3B00h (F1) becomes the bytes 0 and 3Bh, while
  // 1C0Dh (Enter) becomes 0Dh and loses its scan code.
  if (character != '\0')
    key.assign(1, character);
  else
    key = Extended(static_cast<std::uint8_t>(word >> 8));
}

std::uint8_t ShiftState() { return platform::ShiftFlags(); }

bool StuffKeyWord(std::uint16_t word) {
  platform::KeyBuffer& buffer = platform::BiosKeyBuffer();
  // One slot stays unused, because Head equal to Tail means an empty buffer. The second test is
  // the same condition across the wrap from the last slot to the first.
  const bool full = buffer.Tail + 2 == buffer.Head ||
                    (buffer.Head == platform::kKeyBufferStart && buffer.Tail == platform::kKeyBufferEnd);
  if (full) return false;
  buffer.WordAt(buffer.Tail) = word;
  buffer.Tail = buffer.Tail == platform::kKeyBufferEnd ? platform::kKeyBufferStart
                                                       : static_cast<std::uint16_t>(buffer.Tail + 2);
  return true;
}

bool StuffKey(const KeyString& key) {
  if (key.empty()) return false;
  // An ordinary key goes back with scan code 0, as its string holds none. The inner cast stops
  // sign extension: 84h gives 0084h, not FF84h.
  const auto word = IsExtended(key) ? static_cast<std::uint16_t>(ScanOf(key) << 8)
                                    : static_cast<std::uint16_t>(static_cast<std::uint8_t>(key[0]));
  return StuffKeyWord(word);
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "#n" or "#0#n" at the front of `keys`: consumes it and gives the key word, or false when the
// text ends before the number's first digit (that incomplete key describes nothing).
bool TakeNumberedKey(std::string_view& keys, std::uint16_t& word) {
  bool extended = false;
  // Dropping "#0" from "#0#59" leaves "#59", so both forms share the digit loop; the shift at the
  // end then gives 59 * 256 = 3B00h.
  if (keys.size() >= 2 && keys[1] == '0') {
    keys.remove_prefix(2);
    extended = true;
  }
  if (keys.empty()) return false;
  keys.remove_prefix(1);  // the '#' in front of the digits
  if (keys.empty()) return false;
  unsigned number = static_cast<unsigned>(keys[0] - '0');
  // Looks one character ahead and stops with the last digit still in front: "#27x" gives 2, then
  // 27, and leaves "x" for the caller.
  while (keys.size() > 1 && IsDigit(keys[1])) {
    keys.remove_prefix(1);
    number = number * 10 + static_cast<unsigned>(keys[0] - '0');
  }
  keys.remove_prefix(1);  // the last digit
  word = static_cast<std::uint16_t>(extended ? number << 8 : number);
  return true;
}

}  // namespace

void StuffKeys(std::string_view keys) {
  while (!keys.empty()) {
    std::uint16_t word = 0;
    if (keys[0] == '#') {
      if (!TakeNumberedKey(keys, word)) return;
    } else {
      word = static_cast<std::uint8_t>(keys[0]);
      keys.remove_prefix(1);
    }
    StuffKeyWord(word);
  }
}

std::uint8_t AltLetter(std::uint8_t scan) {
  // Scan codes 16..50 in the order of the keyboard rows; 0 where the key is no letter.
  static constexpr std::array<std::uint8_t, 35> kLetters = {
      'q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p', 0x84, 0, 0, 0,       // 16..29
      'a', 's', 'd', 'f', 'g', 'h', 'j', 'k', 'l', 0x94, 0x84, 0, 0, 0,      // 30..43
      'z', 'x', 'c', 'v', 'b', 'n', 'm'};                                    // 44..50
  // Tested before the subtraction, which is only a valid index within this range: scan 30 reads
  // entry 14, 'a'.
  if (scan < 16 || scan > 50) return 0;
  return kLetters[scan - 16];
}

// --- Hotkeys ------------------------------------------------------------------------------------

std::uint8_t HotkeyOf(std::string_view label) {
  const std::size_t marker = label.find('^');
  if (marker == std::string_view::npos) return label.empty() ? 0 : static_cast<std::uint8_t>(label[0]);
  return marker + 1 < label.size() ? static_cast<std::uint8_t>(label[marker + 1]) : 0;
}

int HotPosition(std::string_view label) {
  const std::size_t marker = label.find('^');
  // For "Da^tei" this is 3, which is also the hot letter's index counted from 0.
  return marker == std::string_view::npos ? 0 : static_cast<int>(marker) + 1;
}

bool MatchesHotkey(std::uint8_t typed, std::string_view label) {
  const std::uint8_t hotkey = HotkeyOf(label);
  // Without the zero test, a label that has no hotkey would match a typed 0, the value AltLetter
  // gives for a key that is no letter.
  return hotkey != 0 && LowerChar(hotkey) == LowerChar(typed);
}

// --- Counted strings ----------------------------------------------------------------------------

std::uint8_t UpperChar(std::uint8_t c) {
  // DOS's capitals for a-z, and the three umlauts that code page 437 has in both cases.
  if (c < 0x80) return static_cast<std::uint8_t>(platform::dos::UpperAscii(static_cast<char>(c)));
  switch (c) {
    case 0x84: return 0x8E;  // ä Ä
    case 0x94: return 0x99;  // ö Ö
    case 0x81: return 0x9A;  // ü Ü
    default: return c;
  }
}

std::uint8_t LowerChar(std::uint8_t c) {
  if (c >= 'A' && c <= 'Z') return static_cast<std::uint8_t>(c + 32);
  switch (c) {
    case 0x8E: return 0x84;
    case 0x99: return 0x94;
    case 0x9A: return 0x81;
    default: return c;
  }
}

namespace {

// The conversion is a template argument, so both directions share one loop; it replaces bytes in
// place and keeps the length after the cut.
template <std::uint8_t (*Convert)(std::uint8_t)>
std::string MapText(std::string_view text) {
  std::string result = platform::CutTo(text, kMaxText);
  for (char& c : result) c = static_cast<char>(Convert(static_cast<std::uint8_t>(c)));
  return result;
}

// Clamping comes before the cast, so a width of -1 becomes 0 instead of a huge size.
std::size_t WidthOf(int width) { return static_cast<std::size_t>(std::clamp(width, 0, static_cast<int>(kMaxText))); }

}  // namespace

std::string UpperText(std::string_view text) { return MapText<UpperChar>(text); }
std::string LowerText(std::string_view text) { return MapText<LowerChar>(text); }

std::string CentreText(std::string_view text, char fill, int width) {
  const std::size_t w = WidthOf(width);
  // Seven characters in a width of 4 start at (7 - 4) / 2 = 1, so "abcdefg" gives "bcde".
  if (text.size() > w) return std::string(text.substr((text.size() - w) / 2, w));
  std::string result(w, fill);
  // Three characters in a width of 8 start at (8 - 3) / 2 = 2, leaving two fill characters on the
  // left and three on the right.
  result.replace((w - text.size()) / 2, text.size(), text);
  return result;
}

std::string PadText(std::string_view text, char fill, int width) {
  const std::size_t w = WidthOf(width);
  std::string result(w, fill);
  const std::string_view cut = text.substr(0, w);
  result.replace(0, cut.size(), cut);
  return result;
}

std::string TrimRightChar(std::string_view text, char c) {
  // An empty text and one made only of `c` both find nothing and give an empty string.
  const std::size_t last = text.find_last_not_of(c);
  return last == std::string_view::npos ? std::string() : std::string(text.substr(0, last + 1));
}

// The source comes first here, the reverse of memmove's order.
void MoveBytes(const void* source, void* destination, std::size_t count) {
  std::memmove(destination, source, count);
}

void ResetInput() { NoMouse = true; }

}  // namespace tui
