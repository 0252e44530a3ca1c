// The keyboard modes the converter asks of the terminal while its screen is up, as named byte
// strings that the terminal's open, close, stop and child-start code writes:
//
//   Enter()                    after the alternate screen was entered: ESC-prefixed Alt (xterm's
//                              metaSendsEscape, mode 1036, saved first with XTSAVE) and the query
//                              for the kitty keyboard protocol (CSI ? u)
//   OnKeyboardProtocolAnswer() the terminal answered the query: push the flags that report every
//                              key with its press and release (Alt's own too) and its text
//   Leave()                    before the alternate screen is left: pop those flags if pushed, and
//                              XTRESTORE mode 1036; async-signal-safe
//
// Without these, a default xterm sends Alt+x as the character "ø", and no terminal tells when
// Alt alone was pressed and released, which is the PC's way into the menu bar.
#pragma once

#include <string_view>

namespace platform::terminal_modes {

inline constexpr int kKittyFlags = 1 | 2 | 4 | 8 | 16;  // disambiguate, events, alternates, all keys, text

std::string_view Enter();
// The push, once per Enter; empty when the flags are pushed already.
std::string_view OnKeyboardProtocolAnswer();
// Undoes Enter and the push; a second call (the push is undone) gives only the restore.
std::string_view Leave();

}  // namespace platform::terminal_modes
