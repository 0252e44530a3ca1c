// The processor time Umkodier takes while it waits for a key: with its about box open (a dialog
// waiting in the dialog runner) and in the main menu. Peer: `cat` waiting on the same kind of
// pseudo-terminal, which blocks in read() and so shows what "no work at all" costs. Goal: well under
// 1 % of one core.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr int kMeasureSeconds = 5;

struct Child {
  pid_t pid = -1;
  int master = -1;
};

Child StartInPty(const char* path, const char* name) {
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  Child child;
  child.pid = forkpty(&child.master, nullptr, nullptr, &size);
  if (child.pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    execl(path, name, static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

// Reads (and drops) whatever the child wrote for `ms` milliseconds, as a terminal would.
void Drain(int master, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  char buffer[8192];
  while (std::chrono::steady_clock::now() < end) {
    pollfd waiting{master, POLLIN, 0};
    if (poll(&waiting, 1, 20) > 0 && read(master, buffer, sizeof buffer) <= 0) return;
  }
}

// User plus system time of a process, in clock ticks.
long CpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long user = 0, system = 0;
  for (int index = 3; fields >> field; ++index) {
    if (index == 14) user = std::stol(field);
    if (index == 15) {
      system = std::stol(field);
      break;
    }
  }
  return user + system;
}

double PercentOfOneCore(const Child& child) {
  const long before = CpuTicks(child.pid);
  Drain(child.master, kMeasureSeconds * 1000);
  const long ticks = CpuTicks(child.pid) - before;
  return 100.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)) / kMeasureSeconds;
}

void Stop(const Child& child) {
  kill(child.pid, SIGTERM);
  waitpid(child.pid, nullptr, 0);
  close(child.master);
}

}  // namespace

int main() {
  char directory[] = "/tmp/umk-bench-idle-XXXXXX";
  if (mkdtemp(directory) == nullptr) return 1;
  const std::string program = std::string(directory) + "/Umkodier";  // its settings file lands there
  if (std::system(("cp " UMK_BIN_DIR "/Umkodier " + program).c_str()) != 0) return 1;

  const Child umkodier = StartInPty(program.c_str(), "Umkodier");
  Drain(umkodier.master, 1000);
  const double inDialog = PercentOfOneCore(umkodier);
  if (write(umkodier.master, "\r", 1) != 1) return 1;  // closes the about box
  Drain(umkodier.master, 500);
  const double inMainMenu = PercentOfOneCore(umkodier);
  Stop(umkodier);

  const Child cat = StartInPty("/bin/cat", "cat");
  Drain(cat.master, 200);
  const double peer = PercentOfOneCore(cat);
  Stop(cat);
  std::system(("rm -rf " + std::string(directory)).c_str());

  std::printf("idle Umkodier, about box open (a dialog waiting): %.2f %% of one core over %d s\n", inDialog,
              kMeasureSeconds);
  std::printf("idle Umkodier, main menu:                          %.2f %% of one core over %d s\n", inMainMenu,
              kMeasureSeconds);
  std::printf("peer: cat blocked in read() on a pseudo-terminal:   %.2f %%  (goal: well under 1 %%)\n", peer);
  return 0;
}
