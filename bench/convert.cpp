// Umkodier's conversion against the tools a user would pick for the same work, on German CRLF and
// LF texts (code page 437, umlauts in most lines):
//   tr 'ä…ß' 'ä…ß' < text > out   the same seven-byte mapping (writes the same bytes as we do)
//   cp text out                   the physical limit of a rewrite: read the file once, write it once
//   dd if=text of=out bs=256K     the same through a user-space buffer of 256 KiB, as we do
// What is timed, for every side alike: fork, exec, the whole work, exit, from fork to wait4. Our
// side is this program run again with --convert-only, linked as Umkodier is: the conversion's own
// file steps, nothing else (resolve the text, lock it, check the old temporary file, write the
// converted copy beside it, flush it, exchange the names, flush the directory) -- the UI's boxes
// are not part of it.
// Every side starts from the same state: the input in the page cache, no output file (outputs
// and the moved-aside text are removed, and the text linked back, outside the timing). Only our
// side flushes (file and directory, as every conversion must); on tmpfs that costs next to nothing.
// All files live in one tmpfs scratch directory (/dev/shm), so that the figures measure the
// programs and not the disk's writeback; every side uses the same place.
// Each size runs at least five rounds; the order of the sides rotates from round to round; the
// figure is the median of the per-round ratios. Peak memory is the child's ru_maxrss. Each case
// says "met" or "missed" beside the figure of the peer its goal names, and a summary ends the run
// with one line per goal.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/timed_child.h"
#include "converter/conversion.h"
#include "platform/dos_path.h"

namespace {

constexpr std::size_t kMiB = 1u << 20;

// A German CP437 line of words, CR LF at its end; `width` 0 lets the line take its own length.
std::string GermanLine(std::mt19937& random, std::size_t width) {
  static const char* const kWords[] = {
      "Gr\x81\xE1" "e", "M\x81nchen", "sch\x94ne", "\x84pfel", "\x8E" "rger", "\x99l", "\x9A" "bermut",
      "Stra\xE1" "e", "flie\xE1t", "ruhig", "und", "der", "die", "das", "Haus", "Wagen", "f\x81r",
      "m\x94gen", "K\x84se", "T\x81r", "heute", "morgen", "gr\x94\xE1" "er", "Br\x81" "cke", "Zeit"};
  std::string line;
  const std::size_t words = 6 + random() % 10;
  for (std::size_t w = 0; w < words || (width != 0 && line.size() < width); ++w) {
    if (!line.empty()) line += ' ';
    line += kWords[random() % std::size(kWords)];
  }
  if (width != 0) line.resize(width);
  return line + "\r\n";
}

struct TextKind {
  const char* What;
  std::size_t Bytes;
  int Rounds;
};

// Writes the text of `kind` in pieces; the lines are varied, not one line repeated.
bool GenerateText(const std::string& path, const TextKind& kind, int shape) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  std::mt19937 random(437);
  std::string piece;
  std::size_t left = kind.Bytes;
  bool ok = true;
  while (left > 0 && ok) {
    piece.clear();
    while (piece.size() < kMiB) {
      if (shape == 1) {  // one single line: words without line ends, CR LF only at the very end
        std::string words = GermanLine(random, 0);
        words.resize(words.size() - 2);
        piece += words + ' ';
      } else if (shape == 3) {  // a Linux text: the same lines ended by LF alone
        std::string line = GermanLine(random, 0);
        line.erase(line.size() - 2, 1);
        piece += line;
      } else {
        piece += GermanLine(random, shape == 2 ? 18 : 0);
      }
    }
    const std::size_t size = std::min(left, piece.size());
    ok = write(fd, piece.data(), size) == static_cast<ssize_t>(size);
    left -= size;
  }
  // The text ends at a line end, so tr writes the same bytes as the conversion.
  if (ok && kind.Bytes >= 2) {
    ok = shape == 3 ? pwrite(fd, "x\n", 2, static_cast<off_t>(kind.Bytes - 2)) == 2
                    : pwrite(fd, "\r\n", 2, static_cast<off_t>(kind.Bytes - 2)) == 2;
  }
  return close(fd) == 0 && ok;
}

using ChildRun = bench::TimedRun;

ChildRun RunChild(const std::vector<std::string>& argv, const std::string& in, const std::string& out) {
  return bench::RunTimed(argv, in, out);
}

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
  std::vector<char> ba(kMiB), bb(kMiB);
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

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

enum Side { kOurs, kTr, kCp, kDd, kSides };
constexpr const char* kSideNames[kSides] = {"Umkodier", "tr", "cp", "dd bs=256K"};

struct Figures {
  std::array<std::vector<double>, kSides> Seconds;
  std::array<std::vector<double>, kSides> Ratios;  // ours / side, per round
  long PeakKib = 0;
  bool Ok = true;
  bool Same = false;
};

