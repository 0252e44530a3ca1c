// run's main sequence: the call checked, the working directory entered, the program looked up
// and started with the other parameters, its exit code reported, the start directory restored.
//
//   RunLauncher   the whole run on an open console; the exit code of run (always 0)
#pragma once

#include <string>
#include <vector>

namespace run {

// `parameters` are the command-line parameters after the program name, as the host gives them
// (UTF-8); the first is the call, the others reach the started program each whole, never through
// a shell.
int RunLauncher(const std::vector<std::string>& parameters);

}  // namespace run
