#include "tui/terminal_keys.h"

#include <string_view>

#include "platform/cp437.h"
#include "platform/keys.h"
#include "tui/input.h"

namespace tui {

namespace {

namespace keys = platform::keys;
using keys::KeyName;

constexpr char kEsc = '\x1b';

struct KeyBytes {
  std::uint16_t Word;
  std::string_view Bytes;
};

// What a vt100-like terminal sends for the extended keys the shell window passes on.
constexpr KeyBytes kExtendedKeys[] = {
    {keys::Word(0x03, 0), std::string_view("\0", 1)},  // Ctrl-2, Ctrl-Space: NUL
    {keys::kShiftTab, "\x1b[Z"},
    {keys::kUp, "\x1b[A"},
    {keys::kDown, "\x1b[B"},
    {keys::kRight, "\x1b[C"},
    {keys::kLeft, "\x1b[D"},
    {keys::kHome, "\x1b[H"},
    {keys::kEnd, "\x1b[F"},
    {keys::kIns, "\x1b[2~"},
    {keys::kDel, "\x1b[3~"},
    {keys::kPgUp, "\x1b[5~"},
    {keys::kPgDn, "\x1b[6~"},
    {keys::WordOf(KeyName::kUp, keys::kCtrl), "\x1b[1;5A"},
    {keys::WordOf(KeyName::kDown, keys::kCtrl), "\x1b[1;5B"},
    {keys::WordOf(KeyName::kRight, keys::kCtrl), "\x1b[1;5C"},
    {keys::WordOf(KeyName::kLeft, keys::kCtrl), "\x1b[1;5D"},
    {keys::F(1), "\x1bOP"},
    {keys::F(2), "\x1bOQ"},
    {keys::F(3), "\x1bOR"},
    {keys::F(4), "\x1bOS"},
    {keys::F(5), "\x1b[15~"},
    {keys::F(6), "\x1b[17~"},
    {keys::F(7), "\x1b[18~"},
    {keys::F(8), "\x1b[19~"},
    {keys::F(9), "\x1b[20~"},
    {keys::F(10), "\x1b[21~"},
    {keys::F(11), "\x1b[23~"},
    {keys::F(12), "\x1b[24~"},
};

// Extended keys (character 0) by scan code.
std::string ExtendedKeyBytes(std::uint8_t scan) {
  for (const KeyBytes& key : kExtendedKeys)
    if (keys::ScanOf(key.Word) == scan) return std::string(key.Bytes);
  // Alt + a letter, and Alt + 1..9, 0 (scan codes 78h..81h): ESC, then the character.
  if (const std::uint8_t letter = AltLetter(scan)) return kEsc + platform::Cp437ToUtf8(std::string(1, static_cast<char>(letter)));
  if (scan >= 0x78 && scan <= 0x81) return {kEsc, static_cast<char>(scan == 0x81 ? '0' : '1' + scan - 0x78)};
  return {};
}

}  // namespace

std::string TerminalBytesOfKey(std::uint16_t word) {
  const auto character = keys::CharacterOf(word);
  const auto scan = keys::ScanOf(word);
  if (character == 0 || (character == 0xE0 && scan != 0)) return ExtendedKeyBytes(scan);
  if (word == keys::kBackspace) return "\x7f";  // Backspace: what a vt100's erase key sends
  if (character < 0x20 || character == 0x7F) return std::string(1, static_cast<char>(character));
  return platform::Cp437ToUtf8(std::string(1, static_cast<char>(character)));
}

}  // namespace tui
