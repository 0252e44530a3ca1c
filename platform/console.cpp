#include "platform/console.h"

#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <optional>
#include <vector>

#include "platform/cp437.h"
#include "platform/key_decoder.h"

namespace platform::console {

namespace {

// What a signal handler needs to put the terminal back: plain data, read without locks.
volatile sig_atomic_t terminalFd = -1;
volatile sig_atomic_t rawActive = 0;
volatile sig_atomic_t colourChanged = 0;
struct termios normalModes;
struct sigaction previousActions[NSIG];
// Without a terminal the text goes to standard error instead, without any control sequence.
volatile sig_atomic_t streamFd = -1;
// A program may end on SIGINT, SIGTERM and SIGHUP with an exit code of its own (-1: the signal's
// own ending), after writing a last text.
volatile sig_atomic_t signalExitCode = -1;
char signalFarewell[64];
volatile sig_atomic_t signalFarewellSize = 0;

constexpr int kRestoredSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGSEGV,
                                    SIGBUS,  SIGFPE, SIGILL,  SIGABRT};
constexpr char kNormalColours[] = "\x1b[0m";
// What a well-behaved full-screen program puts back before it ends, put back after every child:
// the normal screen (1047 leaves the alternate one without moving the cursor), a visible cursor,
// the normal colours, numeric keypad and cursor keys, no mouse, paste or focus reporting.
constexpr char kChildLeftovers[] =
    "\x1b[?1047l\x1b[?25h\x1b[0m\x1b>\x1b[?1l\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1006l"
    "\x1b[?1015l\x1b[?2004l\x1b[?1004l";
constexpr std::size_t kMaxLine = 255;  // the longest line DOS's buffered input takes

struct State {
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

// Only async-signal-safe calls: this also runs inside signal handlers.
void RestoreModes() {
  const int fd = terminalFd;
  if (fd < 0) return;
  if (rawActive) tcsetattr(fd, TCSANOW, &normalModes);
  rawActive = 0;
  if (colourChanged) {
    ssize_t ignored = write(fd, kNormalColours, sizeof kNormalColours - 1);
    (void)ignored;
    colourChanged = 0;
  }
}

bool EndsWithExitCode(int signal) { return signal == SIGINT || signal == SIGTERM || signal == SIGHUP; }

void OnSignal(int signal) {
  const int savedErrno = errno;
  RestoreModes();
  if (signalExitCode >= 0 && EndsWithExitCode(signal)) {
    if (terminalFd >= 0 && signalFarewellSize > 0) {
      ssize_t ignored = write(terminalFd, signalFarewell, static_cast<std::size_t>(signalFarewellSize));
      (void)ignored;
    }
    _exit(signalExitCode);
  }
  // The previous action takes the signal as soon as this handler returns.
  sigaction(signal, &previousActions[signal], nullptr);
  raise(signal);
  errno = savedErrno;
}

void InstallHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (const int signal : kRestoredSignals) {
    struct sigaction previous {};
    sigaction(signal, nullptr, &previous);
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) continue;
    previousActions[signal] = previous;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
  std::atexit(Close);
}

void EnterRaw() {
  struct termios raw = normalModes;
  raw.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_iflag &= ~(ICRNL | INLCR | IGNCR);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(terminalFd, TCSANOW, &raw) == 0) rawActive = 1;
}

bool HasOutput() { return terminalFd >= 0 || streamFd >= 0; }

void Send(const std::string& bytes) {
  const int fd = terminalFd >= 0 ? terminalFd : streamFd;
  if (fd < 0) return;
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + sent, bytes.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a terminal that is gone takes nothing more
    sent += static_cast<std::size_t>(n);
  }
}

// Control sequences reach a terminal only, never the stream that stands in for one.
void SendControl(const std::string& bytes) {
  if (terminalFd >= 0) Send(bytes);
}

