// Choosing the text: the file dialog with the mask *.txt and the title "Text wählen".
#pragma once

#include <string>

namespace converter {

// The dialog's answer: a full name, the one-character text holding code 0 for "Abbruch" or Esc,
// or "" when nothing was chosen.
std::string ChooseTextFile();

}  // namespace converter
