// The depth-first walk that empties a directory tree and removes it from the leaves upwards.
// Every listing, deletion and removal is relative to an open, verified directory handle: the walk
// never looks a path up again, never follows a link and never leaves the mount of the top
// directory, whatever is renamed, linked or mounted while a question waits. Its depth is limited
// only by the file system.
//
//   EmptyTree               the whole walk on the directory the user named (depth 0)
//   ReportInvalidDirectory  the line for a directory that cannot be entered
//   ShownPath               a path as the console shows it: cut visibly in the middle beyond 255
//   kMaximumPath            the longest name the user may give, and the longest path shown whole
//   CurrentWalkHook         test hook: runs before a directory is opened and before each question
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace treeremove {

inline constexpr std::size_t kMaximumPath = 255;

void EmptyTree(const std::string& name);
void ReportInvalidDirectory(const std::string& shown);
std::string ShownPath(std::string_view path);

// Null in the program. A test sets it to change the tree at the worst moments. `dosPath` is the
// directory about to be entered or asked about, or for a file question the directory, \ and the name.
enum class WalkEvent { kEnterDirectory, kDirectoryQuestion, kFileQuestion, kFinalQuestion };
using WalkHook = void (*)(WalkEvent event, const std::string& dosPath);
extern WalkHook CurrentWalkHook;

}  // namespace treeremove
