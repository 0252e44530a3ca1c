// A child program in a pseudo-terminal of its own: the way a program shows another's console
// output inside a window of its screen, without ever handing it the real terminal.
//
//   PtyChild                 the running child: the master side and the process id
//   StartInPty               new pty of columns x rows, the child its session leader there
//   WaitPtyOutput            sleeps in poll() until output comes or the time is up
//   AwaitPtyOrInput          the idle wait of a session: the child's output, its end, the keyboard
//   ReadPtyOutput            what the child wrote so far, without waiting
//   WritePtyInput            bytes the child reads as typed
//   PtyChildEnded / FinishPty   the end and the exit word
//
// The child starts in drive C:'s current directory with default signal dispositions, nothing
// blocked, its standard input, output and error on the pty, and the caller's environment with
// TERM (vt100 unless the caller names its own terminal type), COLUMNS and LINES set to the pty's
// size; TERMINFO names the directory of a terminal description that the caller ships itself.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_error.h"

namespace platform::dos {

struct PtyChild {
  int MasterFd = -1;
  pid_t Pid = -1;
  bool Ended = false;           // the process was reaped; `exitWord` holds its end
  std::uint16_t ExitWord = 0;   // as TakeExitWord gives it: code, or 100h + signal
};

// The terminal the child is told it writes to: the type's name and, for a description that is not
// in the system's database, the host directory that holds it (empty: TERMINFO stays as it is).
struct PtyTerminal {
  std::string Type = "vt100";
  std::string TerminfoDirectory;
};

// `programPath` is a DOS path; `hostArguments` follow it as argv[1..] unchanged (host bytes).
// Errors of the start: the path's own (2, 3), ENOENT 2, EACCES 5, ENOEXEC 11, ENOMEM 8; then no
// child runs and `child` stays closed.
[[nodiscard]] ErrorNumber StartInPty(std::string_view programPath, const std::vector<std::string>& hostArguments,
                       int columns, int rows, PtyChild& child, const PtyTerminal& terminal = {});

// True when output (or the end of the child's side) is waiting; never waits longer than `timeoutMs`.
bool WaitPtyOutput(const PtyChild& child, int timeoutMs);
// Sleeps until the child writes (or closes its side, while `outputOpen`), ends, or the keyboard has
// input (keyboard.h, WaitForInput); a wake-up at most every second otherwise.
void AwaitPtyOrInput(const PtyChild& child, bool outputOpen);
// Appends what can be read now; false once the child's side is closed for good.
[[nodiscard]] bool ReadPtyOutput(PtyChild& child, std::string& out);
// Writes all of `bytes` unless the child's side is gone (then the rest is dropped).
void WritePtyInput(PtyChild& child, std::string_view bytes);

// Reaps the child without waiting; true once it has ended.
bool PtyChildEnded(PtyChild& child);
// Closes the master side (the child's session gets SIGHUP if it still runs), waits for the child
// and gives its exit word. Safe to call on a child that never started.
std::uint16_t FinishPty(PtyChild& child);

}  // namespace platform::dos
