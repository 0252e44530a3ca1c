// The program call on run's command line, taken apart as DOS paths are.
//
//   AsksForInformation   ?…, -?…, /?…, -h…, /h…, -i…, /i… ask for the manual, not a program
//                        (a call that holds a second `/`, such as /home/p.sh, is a host path)
//   SplitCall            working directory, the program as typed, its short name and extension
#pragma once

#include <string>
#include <string_view>

#include "platform/counted.h"

namespace run {

struct ProgramCall {
  std::string WorkDir;          // "" when the program lies in the current directory
  std::string Program;          // the program as typed, looked up and started from workDir
  platform::Counted<8> Name;    // without directory and extension: for the messages only
  platform::Counted<4> Ext;     // with its dot; empty when the call names no extension
};

bool AsksForInformation(std::string_view call);

// "workdir/program" when the call holds a `/` after some text; otherwise (also for a call that
// begins with `/`, a host path) the directory part of the call is the working directory and the
// rest the program. Works on CP437 text and on host bytes alike: only `\`, `/`, `:` and `.` count.
ProgramCall SplitCall(std::string_view call);

}  // namespace run
