/*
 * Keeps the information text as a list of lines, so that the full-screen display with its wait for
 * Enter and a plain listing use the same wording.
 */
#include "tools/treeremove/info_screen.h"

#include "platform/console.h"
#include "tools/treeremove/texts.h"

namespace treeremove {

namespace console = platform::console;

std::vector<std::string> InformationLines() {
  return {std::string(texts::kInfoProgram),
          "",
          std::string(texts::kInfoTerms1),
          "",
          std::string(texts::kInfoTerms2),
          std::string(texts::kInfoTerms3),
          "",
          std::string(texts::kInfoContact),
          ""};
}

void ShowInformation() {
  console::SetColour(7);
  console::ClearScreen();
  for (const std::string& line : InformationLines()) console::WriteLine(line);
  console::Write(texts::kInfoPrompt);
  console::ReadLine();
  // Steps back onto the prompt's line and wipes it, so the closing message takes the prompt's
  // place.
  console::CursorToLineAbove();
  console::ClearToEndOfLine();
  console::WriteLine(texts::kInfoEnded);
}

}  // namespace treeremove
