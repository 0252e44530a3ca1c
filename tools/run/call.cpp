#include "tools/run/call.h"

#include "platform/dos_path.h"

namespace run {

namespace {


void SplitNameAndExt(std::string_view program, ProgramCall& call) {
  const std::string_view file = program.substr(platform::dos::NameStart(program));
  const std::size_t dot = file.find('.');
  call.Name = file.substr(0, dot);
  call.Ext = dot == std::string_view::npos ? std::string_view() : file.substr(dot);
}

}  // namespace

bool AsksForInformation(std::string_view call) {
  if (call.empty()) return false;
  if (call[0] == '?') return true;
  if ((call[0] != '-' && call[0] != '/') || call.size() < 2) return false;
  // /home/user/p.sh and /img/p.sh are host paths, not the switches /h and /i.
  if (call[0] == '/' && call.find('/', 1) != std::string_view::npos) return false;
  const char second = platform::dos::UpperAscii(call[1]);
  return second == '?' || second == 'H' || second == 'I';
}

ProgramCall SplitCall(std::string_view call) {
  ProgramCall result;
  // A call that begins with `/` is a whole host path (/opt/tools/p.sh), not an empty working
  // directory in front of opt/tools/p.sh.
  const std::size_t slash = call.find('/');
  if (slash != std::string_view::npos && slash > 0) {
    result.WorkDir = call.substr(0, slash);
    result.Program = call.substr(slash + 1);
  } else {
    const std::size_t fileStart = platform::dos::NameStart(call);
    result.WorkDir = call.substr(0, fileStart);
    result.Program = call.substr(fileStart);
  }
  SplitNameAndExt(result.Program, result);
  return result;
}

}  // namespace run
