// The terminal device: /dev/tty in raw mode on the alternate screen, put back whatever happens.
#include "platform/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/charset.h"
#include "platform/cp437.h"
#include "platform/key_decoder.h"
#include "platform/row_window.h"
#include "platform/screen_writer.h"
#include "platform/terminal_modes.h"
#include "platform/tty.h"

namespace platform {

namespace {

// Alternate screen, mouse (press/release, drag, SGR coordinates), focus reports; autowrap off so
// that the bottom-right cell never scrolls the screen.
constexpr std::string_view kEnterModes = "\x1b[?1049h\x1b[?1000h\x1b[?1002h\x1b[?1006h\x1b[?1004h\x1b[?7l";
// Everything back as a shell expects it; also gives back the scroll margins and the ASCII set of a
// frame that a signal cut short. A synchronized update is ended only where one was begun (a
// frame that could not be written whole, `SyncLeftOpen`): terminals log an end without a begin,
// and one cut short by a signal is ended by the terminal's own time limit.
constexpr std::string_view kLeaveModes =
    "\x1b(B\x1b[r\x1b[0m\x1b[?1004l\x1b[?1006l\x1b[?1002l\x1b[?1000l\x1b[?7h\x1b[0 q\x1b[?25h\x1b[?1049l";
constexpr std::string_view kAskForPcSize = "\x1b[8;25;80t";

TerminalDevice* gOpenDevice = nullptr;

// A wait's end on the monotonic clock; a negative timeout has none.
constexpr std::uint64_t kNoDeadline = ~std::uint64_t{0};
std::uint64_t DeadlineOf(int timeoutMs) {
  if (timeoutMs < 0) return kNoDeadline;
  return tty::MonotonicMs() + static_cast<std::uint64_t>(timeoutMs);
}

constexpr std::string_view kSyncBegin = "\x1b[?2026h", kSyncEnd = "\x1b[?2026l";

// Bytes that begin a synchronized update and were not all written may have left it open.
bool SyncLeftOpen(std::string_view bytes) { return bytes.find(kSyncBegin) != std::string_view::npos; }

// What this terminal does, with the glyphs in the locale's character set.
const TerminalTraits& ShownTraits() {
  static const TerminalTraits traits = [] {
    TerminalTraits t = CurrentTraits();
    t.Encoding = LocaleCharset();
    return t;
  }();
  return traits;
}

}  // namespace

struct TerminalDevice::State {
  int Tty = -1;
  bool Open = false;
  bool Suspended = false;  // handed to a child program
  RowWindow Window = RowWindow::kWhole;  // the rows of the PC screen the terminal shows
  bool AskedForSize = false;
  bool TitlePushed = false;  // the user's window title waits on the terminal's title stack
  std::string TitleShown;
  bool HaveShown = false;  // `shown` is on the terminal; otherwise the next Present paints fully
  VideoFrame Shown;
  VideoFrame Latest;
  TerminalModes Modes;  // what the differences since the last full paint left set
  KeyDecoder Decoder;
  std::deque<InputEvent> Queue;
  bool KeyReportsPushed = false;

  // Writes to the terminal; bytes it did not take leave the screen unknown, so the next frame is
  // painted whole.
  void Send(std::string_view bytes) {
    if (tty::WriteFully(Tty, bytes)) return;
    HaveShown = false;
    if (SyncLeftOpen(bytes)) (void)tty::WriteFully(Tty, kSyncEnd);
  }

