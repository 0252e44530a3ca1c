// What the screen costs: bytes the renderer sends for a full repaint, for a one-cell change and for
// one line of scrolling in the real text viewer, and the processor time of an idle keyboard polling
// loop over one real second.
//
// Peers: the repaint against the bare text of the 2000 cells (UTF-8 glyphs, no escapes); the
// viewer against `less` and `vim` scrolling the same text by one line in a pseudo-terminal of 80x25
// (where they are installed); the idle loop against a bare poll() loop that sleeps just as long per
// round on the same terminal.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "converter/app_state.h"
#include "converter/colour_schemes.h"
#include "converter/main_menu.h"
#include "converter/viewer.h"
#include "platform/cp437.h"
#include "platform/device.h"
#include "platform/dos_path.h"
#include "platform/headless.h"
#include "platform/key_decoder.h"
#include "platform/keyboard.h"
#include "platform/screen_writer.h"
#include "platform/terminal.h"
#include "platform/video.h"
#include "support/pty_session.h"
#include "tui/menus.h"
#include "tui/screen.h"

namespace {

using platform::kScreenColumns;
using platform::kScreenRows;
using platform::VideoFrame;
using platform::operator""_cp;

// The converter's main screen: shaded desktop, menu bar, a framed dialog with a button, status line.
VideoFrame TypicalScreen() {
  VideoFrame frame;
  auto put = [&](int column, int row, std::uint8_t attribute, std::uint8_t character) {
    frame.Cells[(row - 1) * kScreenColumns + column - 1] = {character, attribute};
  };
  auto text = [&](int column, int row, std::uint8_t attribute, std::string_view cp437) {
    for (std::size_t i = 0; i < cp437.size(); ++i) put(column + static_cast<int>(i), row, attribute, cp437[i]);
  };
  for (int row = 2; row <= 24; ++row)
    for (int column = 1; column <= kScreenColumns; ++column) put(column, row, 0x17, 0xB1);
  text(1, 1, 0x70, std::string(80, ' '));
  text(2, 1, 0x70, " Datei  Konvertieren  Optionen  Info"_cp);
  text(1, 25, 0x70, std::string(80, ' '));
  text(2, 25, 0x70, "F1 Hilfe  F3 Öffnen  F5 Ansehen  F6 Wandeln  Alt-X Ende"_cp);
  for (int row = 8; row <= 16; ++row) {
    text(20, row, 0x70, std::string(41, ' '));
    put(20, row, 0x70, 0xBA);
    put(60, row, 0x70, 0xBA);
  }
  text(20, 8, 0x70, "╔═══════════════ Meldung ═══════════════╗"_cp);
  text(20, 16, 0x70, "╚═══════════════════════════════════════╝"_cp);
  text(24, 11, 0x70, "Es wurden 12 Umlaute in 7 Zeilen"_cp);
  text(24, 12, 0x70, "gewandelt."_cp);
  text(36, 14, 0x2F, "   OK   "_cp);
  frame.CursorStart = 0x20;
  return frame;
}


// A German text of CRLF lines of 30 to 77 characters, in code page 437.
std::string GermanText(int lines) {
  static const char* const kWords[] = {"Die", "Umlaute", "werden", "für", "Größe", "und", "Übersicht", "schön",
                                       "gewandelt,", "während", "der", "Text", "läuft.", "Straße", "Äpfel",
                                       "öffnen", "müssen", "bei", "Zeilen", "ohne", "Ende"};
  std::string text;
  unsigned seed = 437;
  for (int line = 0; line < lines; ++line) {
    std::string utf8;
    const std::size_t length = 30 + (seed = seed * 1103515245 + 12345) / 65536 % 48;
    while (utf8.size() < length) {
      utf8 += kWords[(seed = seed * 1103515245 + 12345) / 65536 % (sizeof kWords / sizeof *kWords)];
      utf8 += ' ';
    }
    std::string cp437 = platform::Utf8ToCp437(utf8);
    cp437.resize(std::min<std::size_t>(cp437.size(), 77));
    text += cp437 + "\r\n";
  }
  return text;
}

// The kinds of terminal the renderer tells apart: whether an erase takes the current colour (bce),
// whether REP repeats a glyph; by their terminfo entries.
struct TerminalClass {
  const char* Names;
  platform::TerminalTraits Traits;
};
constexpr TerminalClass kTerminalClasses[] = {
    {"xterm (erases in colour, repeats)", {.ColourErase = true, .Repeat = true}},
    {"tmux, Linux console (erases in colour)", {.ColourErase = true, .Repeat = false}},
    {"kitty (repeats, erases to its own colour)", {.ColourErase = false, .Repeat = true}},
    {"screen (neither)", {.ColourErase = false, .Repeat = false}},
};
constexpr std::size_t kClasses = sizeof kTerminalClasses / sizeof *kTerminalClasses;

// Keeps, for every frame shown, the bytes the screen writer sends for it to each kind of terminal.
class RecordingDevice : public platform::HeadlessDevice {
 public:
  void Present(const platform::VideoFrame& frame) override {
    if (frame != Screen()) {
      Frames.emplace_back(Screen(), frame);
      for (std::size_t k = 0; k < kClasses; ++k)
        Bytes[k].push_back(platform::RenderDifference(Screen(), frame, kTerminalClasses[k].Traits, &Modes[k]));
    }
    HeadlessDevice::Present(frame);
  }
  std::vector<std::string> Bytes[kClasses];
  platform::TerminalModes Modes[kClasses];  // kept from frame to frame, as the terminal device does
  std::vector<std::pair<platform::VideoFrame, platform::VideoFrame>> Frames;
};

// Escape as \e, so that the bytes can be read on the terminal the benchmark prints to.
std::string Visible(std::string_view bytes) {
  std::string visible;
  for (const char c : bytes) visible += c == '\x1b' ? std::string("\\e") : std::string(1, c);
  return visible;
}

bool Scrolls(std::string_view bytes) {
  return bytes.find("\x1b[M") != std::string_view::npos || bytes.find("\x1b[L") != std::string_view::npos;
}

std::size_t Median(std::vector<std::size_t> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct ViewerFigures {
  std::size_t Median[kClasses] = {};  // bytes per one-line scroll, for each kind of terminal
  std::string MedianBytes[kClasses];  // the bytes of a scroll of the median size
  std::size_t Scrolls = 0;
  double Microseconds = 0;  // to compute one scroll's difference
};

// The converter's viewer on its main screen (colour scheme), 200 lines of text; Down 60 times (the
// bar reaches the bottom row, then every press scrolls one line), Up 30 times, then Esc.
ViewerFigures MeasureViewer(const std::string& directory) {
  const std::string host = directory + "/text.txt";
  std::ofstream(host, std::ios::binary) << GermanText(200);
  std::string dos;
  if (!platform::dos::DosPathOfHost(host, dos)) return {};
  RecordingDevice device;
  platform::AttachDevice(&device);
  platform::ResetVideo();
  tui::InitScreen();
  converter::ColourLetter = 'F';
  converter::ApplyColourScheme();
  tui::MenuBarRow = 2;
  tui::StatusRow = 25;
  converter::RefreshScreen();
  converter::ChosenText.Set(dos);
  device.Wait(100);
  for (int i = 0; i < 90; ++i) {
    device.Key(i < 60 ? platform::keys::kDown : platform::keys::kUp);
    device.Wait(50);
  }
  device.Key(platform::keys::kEsc);
  converter::ViewText();
  platform::AttachDevice(nullptr);
  ViewerFigures figures;
  std::vector<std::size_t> scrolls;  // the frames that scroll
  for (std::size_t i = 0; i < device.Frames.size(); ++i)
    if (Scrolls(device.Bytes[0][i])) scrolls.push_back(i);
  for (std::size_t k = 0; k < kClasses; ++k) {
    std::vector<std::size_t> sizes;
    for (const std::size_t i : scrolls) sizes.push_back(device.Bytes[k][i].size());
    figures.Median[k] = Median(sizes);
    for (const std::size_t i : scrolls)
      if (device.Bytes[k][i].size() == figures.Median[k]) figures.MedianBytes[k] = device.Bytes[k][i];
  }
  figures.Scrolls = scrolls.size();
  // What finding the scroll costs the processor: the slowest scroll's difference, computed again.
  std::size_t slowest = 0;
  for (const std::size_t i : scrolls)
    if (device.Bytes[0][i].size() >= device.Bytes[0][slowest].size()) slowest = i;
  if (!scrolls.empty()) {
    constexpr int kRounds = 2000;
    const auto start = std::chrono::steady_clock::now();
    std::size_t bytes = 0;
    for (int round = 0; round < kRounds; ++round)
      bytes += platform::RenderDifference(device.Frames[slowest].first, device.Frames[slowest].second,
                                          kTerminalClasses[0].Traits)
                   .size();
    figures.Microseconds =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / kRounds;
    if (bytes == 0) figures.Microseconds = 0;
  }
  return figures;
}

// A peer in a fresh pseudo-terminal of 80x25: the median bytes it writes for one key that scrolls
// one line, after the first screen has settled.
std::size_t PeerBytesPerScroll(const std::vector<std::string>& argv, std::string_view key, int presses) {
  test_support::PtySession peer(argv, {.Columns = kScreenColumns, .Rows = kScreenRows});
  peer.WaitQuiet(1000, 10'000);
  std::vector<std::size_t> sizes;
  for (int i = 0; i < presses && peer.Running(); ++i) {
    const std::size_t before = peer.Output().size();
    peer.Send(key);
    peer.WaitQuiet(100);
    sizes.push_back(peer.Output().size() - before);
  }
  return Median(sizes);
}

bool Installed(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

double CpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

struct IdleFigures {
  double LoopMs = 0;
  double BareMs = 0;
  long Polls = 0;
};

template <typename Body>
double CpuOverOneSecond(Body body, long* rounds = nullptr) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  const double start = CpuMs();
  long n = 0;
  while (std::chrono::steady_clock::now() < end) {
    body();
    ++n;
  }
  if (rounds) *rounds = n;
  return CpuMs() - start;
}

// Runs with /dev/tty as the terminal: the real KeyWaiting loop, then the bare poll() peer.
IdleFigures MeasureIdle() {
  IdleFigures figures;
  auto device = platform::TerminalDevice::Open();
  if (!device) return figures;
  platform::AttachDevice(device.get());
  platform::Video() = TypicalScreen();
  platform::FlushScreen();
  figures.LoopMs = CpuOverOneSecond([] { (void)platform::KeyWaiting(); }, &figures.Polls);
  platform::AttachDevice(nullptr);
  device->Close();
  const long roundMs = figures.Polls > 0 ? 1000 / figures.Polls : 10;
  const int tty = open("/dev/tty", O_RDONLY | O_CLOEXEC);
  figures.BareMs = CpuOverOneSecond([&] {
    pollfd p{tty, POLLIN, 0};
    poll(&p, 1, static_cast<int>(roundMs));
  });
  close(tty);
  return figures;
}

// Without a terminal of our own, the loop runs in a child that gets a fresh pseudo-terminal as its
// controlling terminal (kept drained, as a terminal would); the figures come back through a pipe.
bool MeasureIdleInPseudoTerminal(IdleFigures& figures) {
  int channel[2];
  if (pipe(channel) != 0) return false;
  test_support::PtySession child(
      [&] {
        close(channel[0]);
        const IdleFigures measured = MeasureIdle();
        return write(channel[1], &measured, sizeof measured) == sizeof measured ? 0 : 1;
      },
      {.Columns = kScreenColumns, .Rows = kScreenRows});
  close(channel[1]);
  bool got = false;
  for (int waited = 0; waited < 10'000 && child.Pid() > 0; waited += 20) {
    pollfd p{channel[0], POLLIN, 0};
    if (poll(&p, 1, 0) > 0) {  // the figures, or the end of a child that had none
      got = read(channel[0], &figures, sizeof figures) == sizeof figures;
      break;
    }
    child.Pump(20);
  }
  child.WaitExit();
  close(channel[0]);
  return got;
}

}  // namespace

int main() {
  const VideoFrame screen = TypicalScreen();
  const std::string full = platform::RenderFull(screen);
  std::string bareText;
  for (const auto& cell : screen.Cells) platform::AppendUtf8(bareText, platform::kCp437Glyphs[cell.Character]);
  VideoFrame changed = screen;
  changed.Cells[(12 - 1) * kScreenColumns + 40 - 1].Character = 0x84;
  const std::string oneCell = platform::RenderDifference(screen, changed);

  std::printf("render: full repaint of a typical 80x25 screen: %zu bytes (bare glyphs: %zu bytes, ratio %.2f)\n",
              full.size(), bareText.size(), double(full.size()) / double(bareText.size()));
  std::printf("render: one changed cell: %zu bytes\n", oneCell.size());

  char directory[] = "/tmp/umk-bench-render-XXXXXX";
  if (mkdtemp(directory) != nullptr) {
    const ViewerFigures viewer = MeasureViewer(directory);
    constexpr std::size_t kGoal = 200;
    for (std::size_t k = 0; k < kClasses; ++k)
      std::printf("viewer: one-line scroll, median of %zu: %zu bytes on %s; goal at most %zu: %s\n", viewer.Scrolls,
                  viewer.Median[k], kTerminalClasses[k].Names, kGoal, viewer.Median[k] <= kGoal ? "met" : "missed");
    for (std::size_t k = 0; k < kClasses; ++k)
      std::printf("viewer: the bytes of a median scroll on %s: %s\n", kTerminalClasses[k].Names,
                  Visible(viewer.MedianBytes[k]).c_str());
    std::printf("viewer: computing one scroll's difference takes %.1f us\n", viewer.Microseconds);
    // The peers see the same lines as UTF-8 with LF, as they expect a text.
    {
      std::ofstream peerText(std::string(directory) + "/text.utf8", std::ios::binary);
      const std::string cp437 = GermanText(200);
      for (std::size_t start = 0, end; (end = cp437.find("\r\n", start)) != std::string::npos; start = end + 2)
        peerText << platform::Cp437ToUtf8(cp437.substr(start, end - start)) << '\n';
    }
    const std::string text = std::string(directory) + "/text.utf8";
    // less: 40 lines down with j; vim: its cursor to the last row (L), then Ctrl-E scrolls a line.
    if (Installed("less")) {
      const std::size_t less = PeerBytesPerScroll({"less", text}, "j", 40);
      std::printf("viewer peer: less, one line down: %zu bytes (ratio %.2f)\n", less,
                  less ? double(viewer.Median[0]) / double(less) : 0.0);
    }
    if (Installed("vim")) {
      const std::size_t vim = PeerBytesPerScroll({"vim", "-u", "NONE", "-i", "NONE", "-N", "-n", text}, "\x05", 40);
      std::printf("viewer peer: vim, one line (Ctrl-E): %zu bytes (ratio %.2f)\n", vim,
                  vim ? double(viewer.Median[0]) / double(vim) : 0.0);
    }
    std::system(("rm -rf " + std::string(directory)).c_str());
  }

  IdleFigures idle;
  const char* where = "/dev/tty (TerminalDevice)";
  const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (tty >= 0) {
    close(tty);
    idle = MeasureIdle();
  } else {
    where = "a fresh pseudo-terminal (TerminalDevice; no /dev/tty here)";
    if (!MeasureIdleInPseudoTerminal(idle)) {
      std::printf("idle: no terminal could be opened; not measured\n");
      return 0;
    }
  }
  std::printf("idle: KeyWaiting() loop for 1 s on %s: %.2f ms CPU over %ld polls (%.1f%% of one core)\n", where,
              idle.LoopMs, idle.Polls, idle.LoopMs / 10.0);
  std::printf("idle: peer, bare poll() loop with the same rounds: %.2f ms CPU (ratio %.2f)\n", idle.BareMs,
              idle.BareMs > 0 ? idle.LoopMs / idle.BareMs : 0.0);
  return 0;
}