int TerminalWidth() {
  if (terminalFd < 0) return 80;
  struct winsize size {};
  if (ioctl(terminalFd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

std::uint64_t MonotonicMs() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000;
}

void TakeEvents(const std::vector<InputEvent>& events) {
  for (const InputEvent& event : events)
    if (const auto* key = std::get_if<KeyEvent>(&event)) Console().keys.push_back(key->word);
}

// Reads what the terminal has within `timeoutMs` (-1: until something comes) into the key queue.
void FillKeys(int timeoutMs) {
  State& state = Console();
  std::vector<InputEvent> events;
  struct pollfd waiting {terminalFd, POLLIN, 0};
  const int ready = poll(&waiting, 1, timeoutMs);
  if (ready > 0) {
    char bytes[256];
    const ssize_t n = read(terminalFd, bytes, sizeof bytes);
    if (n > 0)
      state.decoder.Feed(std::string_view(bytes, static_cast<std::size_t>(n)), MonotonicMs(), events);
    else if (n == 0 || (errno != EINTR && errno != EAGAIN))
      state.endOfInput = true;
  }
  if (state.decoder.Pending()) state.decoder.Tick(MonotonicMs(), events);
  TakeEvents(events);
}

// The next key word; nothing once the terminal has no more input to give.
std::optional<std::uint16_t> NextKeyWord() {
  State& state = Console();
  if (terminalFd < 0) return std::nullopt;
  while (state.keys.empty()) {
    if (state.endOfInput) return std::nullopt;
    const int timeout = state.decoder.Pending() ? state.decoder.MsUntilTimeout(MonotonicMs()) : -1;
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
// `glyphsOnly` no byte acts: BEL, CR, LF and BS show their glyphs like every other byte.
std::string Translate(std::string_view cp437, State& state, int width, bool glyphsOnly = false) {
  const bool toTerminal = terminalFd >= 0;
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
        // Lines end in CR LF as on DOS; a lone LF ends the line the same way. A stream gets LF.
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
  if (terminalFd >= 0) return true;
  const int fd = open(terminalPath, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct termios modes;
  if (!isatty(fd) || tcgetattr(fd, &modes) != 0) {
    close(fd);
    return false;
  }
  State& state = Console();  // exists before the exit handler, so it outlives it
  state = State{};
  normalModes = modes;
  terminalFd = fd;
  InstallHandlers();
  EnterRaw();
  return true;
}

void OpenWithoutTerminal() {
  if (terminalFd >= 0) return;
  Console() = State{};
  streamFd = STDERR_FILENO;
}

void SetSignalExit(int exitCode, std::string_view farewellCp437) {
  State scratch;
  const std::string bytes = Translate(farewellCp437, scratch, 80);
  const std::size_t size = std::min(bytes.size(), sizeof signalFarewell);
  std::copy_n(bytes.data(), size, signalFarewell);
  signalFarewellSize = static_cast<sig_atomic_t>(size);
  signalExitCode = exitCode;
}

void Close() {
  streamFd = -1;
  const int fd = terminalFd;
  if (fd < 0) return;
  RestoreModes();
  terminalFd = -1;
  close(fd);
  State& state = Console();
  state.keys.clear();
  state.pendingScan.reset();
}

bool IsOpen() { return terminalFd >= 0; }

void Suspend() { RestoreModes(); }

void Resume() {
  if (terminalFd < 0) return;
  // The child may have left other modes behind; the ones it found are the normal ones.
  tcsetattr(terminalFd, TCSANOW, &normalModes);
  Send(kChildLeftovers);
  colourChanged = 0;
  if (Console().colour != 0x07) {
    Send(ColourSequence(Console().colour));
    colourChanged = 1;
  }
  EnterRaw();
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

void SetColour(std::uint8_t attribute) {
  Console().colour = attribute;
  if (terminalFd < 0) return;
  Send(ColourSequence(attribute));
  colourChanged = attribute != 0x07;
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
  if (terminalFd < 0) return false;
  if (state.pendingScan || !state.keys.empty() || state.endOfInput) return true;
  FillKeys(0);
  return !state.keys.empty() || state.endOfInput;
}

void DiscardTypeAhead() {
  State& state = Console();
  if (terminalFd >= 0) tcflush(terminalFd, TCIFLUSH);
  state.keys.clear();
  state.pendingScan.reset();
  state.decoder = KeyDecoder{};
}

}  // namespace platform::console
