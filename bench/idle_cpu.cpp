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
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/pty_session.h"

namespace {

constexpr int kWindowMs = 4000;
constexpr double kGoalWakeUpsPerSecond = 2.0;
constexpr double kGoalPercentOfCore = 0.02;

// A program in a pseudo-terminal of 80x25, read as a terminal would read it.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::string& directory)
      : session_(argv, {.Cwd = directory, .ExtraEnv = {"COMSPEC=/bin/sh", "PS1=$ ", "ENV=", "NO_COLOR"}}) {}

  // Reads what the child writes for `ms` milliseconds.
  void Drain(int ms) { session_.Pump(ms); }
  void Send(std::string_view keys) {
    session_.Send(keys);
    Drain(400);  // the program answers, and a lone Esc has counted as Esc
  }
  // Waits up to five seconds for `text` in the output since the last call; the renderer writes a
  // run of changed cells in one piece, so a new title or label shows as it is (a hotkey letter in
  // its own colour splits one, so the texts looked for have none).
  bool Expect(std::string_view text) {
    const bool found = session_.WaitForOutput(text, seen_);
    Forget();
    return found;
  }
  void Forget() { seen_ = session_.Output().size(); }
  void Stop() {
    kill(session_.Pid(), SIGTERM);
    Drain(200);
    kill(session_.Pid(), SIGKILL);
    session_.WaitExit();
  }
  pid_t Pid() const { return session_.Pid(); }

 private:
  test_support::PtySession session_;
  std::size_t seen_ = 0;  // the output before it was looked at
};

struct Account {
  unsigned long long RunNs = 0;
  unsigned long long WakeUps = 0;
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
    if (schedstat >> run) account.RunNs += run;
    std::ifstream status(task + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("voluntary_ctxt_switches:")) account.WakeUps += std::stoull(line.substr(24));
  }
  closedir(directory);
  return account;
}

struct Figures {
  double PercentOfCore = 0;
  double WakeUpsPerSecond = 0;
};

Figures Measure(Child& child) {
  const Account before = Read(child.Pid());
  const auto start = std::chrono::steady_clock::now();
  child.Drain(kWindowMs);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const Account after = Read(child.Pid());
  child.Forget();
  return {100.0 * static_cast<double>(after.RunNs - before.RunNs) / 1e9 / seconds,
          static_cast<double>(after.WakeUps - before.WakeUps) / seconds};
}

void Print(const char* state, const Figures& figures, bool reached) {
  if (!reached) {
    std::printf("idle %-44s not reached; not measured\n", state);
    return;
  }
  const bool met = figures.WakeUpsPerSecond <= kGoalWakeUpsPerSecond && figures.PercentOfCore <= kGoalPercentOfCore;
  std::printf("idle %-44s %7.3f %% of a core  %6.1f wake-ups/s  (goal <= %.2f %%, <= %.0f/s: %s)\n", state,
              figures.PercentOfCore, figures.WakeUpsPerSecond, kGoalPercentOfCore, kGoalWakeUpsPerSecond,
              met ? "met" : "missed");
}

}  // namespace

int main() {
  char directory[] = "/tmp/umk-bench-idle-XXXXXX";
  if (mkdtemp(directory) == nullptr) return 1;
  const std::string dir = directory;
  // The program keeps its settings and finds its help beside itself.
  if (std::system(("cp " UMK_BIN_DIR "/Umkodier " UMK_BIN_DIR "/Umkodier.Hlf " + dir).c_str()) != 0) return 1;
  std::ofstream(dir + "/brief.txt", std::ios::binary) << "Sehr geehrte Damen und Herren,\r\nGr\x81\xE1" "e\r\n";

  Child umkodier({dir + "/Umkodier"}, dir);
  const bool about = umkodier.Expect("Meldung");
  umkodier.Drain(500);
  const Figures inAbout = Measure(umkodier);

  umkodier.Send("\r");  // closes the about box
  const Figures inMainMenu = Measure(umkodier);

  umkodier.Send("\x1b[21~");  // F10, then Down: the pull-down of Datei
  umkodier.Send("\x1b[B");
  const bool pullDown = umkodier.Expect("Alt-X, Strg-X");
  const Figures inPullDown = Measure(umkodier);
  umkodier.Send("\x1b");
  umkodier.Send("\x1b");

  umkodier.Send("\x1bOP");  // F1: the help for "Bedienung"
  const bool help = umkodier.Expect("Hilfe");
  const Figures inHelp = Measure(umkodier);
  umkodier.Send("\x1b");

  umkodier.Send("\x1bOR");  // F3, the first entry of the list, Enter; then F5
  umkodier.Send("\t");
  umkodier.Send("\r");
  umkodier.Forget();
  umkodier.Send("\x1b[15~");
  const bool viewer = umkodier.Expect("brief.txt\" ]");  // the viewer's title
  const Figures inViewer = Measure(umkodier);
  umkodier.Send("\x1b");

  umkodier.Send("\x1b" "d");  // Datei > DOS-Shell, with /bin/sh waiting at its prompt
  umkodier.Send("s");
  const bool shell = umkodier.Expect("DOS-Fenster");
  umkodier.Drain(500);
  const Figures inShell = Measure(umkodier);
  umkodier.Send("exit\r");
  umkodier.Send("\x1bx");  // Alt-X
  umkodier.Stop();

  Child cat({"/bin/cat"}, "");
  cat.Drain(300);
  const Figures peer = Measure(cat);
  cat.Stop();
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
