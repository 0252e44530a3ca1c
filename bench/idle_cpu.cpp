// What the programs cost while they wait for a key, in every state a user leaves them in: the
// about box and the file dialog (dialogs), the main menu, a pull-down, the help window, the viewer
// and the shell window of Umkodier, and Q-Rem- and Frager asking their questions. Over a window of
// ten seconds it reads the scheduler's own account of the process (/proc/PID/schedstat:
// nanoseconds on a processor) and its wake-ups (voluntary context switches: each one is a sleep
// that ended), summed over its threads. Peers in the same run: `less` showing a file and `cat`
// blocked in read() on the same kind of pseudo-terminal, which wake for nothing. Goal: no wake-up
// at all in the window, in every state, as the peers.
//
// The programs run in pseudo-terminals of 80x25 that this benchmark keeps drained, as a terminal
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

constexpr int kWindowMs = 10'000;
constexpr unsigned long long kGoalWakeUps = 0;

// A program in a pseudo-terminal of 80x25, read as a terminal would read it.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::string& directory)
      : session_(argv, {.Cwd = directory, .ExtraEnv = {"COMSPEC=/bin/sh", "PS1=$ ", "ENV=", "NO_COLOR", "LESS=", "LESSOPEN"}}) {}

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
  unsigned long long WakeUps = 0;
  bool Reached = false;
};

// Every child over the same window, each drained in turn (a waiting program writes nothing).
std::vector<Figures> Measure(const std::vector<Child*>& children) {
  std::vector<Account> before;
  for (Child* child : children) before.push_back(Read(child->Pid()));
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::milliseconds(kWindowMs);
  while (std::chrono::steady_clock::now() < end)
    for (Child* child : children) child->Drain(20);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::vector<Figures> figures;
  for (std::size_t i = 0; i < children.size(); ++i) {
    const Account after = Read(children[i]->Pid());
    children[i]->Forget();
    figures.push_back({100.0 * static_cast<double>(after.RunNs - before[i].RunNs) / 1e9 / seconds,
                       after.WakeUps - before[i].WakeUps, true});
  }
  return figures;
}

Figures Measure(Child& child, bool reached) {
  Figures figures = Measure(std::vector<Child*>{&child})[0];
  figures.Reached = reached;
  return figures;
}

void Print(const char* state, const Figures& figures, const Figures& less, const Figures& cat, bool peer = false) {
  if (!figures.Reached) {
    std::printf("idle %-44s not reached; not measured: missed\n", state);
    return;
  }
  std::printf("idle %-44s %7.3f %% of a core  %4llu wake-ups in %d s", state, figures.PercentOfCore, figures.WakeUps,
              kWindowMs / 1000);
  if (peer) {
    std::printf("\n");
    return;
  }
  std::printf("  (less %llu, cat %llu; goal %llu: %s)\n", less.WakeUps, cat.WakeUps, kGoalWakeUps,
              figures.WakeUps <= kGoalWakeUps ? "met" : "missed");
}

}  // namespace

