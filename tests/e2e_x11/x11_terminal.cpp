#include "x11_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/cp437.h"
#include "support/exec_argv.h"

namespace e2e_x11 {

namespace {

constexpr int kColumns = 80;
constexpr int kXtermDefaultRows = 24;
constexpr int kStartTimeoutMs = 20'000;  // kitty's software rendering takes its time to start
constexpr int kPollMs = 20;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  return true;
}

// Starts `argv` with `environment` added; its output goes to `logPath` (or /dev/null). `keepFd`
// stays open in the child.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            const std::string& logPath, int keepFd = -1) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  setsid();  // no controlling terminal of the test runner's, and a process group to end at once
  const int in = open("/dev/null", O_RDONLY);
  const int out = open(logPath.empty() ? "/dev/null" : logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  dup2(in, 0);
  dup2(out, 1);
  dup2(out, 2);
  for (int fd = 3; fd < 1024; ++fd)
    if (fd != keepFd) close(fd);
  for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
  test_support::ExecArgv(argv);
}

// Ends a process group: politely, then for sure.
void End(pid_t& pid) {
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  const bool gone = WaitUntil([pid] { return waitpid(pid, nullptr, WNOHANG) == pid; }, 3000);
  if (!gone) {
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  pid = -1;
}

// Where the terminals and the X clients keep what they cache: below the build tree, never in the
// user's home or the system's directories. Mesa finds its shader cache through the password
// database, not HOME, so it is named; kitty's Python would write bytecode beside its modules in
// /usr/lib when run as root; fontconfig as root refreshes /var/cache/fontconfig unless its
// configuration names another cache directory.
std::string BuildCacheDir() {
  const std::string dir = std::string(UMK_BIN_DIR) + "/../test-cache";
  std::filesystem::create_directories(dir + "/fontconfig");
  const std::string conf = dir + "/fonts.conf";
  if (access(conf.c_str(), F_OK) != 0) {
    const std::string part = conf + ".part." + std::to_string(getpid());
    std::ofstream(part) << "<?xml version=\"1.0\"?>\n<fontconfig>\n"
                        << "  <dir>/usr/share/fonts</dir>\n  <dir>/usr/local/share/fonts</dir>\n"
                        << "  <include ignore_missing=\"yes\">/etc/fonts/conf.d</include>\n"
                        << "  <cachedir>" << dir << "/fontconfig</cachedir>\n</fontconfig>\n";
    std::rename(part.c_str(), conf.c_str());
  }
  return dir;
}

std::vector<std::string> PrivateCaches(const std::string& home) {
  const std::string cache = BuildCacheDir();
  return {"XDG_CACHE_HOME=" + home + "/.cache",   "XDG_CONFIG_HOME=" + home + "/.config",
          "XDG_DATA_HOME=" + home + "/.local/share", "XDG_STATE_HOME=" + home + "/.local/state",
          "MESA_SHADER_CACHE_DIR=" + cache + "/mesa", "PYTHONDONTWRITEBYTECODE=1",
          "FONTCONFIG_FILE=" + cache + "/fonts.conf"};
}

// The X server compiles its keymaps into /var/lib/xkb when it may write there (as root), else
// into /tmp; as root it runs in a mount namespace of its own with a private, empty /var/lib/xkb.
std::vector<std::string> ServerCommand(const std::vector<std::string>& xvfb) {
  // Where mount namespaces are refused (a container without the right), the server writes as before.
  static const bool privateMounts =
      geteuid() == 0 && std::system("unshare --mount --propagation private true >/dev/null 2>&1") == 0;
  if (!privateMounts) return xvfb;
  std::vector<std::string> argv = {"unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                                   "mount -t tmpfs -o size=8m umk-xkb /var/lib/xkb 2>/dev/null; exec \"$@\"", "sh"};
  argv.insert(argv.end(), xvfb.begin(), xvfb.end());
  return argv;
}

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

X11Terminal::X11Terminal(Kind kind, const std::string& command, const std::string& directory, int rows)
    : directory_(directory), rows_(rows > 0 ? rows : kXtermDefaultRows) {
  for (const char* stale : {"/exit-code", "/screen.log", "/run.pid", "/command.pid", "/terminal.log"})
    std::remove((directory_ + stale).c_str());  // of a terminal before in the same directory
  if (!StartServer()) return;
  std::ofstream(directory_ + "/command.sh") << "echo $$ > command.pid\n" << command << "\n";
  // script(1) passes every byte through and keeps what the program showed; its -e gives the
  // command's exit code, written last so that a test sees it only when everything ended.
  std::ofstream(directory_ + "/run.sh")
      << "cd " << Quoted(directory_) << " || exit 99\n"
      << "echo $$ > run.pid\n"
      << "SHELL=/bin/sh script -qefc '/bin/sh command.sh' screen.log\n"
      << "echo $? > exit-code.part && mv exit-code.part exit-code\n";
  const std::string run = directory_ + "/run.sh";
  // HOME in the scratch directory: no resources or settings of the user's, the terminals' defaults.
  // A UTF-8 locale whatever the test's own is: xterm speaks UTF-8 only under one, and the tests
  // read the screen as a desktop's terminal shows it (other sets are tested in a pseudo-terminal).
  std::vector<std::string> environment = {"DISPLAY=" + display_, "SHELL=/bin/sh", "HOME=" + directory_,
                                          "LC_ALL=C.UTF-8", "LANG=C.UTF-8"};
  for (std::string& entry : PrivateCaches(directory_)) environment.push_back(std::move(entry));
  if (kind == kKitty) environment.push_back("LIBGL_ALWAYS_SOFTWARE=1");
  const std::string size = "80x" + std::to_string(rows_);
  std::vector<std::string> argv =
      kind == kXterm ? std::vector<std::string>{"xterm", "-geometry", size, "-e", "/bin/sh", run}
                     : std::vector<std::string>{"kitty", "--config", "NONE", "-o", "initial_window_width=80c", "-o",
                                                "initial_window_height=" + std::to_string(rows_) + "c", "-o",
                                                "remember_window_size=no", "-o", "confirm_os_window_close=0",
                                                "/bin/sh", run};
  if (kind == kXterm && rows <= 0) argv.erase(argv.begin() + 1, argv.begin() + 3);  // xterm's own size
  problem_.clear();
  terminal_ = Spawn(argv, environment, directory_ + "/terminal.log");
  if (terminal_ <= 0 || !FindWindow(kind)) End(terminal_);
  if (terminal_ < 0) {
    problem_ += " (display " + display_ + ") terminal log: " + ReadFile(directory_ + "/terminal.log");
    return;
  }
  ready_ = true;
}

X11Terminal::~X11Terminal() {
  // What runs inside the terminal first (script(1) and the command, each in a process group of
  // its own), so that nothing is left behind when a test failed half-way.
  for (const char* file : {"/command.pid", "/run.pid"}) {
    const pid_t pid = std::atoi(ReadFile(directory_ + file).c_str());
    // Only a process still working in this test's directory: a number reused since is not ours.
    std::error_code error;
    const auto cwd = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/cwd", error);
    if (pid <= 1 || error || cwd != directory_) continue;
    std::istringstream stat(ReadFile("/proc/" + std::to_string(pid) + "/stat"));
    std::string field;
    for (int n = 0; n < 5 && stat >> field; ++n) {
    }
    const pid_t group = std::atoi(field.c_str());  // the fifth field: the process group
    if (group > 1) kill(-group, SIGKILL);
  }
  End(terminal_);
  End(server_);
}

bool X11Terminal::StartServer() {
  int fds[2];
  if (pipe(fds) != 0) {
    problem_ = "no pipe";
    return false;
  }
  // -displayfd: the server takes the first free display number and tells it, so tests running
  // side by side (also in other checkouts) never share a display.
  // -noreset: an X server resets when its last client leaves, and refuses connections until the
  // reset is done; the check below is such a client, so on a busy machine the terminal that came
  // next found the display closed ("Can't open display").
  server_ = Spawn(ServerCommand({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
                                  "-nolisten", "tcp", "-noreset"}),
                  PrivateCaches(directory_), directory_ + "/xvfb.log", fds[1]);
  close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[16];
    const ssize_t got = read(fds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    number.append(buffer, static_cast<std::size_t>(got));
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    problem_ = "the X server (Xvfb) did not start: " + ReadFile(directory_ + "/xvfb.log");
    return false;
  }
  display_ = ":" + number.substr(0, number.find('\n'));
  // The number is told before every way in is open; a client that can ask something is sure.
  const bool answers = WaitUntil(
      [this] { return waitpid(server_, nullptr, WNOHANG) == 0 && Xdotool({"getdisplaygeometry"}) == 0; },
      kStartTimeoutMs);
  if (!answers) {
    problem_ = "the X server on " + display_ + " takes no clients: " + ReadFile(directory_ + "/xvfb.log");
    return false;
  }
  return true;
}

int X11Terminal::Xdotool(const std::vector<std::string>& arguments, std::string* output) const {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const std::string outPath = directory_ + "/xdotool.out";
  std::remove(outPath.c_str());
  const pid_t pid = Spawn(argv, {"DISPLAY=" + display_}, outPath);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  if (output) *output = ReadFile(outPath);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool X11Terminal::FindWindow(Kind kind) {
  bool died = false;
  const bool found = WaitUntil(
      [&] {
        if (waitpid(terminal_, nullptr, WNOHANG) == terminal_) {  // not installed, or no display
          terminal_ = -1;
          return died = true;
        }
        std::string out;
        if (Xdotool({"search", "--onlyvisible", "--class", kind == kXterm ? "xterm" : "kitty"}, &out) != 0) return false;
        std::istringstream lines(out);
        return static_cast<bool>(std::getline(lines, window_)) && !window_.empty();
      },
      kStartTimeoutMs);
  if (!found || died) {
    problem_ = died ? "the terminal ended at once" : "no terminal window on " + display_;
    return false;
  }
  // No window manager runs, so the test gives the window the keyboard itself.
  if (Xdotool({"windowfocus", "--sync", window_}) != 0) {
    problem_ = "the terminal window takes no focus";
    return false;
  }
  return true;
}

void X11Terminal::Key(const std::string& keys) {
  std::vector<std::string> arguments = {"key", "--delay", "80"};
  std::istringstream names(keys);
  for (std::string name; names >> name;) arguments.push_back(name);
  Xdotool(arguments);
}

void X11Terminal::Type(const std::string& text) { Xdotool({"type", "--delay", "40", text}); }

void X11Terminal::MoveTo(int column, int row) {
  std::string out;
  Xdotool({"getwindowgeometry", "--shell", window_}, &out);
  int width = 0, height = 0;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("WIDTH=", 0) == 0) width = std::atoi(line.c_str() + 6);
    if (line.rfind("HEIGHT=", 0) == 0) height = std::atoi(line.c_str() + 7);
  }
  // The middle of the cell; a border of a few pixels around the text shifts it by less than half a cell.
  const int x = static_cast<int>((column - 0.5) * width / kColumns);
  const int y = static_cast<int>((row - 0.5) * height / rows_);
  Xdotool({"mousemove", "--window", window_, std::to_string(x), std::to_string(y)});
}

void X11Terminal::Click(int column, int row) {
  MoveTo(column, row);
  Xdotool({"click", "1"});
}

void X11Terminal::Press(int column, int row) {
  MoveTo(column, row);
  Xdotool({"mousedown", "1"});
}

void X11Terminal::Release() { Xdotool({"mouseup", "1"}); }

std::string X11Terminal::Screen() const {
  const std::string bytes = ReadFile(directory_ + "/screen.log");
  VTerm* vt = vterm_new(rows_, kColumns);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  vterm_input_write(vt, bytes.data(), bytes.size());
  std::string text;
  for (int row = 0; row < rows_; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen, VTermPos{row, column}, &cell);
      const char32_t c = cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
      platform::AppendUtf8(text, c);
    }
    text += '\n';
  }
  vterm_free(vt);
  return text;
}

bool X11Terminal::WaitForScreen(const std::string& text, int timeoutMs) const {
  return WaitUntil([&] { return Screen().find(text) != std::string::npos; }, timeoutMs);
}

bool X11Terminal::Ended() const { return access((directory_ + "/exit-code").c_str(), F_OK) == 0; }

int X11Terminal::WaitExit(int timeoutMs) const {
  if (!WaitUntil([this] { return Ended(); }, timeoutMs)) return -1;
  return std::atoi(ReadFile(directory_ + "/exit-code").c_str());
}

}  // namespace e2e_x11
