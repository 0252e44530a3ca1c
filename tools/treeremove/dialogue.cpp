#include "tools/treeremove/dialogue.h"

#include <cstdint>
#include <string_view>

#include "platform/console.h"
#include "tools/treeremove/run_state.h"

namespace treeremove {

namespace {

namespace console = platform::console;

constexpr std::uint8_t kEsc = 27, kCtrlC = 3;

char Capital(std::uint8_t key) { return key >= 'a' && key <= 'z' ? static_cast<char>(key - 'a' + 'A') : static_cast<char>(key); }

// A key of the question, or 0 when the run ends here. A terminal that went away answers nothing:
// the run stops as if Esc had been pressed, so the end of input never deletes anything.
char NextKey() {
  const std::uint8_t key = console::ReadKey();
  if (!console::IsOpen() || key == kEsc || key == kCtrlC) {
    State().aborted = true;
    return 0;
  }
  if (key == 0) {  // an extended key: its scan code follows and is ignored with it
    console::ReadKey();
    return '\x01';
  }
  return Capital(key);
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

char AskYesNo() {
  console::DiscardTypeAhead();
  const char key = Ask("JN");
  if (key != 0) console::WriteLine();
  return key;
}

void CheckAbortKey() {
  if (!console::KeyPressed()) return;
  const std::uint8_t key = console::ReadKey();
  if (!console::IsOpen() || key == kEsc || key == kCtrlC) {
    State().aborted = true;
  } else if (key == 0 && console::KeyPressed()) {
    console::ReadKey();
  }
}

bool AbortRequested() { return State().aborted; }

}  // namespace treeremove
