// The controlling terminal, owned in one place for all four programs: the screen device
// (terminal.h) and the console of the command-line programs (console.h) both open it here.
//
//   Open / Close        the terminal, its modes saved, the signal handlers in place / removed
//   Enter / Leave       raw mode and the entering sequences / the leaving sequences and the saved
//                       modes (around a child program, at a stop, at the end)
//   SetModes            the sequences of one layer, written on every enter and leave
//   ExitOnSignal        a program's choice: that signal restores, then exits with a code
//   EndAsHangUp         the terminal has gone: end as a hang-up ends a program
//   WakeFd, Take...     what the signal handlers left for the program's loop (resize, continue)
//   WriteFully          the one write loop: every byte, or give up after a while without progress
//   MonotonicMs         the one clock
//
// Signals. Every signal whose default action ends the process puts the terminal back first and then
// ends it as that default would (a fault signal that the hardware raised happens again with the
// previous handler, so a sanitizer's report still names it). A signal the caller ignores at `Open`
// (nohup ignores SIGHUP) stays ignored, and one the program sets for itself later stays its own.
// SIGTSTP leaves the terminal as a shell expects it and stops; SIGCONT brings the modes back once the
// program is in the foreground again and asks for a full repaint. SIGWINCH asks for a repaint.
// Ctrl-C, Ctrl-Z and Ctrl-\ are keys while the modes are on: only another process sends signals.
// The handlers use only async-signal-safe calls (write, poll, tcsetattr, dup2, sigaction, raise).
#pragma once

#include <cstdint>
#include <string_view>

namespace platform::tty {

// How the terminal is used between `Enter` and `Leave`.
enum class Use {
  kScreen,   // the whole screen: input and output raw, standard output and error pointed away
  kConsole,  // text at the cursor: input raw, the terminal's output processing kept
};

// False when `path` is no terminal (or one is open already). The fd is non-blocking while the
// modes are on. When `path` is the controlling terminal and there is none (a new session, or the
// terminal left to another user), standard input serves, if it and standard output are one
// terminal. Opening waits for nothing; `Enter` of a program in the background waits, stopped, until
// the shell brings it to the foreground, holding no signal back (an ending signal ends it there).
inline constexpr const char* kControllingTerminal = "/dev/tty";
[[nodiscard]] bool Open(const char* path, Use use);
void Close();  // leaves the modes if they are on, removes the handlers, closes the terminal
bool IsOpen();
int Fd();      // -1 when closed

void Enter();     // raw mode, then every layer's entering sequence (nothing when already on)
void Leave();     // every layer's leaving sequence in reverse order, then the saved modes
bool Entered();   // the modes are on
// True from a stop (SIGTSTP) until a SIGCONT found the program in the foreground again. While
// stopped the program neither reads nor paints: the terminal belongs to the shell.
bool Stopped();

// The sequences written on entering and leaving, by layer; entering goes from the first layer to
// the last, leaving from the last to the first. The screen device puts its alternate screen, mouse
// and cursor modes in kScreen; the keyboard's modes (Alt as an ESC prefix, key reports pushed and
// popped) go in kKeyboard. Entering happens at Open's caller's `Enter`, after a child program and
// after a continue; leaving at `Close`, at exit, on every ending signal, before a child program and
// at a stop. `Open` starts with every layer empty, so each user sets its layers after opening.
// While the modes are on, setting a layer writes its new entering sequence at once. Each sequence
// is at most kMaxModeBytes long (longer ones are cut). kTitle keeps the user's window title while
// the screen device titles the window.
enum Layer { kScreenLayer, kKeyboardLayer, kKeyReportLayer, kTitleLayer, kLayers };
inline constexpr std::size_t kMaxModeBytes = 192;
void SetModes(Layer layer, std::string_view entering, std::string_view leaving);

// The hook for a program that ends differently on a signal: `signal` (one that ends the process by
// default, such as SIGTERM, SIGHUP or SIGINT) then puts the terminal back and exits with
// `exitCode`, and a vanished terminal counts as SIGHUP. Takes effect from the next `Open`, or at
// once when open. A signal the caller ignored stays ignored.
void ExitOnSignal(int signal, int exitCode);

// End of input or an I/O error on the terminal: the terminal has gone. Puts back what can be put
// back and ends the program as SIGHUP does (or as `ExitOnSignal(SIGHUP, n)` chose), also when
// SIGHUP is ignored, so that no program runs on without a user.
[[noreturn]] void EndAsHangUp();

// Readable after a signal left something for the program (drain it with `DrainWake`); poll it
// beside the terminal.
int WakeFd();
void DrainWake();
bool TakeResized();    // SIGWINCH came since the last call
bool TakeContinued();  // the program came back from a stop (or a SIGCONT): repaint fully

// Writes all of `bytes` to `fd`: retries interrupted writes, waits for room when the fd is
// non-blocking, and gives up when no byte could be placed for `patienceMs` (the reader does not
// read) or the fd fails (the terminal is gone). True when everything was written.
// Async-signal-safe.
inline constexpr int kTerminalPatienceMs = 2000;
[[nodiscard]] bool WriteFully(int fd, std::string_view bytes, int patienceMs = kTerminalPatienceMs);

// Milliseconds on the monotonic clock.
std::uint64_t MonotonicMs();

}  // namespace platform::tty
