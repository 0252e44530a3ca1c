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
#include "platform/process.h"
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
  bool Open = false;  // the console owns the terminal (tty.h) from Open to Close
  bool Stream = false;  // no terminal: the text goes to standard error (OpenWithoutTerminal)
  int Column = 1;
  bool LastWasCr = false;
  std::uint8_t Colour = 0x07;
  std::optional<std::uint8_t> PendingScan;
  std::deque<std::uint16_t> Keys;
  KeyDecoder Decoder;
  bool EndOfInput = false;
};

State& Console() {
  static State state;
  return state;
}

int Terminal() { return Console().Open ? tty::Fd() : -1; }

void Send(std::string_view bytes) {
  // A terminal or stream that takes nothing more is gone; the console reads Esc from then on.
  if (const int fd = Terminal(); fd >= 0) {
    (void)tty::WriteFully(fd, bytes);
  } else if (Console().Stream) {
    (void)tty::WriteFully(STDERR_FILENO, bytes);
  }
}

// Control sequences reach a terminal only, never the stream that stands in for one.
void SendControl(std::string_view bytes) {
  if (Terminal() >= 0) Send(bytes);
}

bool HasOutput() { return Terminal() >= 0 || Console().Stream; }

int TerminalWidth() {
  if (Terminal() < 0) return 80;
  struct winsize size {};
  if (ioctl(Terminal(), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

void TakeEvents(const std::vector<InputEvent>& events) {
  for (const InputEvent& event : events)
    if (const auto* key = std::get_if<KeyEvent>(&event)) Console().Keys.push_back(key->Word);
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
      state.Decoder.Feed(std::string_view(bytes, static_cast<std::size_t>(n)), tty::MonotonicMs(), events);
    else if (n == 0 || (errno != EINTR && errno != EAGAIN))
      state.EndOfInput = true;
  }
  if (state.Decoder.Pending()) state.Decoder.Tick(tty::MonotonicMs(), events);
  TakeEvents(events);
}

// The next key word; nothing once the terminal has no more input to give.
std::optional<std::uint16_t> NextKeyWord() {
  State& state = Console();
  if (Terminal() < 0) return std::nullopt;
  while (state.Keys.empty()) {
    if (state.EndOfInput) return std::nullopt;
    const int timeout = state.Decoder.Pending() ? state.Decoder.MsUntilTimeout(tty::MonotonicMs()) : -1;
    FillKeys(timeout);
  }
  const std::uint16_t word = state.Keys.front();
  state.Keys.pop_front();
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
  const bool toTerminal = !state.Stream;
  std::string out;
  for (const char c : cp437) {
    const auto byte = static_cast<std::uint8_t>(c);
    switch (glyphsOnly ? 0x20 : byte) {
      case 0x07:
        if (toTerminal) out += '\a';
        break;
      case 0x0D:
        if (toTerminal) out += '\r';
        state.Column = 1;
        break;
      case 0x0A:
        // Lines end in CR LF as on DOS; a lone LF ends the line the same way.
        if (toTerminal && !state.LastWasCr) out += '\r';
        out += '\n';
        state.Column = 1;
        break;
      case 0x08:
        if (state.Column > 1) {
          if (toTerminal) out += '\b';
          --state.Column;
        }
        break;
      default:
        AppendUtf8(out, Cp437ToUnicode(byte));
        if (++state.Column > width) state.Column = 1;
    }
    state.LastWasCr = byte == 0x0D;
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
  if (state.Open) return true;
  if (!tty::Open(terminalPath, tty::Use::kConsole)) return false;
  state = State{};
  state.Open = true;
  dos::SetChildHandOver({Suspend, Resume});
  tty::SetModes(tty::kScreenLayer, {}, {});
  tty::Enter();
  return true;
}

void OpenWithoutTerminal() {
  State& state = Console();
  if (state.Open) return;
  state = State{};
  state.Stream = true;
}

void Close() {
  State& state = Console();
  state.Stream = false;
  if (!state.Open) return;
  tty::Close();
  dos::SetChildHandOver({});
  state.Open = false;
  state.Keys.clear();
  state.PendingScan.reset();
}

bool IsOpen() { return Console().Open; }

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
  if (Console().Column != 1) Write("\r\n");
}

int CursorColumn() { return Console().Column; }

// A colour other than the terminal's own is put back at every leaving (end, signal, child, stop)
// and chosen again at every entering.
void SetColour(std::uint8_t attribute) {
  Console().Colour = attribute;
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
  Console().Column = 1;
}

void ClearToEndOfLine() { SendControl("\x1b[K"); }

void CursorToLineAbove() {
  SendControl("\x1b[A\r");
  Console().Column = 1;
}

void Bell() { SendControl("\a"); }

std::string ReadLine() {
  State& state = Console();
  state.PendingScan.reset();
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
  if (state.PendingScan) {
    const std::uint8_t scan = *state.PendingScan;
    state.PendingScan.reset();
    return scan;
  }
  const std::optional<std::uint16_t> word = NextKeyWord();
  if (!word) return 0x1B;
  if (IsExtended(*word)) {
    state.PendingScan = static_cast<std::uint8_t>(*word >> 8);
    return 0;
  }
  return static_cast<std::uint8_t>(*word & 0xFF);
}

bool KeyPressed() {
  State& state = Console();
  if (Terminal() < 0) return false;
  if (state.PendingScan || !state.Keys.empty() || state.EndOfInput) return true;
  FillKeys(0);
  return !state.Keys.empty() || state.EndOfInput;
}

void DiscardTypeAhead() {
  State& state = Console();
  if (Terminal() >= 0) tcflush(Terminal(), TCIFLUSH);
  state.Keys.clear();
  state.PendingScan.reset();
  state.Decoder = KeyDecoder{};
}

}  // namespace platform::console
