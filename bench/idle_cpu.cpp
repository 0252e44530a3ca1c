// What Umkodier costs while it waits for a key, in every state a user leaves it in: the about box
// (a dialog), the main menu, a pull-down, the help window, the viewer and the shell window. Over a
// fixed window of time it reads the scheduler's own account of the process (/proc/PID/schedstat:
// nanoseconds on a processor) and its wake-ups (voluntary context switches: each one is a sleep
// that ended), summed over its threads. Peer: `cat` blocked in read() on the same kind of
// pseudo-terminal, which shows what waiting costs when nothing wakes. Goal: at most 2 wake-ups a
// second and at most 0.02 % of one core in every state.
//
// The program runs in a pseudo-terminal of 80x25 that this benchmark keeps drained, as a terminal
// would; the keys that lead from state to state are sent as a terminal sends them.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kWindowMs = 4000;
constexpr double kGoalWakeUpsPerSecond = 2.0;
constexpr double kGoalPercentOfCore = 0.02;

struct Child {
  pid_t pid = -1;
  int master = -1;
  std::string seen;  // everything it wrote since the last Expect
};

Child Start(const std::vector<std::string>& argv, const std::string& directory) {
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  Child child;
  child.pid = forkpty(&child.master, nullptr, nullptr, &size);
  if (child.pid == 0) {
    if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(127);
    setenv("TERM", "xterm-256color", 1);
    setenv("COMSPEC", "/bin/sh", 1);
    setenv("PS1", "$ ", 1);
    setenv("ENV", "", 1);
    unsetenv("NO_COLOR");
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  return child;
}

// Reads what the child writes for `ms` milliseconds, as a terminal would.
void Drain(Child& child, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  char buffer[8192];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd waiting{child.master, POLLIN, 0};
    if (poll(&waiting, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t got = read(child.master, buffer, sizeof buffer);
    if (got <= 0) return;
    child.seen.append(buffer, static_cast<std::size_t>(got));
  }
}

void Send(Child& child, std::string_view keys) {
  if (write(child.master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) return;
  Drain(child, 400);  // the program answers, and a lone Esc has counted as Esc
}

// Waits up to five seconds for `text` in the output since the last call; the renderer writes a
// run of changed cells in one piece, so a new title or label shows as it is (a hotkey letter in its
// own colour splits one, so the texts looked for have none).
bool Expect(Child& child, std::string_view text) {
  for (int i = 0; i < 25 && child.seen.find(text) == std::string::npos; ++i) Drain(child, 200);
  const bool found = child.seen.find(text) != std::string::npos;
  child.seen.clear();
  return found;
}

struct Account {
  unsigned long long runNs = 0;
  unsigned long long wakeUps = 0;
};

// The process's threads, summed: run time from schedstat, wake-ups from the voluntary switches.
Account Read(pid_t pid) {
  Account account;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* directory = opendir(tasks.c_str());
  if (!directory) return account;
  while (const dirent* entry = readdir(directory)) {
    if (entry->d_name[0] == '.') continue;
    const std::string task = tasks + "/" + entry->d_name;
    std::ifstream schedstat(task + "/schedstat");
    unsigned long long run = 0;
    if (schedstat >> run) account.runNs += run;
    std::ifstream status(task + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("voluntary_ctxt_switches:")) account.wakeUps += std::stoull(line.substr(24));
  }
  closedir(directory);
  return account;
}

struct Figures {
  double percentOfCore = 0;
  double wakeUpsPerSecond = 0;
};

Figures Measure(Child& child) {
  const Account before = Read(child.pid);
  const auto start = std::chrono::steady_clock::now();
  Drain(child, kWindowMs);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const Account after = Read(child.pid);
  child.seen.clear();
  return {100.0 * static_cast<double>(after.runNs - before.runNs) / 1e9 / seconds,
          static_cast<double>(after.wakeUps - before.wakeUps) / seconds};
}

void Print(const char* state, const Figures& figures, bool reached) {
  if (!reached) {
    std::printf("idle %-44s not reached; not measured\n", state);
    return;
  }
  const bool met = figures.wakeUpsPerSecond <= kGoalWakeUpsPerSecond && figures.percentOfCore <= kGoalPercentOfCore;
  std::printf("idle %-44s %7.3f %% of a core  %6.1f wake-ups/s  (goal <= %.2f %%, <= %.0f/s: %s)\n", state,
              figures.percentOfCore, figures.wakeUpsPerSecond, kGoalPercentOfCore, kGoalWakeUpsPerSecond,
              met ? "met" : "missed");
}

void Stop(Child& child) {
  kill(child.pid, SIGTERM);
  Drain(child, 200);
  kill(child.pid, SIGKILL);
  waitpid(child.pid, nullptr, 0);
  close(child.master);
}

}  // namespace

int main() {
  char directory[] = "/tmp/umk-bench-idle-XXXXXX";
  if (mkdtemp(directory) == nullptr) return 1;
  const std::string dir = directory;
  // The program keeps its settings and finds its help beside itself.
  if (std::system(("cp " UMK_BIN_DIR "/Umkodier " UMK_BIN_DIR "/Umkodier.Hlf " + dir).c_str()) != 0) return 1;
  std::ofstream(dir + "/brief.txt", std::ios::binary) << "Sehr geehrte Damen und Herren,\r\nGr\x81\xE1" "e\r\n";

  Child umkodier = Start({dir + "/Umkodier"}, dir);
  const bool about = Expect(umkodier, "Meldung");
  Drain(umkodier, 500);
  const Figures inAbout = Measure(umkodier);

  Send(umkodier, "\r");  // closes the about box
  const Figures inMainMenu = Measure(umkodier);

  Send(umkodier, "\x1b[21~");  // F10, then Down: the pull-down of Datei
  Send(umkodier, "\x1b[B");
  const bool pullDown = Expect(umkodier, "Alt-X, Strg-X");
  const Figures inPullDown = Measure(umkodier);
  Send(umkodier, "\x1b");
  Send(umkodier, "\x1b");

  Send(umkodier, "\x1bOP");  // F1: the help for "Bedienung"
  const bool help = Expect(umkodier, "Hilfe");
  const Figures inHelp = Measure(umkodier);
  Send(umkodier, "\x1b");

  Send(umkodier, "\x1bOR");  // F3, the first entry of the list, Enter; then F5
  Send(umkodier, "\t");
  Send(umkodier, "\r");
  umkodier.seen.clear();
  Send(umkodier, "\x1b[15~");
  const bool viewer = Expect(umkodier, "brief.txt\" ]");  // the viewer's title
  const Figures inViewer = Measure(umkodier);
  Send(umkodier, "\x1b");

  Send(umkodier, "\x1b" "d");  // Datei > DOS-Shell, with /bin/sh waiting at its prompt
  Send(umkodier, "s");
  const bool shell = Expect(umkodier, "DOS-Fenster");
  Drain(umkodier, 500);
  const Figures inShell = Measure(umkodier);
  Send(umkodier, "exit\r");
  Send(umkodier, "\x1bx");  // Alt-X
  Stop(umkodier);

  Child cat = Start({"/bin/cat"}, "");
  Drain(cat, 300);
  const Figures peer = Measure(cat);
  Stop(cat);
  std::system(("rm -rf " + dir).c_str());

  std::printf("over %d s each, from /proc/PID/schedstat and voluntary context switches:\n", kWindowMs / 1000);
  Print("Umkodier, about box open (a dialog):", inAbout, about);
  Print("Umkodier, main menu:", inMainMenu, true);
  Print("Umkodier, pull-down open:", inPullDown, pullDown);
  Print("Umkodier, help window:", inHelp, help);
  Print("Umkodier, viewer:", inViewer, viewer);
  Print("Umkodier, shell window (sh at its prompt):", inShell, shell);
  Print("peer: cat blocked in read():", peer, true);
  return 0;
}
