// What the screen costs: bytes the renderer sends for a full repaint and for a one-cell change,
// and the processor time of an idle keyboard polling loop over one real second.
//
// Peers: the repaint against the bare text of the 2000 cells (UTF-8 glyphs, no escapes), and the
// idle loop against a bare poll() loop that sleeps just as long per round on the same terminal.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/cp437.h"
#include "platform/device.h"
#include "platform/keyboard.h"
#include "platform/screen_writer.h"
#include "platform/terminal.h"
#include "platform/video.h"

namespace {

using platform::kScreenColumns;
using platform::kScreenRows;
using platform::VideoFrame;
using platform::operator""_cp;

// The converter's main screen: shaded desktop, menu bar, a framed dialog with a button, status line.
VideoFrame TypicalScreen() {
  VideoFrame frame;
  auto put = [&](int column, int row, std::uint8_t attribute, std::uint8_t character) {
    frame.cells[(row - 1) * kScreenColumns + column - 1] = {character, attribute};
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
  frame.cursorStart = 0x20;
  return frame;
}

double CpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

struct IdleFigures {
  double loopMs = 0;
  double bareMs = 0;
  long polls = 0;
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
  figures.loopMs = CpuOverOneSecond([] { (void)platform::KeyWaiting(); }, &figures.polls);
  platform::AttachDevice(nullptr);
  device->Close();
  const long roundMs = figures.polls > 0 ? 1000 / figures.polls : 10;
  const int tty = open("/dev/tty", O_RDONLY | O_CLOEXEC);
  figures.bareMs = CpuOverOneSecond([&] {
    pollfd p{tty, POLLIN, 0};
    poll(&p, 1, static_cast<int>(roundMs));
  });
  close(tty);
  return figures;
}

// Without a terminal of our own, the loop runs in a child that gets a fresh pseudo-terminal as its
// controlling terminal; the figures come back through a pipe.
bool MeasureIdleInPseudoTerminal(IdleFigures& figures) {
  int channel[2];
  if (pipe(channel) != 0) return false;
  int master = -1;
  winsize size{};
  size.ws_col = kScreenColumns;
  size.ws_row = kScreenRows;
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) return false;
  if (child == 0) {
    close(channel[0]);
    const IdleFigures measured = MeasureIdle();
    ssize_t ignored = write(channel[1], &measured, sizeof measured);
    (void)ignored;
    _exit(0);
  }
  close(channel[1]);
  char sink[4096];
  pollfd fds[2] = {{master, POLLIN, 0}, {channel[0], POLLIN, 0}};
  bool got = false;
  while (!got && poll(fds, 2, 10'000) > 0) {
    if (fds[0].revents & POLLIN) (void)!read(master, sink, sizeof sink);  // keep the terminal drained
    if (fds[1].revents & (POLLIN | POLLHUP)) got = read(channel[0], &figures, sizeof figures) == sizeof figures;
    if (fds[0].revents & (POLLHUP | POLLERR) && !(fds[1].revents & POLLIN)) break;
  }
  waitpid(child, nullptr, 0);
  close(master);
  close(channel[0]);
  return got;
}

}  // namespace

int main() {
  const VideoFrame screen = TypicalScreen();
  const std::string full = platform::RenderFull(screen);
  std::string bareText;
  for (const auto& cell : screen.cells) platform::AppendUtf8(bareText, platform::kCp437Glyphs[cell.character]);
  VideoFrame changed = screen;
  changed.cells[(12 - 1) * kScreenColumns + 40 - 1].character = 0x84;
  const std::string oneCell = platform::RenderDifference(screen, changed);

  std::printf("render: full repaint of a typical 80x25 screen: %zu bytes (bare glyphs: %zu bytes, ratio %.2f)\n",
              full.size(), bareText.size(), double(full.size()) / double(bareText.size()));
  std::printf("render: one changed cell: %zu bytes\n", oneCell.size());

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
              idle.loopMs, idle.polls, idle.loopMs / 10.0);
  std::printf("idle: peer, bare poll() loop with the same rounds: %.2f ms CPU (ratio %.2f)\n", idle.bareMs,
              idle.bareMs > 0 ? idle.loopMs / idle.bareMs : 0.0);
  return 0;
}
