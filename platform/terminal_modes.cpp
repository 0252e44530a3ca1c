#include "platform/terminal_modes.h"

#include <csignal>

namespace platform::terminal_modes {

namespace {

// XTSAVE keeps the user's own setting of 1036, which XTRESTORE puts back; the query comes last
// so that its answer arrives after the modes are in place.
constexpr std::string_view kEnter = "\x1b[?1036s\x1b[?1036h\x1b[?u";
constexpr std::string_view kPush = "\x1b[>31u";
static_assert(kKittyFlags == 31);
// The alternate screen keeps a flag stack of its own, so the pop must come before leaving it.
constexpr std::string_view kLeavePushed = "\x1b[<u\x1b[?1036r";
constexpr std::string_view kLeave = "\x1b[?1036r";

volatile std::sig_atomic_t gPushed = 0;

}  // namespace

std::string_view Enter() { return kEnter; }

std::string_view OnKeyboardProtocolAnswer() {
  if (gPushed) return {};
  gPushed = 1;  // before the bytes go out: a signal in between pops at worst nothing of ours
  return kPush;
}

std::string_view Leave() {
  if (!gPushed) return kLeave;
  gPushed = 0;
  return kLeavePushed;
}

}  // namespace platform::terminal_modes
