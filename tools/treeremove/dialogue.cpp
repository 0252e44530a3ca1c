#include "tools/treeremove/dialogue.h"

#include "platform/dos_path.h"

#include <chrono>
#include <cstdint>
#include <string_view>

#include "platform/console.h"
#include "tools/treeremove/run_state.h"

namespace treeremove {

namespace {

namespace console = platform::console;

constexpr std::uint8_t kEsc = 27, kCtrlC = 3;
constexpr auto kAbortLookInterval = std::chrono::milliseconds(1);


// A key of the question, or 0 when the run ends here. A terminal that went away answers nothing:
// the run stops as if Esc had been pressed, so the end of input never deletes anything.
char NextKey() {
  const std::uint8_t key = console::ReadKey();
  if (!console::IsOpen() || key == kEsc || key == kCtrlC) {
    State().Aborted = true;
    return 0;
  }
  if (key == 0) {  // an extended key: its scan code follows and is ignored with it
    console::ReadKey();
    return '\x01';
  }
  return platform::dos::UpperAscii(static_cast<char>(key));
}

char Ask(std::string_view accepted) {
  while (true) {
    const char key = NextKey();
    if (key == 0) return 0;
    if (accepted.find(key) != std::string_view::npos) {
      console::Write(std::string_view(&key, 1));
      return key;
    }
  }
}

}  // namespace

char AskAllOrNone() { return Ask("JNAK"); }

bool ShallGo(AnswerMode& answer, std::string_view question, char& key) {
  if (answer == AnswerMode::kAsk) {
    console::Write(question);
    key = AskAllOrNone();
    if (key == 'A') answer = AnswerMode::kAll;
    if (key == 'K') answer = AnswerMode::kNone;
  }
  return answer == AnswerMode::kAll || (answer == AnswerMode::kAsk && key == 'J');
}

char AskYesNo() {
  const char key = Ask("JN");
  if (key != 0) console::WriteLine();
  return key;
}

void CheckAbortKey() {
  // Each look at the terminal is a system call; before each of 100,000 files that costs more than
  // the deletions around it, while a key pressed still counts within a millisecond.
  static std::chrono::steady_clock::time_point lastLook{};
  const auto now = std::chrono::steady_clock::now();
  if (lastLook != std::chrono::steady_clock::time_point{} && now - lastLook < kAbortLookInterval) return;
  lastLook = now;
  if (!console::KeyPressed()) return;
  const std::uint8_t key = console::ReadKey();
  if (!console::IsOpen() || key == kEsc || key == kCtrlC) {
    State().Aborted = true;
  } else if (key == 0 && console::KeyPressed()) {
    console::ReadKey();
  }
}

void DiscardTypeAhead() { console::DiscardTypeAhead(); }

bool AbortRequested() { return State().Aborted; }

}  // namespace treeremove
