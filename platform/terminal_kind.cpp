// Telling a screen terminal from a printing one by its name and its terminfo description.
#include "platform/terminal_kind.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace platform {

namespace {

// Families every current system describes with cursor addressing; named here so that a system
// without their terminfo files (a small container) still counts them as screens.
constexpr std::string_view kScreenFamilies[] = {
    "xterm", "screen", "tmux", "rxvt", "kitty", "alacritty", "foot", "wezterm", "st-", "konsole", "gnome", "vte",
    "putty", "linux", "vt1", "vt2", "vt3", "vt4", "ansi", "cygwin", "iterm", "mintty", "contour", "ms-terminal",
};

constexpr std::size_t kHeaderBytes = 12;
constexpr int kLegacyMagic = 0432, kWideNumbersMagic = 01036;
constexpr int kCursorAddress = 10;  // "cup" in the order of the string capabilities
constexpr std::size_t kMaxDescription = 1 << 16;

int Short(std::string_view bytes, std::size_t at) {
  const auto low = static_cast<unsigned char>(bytes[at]);
  const auto high = static_cast<unsigned char>(bytes[at + 1]);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | high << 8));
}

// Plain reads rather than a file stream: a stream would bring the C++ locale machinery into every
// program that opens a terminal, some 300 KB more resident at each start.
std::string ReadDescription(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return {};
  std::string bytes(kMaxDescription, '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  close(fd);
  bytes.resize(filled);
  return bytes;
}

// The directories the terminfo library searches, in its order.
std::vector<std::string> SearchDirectories() {
  std::vector<std::string> directories;
  if (const char* own = std::getenv("TERMINFO"); own && *own) directories.emplace_back(own);
  if (const char* home = std::getenv("HOME"); home && *home) directories.push_back(std::string(home) + "/.terminfo");
  if (const char* list = std::getenv("TERMINFO_DIRS"); list && *list) {
    std::string_view rest = list;
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      const std::string_view one = rest.substr(0, colon);
      directories.emplace_back(one.empty() ? "/usr/share/terminfo" : one);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* fixed : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/usr/lib/terminfo"})
    directories.emplace_back(fixed);
  return directories;
}

bool DescribedWithCursorAddressing(std::string_view term) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto first = static_cast<unsigned char>(term[0]);
  const std::string hexDirectory = {kHex[first >> 4], kHex[first & 15]};
  for (const std::string& directory : SearchDirectories()) {
    for (const std::string& sub : {std::string(1, term[0]), hexDirectory}) {
      const std::string description = ReadDescription(directory + "/" + sub + "/" + std::string(term));
      if (!description.empty()) return HasCursorAddressing(description);
    }
  }
  return false;
}

}  // namespace

bool HasCursorAddressing(std::string_view d) {
  if (d.size() < kHeaderBytes) return false;
  const int magic = Short(d, 0);
  if (magic != kLegacyMagic && magic != kWideNumbersMagic) return false;
  const int names = Short(d, 2), booleans = Short(d, 4), numbers = Short(d, 6), strings = Short(d, 8);
  if (names < 0 || booleans < 0 || numbers < 0 || strings <= kCursorAddress) return false;
  std::size_t at = kHeaderBytes + static_cast<std::size_t>(names) + static_cast<std::size_t>(booleans);
  at += at % 2;  // the numbers start on an even byte
  at += static_cast<std::size_t>(numbers) * (magic == kWideNumbersMagic ? 4 : 2);
  const std::size_t table = at + 2 * static_cast<std::size_t>(strings);
  at += 2 * kCursorAddress;
  if (at + 2 > d.size()) return false;
  const int offset = Short(d, at);
  if (offset < 0) return false;  // -1: absent, -2: cancelled
  // The screen is drawn with ANSI sequences: a terminal that places its cursor otherwise (the
  // VT52's ESC Y) would show them as text.
  const std::size_t value = table + static_cast<std::size_t>(offset);
  return value + 2 <= d.size() && d.compare(value, 2, "\x1b[") == 0;
}

bool CanPositionCursor(std::string_view term) {
  if (term.empty() || term == "dumb") return false;
  for (const std::string_view family : kScreenFamilies)
    if (term.starts_with(family)) return true;
  // A name is one file name: nothing that climbs out of the terminfo directories.
  if (term.find('/') != std::string_view::npos || term[0] == '.') return false;
  return DescribedWithCursorAddressing(term);
}

bool TerminalCanPositionCursor() {
  const char* term = std::getenv("TERM");
  return CanPositionCursor(term ? term : "");
}

}  // namespace platform
