/*
 * Writes the information texts on a cleared screen, waits for Enter and puts the closing line
 * where the prompt stood.
 */
#include "tools/treeremove/info_screen.h"

#include "platform/console.h"
#include "tools/treeremove/texts.h"

namespace treeremove {

namespace console = platform::console;

void ShowInformation() {
  console::SetColour(7);
  console::ClearScreen();
  console::WriteLine(texts::kInfoProgram);
  console::WriteLine();
  console::WriteLine(texts::kInfoTerms1);
  console::WriteLine();
  console::WriteLine(texts::kInfoTerms2);
  console::WriteLine(texts::kInfoTerms3);
  console::WriteLine();
  console::WriteLine(texts::kInfoContact);
  console::WriteLine();
  console::Write(texts::kInfoPrompt);
  // Whatever is typed before Enter is dropped; the line read serves only as the wait.
  console::ReadLine();
  console::CursorToLineAbove();
  console::ClearToEndOfLine();
  console::WriteLine(texts::kInfoEnded);
}

}  // namespace treeremove
