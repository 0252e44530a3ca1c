// One conversion of a text, ended by SIGKILL at a chosen moment: at one of the steps where the
// names move, or when the converted text reaches a chosen size. The kill tests start it once per
// moment and look at what the names hold afterwards.
//
//   convert_hooked TEXT ansi|ascii              convert; exit 0 when done
//   convert_hooked TEXT ansi|ascii step N       killed at ConversionStep N (0..4)
//   convert_hooked TEXT ansi|ascii term N       sent itself SIGTERM at ConversionStep N
//   convert_hooked TEXT ansi|ascii stop N       stopped (SIGSTOP) at ConversionStep N, so that a
//                                               test can work on the files before SIGCONT
//   convert_hooked TEXT ansi|ascii bytes N      killed when the converted text would pass N bytes
//
// TEXT is a host path. Exit 2 for bad arguments, 3 when the preparation refused, 4 for a failed
// copy.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "converter/conversion.h"
#include "platform/dos_path.h"

namespace {

int gKillStep = -1;
int gKillSignal = SIGKILL;

void KillAtStep(converter::ConversionStep step) {
  if (static_cast<int>(step) == gKillStep) raise(gKillSignal);
}

// A write that would pass the size limit raises SIGXFSZ before it writes anything: the process
// then dies as under kill -9, with no clean-up of its own.
void KillOnSizeSignal(int) { raise(SIGKILL); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) return 2;
  std::string text;
  if (!platform::dos::DosPathOfHost(argv[1], text)) return 2;
  const auto direction = std::strcmp(argv[2], "ascii") == 0 ? converter::Direction::toAscii
                                                             : converter::Direction::toAnsi;
  if (argc == 5 && (std::strcmp(argv[3], "step") == 0 || std::strcmp(argv[3], "term") == 0 ||
                    std::strcmp(argv[3], "stop") == 0)) {
    gKillStep = std::atoi(argv[4]);
    if (argv[3][0] == 't') gKillSignal = SIGTERM;
    if (std::strcmp(argv[3], "stop") == 0) gKillSignal = SIGSTOP;
    converter::SetConversionStepHook(KillAtStep);
  } else if (argc == 5 && std::strcmp(argv[3], "bytes") == 0) {
    const rlim_t limit = std::strtoull(argv[4], nullptr, 10);
    signal(SIGXFSZ, KillOnSizeSignal);
    const struct rlimit size = {limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &size) != 0) return 2;
  } else if (argc == 5) {
    return 2;
  }
  converter::ConversionFiles files;
  if (converter::PrepareConversion(text, files) != converter::PrepareResult::kReady) return 3;
  converter::Counts counts;
  return converter::RunCopy(files, direction, counts) == platform::dos::kOk ? 0 : 4;
}
