// Choosing the text with the file dialog.
#include "converter/open_text.h"

#include "platform/cp437.h"
#include "tui/file_dialog.h"

namespace converter {

using platform::operator""_cp;

std::string ChooseTextFile() {
  tui::FileMask = "*.txt";
  return tui::FileDialog("Text wählen"_cp, "");
}

}  // namespace converter
