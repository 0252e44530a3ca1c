#include "platform/console.h"

#include <cstdio>

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <optional>
#include <vector>

#include "platform/charset.h"
#include "platform/cp437.h"
#include "platform/key_decoder.h"
#include "platform/process.h"
#include "platform/terminal_kind.h"
#include "platform/terminal_modes.h"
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

// A key as read, with the mark of a bracketed paste: pasted characters are text for ReadLine only.
struct ReadWord {
  std::uint16_t Word;
  bool Pasted;
};

struct State {
  bool Open = false;  // the console owns the terminal (tty.h) from Open to Close
  bool Stream = false;  // no terminal: the text goes to standard error (OpenWithoutTerminal)
  bool Printing = false;  // the terminal cannot place the cursor: no control sequence at all
  bool NoColour = false;  // NO_COLOR: the attributes as a monochrome screen shows them
  bool Onlcr = false;     // the terminal turns LF into CR LF itself
  GlyphWriter Glyphs;     // the locale's character set
  int Column = 1;
  bool LastWasCr = false;
  std::uint8_t Colour = 0x07;
  std::optional<std::uint8_t> PendingScan;
  std::deque<ReadWord> Keys;
  KeyDecoder Decoder;
  bool EndOfInput = false;
};

KeyDecoder NewDecoder() { return KeyDecoder::ForTyping(LocaleCharset()); }

bool NoColourAsked() {
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && *value != '\0';
}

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

// Control sequences reach a terminal that takes them only, never the stream that stands in for one.
void SendControl(std::string_view bytes) {
  if (Terminal() >= 0 && !Console().Printing) Send(bytes);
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
    if (const auto* key = std::get_if<KeyEvent>(&event)) Console().Keys.push_back({key->Word, key->Pasted});
}

// Reads what the terminal has within `timeoutMs` (-1: until something comes, or a signal such as
// the way back from a stop wakes the wait) into the key queue. While the program is stopped the
// terminal is the shell's and is not read.
// True when bytes came.
bool FillKeys(int timeoutMs) {
  State& state = Console();
  std::vector<InputEvent> events;
  struct pollfd waiting[2] = {{tty::Stopped() ? -1 : Terminal(), POLLIN, 0}, {tty::WakeFd(), POLLIN, 0}};
  const int ready = poll(waiting, 2, timeoutMs);
  tty::DrainWake();
  bool came = false;
  if (ready > 0 && (waiting[0].revents & (POLLIN | POLLHUP | POLLERR))) {
    char bytes[256];
    const ssize_t n = read(Terminal(), bytes, sizeof bytes);
    came = n > 0;
    if (n > 0)
      state.Decoder.Feed(std::string_view(bytes, static_cast<std::size_t>(n)), tty::MonotonicMs(), events);
    else if (n == 0 || (errno != EINTR && errno != EAGAIN))
      state.EndOfInput = true;
  }
  if (state.Decoder.Pending()) state.Decoder.Tick(tty::MonotonicMs(), events);
  TakeEvents(events);
  return came;
}

// Pasted characters wait only for a line being read; a key read alone never takes one.
void DropPasted() {
  std::deque<ReadWord>& keys = Console().Keys;
  while (!keys.empty() && keys.front().Pasted) keys.pop_front();
}

// The next key; nothing once the terminal has no more input to give. Without `text`, pasted
// characters are dropped.
std::optional<ReadWord> NextKey(bool text) {
  State& state = Console();
  if (Terminal() < 0) return std::nullopt;
  for (;;) {
    if (!text) DropPasted();
    if (!state.Keys.empty()) break;
    if (state.EndOfInput) return std::nullopt;
    const int timeout = state.Decoder.Pending() ? state.Decoder.MsUntilTimeout(tty::MonotonicMs()) : -1;
    FillKeys(timeout);
  }
  const ReadWord key = state.Keys.front();
  state.Keys.pop_front();
  return key;
}

bool IsExtended(std::uint16_t word) {
  const std::uint8_t character = word & 0xFF;
  return (character == 0 || character == 0xE0) && (word >> 8) != 0;
}

// CP437 to terminal bytes in the locale's character set; the column follows what the DOS
// console's cursor would do. With `glyphsOnly` no byte acts: BEL, CR, LF and BS show their glyphs
// like every other byte. A stream standing in for the terminal gets plain lines ended by LF.
std::string Translate(std::string_view cp437, State& state, int width, bool glyphsOnly = false) {
  const bool toTerminal = !state.Stream;
  std::string out;
  for (std::size_t i = 0; i < cp437.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(cp437[i]);
    switch (glyphsOnly ? 0x20 : byte) {
      case 0x07:
        if (toTerminal) out += '\a';
        break;
      case 0x0D:
        // Lines end in CR LF as on DOS; where the terminal adds the CR to each LF itself, the
        // CR of a CR LF is left to it, so that every line end arrives once (a typescript shows
        // no CR CR LF).
        if (toTerminal && !(state.Onlcr && i + 1 < cp437.size() && cp437[i + 1] == '\n')) out += '\r';
        state.Column = 1;
        break;
      case 0x0A:
        // A lone LF ends the line the same way.
        if (toTerminal && !state.LastWasCr && !state.Onlcr) out += '\r';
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
        state.Glyphs.Append(out, Cp437ToUnicode(byte));
        if (++state.Column > width) state.Column = 1;
    }
    state.LastWasCr = byte == 0x0D;
  }
  state.Glyphs.Finish(out);  // every write leaves the terminal in its ASCII set
  return out;
}

