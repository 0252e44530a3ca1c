// Q-Rem- against `rm -rf` on identical trees: 10,000, 100,000 and 1,000,000 empty files in 1,000
// directories, one directory of 300,000 files, and a chain of 5,000 directories. Q-Rem- runs on a
// pseudo-terminal and is answered A at the first question and J at the last, as a user would.
// Each round builds both trees, then removes them, the order of the two programs alternating from
// round to round; the figure per size is the median of the per-round ratios of wall-clock time,
// and the peak memory (maximum resident set, from wait4) of each program. Each program is timed
// from its start to its end by a fresh copy of this program that starts it (see Measure).
// Goal: time at most rm's, peak memory at most rm's; each figure is marked "met" or "missed".
//
// Usage: bench_treeremove [--rounds N] [10k] [100k] [1m] [flat] [deep]   (no size: all of them;
// without --rounds each shape takes its own number of rounds)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/pty_session.h"

namespace {

constexpr double kGoalRatio = 1.0;

std::vector<std::string> summary;  // one line per size, printed at the end

struct Shape {
  const char* Name;
  int Directories;  // 0: the files lie in the top directory itself
  int FilesPerDirectory;
  int Depth;        // > 0: a chain of this many directories, one file at the bottom
  int Rounds;       // without --rounds: a run of a sixth of a second varies by a tenth from round
                    // to round (the journal, the page cache), so the short shapes take more rounds
};

const Shape kShapes[] = {
    {"10k", 1000, 10, 0, 11},
    {"100k", 1000, 100, 0, 5},
    {"1m", 1000, 1000, 0, 5},
    {"flat", 0, 300000, 0, 5},
    {"deep", 0, 0, 5000, 9},
};

void MakeFiles(int directoryFd, int count) {
  char name[32];
  for (int f = 0; f < count; ++f) {
    std::snprintf(name, sizeof name, "f%d.txt", f);
    const int fd = openat(directoryFd, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
  }
}

void BuildChain(int topFd, int depth) {
  int fd = dup(topFd);
  for (int level = 0; level < depth && fd >= 0; ++level) {
    mkdirat(fd, "d", 0755);
    const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    fd = next;
  }
  if (fd >= 0) {
    MakeFiles(fd, 1);
    close(fd);
  }
}

// Built relative to directory handles, the directories shared out among a few threads.
void BuildTree(const std::string& top, const Shape& shape) {
  mkdir(top.c_str(), 0755);
  const int topFd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (topFd < 0) return;
  if (shape.Depth > 0) {
    BuildChain(topFd, shape.Depth);
  } else if (shape.Directories == 0) {
    MakeFiles(topFd, shape.FilesPerDirectory);
  } else {
    std::atomic<int> next{0};
    auto work = [&] {
      char name[32];
      for (int d = next++; d < shape.Directories; d = next++) {
        std::snprintf(name, sizeof name, "d%d", d);
        mkdirat(topFd, name, 0755);
        const int fd = openat(topFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) continue;
        MakeFiles(fd, shape.FilesPerDirectory);
        close(fd);
      }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) threads.emplace_back(work);
    for (auto& thread : threads) thread.join();
  }
  syncfs(topFd);  // neither program pays for the other's or the builder's writeback
  close(topFd);
}

struct Result {
  bool Ok = false;
  double Seconds = 0;
  long PeakKb = 0;
};

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Both programs start through this same program, freshly started, which times its child and
// reads its peak memory: a child forked from the bench itself would count the bench's own heap,
// which the kernel takes over into the child's peak at its exec.
constexpr const char* kMeasureFlag = "--measure";
std::string selfPath;

// bench_treeremove --measure FILE PROGRAM ARGUMENTS...: runs PROGRAM, then writes its peak memory
// in KB, its seconds and whether it ended with 0 to FILE.
int Measure(char** argv) {
  const char* file = argv[0];
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (child < 0 || wait4(child, &status, 0, &usage) != child) return 1;
  const double seconds = Since(start);
  std::FILE* out = std::fopen(file, "w");
  if (out == nullptr) return 1;
  const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::fprintf(out, "%ld %.6f %d\n", usage.ru_maxrss, seconds, ok ? 1 : 0);
  std::fclose(out);
  return ok ? 0 : 1;
}

std::vector<std::string> Measured(const std::string& file, std::vector<std::string> command) {
  command.insert(command.begin(), {selfPath, kMeasureFlag, file});
  return command;
}

Result ReadMeasure(const std::string& file) {
  Result result;
  std::FILE* in = std::fopen(file.c_str(), "r");
  if (in == nullptr) return result;
  int ok = 0;
  if (std::fscanf(in, "%ld %lf %d", &result.PeakKb, &result.Seconds, &ok) == 3) result.Ok = ok == 1;
  std::fclose(in);
  std::remove(file.c_str());
  return result;
}

// Q-Rem- on a pseudo-terminal of 80x25, answered as the run goes.
Result RemoveWithQRem(const std::string& top, const std::string& measureFile) {
  constexpr int kPatienceMs = 120'000;
  test_support::PtySession qrem(Measured(measureFile, {UMK_BIN_DIR "/Q-Rem-", top}));
  const bool answeredAll = qrem.WaitForOutput("(Ja/Nein/Alle/Keine)? ", 0, kPatienceMs);
  if (answeredAll) qrem.Send("a");
  const std::size_t answered = qrem.Output().size();
  const bool answeredFinal = answeredAll && qrem.WaitForOutput("(J/N)? ", answered, kPatienceMs);
  if (answeredFinal) qrem.Send("j");
  const int exitCode = qrem.WaitExit(kPatienceMs);
  Result result = ReadMeasure(measureFile);
  result.Ok = result.Ok && exitCode == 0 && answeredAll && answeredFinal;
  return result;
}

Result RemoveWithRm(const std::string& top, const std::string& measureFile) {
  const std::vector<std::string> command = Measured(measureFile, {"rm", "-rf", top});
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return ReadMeasure(measureFile);
}

bool Gone(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) != 0;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

bool RunShape(const std::string& base, const Shape& shape, int rounds) {
  std::vector<double> ratios, qremTimes, rmTimes;
  long qremPeak = 0, rmPeak = 0;
  bool allOk = true;
  const std::string forQRem = base + "/q", forRm = base + "/r";
  for (int round = 0; round < rounds; ++round) {
    BuildTree(forQRem, shape);
    BuildTree(forRm, shape);
    Result qrem, rm;
    const std::string measureFile = base + "/measured";
    if (round % 2 == 0) {
      qrem = RemoveWithQRem(forQRem, measureFile);
      rm = RemoveWithRm(forRm, measureFile);
    } else {
      rm = RemoveWithRm(forRm, measureFile);
      qrem = RemoveWithQRem(forQRem, measureFile);
    }
    const bool ok = qrem.Ok && rm.Ok && Gone(forQRem) && Gone(forRm);
    if (!ok) {
      std::printf("  round %d: %s\n", round + 1, !(qrem.Ok && Gone(forQRem)) ? "Q-Rem- did not remove the tree" : "rm failed");
      std::string command = "rm -rf '" + forQRem + "' '" + forRm + "'";
      if (std::system(command.c_str()) != 0) return false;
      allOk = false;
      continue;
    }
    ratios.push_back(qrem.Seconds / rm.Seconds);
    qremTimes.push_back(qrem.Seconds);
    rmTimes.push_back(rm.Seconds);
    qremPeak = std::max(qremPeak, qrem.PeakKb);
    rmPeak = std::max(rmPeak, rm.PeakKb);
    std::printf("  round %d (%s first): Q-Rem- %.3f s %ld KB, rm %.3f s %ld KB, ratio %.3f\n", round + 1,
                round % 2 == 0 ? "Q-Rem-" : "rm", qrem.Seconds, qrem.PeakKb, rm.Seconds, rm.PeakKb,
                qrem.Seconds / rm.Seconds);
    std::fflush(stdout);
  }
  const double ratio = Median(ratios);
  const bool timeMet = !ratios.empty() && ratio <= kGoalRatio;
  const bool memoryMet = !ratios.empty() && qremPeak <= rmPeak;
  std::printf(
      "%-5s median: Q-Rem- %.3f s, rm -rf %.3f s, ratio %.3f (goal <= %.2f): %s; peak memory Q-Rem- %ld KB, "
      "rm %ld KB (goal: at most rm's): %s\n\n",
      shape.Name, Median(qremTimes), Median(rmTimes), ratio, kGoalRatio, timeMet ? "met" : "missed", qremPeak,
      rmPeak, memoryMet ? "met" : "missed");
  std::fflush(stdout);
  char line[160];
  std::snprintf(line, sizeof line, "%-5s time %s (%.3fx rm), memory %s (%ld KB, rm %ld KB)", shape.Name,
                timeMet ? "met" : "missed", ratio, memoryMet ? "met" : "missed", qremPeak, rmPeak);
  summary.push_back(line);
  return allOk;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], kMeasureFlag) == 0) return Measure(argv + 2);
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return 1;
  selfPath.assign(self, static_cast<std::size_t>(length));
  int rounds = 0;  // each shape's own
  std::vector<const Shape*> chosen;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
      continue;
    }
    for (const Shape& shape : kShapes)
      if (std::strcmp(argv[i], shape.Name) == 0) chosen.push_back(&shape);
  }
  if (chosen.empty())
    for (const Shape& shape : kShapes) chosen.push_back(&shape);
  char pattern[] = "/tmp/qrem-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string base = pattern;
  bool ok = true;
  for (const Shape* shape : chosen) {
    const int shapeRounds = rounds > 0 ? rounds : shape->Rounds;
    std::printf("%s: %s, %d rounds\n", shape->Name,
                shape->Depth ? "a chain of 5,000 directories"
                : shape->Directories ? (std::to_string(shape->Directories * shape->FilesPerDirectory) +
                                        " files in " + std::to_string(shape->Directories) + " directories").c_str()
                                     : "300,000 files in one directory",
                shapeRounds);
    std::fflush(stdout);
    ok = RunShape(base, *shape, shapeRounds) && ok;
  }
  rmdir(base.c_str());
  std::printf("Q-Rem- against rm -rf:\n");
  for (const std::string& line : summary) std::printf("  %s\n", line.c_str());
  return ok ? 0 : 1;
}
