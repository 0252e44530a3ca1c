#include "platform/device.h"

#include <poll.h>

#include <algorithm>
#include <vector>

#include "platform/tty.h"

namespace platform {

namespace {

// Stands in when no terminal is attached (a program run without one, before its terminal opens
// or after it closed): shows nothing, delivers no input, has no mouse, and keeps real time, so a
// pause pauses and a wait waits. A wait without end sleeps a second at most: no input can come.
class DetachedDevice final : public Device {
 public:
  void Present(const VideoFrame&) override {}
  std::optional<InputEvent> NextEvent(int timeoutMs) override {
    SleepMs(Bounded(timeoutMs));
    return std::nullopt;
  }
  bool AwaitInput(std::span<const int> watched, int timeoutMs) override {
    std::vector<pollfd> fds;
    for (const int fd : watched) fds.push_back({fd, POLLIN, 0});
    return poll(fds.data(), fds.size(), Bounded(timeoutMs)) > 0;
  }
  std::uint64_t NowMs() override { return tty::MonotonicMs(); }
  void SleepMs(int milliseconds) override {
    const std::uint64_t until = NowMs() + static_cast<std::uint64_t>(std::max(milliseconds, 0));
    for (std::uint64_t now = NowMs(); now < until; now = NowMs()) poll(nullptr, 0, static_cast<int>(until - now));
  }
  bool MousePresent() override { return false; }
  void Suspend() override {}
  void Resume() override {}

 private:
  static constexpr int kLongestWaitMs = 1000;
  static int Bounded(int timeoutMs) { return timeoutMs < 0 ? kLongestWaitMs : timeoutMs; }
};

DetachedDevice gDetached;
Device* gAttached = nullptr;

}  // namespace

Device& CurrentDevice() { return gAttached != nullptr ? *gAttached : gDetached; }

void AttachDevice(Device* device) { gAttached = device; }

}  // namespace platform
