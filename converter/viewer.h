// The text viewer: the first 200 lines of the chosen text in a list inside a dialog window.
//
//   ViewText       the command behind F5
//   ViewerDialog   shows one file; never writes to it
#pragma once

#include <string_view>

namespace converter {

void ViewText();
void ViewerDialog(std::string_view name);

}  // namespace converter
