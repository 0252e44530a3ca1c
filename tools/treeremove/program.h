// Q-Rem- from start to end: the terminal, the start directory, the command line, the walk, the
// return to where it started, and the exit code.
//
//   RunTreeRemove  the whole program on its arguments (host text, without the program name)
//   ReturnToStart  back to the start directory, or to its drive's root with a message
#pragma once

#include <string>
#include <vector>

namespace treeremove {

int RunTreeRemove(const std::vector<std::string>& arguments);
void ReturnToStart();

}  // namespace treeremove