  // The PC screen needs 80x25; 80x24 shows all but its first row. Smaller, the terminal is asked
  // once to grow, and a notice says what is needed until it is large enough.
  void CheckSize() {
    winsize size{};
    if (ioctl(Tty, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
      SetWindow(RowWindow::kWhole);  // a terminal that does not tell its size is taken as it comes
      return;
    }
    const RowWindow window = RowWindowFor(size.ws_col, size.ws_row);
    if (window == RowWindow::kTooSmall) {
      if (!AskedForSize) {
        AskedForSize = true;
        const char* term = std::getenv("TERM");
        if (terminal_modes::AsksToResize(term ? term : "", std::getenv("KITTY_WINDOW_ID") != nullptr))
          Send(kAskForPcSize);
      }
      const int rows = std::min<int>(size.ws_row, kScreenRows);
      Send(RenderFull(TooSmallFrame(size.ws_col, size.ws_row, std::getenv("TMUX") != nullptr), rows,
                      ShownTraits().Encoding));
    }
    SetWindow(window);
  }

  void SetWindow(RowWindow window) {
    if (window != Window) HaveShown = false;
    if (window != RowWindow::kShort) DropTitle();
    Window = window;
  }

  // A terminal one row short shows row 1 (the title line) as its window's title; the user's own
  // title waits on the terminal's title stack until the row is shown again or the terminal is left.
  void ShowTitle(bool again) {
    const std::string title = TopLineTitle(Latest);
    if (title.empty() || (!again && title == TitleShown)) return;
    if (!TitlePushed) {
      TitlePushed = true;
      tty::SetModes(tty::kTitleLayer, kPushTitle, kPopTitle);  // pushes at once
    }
    TitleShown = title;
    // The title too comes in the locale's character set (no byte from 80h up where that is ASCII).
    // Only the title is converted, never with the line-drawing switch: an ESC inside the
    // sequence would end it early.
    Send(SetTitleSequence(InLocaleCharset(title)));
  }

  void DropTitle() {
    TitleShown.clear();
    if (!TitlePushed) return;
    TitlePushed = false;
    if (Visible()) Send(kPopTitle);
    tty::SetModes(tty::kTitleLayer, {}, {});
  }

  bool Visible() const { return !Suspended && !tty::Stopped(); }

  void Show() {
    if (!Visible() || Window == RowWindow::kTooSmall) return;
    const bool full = !HaveShown;
    if (full) Modes = {};
    const bool shortRows = Window == RowWindow::kShort;
    const VideoFrame view = shortRows ? ShortView(Latest) : Latest;
    const int rows = shortRows ? kShortRows : kScreenRows;
    const std::string bytes = full ? RenderFull(view, rows, ShownTraits().Encoding)
                                   : RenderDifference(Shown, view, ShownTraits(), &Modes, rows);
    HaveShown = true;
    Shown = view;
    Send(bytes);
    if (shortRows) ShowTitle(full);
  }

  // A resize or the way back from a stop: the terminal may have reflowed, cleared or shown
  // something else meanwhile, so everything is painted again.
  void HandleSignals() {
    tty::DrainWake();
    const bool resized = tty::TakeResized();
    const bool continued = tty::TakeContinued();
    if (!(resized || continued) || !Visible()) return;
    HaveShown = false;
    CheckSize();
    Show();
  }

  // The terminal speaks the kitty keyboard protocol: from now on it reports every key with its
  // press and release (Alt's own too) until the modes are left. Asked anew after each child.
  void PushKeyReports() {
    if (KeyReportsPushed) return;
    KeyReportsPushed = true;
    tty::SetModes(tty::kKeyReportLayer, terminal_modes::kPushKeyReports, terminal_modes::kPopKeyReports);
  }

  void ReadInput(std::uint64_t now) {
    char buffer[4096];
    const ssize_t got = read(Tty, buffer, sizeof buffer);
    if (got > 0) {
      std::vector<InputEvent> events;
      Decoder.Feed(std::string_view(buffer, static_cast<std::size_t>(got)), now, events);
      for (InputEvent& event : events) {
        MoveMouseRows(event);
        EndOnCtrlCWhileTooSmall(event);
      }
      Queue.insert(Queue.end(), events.begin(), events.end());
      if (Decoder.TakeKeyboardProtocolAnswer()) PushKeyReports();
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      tty::EndAsHangUp();  // the terminal has gone: no user is left to answer
    }
  }

  // The mouse counts the rows the terminal shows; the PC's rows start above them when the first
  // is not shown.
  void MoveMouseRows(InputEvent& event) const {
    if (auto* mouse = std::get_if<MouseEvent>(&event)) mouse->Row = ShownRowOf(Window, mouse->Row);
  }

  // While only the notice shows, Ctrl-C ends the program as an interrupt does: there is no screen
  // to leave it by.
  void EndOnCtrlCWhileTooSmall(const InputEvent& event) const {
    const auto* key = std::get_if<KeyEvent>(&event);
    if (key == nullptr || Window != RowWindow::kTooSmall || (key->Word & 0xFF) != 0x03 || key->Alt) return;
    raise(SIGINT);       // puts the terminal back and ends, unless the caller ignores SIGINT
    tty::EndAsHangUp();  // then as a vanished terminal: the user asked to leave
  }

  void TickDecoder() {
    std::vector<InputEvent> events;
    Decoder.Tick(tty::MonotonicMs(), events);
    Queue.insert(Queue.end(), events.begin(), events.end());
  }

  // Sleeps until an event is queued, one of `watched` is readable (true), or `deadline` passed:
  // in poll(), woken by input, by a signal's self-pipe, or at the moment a lone ESC counts as Esc.
  bool Wait(std::span<const int> watched, std::uint64_t deadline) {
    std::vector<pollfd> fds;
    for (;;) {
      HandleSignals();
      TickDecoder();
      if (!Queue.empty()) return false;
      const std::uint64_t now = tty::MonotonicMs();
      int wait = deadline == kNoDeadline ? -1 : static_cast<int>(deadline > now ? deadline - now : 0);
      const int escWait = Decoder.MsUntilTimeout(now);
      if (escWait >= 0 && (wait < 0 || escWait < wait)) wait = escWait;
      // While stopped the terminal is the shell's: reading it would stop the program again.
      fds.assign({{tty::Stopped() ? -1 : Tty, POLLIN, 0}, {tty::WakeFd(), POLLIN, 0}});
      for (const int fd : watched) fds.push_back({fd, POLLIN, 0});
      const int ready = poll(fds.data(), fds.size(), wait);
      if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) ReadInput(tty::MonotonicMs());
      bool watchedReady = false;
      for (std::size_t i = 2; i < fds.size(); ++i) watchedReady |= fds[i].revents != 0;
      if (watchedReady || !Queue.empty() || tty::MonotonicMs() >= deadline) {
        TickDecoder();
        HandleSignals();
        return watchedReady;
      }
    }
  }
};

std::unique_ptr<TerminalDevice> TerminalDevice::Open() {
  if (gOpenDevice || !tty::Open("/dev/tty", tty::Use::kScreen)) return nullptr;
  std::unique_ptr<TerminalDevice> device(new TerminalDevice());
  device->state_ = std::make_unique<State>();
  State& s = *device->state_;
  s.Tty = tty::Fd();
  s.Open = true;
  gOpenDevice = device.get();
  tty::SetModes(tty::kScreenLayer, kEnterModes, kLeaveModes);
  const char* term = std::getenv("TERM");
  const bool escAlt = terminal_modes::AsksForEscAlt(term ? term : "", std::getenv("XTERM_VERSION") != nullptr,
                                                    std::getenv("KITTY_WINDOW_ID") != nullptr);
  tty::SetModes(tty::kKeyboardLayer, terminal_modes::EnterKeyboard(escAlt), terminal_modes::LeaveKeyboard(escAlt));
  s.Decoder = KeyDecoder::ForTyping(LocaleCharset());
  tty::Enter();
  s.CheckSize();
  return device;
}

TerminalDevice::~TerminalDevice() { Close(); }

void TerminalDevice::Close() {
  if (!state_ || !state_->Open) return;
  state_->Open = false;
  tty::Close();
  if (gOpenDevice == this) gOpenDevice = nullptr;
}

void TerminalDevice::Present(const VideoFrame& frame) {
  if (!state_->Open) return;
  state_->Latest = frame;
  state_->HandleSignals();
  state_->Show();
}

std::optional<InputEvent> TerminalDevice::NextEvent(int timeoutMs) {
  State& s = *state_;
  if (!s.Open) return std::nullopt;
  s.Wait({}, DeadlineOf(timeoutMs));
  if (s.Queue.empty()) return std::nullopt;
  InputEvent event = s.Queue.front();
  s.Queue.pop_front();
  return event;
}

bool TerminalDevice::AwaitInput(std::span<const int> watched, int timeoutMs) {
  State& s = *state_;
  if (!s.Open) return false;
  if (!s.Queue.empty()) return false;
  return s.Wait(watched, DeadlineOf(timeoutMs));
}

std::uint64_t TerminalDevice::NowMs() { return tty::MonotonicMs(); }

void TerminalDevice::SleepMs(int milliseconds) {
  if (milliseconds <= 0) return;
  timespec left{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1'000'000};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// The child gets the terminal as a shell leaves it: cooked mode, main screen, no mouse reports,
// and the standard output and error it would have had.
void TerminalDevice::Suspend() {
  State& s = *state_;
  if (!s.Open || s.Suspended) return;
  tty::Leave();
  // The child may speak to another terminal program in between: the flags are pushed again only
  // on a new answer.
  tty::SetModes(tty::kKeyReportLayer, {}, {});
  s.KeyReportsPushed = false;
  s.Suspended = true;
}

void TerminalDevice::Resume() {
  State& s = *state_;
  if (!s.Open || !s.Suspended) return;
  s.Suspended = false;
  tty::Enter();
  s.HaveShown = false;
  s.CheckSize();
  s.Show();
}

}  // namespace platform
