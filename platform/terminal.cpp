// The terminal device: /dev/tty in raw mode on the alternate screen, put back whatever happens.
#include "platform/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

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

// A text of our own (UTF-8, with control sequences) in the terminal's character set.
std::string InTerminalCharset(std::string_view utf8) {
  GlyphWriter glyphs(ShownTraits().Encoding);
  std::string out;
  for (std::size_t pos = 0; pos < utf8.size();) glyphs.Append(out, DecodeUtf8(utf8, pos));
  glyphs.Finish(out);
  return out;
}

std::string TooSmallNotice() {
  return "\x1b[?2026h\x1b[0m\x1b[2J\x1b[?25l"
         "\x1b[1;1HDas Terminal ist zu klein:"
         "\x1b[2;1Hmindestens 80×25 Zeichen nötig."
         "\x1b[?2026l";
}

}  // namespace

struct TerminalDevice::State {
  int Tty = -1;
  bool Open = false;
  bool Suspended = false;  // handed to a child program
  bool TooSmall = false;
  bool AskedForSize = false;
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

  // The PC screen needs 80x25: ask the terminal once to grow, else say so until it is large enough.
  void CheckSize() {
    winsize size{};
    if (ioctl(Tty, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
      TooSmall = false;  // a terminal that does not tell its size is taken as it comes
      return;
    }
    const bool small = size.ws_col < kScreenColumns || size.ws_row < kScreenRows;
    if (small && !AskedForSize) {
      AskedForSize = true;
      Send(kAskForPcSize);
    }
    if (small) Send(InTerminalCharset(TooSmallNotice()));
    if (TooSmall && !small) HaveShown = false;
    TooSmall = small;
  }

  bool Visible() const { return !Suspended && !tty::Stopped(); }

  void Show() {
    if (!Visible() || TooSmall) return;
    if (!HaveShown) Modes = {};
    const std::string bytes = HaveShown ? RenderDifference(Shown, Latest, ShownTraits(), &Modes)
                                        : RenderFull(Latest, ShownTraits().Encoding);
    HaveShown = true;
    Shown = Latest;
    Send(bytes);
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
      Queue.insert(Queue.end(), events.begin(), events.end());
      if (Decoder.TakeKeyboardProtocolAnswer()) PushKeyReports();
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      tty::EndAsHangUp();  // the terminal has gone: no user is left to answer
    }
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
      int wait = static_cast<int>(deadline > now ? deadline - now : 0);
      const int escWait = Decoder.MsUntilTimeout(now);
      if (escWait >= 0 && escWait < wait) wait = escWait;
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
  s.Decoder.SetInput(LocaleCharset());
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
  s.Wait({}, NowMs() + static_cast<std::uint64_t>(timeoutMs > 0 ? timeoutMs : 0));
  if (s.Queue.empty()) return std::nullopt;
  InputEvent event = s.Queue.front();
  s.Queue.pop_front();
  return event;
}

bool TerminalDevice::AwaitInput(std::span<const int> watched, int timeoutMs) {
  State& s = *state_;
  if (!s.Open) return false;
  if (!s.Queue.empty()) return false;
  return s.Wait(watched, NowMs() + static_cast<std::uint64_t>(timeoutMs > 0 ? timeoutMs : 0));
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
