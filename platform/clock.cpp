#include "platform/clock.h"

#include "platform/device.h"
#include "platform/video.h"

namespace platform {

std::uint64_t NowMs() { return CurrentDevice().NowMs(); }

void PauseMs(int milliseconds) {
  // Whatever was drawn before a pause must be visible during it.
  FlushScreen();
  if (milliseconds > 0) CurrentDevice().SleepMs(milliseconds);
}

}  // namespace platform
