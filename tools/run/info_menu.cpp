#include "tools/run/info_menu.h"

#include <chrono>
#include <thread>

#include "platform/console.h"
#include "platform/cp437.h"
#include "tools/run/info_screens.h"

namespace run {

namespace {

namespace console = platform::console;
using platform::operator""_cp;

// The BIOS buffer holds 16 keys; a terminal whose input has ended reports a key for ever, so
// the draining stops after a buffer's worth and drops whatever is left at once.
constexpr int kKeysDrainedAtMost = 32;

// Keys still arriving from a held or repeating key are let in and dropped before each prompt.
void EmptyKeyboardBuffer() {
  for (int drained = 0; drained < kKeysDrainedAtMost && console::KeyPressed(); ++drained) {
    console::ReadKey();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  console::DiscardTypeAhead();
}

void EndMenu() {
  // The prompt is shorter than a line, so the cursor is still on the prompt's row.
  console::Write("\r");
  console::ClearToEndOfLine();
  console::WriteLine("\"run\" abgebrochen.");
  console::WriteLine();
  // The second half of an extended key must not fall through to the calling shell.
  console::DiscardTypeAhead();
}

}  // namespace

void InformationMenu(std::string_view message) {
  console::WriteLine(message);
  console::Bell();
  console::WriteLine();
  // Without a terminal nobody can answer: the menu ends as a key other than 1 or 2 ends it.
  if (!console::IsOpen()) {
    console::WriteLine("\"run\" abgebrochen.");
    console::WriteLine();
    return;
  }
  while (true) {
    EmptyKeyboardBuffer();
    console::Write("Weiter: 1 = Anleitung, 2 = Lizenz-Info, sonst = Ende. Bitte Taste drücken: "_cp);
    const std::uint8_t key = console::ReadKey();
    if (key == '1') {
      console::WriteLine("1");
      ShowManual();
    } else if (key == '2') {
      console::WriteLine("2");
      ShowTerms();
    } else {
      EndMenu();
      return;
    }
  }
}

}  // namespace run
