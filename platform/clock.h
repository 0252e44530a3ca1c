// Time and pauses, both through the attached device, so tests run on scripted time.
#pragma once

#include <cstdint>

namespace platform {

std::uint64_t NowMs();       // monotonic milliseconds
void PauseMs(int milliseconds);  // flushes the screen first, then sleeps

}  // namespace platform
