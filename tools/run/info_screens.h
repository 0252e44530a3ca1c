// run's two information screens, written at the cursor after a cleared screen.
//
//   ShowManual   "1 = Anleitung": 24 lines, so that the prompt stands on the bottom row
//   ShowTerms    "2 = Lizenzbedingungen": 25 lines; the prompt scrolls the screen by one
//   ManualLines  the manual's lines (CP437), also the text of --help
#pragma once

#include <string>
#include <vector>

namespace run {

std::vector<std::string> ManualLines();

void ShowManual();
void ShowTerms();

}  // namespace run
