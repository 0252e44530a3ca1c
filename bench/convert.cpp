// Umkodier's conversion against `tr` doing the same seven-byte mapping, on one 256 MiB code page
// 437 text (CR LF lines, so that both write the same bytes). The conversion runs its own code path
// without the UI: the text is moved aside and rewritten from the temporary file. Each side runs
// in a child process of its own, three times, alternating; the best wall-clock time counts, and the
// conversion's peak memory is the child's ru_maxrss. Goal: no slower than tr, at most 16 MiB.
// The file layer syncs a written file's data at closing (so that a full disk is reported before
// the text is believed safe); tr does not, so tr followed by `sync` on its output is shown too.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "converter/conversion.h"
#include "platform/dos_path.h"

namespace {

constexpr std::size_t kTextSize = 256u << 20;
constexpr int kRounds = 3;

// German-looking CP437 lines with every umlaut, written block by block (the bench stays small).
bool GenerateText(const std::string& path) {
  const std::string line =
      "Gr\x81\xE1" "e aus M\x81nchen: sch\x94ne \x84pfel, \x8E" "rger, \x99l und \x9A" "bermut -- "
      "der Stra\xE1" "enverkehr flie\xE1t ruhig.\r\n";
  std::string block;
  while (block.size() < (1u << 20)) block += line;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  std::size_t left = kTextSize;
  bool ok = true;
  while (left > 0 && ok) {
    const std::size_t size = std::min(left, block.size());
    ok = write(fd, block.data(), size) == static_cast<ssize_t>(size);
    left -= size;
  }
  // The text must end at a line end for tr's output to be the same bytes.
  ok = ok && write(fd, "\r\n", 2) == 2;
  return close(fd) == 0 && ok;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct ChildRun {
  bool ok = false;
  double seconds = 0;
  long peakKib = 0;
};

// Starts `argv`, standard input and output optionally redirected, and waits for it.
ChildRun RunChild(const std::vector<std::string>& argv, const std::string& in, const std::string& out) {
  ChildRun run;
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    if (!in.empty()) dup2(open(in.c_str(), O_RDONLY), 0);
    if (!out.empty()) dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child) return run;
  run.seconds = Seconds(start);
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.peakKib = usage.ru_maxrss;
  return run;
}

// The child side: one conversion of the text named by its DOS path, nothing else.
int ConvertOnly(const char* dosText) {
  converter::ConversionFiles files;
  if (converter::PrepareConversion(dosText, files) != converter::PrepareResult::kReady) return 2;
  converter::Counts counts;
  return converter::RunCopy(files, converter::Direction::toAnsi, counts) == 0 ? 0 : 3;
}

bool SameBytes(const std::string& a, const std::string& b) {
  FILE* fa = std::fopen(a.c_str(), "rb");
  FILE* fb = std::fopen(b.c_str(), "rb");
  bool same = fa && fb;
  std::vector<char> ba(1 << 20), bb(1 << 20);
  while (same) {
    const std::size_t ga = std::fread(ba.data(), 1, ba.size(), fa);
    const std::size_t gb = std::fread(bb.data(), 1, bb.size(), fb);
    same = ga == gb && std::memcmp(ba.data(), bb.data(), ga) == 0;
    if (ga == 0) break;
  }
  if (fa) std::fclose(fa);
  if (fb) std::fclose(fb);
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--convert-only") == 0) return ConvertOnly(argv[2]);

  char pattern[] = "/tmp/umk-bench-convert.XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::string dir = pattern;
  const std::string text = dir + "/TEXT.TXT", aside = dir + "/TEXT.$$$", original = dir + "/ORIGINAL";
  const std::string trOut = dir + "/tr.out";
  std::string dosText;
  if (!GenerateText(original) || !platform::dos::DosPathOfHost(text, dosText)) {
    std::fprintf(stderr, "cannot prepare %s\n", dir.c_str());
    return 1;
  }

  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  double best = 1e9, bestTr = 1e9, bestTrSynced = 1e9;
  long peakKib = 0;
  bool ok = true;
  for (int round = 0; round < kRounds && ok; ++round) {
    // Each conversion starts from the same unconverted text.
    std::filesystem::remove(aside);
    std::filesystem::remove(text);
    std::filesystem::create_hard_link(original, text);
    const ChildRun ours = RunChild({self, "--convert-only", dosText}, "", "");
    const ChildRun theirs = RunChild({"tr", "\\204\\224\\201\\216\\231\\232\\341",
                                      "\\344\\366\\374\\304\\326\\334\\337"},
                                     original, trOut);
    const ChildRun synced = RunChild({"sync", trOut}, "", "");
    ok = ours.ok && theirs.ok && synced.ok;
    best = std::min(best, ours.seconds);
    bestTr = std::min(bestTr, theirs.seconds);
    bestTrSynced = std::min(bestTrSynced, theirs.seconds + synced.seconds);
    peakKib = std::max(peakKib, ours.peakKib);
  }
  const bool same = ok && SameBytes(text, trOut);
  std::printf("convert: 256 MiB CP437 text to ANSI, best of %d\n", kRounds);
  std::printf("  Umkodier conversion  %.3f s  (%.0f MiB/s)\n", best, 256 / best);
  std::printf("  tr (peer)            %.3f s  (%.0f MiB/s)\n", bestTr, 256 / bestTr);
  std::printf("  tr, then sync        %.3f s  (%.0f MiB/s)\n", bestTrSynced, 256 / bestTrSynced);
  std::printf("  ratio Umkodier/tr    %.2f  (goal: at most 1.00)\n", best / bestTr);
  std::printf("  ratio to tr + sync   %.2f  (the same data on disk at the end)\n", best / bestTrSynced);
  std::printf("  peak memory          %.1f MiB  (goal: at most 16 MiB)\n", peakKib / 1024.0);
  std::printf("  same output as tr    %s\n", same ? "yes" : "NO");
  std::filesystem::remove_all(dir);
  return ok && same ? 0 : 1;
}