Figures Measure(const std::string& dir, const TextKind& kind, int shape, const std::string& self) {
  Figures figures;
  const std::string original = dir + "/ORIGINAL", text = dir + "/TEXT.TXT",
                    aside = dir + "/TEXT.$$$", out = dir + "/peer.out";
  std::string dosText;
  if (!GenerateText(original, kind, shape) || !platform::dos::DosPathOfHost(text, dosText)) {
    figures.Ok = false;
    return figures;
  }
  const std::vector<std::string> trArgs = {"tr", "\\204\\224\\201\\216\\231\\232\\341",
                                           "\\344\\366\\374\\304\\326\\334\\337"};
  auto reset = [&] {  // outside the timing: the state every side starts from
    std::filesystem::remove(aside);
    std::filesystem::remove(text);
    std::filesystem::remove(out);
    std::filesystem::create_hard_link(original, text);
  };
  for (int round = 0; round < kind.Rounds && figures.Ok; ++round) {
    std::array<double, kSides> time{};
    for (int k = 0; k < kSides; ++k) {
      const int side = (k + round) % kSides;
      reset();
      ChildRun run;
      if (side == kOurs) run = RunChild({self, "--convert-only", dosText}, "", "");
      if (side == kTr) run = RunChild(trArgs, original, out);
      if (side == kCp) run = RunChild({"cp", original, out}, "", "");
      if (side == kDd) run = RunChild({"dd", "if=" + original, "of=" + out, "bs=256K", "status=none"}, "", "");
      figures.Ok = figures.Ok && run.Ok;
      time[side] = run.Seconds;
      if (side == kOurs) figures.PeakKib = std::max(figures.PeakKib, run.PeakKib);
      if (side == kTr && round == 0) {  // one conversion beside tr's output, to compare them
        std::filesystem::remove(aside);
        std::filesystem::remove(text);
        std::filesystem::create_hard_link(original, text);
        figures.Ok = figures.Ok && RunChild({self, "--convert-only", dosText}, "", "").Ok;
        figures.Same = SameBytes(text, out);
      }
    }
    for (int side = 0; side < kSides; ++side) {
      figures.Seconds[side].push_back(time[side]);
      figures.Ratios[side].push_back(time[kOurs] / time[side]);
    }
  }
  reset();
  std::filesystem::remove(text);
  std::filesystem::remove(original);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--convert-only") == 0) return ConvertOnly(argv[2]);

  char pattern[] = "/dev/shm/umk-bench-convert.XXXXXX";
  if (!mkdtemp(pattern)) {
    std::perror("mkdtemp in /dev/shm");
    return 1;
  }
  const std::string dir = pattern;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  struct Case {
    TextKind Kind;
    int Shape;  // 0 German lines, 1 one single line, 2 lines of 20 bytes, 3 German LF lines
    Side Peer;  // the side the goal is stated against
    double Goal;
  };
  const Case cases[] = {
      {{"1 MiB German CRLF text", kMiB, 21}, 0, kTr, 0.8},
      {{"64 MiB German CRLF text", 64 * kMiB, 9}, 0, kCp, 1.0},
      {{"256 MiB German CRLF text", 256 * kMiB, 7}, 0, kCp, 1.0},
      {{"1 GiB German CRLF text", 1024 * kMiB, 5}, 0, kCp, 1.0},
      {{"one single line of 256 MiB", 256 * kMiB, 5}, 1, kCp, 1.5},
      {{"10 million lines of 20 bytes", 200'000'000, 5}, 2, kCp, 1.5},
      {{"256 MiB German LF text", 256 * kMiB, 5}, 3, kCp, 1.0},
  };
  std::printf("convert: CP437 -> ANSI in place, against tr, cp and dd; scratch on tmpfs (%s)\n",
              dir.c_str());
  std::printf("  every side timed from fork to exit, medians of per-round ratios, order rotating\n");
  bool allOk = true;
  long peakKib = 0;
  std::string summary;
  // A case number as the argument runs that case alone (0 = 1 MiB ... 6 = LF text).
  const int only = argc == 2 ? std::atoi(argv[1]) : -1;
  for (const Case& c : cases) {
    if (only >= 0 && &c != &cases[only]) continue;
    const Figures f = Measure(dir, c.Kind, c.Shape, self);
    allOk = allOk && f.Ok && f.Same;
    peakKib = std::max(peakKib, f.PeakKib);
    const double mib = static_cast<double>(c.Kind.Bytes) / kMiB;
    const double ratio = Median(f.Ratios[c.Peer]);
    const char* verdict = f.Ok && f.Same && ratio <= c.Goal ? "met" : "missed";
    std::printf("%s, %zu rounds:\n", c.Kind.What, f.Seconds[kOurs].size());
    for (int side = 0; side < kSides; ++side) {
      const double seconds = Median(f.Seconds[side]);
      std::printf("  %-10s %8.4f s  %6.0f MiB/s", kSideNames[side], seconds, mib / seconds);
      if (side != kOurs) std::printf("   Umkodier/%s %.2f", kSideNames[side], Median(f.Ratios[side]));
      if (side == c.Peer) std::printf("   goal <= %.1f: %s", c.Goal, verdict);
      std::printf("\n");
    }
    std::printf("  same bytes as tr: %s; peak %.1f MiB\n", f.Same ? "yes" : "NO", f.PeakKib / 1024.0);
    char line[200];
    std::snprintf(line, sizeof line, "  %-30s %.2fx %s (goal <= %.1f): %s\n", c.Kind.What, ratio,
                  kSideNames[c.Peer], c.Goal, verdict);
    summary += line;
  }
  const char* memory = peakKib <= 16 * 1024 ? "met" : "missed";
  std::printf("summary:\n%s", summary.c_str());
  std::printf("  %-30s %.1f MiB (goal <= 16 MiB): %s\n", "peak memory of a conversion",
              peakKib / 1024.0, memory);
  std::filesystem::remove_all(dir);
  return allOk ? 0 : 1;
}
