#include "platform/console.h"

#include <cstdio>

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <optional>
#include <vector>

#include "platform/cp437.h"
#include "platform/key_decoder.h"
#include "platform/tty.h"

namespace platform::console {

namespace {

constexpr char kNormalColours[] = "\x1b[0m";
// What a well-behaved full-screen program puts back before it ends, put back after every child:
// the normal screen (1047 leaves the alternate one without moving the cursor), a visible cursor,
// the normal colours, numeric keypad and cursor keys, no mouse, paste or focus reporting.
constexpr char kChildLeftovers[] =
    "\x1b[?1047l\x1b[?25h\x1b[0m\x1b>\x1b[?1l\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1006l"
    "\x1b[?1015l\x1b[?2004l\x1b[?1004l";
constexpr std::size_t kMaxLine = 255;  // the longest line DOS's buffered input takes

struct State {
  bool open = false;  // the console owns the terminal (tty.h) from Open to Close
  bool stream = false;  // no terminal: the text goes to standard error (OpenWithoutTerminal)
  int column = 1;
  bool lastWasCr = false;
  std::uint8_t colour = 0x07;
  std::optional<std::uint8_t> pendingScan;
  std::deque<std::uint16_t> keys;
  KeyDecoder decoder;
  bool endOfInput = false;
};

State& Console() {
  static State state;
  return state;
}

int Terminal() { return Console().open ? tty::Fd() : -1; }

void Send(std::string_view bytes) {
  // A terminal or stream that takes nothing more is gone; the console reads Esc from then on.
  if (const int fd = Terminal(); fd >= 0) {
    (void)tty::WriteFully(fd, bytes);
  } else if (Console().stream) {
    (void)tty::WriteFully(STDERR_FILENO, bytes);
  }
}

// Control sequences reach a terminal only, never the stream that stands in for one.
void SendControl(std::string_view bytes) {
  if (Terminal() >= 0) Send(bytes);
}

bool HasOutput() { return Terminal() >= 0 || Console().stream; }

int TerminalWidth() {
  if (Terminal() < 0) return 80;
  struct winsize size {};
  if (ioctl(Terminal(), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

void TakeEvents(const std::vector<InputEvent>& events) {
  for (const InputEvent& event : events)
    if (const auto* key = std::get_if<KeyEvent>(&event)) Console().keys.push_back(key->word);
}

// Reads what the terminal has within `timeoutMs` (-1: until something comes, or a signal such as
// the way back from a stop wakes the wait) into the key queue. While the program is stopped the
// terminal is the shell's and is not read.
void FillKeys(int timeoutMs) {
  State& state = Console();
  std::vector<InputEvent> events;
  struct pollfd waiting[2] = {{tty::Stopped() ? -1 : Terminal(), POLLIN, 0}, {tty::WakeFd(), POLLIN, 0}};
  const int ready = poll(waiting, 2, timeoutMs);
  tty::DrainWake();
  if (ready > 0 && (waiting[0].revents & (POLLIN | POLLHUP | POLLERR))) {
    char bytes[256];
    const ssize_t n = read(Terminal(), bytes, sizeof bytes);
    if (n > 0)
      state.decoder.Feed(std::string_view(bytes, static_cast<std::size_t>(n)), tty::MonotonicMs(), events);
    else if (n == 0 || (errno != EINTR && errno != EAGAIN))
      state.endOfInput = true;
  }
  if (state.decoder.Pending()) state.decoder.Tick(tty::MonotonicMs(), events);
  TakeEvents(events);
}

// The next key word; nothing once the terminal has no more input to give.
std::optional<std::uint16_t> NextKeyWord() {
  State& state = Console();
  if (Terminal() < 0) return std::nullopt;
  while (state.keys.empty()) {
    if (state.endOfInput) return std::nullopt;
    const int timeout = state.decoder.Pending() ? state.decoder.MsUntilTimeout(tty::MonotonicMs()) : -1;
    FillKeys(timeout);
  }
  const std::uint16_t word = state.keys.front();
  state.keys.pop_front();
  return word;
}

bool IsExtended(std::uint16_t word) {
  const std::uint8_t character = word & 0xFF;
  return (character == 0 || character == 0xE0) && (word >> 8) != 0;
}

// CP437 to terminal bytes; the column follows what the DOS console's cursor would do. With
// `glyphsOnly` no byte acts: BEL, CR, LF and BS show their glyphs like every other byte. A stream
// standing in for the terminal gets plain lines ended by LF.
std::string Translate(std::string_view cp437, State& state, int width, bool glyphsOnly = false) {
  const bool toTerminal = !state.stream;
  std::string out;
  for (const char c : cp437) {
    const auto byte = static_cast<std::uint8_t>(c);
    switch (glyphsOnly ? 0x20 : byte) {
      case 0x07:
        if (toTerminal) out += '\a';
        break;
      case 0x0D:
        if (toTerminal) out += '\r';
        state.column = 1;
        break;
      case 0x0A:
        // Lines end in CR LF as on DOS; a lone LF ends the line the same way.
        if (toTerminal && !state.lastWasCr) out += '\r';
        out += '\n';
        state.column = 1;
        break;
      case 0x08:
        if (state.column > 1) {
          if (toTerminal) out += '\b';
          --state.column;
        }
        break;
      default:
        AppendUtf8(out, Cp437ToUnicode(byte));
        if (++state.column > width) state.column = 1;
    }
    state.lastWasCr = byte == 0x0D;
  }
  return out;
}

// The PC's colour order (black, blue, green, cyan, red, magenta, brown, grey) in ANSI numbers.
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string ColourSequence(std::uint8_t attribute) {
  if (attribute == 0x07) return kNormalColours;
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  char sgr[32];
  std::snprintf(sgr, sizeof sgr, "\x1b[0;%d;%d%sm", (foreground & 0x08 ? 90 : 30) + kAnsiOfPc[foreground & 0x07],
                40 + kAnsiOfPc[background], attribute & 0x80 ? ";5" : "");
  return sgr;
}

}  // namespace

bool Open() { return OpenDevice("/dev/tty"); }

bool OpenDevice(const char* terminalPath) {
  State& state = Console();  // exists before the exit handler, so it outlives it
  if (state.open) return true;
  if (!tty::Open(terminalPath, tty::Use::kConsole)) return false;
  state = State{};
  state.open = true;
  tty::SetModes(tty::kScreenLayer, {}, {});
  tty::Enter();
  return true;
}

void OpenWithoutTerminal() {
  State& state = Console();
  if (state.open) return;
  state = State{};
  state.stream = true;
}

void Close() {
  State& state = Console();
  state.stream = false;
  if (!state.open) return;
  tty::Close();
  state.open = false;
  state.keys.clear();
  state.pendingScan.reset();
}

bool IsOpen() { return Console().open; }

void Suspend() {
  if (IsOpen()) tty::Leave();
}

// The child may have left other modes behind; the ones it found are the normal ones, and the
// colour the program chose comes back with the console's own modes.
void Resume() {
  if (!IsOpen()) return;
  Send(kChildLeftovers);
  tty::Enter();
}

void Write(std::string_view cp437) {
  if (!HasOutput()) return;
  Send(Translate(cp437, Console(), TerminalWidth()));
}

void WriteGlyphs(std::string_view cp437) {
  if (!HasOutput()) return;
  Send(Translate(cp437, Console(), TerminalWidth(), true));
}

void WriteLine(std::string_view cp437) {
  Write(cp437);
  Write("\r\n");
}

void NewLineIfNeeded() {
  if (Console().column != 1) Write("\r\n");
}

int CursorColumn() { return Console().column; }

// A colour other than the terminal's own is put back at every leaving (end, signal, child, stop)
// and chosen again at every entering.
void SetColour(std::uint8_t attribute) {
  Console().colour = attribute;
  if (Terminal() < 0) return;
  if (attribute == 0x07) {
    tty::SetModes(tty::kScreenLayer, {}, {});
    Send(kNormalColours);
  } else {
    tty::SetModes(tty::kScreenLayer, ColourSequence(attribute), kNormalColours);  // writes it now
  }
}

void ClearScreen() {
  SendControl("\x1b[H\x1b[2J");
  Console().column = 1;
}

void ClearToEndOfLine() { SendControl("\x1b[K"); }

void CursorToLineAbove() {
  SendControl("\x1b[A\r");
  Console().column = 1;
}

void Bell() { SendControl("\a"); }

std::string ReadLine() {
  State& state = Console();
  state.pendingScan.reset();
  std::string line;
  while (const std::optional<std::uint16_t> word = NextKeyWord()) {
    if (IsExtended(*word)) continue;
    const auto character = static_cast<std::uint8_t>(*word & 0xFF);
    if (character == 0x0D) {
      Write("\r\n");
      break;
    }
    if (character == 0x08) {
      if (line.empty()) continue;
      line.pop_back();
      Write("\b \b");
      continue;
    }
    if (character < 0x20 || line.size() >= kMaxLine) continue;
    line += static_cast<char>(character);
    Write(std::string_view(line).substr(line.size() - 1));
  }
  return line;
}

std::uint8_t ReadKey() {
  State& state = Console();
  if (state.pendingScan) {
    const std::uint8_t scan = *state.pendingScan;
    state.pendingScan.reset();
    return scan;
  }
  const std::optional<std::uint16_t> word = NextKeyWord();
  if (!word) return 0x1B;
  if (IsExtended(*word)) {
    state.pendingScan = static_cast<std::uint8_t>(*word >> 8);
    return 0;
  }
  return static_cast<std::uint8_t>(*word & 0xFF);
}

bool KeyPressed() {
  State& state = Console();
  if (Terminal() < 0) return false;
  if (state.pendingScan || !state.keys.empty() || state.endOfInput) return true;
  FillKeys(0);
  return !state.keys.empty() || state.endOfInput;
}

void DiscardTypeAhead() {
  State& state = Console();
  if (Terminal() >= 0) tcflush(Terminal(), TCIFLUSH);
  state.keys.clear();
  state.pendingScan.reset();
  state.decoder = KeyDecoder{};
}

}  // namespace platform::console
