// The terminal device's side of the terminal tests (tests/platform/test_terminal.cpp): each
// scenario, named by the first argument, is a tiny program using the device in a pseudo-terminal.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/terminal.h"
#include "platform/tty.h"

namespace platform {
namespace {

VideoFrame GreetingFrame() {
  VideoFrame frame;
  const std::string_view text = "Hallo Terminal";
  for (std::size_t i = 0; i < text.size(); ++i)
    frame.Cells[2 * kScreenColumns + 4 + i] = {static_cast<std::uint8_t>(text[i]), 0x1F};
  frame.CursorStart = 0x20;
  return frame;
}

std::optional<KeyEvent> WaitForKey(TerminalDevice& device) {
  for (int i = 0; i < 500; ++i)
    if (auto event = device.NextEvent(20))
      if (auto* key = std::get_if<KeyEvent>(&*event)) return *key;
  return std::nullopt;
}

// A screen with a title line on row 1, its short form, a bar on row 2 and a status line on row 25.
// `mark` on row 12 tells a test that the program got as far as showing it.
VideoFrame TitledFrame(std::string_view mark = {}) {
  VideoFrame frame;
  auto put = [&frame](int column, int row, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
      frame.Cells[static_cast<std::size_t>((row - 1) * kScreenColumns + column - 1) + i] = {
          static_cast<std::uint8_t>(text[i]), 0x1F};
  };
  put(30, 1, "Titel oben");
  put(1, 2, "Leiste");
  put(1, kScreenRows, "Statuszeile");
  put(1, 12, mark);
  frame.CursorStart = 0x20;
  const Cell brief[] = {{'[', 0x4F}, {'k', 0x4F}, {'u', 0x4F}, {'r', 0x4F}, {'z', 0x4F}, {']', 0x4F}};
  frame.TopLineBrief = {};
  for (int i = 0; i < 6; ++i) frame.TopLineBrief[static_cast<std::size_t>(74 + i)] = brief[i];
  frame.TopLineBriefColumn = 75;
  return frame;
}

std::optional<MouseEvent> WaitForMouse(TerminalDevice& device) {
  for (int i = 0; i < 500; ++i)
    if (auto event = device.NextEvent(20))
      if (auto* mouse = std::get_if<MouseEvent>(&*event)) return *mouse;
  return std::nullopt;
}

// A shell with job control in miniature: the program named by UMK_JOBSHELL_PROGRAM (or this
// helper with the scenario UMK_JOBSHELL_SCENARIO) runs as a job in a process group of its own in
// the foreground of the terminal, so that a stop really stops it (the kernel does not stop an
// orphaned process group, and the session leader of a test's pty would be one). Ends as the job
// ends.
[[noreturn]] void RunJobShell() {
  signal(SIGTTOU, SIG_IGN);
  const pid_t job = fork();
  if (job == 0) {
    setpgid(0, 0);
    tcsetpgrp(STDIN_FILENO, getpid());
    signal(SIGTTOU, SIG_DFL);
    if (const char* program = std::getenv("UMK_JOBSHELL_PROGRAM")) {
      const char* argument = std::getenv("UMK_JOBSHELL_ARGUMENT");
      execl(program, program, argument, static_cast<char*>(nullptr));
      _exit(127);
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    execl(self.c_str(), self.c_str(), std::getenv("UMK_JOBSHELL_SCENARIO"), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (waitpid(job, &status, WUNTRACED) == job && WIFSTOPPED(status)) {
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

int RunScenario(std::string_view scenario) {
  const rlimit noCore{0, 0};  // the signal tests end it by SIGQUIT, SIGSEGV and the like
  setrlimit(RLIMIT_CORE, &noCore);
  if (scenario == "jobshell") RunJobShell();
  if (scenario == "nohup") signal(SIGHUP, SIG_IGN);  // as nohup starts a program
  if (scenario == "exitcode") {  // the program's own ending for two signals
    tty::ExitOnSignal(SIGTERM, 7);
    tty::ExitOnSignal(SIGHUP, 7);
  }
  auto device = TerminalDevice::Open();
  if (!device) return 90;
  device->Present(GreetingFrame());
  std::fputs("VERLOREN-stdout\n", stdout);
  std::fflush(stdout);
  ssize_t ignored = write(STDERR_FILENO, "VERLOREN-stderr\n", 16);
  (void)ignored;
  if (scenario == "keys" || scenario == "nohup") {
    const auto key = WaitForKey(*device);
    device->Close();
    std::printf("Taste %02X\n", key ? key->Word & 0xFF : 0xFFFF);
    return 0;
  }
  if (scenario == "rows") {  // the titled screen; a click's row is told after the end
    device->Present(TitledFrame());
    const auto first = WaitForMouse(*device);
    device->Present(TitledFrame("Maus gelesen"));  // so the test resizes only after the first click
    const auto second = WaitForMouse(*device);
    device->Close();
    std::printf("Maus Zeilen %d %d\n", first ? first->Row : 0, second ? second->Row : 0);
    return 0;
  }
  if (scenario == "suspend") {
    if (!WaitForKey(*device)) return 91;
    device->Suspend();
    std::printf("Kind schreibt\n");
    std::fflush(stdout);
    device->Resume();
    if (!WaitForKey(*device)) return 92;
    device->Close();
    return 0;
  }
  if (scenario == "grow") {  // the window is made large enough while the notice shows
    device->NextEvent(100);
    const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
    winsize size{};
    size.ws_col = kScreenColumns;
    size.ws_row = kScreenRows;
    ioctl(tty, TIOCSWINSZ, &size);  // the kernel sends SIGWINCH
    close(tty);
    for (;;) device->NextEvent(1000);
  }
  if (scenario == "full") {  // the terminal has not taken the last bytes yet when the UI ends
    const int tty = open("/dev/tty", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    const std::string filler(4096, 'x');
    // The kernel takes small writes where it refuses large ones, and moves bytes on towards the
    // reader for a moment after a write was refused.
    for (int refused = 0; refused < 5;) {
      bool took = false;
      for (const std::size_t size : {filler.size(), std::size_t{64}, std::size_t{1}})
        while (write(tty, filler.data(), size) > 0) took = true;
      refused = took ? 0 : refused + 1;
      if (!took) usleep(10'000);
    }
    close(tty);
    close(open(std::getenv("UMK_TERMINAL_FULL_FIFO"), O_WRONLY | O_CLOEXEC));  // "it is full now"
    device->Close();
    return 0;
  }
  if (scenario == "wait" || scenario == "exitcode") {  // until a signal ends it
    for (;;) device->NextEvent(1000);
  }
  return 93;
}

}  // namespace
}  // namespace platform

int main(int argc, char** argv) {
  const int code = platform::RunScenario(argc > 1 ? argv[1] : "");
  std::fflush(stdout);
  return code;
}