int main() {
  char directory[] = "/tmp/umk-bench-idle-XXXXXX";
  if (mkdtemp(directory) == nullptr) return 1;
  const std::string dir = directory;
  // The program keeps its settings and finds its help beside itself.
  if (std::system(("cp " UMK_BIN_DIR "/Umkodier " UMK_BIN_DIR "/Umkodier.Hlf " + dir).c_str()) != 0) return 1;
  std::ofstream(dir + "/brief.txt", std::ios::binary) << "Sehr geehrte Damen und Herren,\r\nGr\x81\xE1" "e\r\n";

  if (std::system(("mkdir -p " + dir + "/Baum/unter && touch " + dir + "/Baum/a.txt " + dir + "/Baum/unter/b.txt").c_str()) != 0)
    return 1;

  Child umkodier({dir + "/Umkodier"}, dir);
  const bool about = umkodier.Expect("Meldung");
  umkodier.Drain(500);
  const Figures inAbout = Measure(umkodier, about);

  umkodier.Send("\r");  // closes the about box
  const Figures inMainMenu = Measure(umkodier, true);

  umkodier.Send("\x1b[21~");  // F10, then Down: the pull-down of Datei
  umkodier.Send("\x1b[B");
  const bool pullDown = umkodier.Expect("Alt-X, Strg-X");
  const Figures inPullDown = Measure(umkodier, pullDown);
  umkodier.Send("\x1b");
  umkodier.Send("\x1b");

  umkodier.Send("\x1bOP");  // F1: the help for "Bedienung"
  const bool help = umkodier.Expect("Hilfe");
  const Figures inHelp = Measure(umkodier, help);
  umkodier.Send("\x1b");

  umkodier.Forget();
  umkodier.Send("\x1bOR");  // F3: the file dialog; then the first entry of the list, Enter; then F5
  const bool fileDialog = umkodier.Expect("brief.txt");
  const Figures inFileDialog = Measure(umkodier, fileDialog);
  umkodier.Send("\t");
  umkodier.Send("\r");
  umkodier.Forget();
  umkodier.Send("\x1b[15~");
  const bool viewer = umkodier.Expect("brief.txt\" ]");  // the viewer's title
  const Figures inViewer = Measure(umkodier, viewer);
  umkodier.Send("\x1b");

  umkodier.Send("\x1b" "d");  // Datei > DOS-Shell, with /bin/sh waiting at its prompt
  umkodier.Send("s");
  const bool shell = umkodier.Expect("DOS-Fenster");
  umkodier.Drain(500);
  const Figures inShell = Measure(umkodier, shell);
  umkodier.Send("exit\r");
  umkodier.Send("\x1bx");  // Alt-X
  umkodier.Stop();

  // The command-line programs asking, and the peers, over one window together.
  Child treeRemove({UMK_BIN_DIR "/Q-Rem-", "Baum"}, dir);
  const bool treeRemoveAsks = treeRemove.Expect("(Ja/Nein/Alle/Keine)?");
  Child yesNo({UMK_BIN_DIR "/Frager", "Weiter"}, dir);
  const bool yesNoAsks = yesNo.Expect("(J/N)?");
  Child less({"less", dir + "/brief.txt"}, dir);
  const bool lessShows = less.Expect("Sehr geehrte");
  Child cat({"/bin/cat"}, "");
  cat.Drain(300);
  std::vector<Figures> together = Measure(std::vector<Child*>{&treeRemove, &yesNo, &less, &cat});
  together[0].Reached = treeRemoveAsks;
  together[1].Reached = yesNoAsks;
  together[2].Reached = lessShows;
  const Figures& lessFigures = together[2];
  const Figures& catFigures = together[3];
  treeRemove.Send("\x1b");
  for (Child* child : {&treeRemove, &yesNo, &less, &cat}) child->Stop();
  std::system(("rm -rf " + dir).c_str());

  std::printf("over %d s each, from /proc/PID/schedstat and voluntary context switches:\n", kWindowMs / 1000);
  const auto print = [&](const char* state, const Figures& figures) { Print(state, figures, lessFigures, catFigures); };
  print("Umkodier, about box open (a dialog):", inAbout);
  print("Umkodier, file dialog:", inFileDialog);
  print("Umkodier, main menu:", inMainMenu);
  print("Umkodier, pull-down open:", inPullDown);
  print("Umkodier, help window:", inHelp);
  print("Umkodier, viewer:", inViewer);
  print("Umkodier, shell window (sh at its prompt):", inShell);
  print("Q-Rem-, asking about a file:", together[0]);
  print("Frager, asking:", together[1]);
  Print("peer: less showing a file:", lessFigures, lessFigures, catFigures, true);
  Print("peer: cat blocked in read():", catFigures, lessFigures, catFigures, true);
  return 0;
}
