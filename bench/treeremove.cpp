// Q-Rem- against `rm -rf` on two identical trees of 100,000 plain files in 1,000 directories.
// Q-Rem- runs on a pseudo-terminal and is answered A at the first question and J at the last, as
// a user would; both times are wall-clock, from start to exit, the better of two rounds. Goal: at most 1.5 times rm's time.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kDirectories = 1000;
constexpr int kFilesPerDirectory = 100;

void BuildTree(const std::string& top) {
  mkdir(top.c_str(), 0755);
  for (int d = 0; d < kDirectories; ++d) {
    const std::string directory = top + "/d" + std::to_string(d);
    mkdir(directory.c_str(), 0755);
    for (int f = 0; f < kFilesPerDirectory; ++f) {
      const int fd = open((directory + "/f" + std::to_string(f) + ".txt").c_str(), O_WRONLY | O_CREAT, 0644);
      if (fd >= 0) close(fd);
    }
  }
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Runs Q-Rem- on `top` in a pseudo-terminal, answering as the run goes; false when it did not end well.
bool RemoveWithQRem(const std::string& top, double& seconds) {
  const auto start = std::chrono::steady_clock::now();
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  if (child == 0) {
    execl(UMK_BIN_DIR "/Q-Rem-", "Q-Rem-", top.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string seen;
  bool answeredAll = false, answeredFinal = false;
  char buffer[65536];
  while (true) {
    pollfd waiting{master, POLLIN, 0};
    if (poll(&waiting, 1, 10000) <= 0) break;
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) break;  // EIO: the program ended
    // Only the tail can hold a question that is still open.
    seen.append(buffer, static_cast<std::size_t>(got));
    if (seen.size() > 4096) seen.erase(0, seen.size() - 4096);
    if (!answeredAll && seen.find("(Ja/Nein/Alle/Keine)? ") != std::string::npos) {
      answeredAll = write(master, "a", 1) == 1;
    }
    if (!answeredFinal && seen.find("(J/N)? ") != std::string::npos) {
      answeredFinal = write(master, "j", 1) == 1;
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  seconds = Seconds(start);
  close(master);
  return answeredAll && answeredFinal && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool RemoveWithRm(const std::string& top, double& seconds) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    execlp("rm", "rm", "-rf", top.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  seconds = Seconds(start);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool Gone(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) != 0;
}

}  // namespace

int main() {
  char pattern[] = "/tmp/qrem-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string base = pattern;
  const std::string forQRem = base + "/a", forRm = base + "/b";
  std::printf("building two trees of %d files in %d directories ...\n", kDirectories * kFilesPerDirectory,
              kDirectories);
  // The better of two rounds each, so that a moment of load elsewhere on the machine counts less.
  double qrem = 1e9, rm = 1e9;
  bool qremOk = true, rmOk = true;
  for (int round = 0; round < 2; ++round) {
    BuildTree(forQRem);
    BuildTree(forRm);
    double seconds = 0;
    qremOk = RemoveWithQRem(forQRem, seconds) && Gone(forQRem) && qremOk;
    qrem = std::min(qrem, seconds);
    rmOk = RemoveWithRm(forRm, seconds) && Gone(forRm) && rmOk;
    rm = std::min(rm, seconds);
  }
  rmdir(base.c_str());
  std::printf("Q-Rem- (answer A):  %.3f s%s\n", qrem, qremOk ? "" : "  (did not remove the tree)");
  std::printf("rm -rf:             %.3f s%s\n", rm, rmOk ? "" : "  (failed)");
  std::printf("ratio Q-Rem-/rm:    %.2f  (goal: at most 1.50)\n", rm > 0 ? qrem / rm : 0.0);
  return qremOk && rmOk ? 0 : 1;
}
