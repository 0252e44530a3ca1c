#include "tui/shell_window.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/counted.h"
#include "platform/cp437.h"
#include "platform/dos_path.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/pty_process.h"
#include "platform/video.h"
#include "tui/terminal_keys.h"
#include "tui/window_terminal.h"

namespace tui {

namespace {

constexpr std::size_t kMaxCommandLine = 255;

// The rectangle the child's output is kept in; the whole screen while no window asks for less.
struct Confinement {
  int Left = 1, Top = 1, Right = platform::kScreenColumns, Bottom = platform::kScreenRows;
};
Confinement gConfine;

struct Program {
  std::string Path;                     // DOS path
  std::vector<std::string> Arguments;   // host bytes (UTF-8)
};

bool IsFile(std::string_view dosPath) {
  std::string host;
  struct stat info {};
  return platform::dos::HostPath(dosPath, host) == platform::dos::kOk && stat(host.c_str(), &info) == 0 &&
         S_ISREG(info.st_mode);
}

// The current directory first, then every PATH directory, as DOS looks for a program file.
std::string FindProgramFile(const std::string& name) {
  if (IsFile(name)) return name;
  for (const std::string& directory : platform::dos::SearchPath()) {
    const std::string candidate = directory + "/" + name;
    if (IsFile(candidate)) return candidate;
  }
  return {};
}

// The terminal type whose description announces what WindowTerminal carries out, compiled beside
// the programs at build time; a vt100 when that description is missing.
platform::dos::PtyTerminal ChildTerminal() {
  constexpr char kType[] = "umkodier-color";
  char exe[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (length <= 0) return {};
  std::string directory(exe, static_cast<std::size_t>(length));
  directory = directory.substr(0, directory.rfind('/')) + "/terminfo";
  // tic files an entry under its first letter, or under that letter's code in hex.
  for (const char* folder : {"/u/", "/75/"})
    if (access((directory + folder + kType).c_str(), R_OK) == 0) return {kType, directory};
  return {};
}

Program ProgramFor(std::string_view commandLine) {
  std::string line = platform::CutTo(commandLine, kMaxCommandLine);
  line.erase(0, std::min(line.size(), line.find_first_not_of(' ')));
  const std::string firstWord = line.substr(0, line.find(' '));
  if (firstWord.find('.') != std::string::npos) {
    if (std::string found = FindProgramFile(firstWord); !found.empty()) {
      Program program{std::move(found), {}};
      for (const std::string& argument : platform::dos::SplitCommandTail(line.substr(firstWord.size())))
        program.Arguments.push_back(platform::Cp437ToUtf8(argument));
      return program;
    }
  }
  Program interpreter{platform::dos::CommandInterpreter(), {}};
  // A POSIX shell takes the command line as one argument after -c, where DOS puts /C.
  if (!line.empty()) interpreter.Arguments = {"-c", platform::Cp437ToUtf8(line)};
  return interpreter;
}

// Keys that the keyboard holds now, without waiting for more. An Alt key shows in the shift flags
// one poll before its word can be read.
bool KeyReady() {
  platform::PumpInput();
  const platform::KeyBuffer& ring = platform::BiosKeyBuffer();
  return ring.Head != ring.Tail || (platform::ShiftFlags() & platform::kShiftAlt) != 0;
}

void ForwardKeys(platform::dos::PtyChild& child) {
  while (KeyReady() && platform::KeyWaiting())
    platform::dos::WritePtyInput(child, TerminalBytesOfKey(platform::ReadKeyWord()));
}

// Draws what the child wrote so far and answers its status requests; false once its side of the
// pty is closed.
bool ShowOutput(platform::dos::PtyChild& child, WindowTerminal& terminal, std::string& output) {
  output.clear();
  const bool open = platform::dos::ReadPtyOutput(child, output);
  if (!output.empty()) {
    terminal.Write(output);
    platform::dos::WritePtyInput(child, terminal.TakeReplies());
  }
  return open;
}

// Shows the child's output and passes keys to it until it ends. Once its side of the pty is
// closed but the process still runs, only its end is awaited.
void RunSession(platform::dos::PtyChild& child, WindowTerminal& terminal) {
  // The interpreter's command line is a text field: a paste types its first line there, and
  // never presses its Enter.
  const bool pasteWasAccepted = platform::AcceptPastedText(true);
  std::string output;
  for (;;) {
    const bool open = ShowOutput(child, terminal, output);
    if (platform::dos::PtyChildEnded(child)) break;
    // Only output changes the window, so an idle shell costs the terminal nothing.
    if (!output.empty()) platform::FlushScreen();
    ForwardKeys(child);
    platform::dos::AwaitPtyOrInput(child, open);
  }
  // What the child wrote just before its end is still in the pty.
  ShowOutput(child, terminal, output);
  platform::FlushScreen();
  platform::AcceptPastedText(pasteWasAccepted);
}

}  // namespace

std::uint8_t ShellExec(std::string_view commandLine) {
  const Program program = ProgramFor(commandLine);
  // The child may hide the cursor and end without showing it again: its shape comes back here.
  std::uint8_t shapeStart = 0, shapeEnd = 0;
  platform::GetCursorShape(shapeStart, shapeEnd);
  WindowTerminal terminal(gConfine.Left, gConfine.Top, gConfine.Right, gConfine.Bottom);
  platform::dos::PtyChild child;
  if (platform::dos::StartInPty(program.Path, program.Arguments, terminal.Width(), terminal.Height(), child,
                                ChildTerminal()) != platform::dos::kOk)
    return kShellNotStarted;
  RunSession(child, terminal);
  platform::dos::FinishPty(child);
  platform::SetCursorShape(shapeStart, shapeEnd);
  return kShellRan;
}

std::uint8_t RunInWindow(int left, int top, int right, int bottom, std::string_view commandLine) {
  const Confinement kept = gConfine;
  gConfine = {left, top, right, bottom};
  const std::uint8_t result = ShellExec(commandLine);
  gConfine = kept;
  return result;
}

}  // namespace tui
