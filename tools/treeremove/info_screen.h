// The information screen of "Q-Rem- /?": what the program does, how to call it, its terms.
//
//   ShowInformation  the screen, then the wait for Enter; the caller ends with exit code 1
#pragma once

namespace treeremove {

void ShowInformation();

}  // namespace treeremove