// The PC's colour order (black, blue, green, cyan, red, magenta, brown, grey) in ANSI numbers.
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// With NO_COLOR, the attribute as the monochrome adapter shows it: bit 3 bright (bold), black on
// light grey reverse, blue on black underlined, bit 7 blinking; no colour.
std::string MonochromeSequence(std::uint8_t attribute) {
  const int foreground = attribute & 0x07;
  const int background = (attribute >> 4) & 0x07;
  std::string sgr = "\x1b[0";
  if (attribute & 0x08) sgr += ";1";
  if (foreground == 1 && background == 0) sgr += ";4";
  if (foreground == 0 && background == 7) sgr += ";7";
  if (attribute & 0x80) sgr += ";5";
  return sgr + "m";
}

// Black is the PC console's own background, and light grey on it its own text: on a terminal
// those are the terminal's own colours (SGR 39 and 49), so a light terminal shows no black bars.
// Bright white on black becomes the terminal's own foreground in bold, which stays readable on
// either background; every other colour keeps its colour.
std::string ColourSequence(std::uint8_t attribute) {
  if (attribute == 0x07) return kNormalColours;
  if (Console().NoColour) return MonochromeSequence(attribute);
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  std::string sgr = "\x1b[0";
  if (background == 0 && (foreground == 0x07 || foreground == 0x0F)) {
    sgr += foreground == 0x0F ? ";1;39" : ";39";
  } else {
    sgr += ';' + std::to_string((foreground & 0x08 ? 90 : 30) + kAnsiOfPc[foreground & 0x07]);
  }
  sgr += ';' + std::to_string(background == 0 ? 49 : 40 + kAnsiOfPc[background]);
  if (attribute & 0x80) sgr += ";5";
  return sgr + "m";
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
  state.Printing = !TerminalCanPositionCursor();
  state.NoColour = NoColourAsked();
  state.Glyphs = GlyphWriter(LocaleCharset(), !state.Printing);
  state.Decoder = NewDecoder();
  termios modes{};
  state.Onlcr = tcgetattr(tty::Fd(), &modes) == 0 && (modes.c_oflag & OPOST) && (modes.c_oflag & ONLCR);
  tty::SetModes(tty::kScreenLayer, {}, {});
  // A paste is text for a line being read, never the answer to a question.
  if (state.Printing)
    tty::SetModes(tty::kKeyboardLayer, {}, {});
  else
    tty::SetModes(tty::kKeyboardLayer, terminal_modes::kPasteOn, terminal_modes::kPasteOff);
  tty::Enter();
  return true;
}

void OpenWithoutTerminal() {
  State& state = Console();
  if (state.Open) return;
  state = State{};
  state.Stream = true;
  state.Glyphs = GlyphWriter(LocaleCharset(), false);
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
  SendControl(kChildLeftovers);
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
  if (Terminal() < 0 || Console().Printing) return;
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

// BEL is no control sequence: a printing terminal rings it too.
void Bell() {
  if (Terminal() >= 0) Send("\a");
}

std::string ReadLine() {
  State& state = Console();
  state.PendingScan.reset();
  std::string line;
  while (const std::optional<ReadWord> key = NextKey(true)) {
    if (IsExtended(key->Word)) continue;
    const auto character = static_cast<std::uint8_t>(key->Word & 0xFF);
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
  const std::optional<ReadWord> key = NextKey(false);
  if (!key) return 0x1B;
  if (IsExtended(key->Word)) {
    state.PendingScan = static_cast<std::uint8_t>(key->Word >> 8);
    return 0;
  }
  return static_cast<std::uint8_t>(key->Word & 0xFF);
}

bool KeyPressed() {
  State& state = Console();
  if (Terminal() < 0) return false;
  DropPasted();
  if (state.PendingScan || !state.Keys.empty() || state.EndOfInput) return true;
  FillKeys(0);
  DropPasted();
  return !state.Keys.empty() || state.EndOfInput;
}

// What waits is read and dropped rather than flushed unseen: a paste that began among it is then
// known as one, and the rest of it, still to come, is dropped too instead of arriving as keys.
constexpr int kMaxDiscardReads = 256;

void DiscardTypeAhead() {
  State& state = Console();
  for (int reads = 0; reads < kMaxDiscardReads && Terminal() >= 0 && !state.EndOfInput; ++reads) {
    state.Keys.clear();
    if (!FillKeys(0)) break;
  }
  state.Keys.clear();
  state.PendingScan.reset();
  state.Decoder.DiscardPending();
}

}  // namespace platform::console
