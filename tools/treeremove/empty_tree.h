// The depth-first walk that empties a directory tree and removes it from the leaves upwards.
//
//   EmptyTree               the whole walk on the directory the user named (depth 0)
//   ReportInvalidDirectory  the line for a directory that cannot be entered
//   Capitals                a path as the walk shows it (a-z as capitals)
//   kMaximumPath            the longest path the walk handles; longer ones are never cut
//   beforeEnterDirectory    test hook: runs between a directory's listing and its opening
#pragma once

#include <cstddef>
#include <string>

namespace treeremove {

inline constexpr std::size_t kMaximumPath = 255;

void EmptyTree(const std::string& name);
void ReportInvalidDirectory(const std::string& shown);
std::string Capitals(std::string text);

// Null in the program. A test sets it to change the tree at the worst moment, with the DOS path
// of the directory about to be entered.
using EnterHook = void (*)(const std::string& dosPath);
extern EnterHook beforeEnterDirectory;

}  // namespace treeremove
