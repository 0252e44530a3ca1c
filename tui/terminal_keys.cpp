#include "tui/terminal_keys.h"

#include "platform/cp437.h"
#include "tui/input.h"

namespace tui {

namespace {

constexpr char kEsc = '\x1b';

// Extended keys (character 0) by scan code.
std::string ExtendedKeyBytes(std::uint8_t scan) {
  switch (scan) {
    case 0x03: return std::string(1, '\0');  // Ctrl-2, Ctrl-Space: NUL
    case 0x0F: return "\x1b[Z";              // Shift-Tab
    case 0x48: return "\x1b[A";
    case 0x50: return "\x1b[B";
    case 0x4D: return "\x1b[C";
    case 0x4B: return "\x1b[D";
    case 0x47: return "\x1b[H";
    case 0x4F: return "\x1b[F";
    case 0x52: return "\x1b[2~";
    case 0x53: return "\x1b[3~";
    case 0x49: return "\x1b[5~";
    case 0x51: return "\x1b[6~";
    case 0x8D: return "\x1b[1;5A";  // Ctrl-Up
    case 0x91: return "\x1b[1;5B";  // Ctrl-Down
    case 0x74: return "\x1b[1;5C";  // Ctrl-Right
    case 0x73: return "\x1b[1;5D";  // Ctrl-Left
    case 0x3B: return "\x1bOP";
    case 0x3C: return "\x1bOQ";
    case 0x3D: return "\x1bOR";
    case 0x3E: return "\x1bOS";
    case 0x3F: return "\x1b[15~";
    case 0x40: return "\x1b[17~";
    case 0x41: return "\x1b[18~";
    case 0x42: return "\x1b[19~";
    case 0x43: return "\x1b[20~";
    case 0x44: return "\x1b[21~";
    case 0x85: return "\x1b[23~";
    case 0x86: return "\x1b[24~";
    default: break;
  }
  // Alt + a letter, and Alt + 1..9, 0 (scan codes 78h..81h): ESC, then the character.
  if (const std::uint8_t letter = AltLetter(scan)) return kEsc + platform::Cp437ToUtf8(std::string(1, static_cast<char>(letter)));
  if (scan >= 0x78 && scan <= 0x81) return {kEsc, static_cast<char>(scan == 0x81 ? '0' : '1' + scan - 0x78)};
  return {};
}

}  // namespace

std::string TerminalBytesOfKey(std::uint16_t word) {
  const auto character = static_cast<std::uint8_t>(word & 0xFF);
  const auto scan = static_cast<std::uint8_t>(word >> 8);
  if (character == 0 || (character == 0xE0 && scan != 0)) return ExtendedKeyBytes(scan);
  if (word == 0x0E08) return "\x7f";  // Backspace: what a vt100's erase key sends
  if (character < 0x20 || character == 0x7F) return std::string(1, static_cast<char>(character));
  return platform::Cp437ToUtf8(std::string(1, static_cast<char>(character)));
}

}  // namespace tui
