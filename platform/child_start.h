// What every child program gets between fork and exec, and how its end reads as DOS gives it.
// Shared by EXEC (process) and the pseudo-terminal child of the shell window (pty_process).
//
//   StartErrorNumber    the errno of a failed start as a DOS error (2, 5, 11, 8)
//   ResetChildSignals   every signal at its default, none blocked (async-signal-safe)
//   ExitWordOfStatus    a waitpid status as the DOS exit word
#pragma once

#include <cstdint>

#include "platform/dos_error.h"

namespace platform::dos {

ErrorNumber StartErrorNumber(int error);
void ResetChildSignals();
std::uint16_t ExitWordOfStatus(int status);

}  // namespace platform::dos
