#include "platform/process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/cp437.h"
#include "platform/device.h"
#include "platform/child_start.h"
#include "platform/dos_path.h"
#include "platform/video.h"

extern char** environ;

namespace platform::dos {

namespace {

std::uint16_t gLastExitWord = 0;

// Runs in the child between fork and execve: async-signal-safe calls only. The child starts with
// every signal at its default and none blocked, whatever the caller had set for itself.
[[noreturn]] void StartChild(const char* path, char* const* argv, int reportFd) {
  ResetChildSignals();
  execve(path, argv, environ);
  ReportStartFailure(reportFd, errno);
}

// The parent waits the way a shell does: Ctrl-C and Ctrl-\ in the child's terminal are meant for
// the child, not for the program that started it.
struct IgnoreTerminalSignals {
  struct sigaction SavedInt {}, SavedQuit {};
  IgnoreTerminalSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &SavedInt);
    sigaction(SIGQUIT, &ignore, &SavedQuit);
  }
  ~IgnoreTerminalSignals() {
    sigaction(SIGINT, &SavedInt, nullptr);
    sigaction(SIGQUIT, &SavedQuit, nullptr);
  }
};


// While a child runs, SIGTERM and SIGHUP are meant for it as well: they are passed on, and the
// parent waits for the child's end, takes the terminal back and reports, instead of dying and
// leaving the child behind on the terminal.
volatile sig_atomic_t gRunningChild = 0;
volatile sig_atomic_t gSignalForChild = 0;

void PassOnToChild(int signal) {
  gSignalForChild = signal;
  const pid_t child = gRunningChild;
  if (child > 0) kill(child, signal);
}

struct PassSignalsToChild {
  static constexpr int kPassed[] = {SIGTERM, SIGHUP};
  struct sigaction Saved[2] {};
  PassSignalsToChild() {
    gSignalForChild = 0;
    struct sigaction pass {};
    pass.sa_handler = PassOnToChild;
    sigemptyset(&pass.sa_mask);
    for (int i = 0; i < 2; ++i) {
      sigaction(kPassed[i], nullptr, &Saved[i]);
      // A signal the program ignores (nohup) stays ignored, for it and for the wait.
      if (!(Saved[i].sa_flags & SA_SIGINFO) && Saved[i].sa_handler == SIG_IGN) continue;
      sigaction(kPassed[i], &pass, nullptr);
    }
  }
  void Started(pid_t child) {
    gRunningChild = child;
    // A signal that came while the child was being started reaches it now.
    if (const int pending = gSignalForChild) kill(child, pending);
  }
  ~PassSignalsToChild() {
    gRunningChild = 0;
    for (int i = 0; i < 2; ++i) sigaction(kPassed[i], &Saved[i], nullptr);
  }
};

// Starts the child and waits for its end. Returns the error of the start, and the child's status
// when it ran.
ErrorNumber RunChild(const std::string& host, std::vector<char*>& argv, int& status) {
  IgnoreTerminalSignals ignoring;
  PassSignalsToChild passing;
  pid_t child = -1;
  // The child's defaults come from StartChild, not from the parent's ignored SIGINT/SIGQUIT.
  const ErrorNumber error =
      ForkChild([&](int reportFd) { StartChild(host.c_str(), argv.data(), reportFd); }, child);
  if (child > 0) {
    passing.Started(child);
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  return error;
}

ChildHandOver gHandOver;

ErrorNumber ExecHost(std::string host, const std::vector<std::string>& arguments) {
  gLastExitWord = 0;
  std::vector<std::string> hostArguments{host};
  hostArguments.insert(hostArguments.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : hostArguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  FlushScreen();
  CurrentDevice().Suspend();
  if (gHandOver.Suspend != nullptr) gHandOver.Suspend();
  int status = 0;
  const ErrorNumber error = RunChild(host, argv, status);
  if (gHandOver.Resume != nullptr) gHandOver.Resume();
  CurrentDevice().Resume();
  if (error == kOk) gLastExitWord = ExitWordOfStatus(status);
  return error;
}

}  // namespace

void SetChildHandOver(ChildHandOver handOver) { gHandOver = handOver; }

std::vector<std::string> SplitCommandTail(std::string_view commandTail) {
  std::vector<std::string> arguments;
  std::string current;
  bool inArgument = false, quoted = false;
  for (const char c : commandTail) {
    if (c == '"') {
      quoted = !quoted;
      inArgument = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inArgument) arguments.push_back(std::move(current));
      current.clear();
      inArgument = false;
    } else {
      current += c;
      inArgument = true;
    }
  }
  if (inArgument) arguments.push_back(std::move(current));
  return arguments;
}

ErrorNumber Exec(std::string_view programPath, std::string_view commandTail) {
  return ExecArguments(programPath, SplitCommandTail(commandTail));
}

ErrorNumber ExecArguments(std::string_view programPath, const std::vector<std::string>& arguments) {
  std::vector<std::string> hostArguments;
  for (const std::string& argument : arguments) hostArguments.push_back(Cp437ToUtf8(argument));
  return ExecHostArguments(programPath, hostArguments);
}

ErrorNumber ExecHostArguments(std::string_view programPath, const std::vector<std::string>& arguments) {
  gLastExitWord = 0;
  std::string host;
  if (const ErrorNumber error = HostPath(programPath, host)) return error;
  return ExecHost(std::move(host), arguments);
}

ErrorNumber ExecHostProgram(std::string_view hostProgram, const std::vector<std::string>& arguments) {
  return ExecHost(std::string(hostProgram), arguments);
}

std::uint16_t TakeExitWord() {
  const std::uint16_t word = gLastExitWord;
  gLastExitWord = 0;
  return word;
}

std::string GetEnvironment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value ? Utf8ToCp437(value) : std::string();
}

std::string CommandInterpreter() {
  const std::string comspec = GetEnvironment("COMSPEC");
  return comspec.empty() ? "/bin/sh" : comspec;
}

std::vector<std::string> SearchPath() {
  std::vector<std::string> directories;
  const std::string path = GetEnvironment("PATH");
  std::size_t start = 0;
  while (start <= path.size() && !path.empty()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) directories.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return directories;
}

}  // namespace platform::dos
