/*
 * Runs the program between opening and closing the console. It resets the shared state, records
 * the start directory, settles the name from the argument or a typed line, hands it to the walk
 * and then writes the ending that State().Aborted selects. The start directory must be stored
 * before the walk, because ReturnToStart reads it from the state afterwards. The exit code is 1
 * for the information screen and 0 for the other endings, an abort included.
 */
#include "tools/treeremove/program.h"

#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/dos_path.h"
#include "platform/key_decoder.h"
#include "platform/program_info.h"
#include "tools/treeremove/empty_tree.h"
#include "tools/treeremove/info_screen.h"
#include "tools/treeremove/progress.h"
#include "tools/treeremove/run_state.h"
#include "tools/treeremove/texts.h"

namespace treeremove {

namespace {

namespace console = platform::console;
namespace dos = platform::dos;

// A start directory that cannot be held whole cannot be returned to either.
bool ReadStartDirectory() {
  std::string directory;
  // Only the success of this call counts; the path that is kept comes from CurrentPath, which
  // carries the drive as well.
  if (dos::GetCurrentDir(dos::CurrentDrive(), directory) != dos::kOk) return false;
  State().StartDirectory = dos::CurrentPath();
  const std::string& start = State().StartDirectory;
  // The size test comes first so that index 1 exists. ReturnToStart relies on the colon when it
  // takes the first two characters as the drive.
  return start.size() >= 3 && start.size() <= kMaximumPath && start[1] == ':';
}

void WriteOpening() {
  console::WriteLine();
  console::WriteLine(texts::kOpening1);
  console::WriteLine(texts::kOpening2);
}

// A host argument as a DOS name; false when a character has no CP437 form (dropping it would
// name another directory).
bool ArgumentAsDosName(const std::string& argument, std::string& name) {
  // Converting there and back reveals a loss, since the text then differs from the argument. The
  // name is filled even when the result is false, and RunWalk shows it in the refusal.
  name = platform::Utf8ToCp437(argument);
  return platform::Cp437ToUtf8(name) == argument;
}

void RunWalk(const std::string& argument, bool fromCommandLine) {
  std::string name = argument;
  if (fromCommandLine && !ArgumentAsDosName(argument, name)) {
    ReportInvalidDirectory(platform::dos::UpperAscii(name));
  } else {
    EmptyTree(name);
  }
}

void EndAborted() {
  // Dots and lines still held back must come out first, or they would appear after the abort
  // message.
  FlushHeld();
  console::WriteLine();
  console::Write(texts::kAborted);
  console::WriteLine();
  console::WriteLine();
  ReturnToStart();
}

void EndDone() {
  FlushHeld();
  console::WriteLine();
  ReturnToStart();
  console::WriteLine(texts::kFinished);
}

int Run(const std::vector<std::string>& arguments) {
  if (!ReadStartDirectory()) {
    console::WriteLine(texts::kStartUnknown);
    return 0;
  }
  WriteOpening();
  // Counting comes before the test for /?, so /? with a second argument gives the complaint and
  // not the information screen.
  if (arguments.size() >= 2) {
    console::WriteLine(texts::kTooManyParameters);
    return 0;
  }
  if (arguments.size() == 1 && arguments[0] == "/?") {
    ShowInformation();
    return 1;
  }
  if (arguments.empty()) {
    console::Write(texts::kAskName);
    // Compared before and after the read, so that only characters lost from this line count.
    const std::uint64_t droppedBefore = platform::DroppedCharacters();
    const std::string typed = console::ReadLine();
    if (typed.empty() || !console::IsOpen()) {
      console::WriteLine(texts::kNoName);
      return 0;
    }
    // A character the code page cannot hold was dropped from the line: what is left names
    // another directory than the one typed.
    if (platform::DroppedCharacters() != droppedBefore) {
      ReportInvalidDirectory(platform::dos::UpperAscii(typed));
    } else {
      RunWalk(typed, false);
    }
  } else {
    RunWalk(arguments[0], true);
  }
  if (State().Aborted) {
    EndAborted();
  } else {
    EndDone();
  }
  return 0;
}

}  // namespace

void ReturnToStart() {
  const std::string& start = State().StartDirectory;
  if (dos::ChangeDir(start) == dos::kOk) return;
  const std::string root = start.substr(0, 2) + "\\";
  console::Write(texts::kReturnTo);
  if (dos::ChangeDir(root) == dos::kOk) {
    console::Write(root);
    console::Write(" (");
    console::Write(start);
    console::Write(texts::kReturnGone);
  } else {
    console::Write(start);
    console::Write(texts::kReturnOr);
    console::Write(root);
    console::Write(texts::kReturnImpossible);
  }
  console::WriteLine();
}

int RunTreeRemove(const std::vector<std::string>& arguments) {
  if (!console::Open()) {
    platform::TellOnStandardError(std::string(texts::kNoTerminal) + "\n");
    return 0;
  }
  // Answers such as "all" from an earlier call in the same process must not carry over into this
  // run.
  ResetRunState();
  const int exitCode = Run(arguments);
  console::Close();
  return exitCode;
}

}  // namespace treeremove
