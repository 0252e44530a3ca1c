// The information screen of "Q-Rem- /?": what the program does, how to call it, its terms.
//
//   ShowInformation   the screen, then the wait for Enter; the caller ends with exit code 1
//   InformationLines  the screen's lines above its prompt (CP437), also the text of --help
#pragma once

#include <string>
#include <vector>

namespace treeremove {

void ShowInformation();
std::vector<std::string> InformationLines();

}  // namespace treeremove
