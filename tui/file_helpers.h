// File and path helpers shared by the converter and the file dialog. None of them draws anything:
// failures come back as false, an empty text or a DOS error number, and the caller tells the user.
//
//   ErrorText                  a DOS error number as a German message (`|` breaks the line)
//   FileExists / DirExists     a plain (also hidden or system) file; a directory without other bits
//   CurrentDir / ProgramDir    "C:\TEXTE" ("C:" at the root); "C:\TOOLS\" with its final backslash
//   RenameFile / DeleteFile    error number results
//   WalkDir                    every entry of a directory or a tree, handed to a callback
//   ListDir / SortNames        one directory's entries in one call (whole or in its batches), and a
//                              sort for large lists
//   PathTooLong / PathTooLongText   the 79-character limit of every name handed to an operation
//
// Names are full or relative DOS paths in CP437. A name is never cut to fit: a name longer than
// `kMaxPathLength` is refused (false, or error 3, path not found), so that no operation ever acts
// on a shortened name that may name another file. Only texts meant for display are shortened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_error.h"
#include "platform/dos_files.h"

namespace tui {

using platform::dos::ErrorNumber;

inline constexpr std::size_t kMaxPathLength = 79;
inline constexpr std::size_t kMaxErrorTextLength = 255;

// Numbers outside the known table give "Dos-Fehler ‹n›"; the name appears only in the text of 2.
std::string ErrorText(ErrorNumber error, std::string_view name);

bool PathTooLong(std::string_view name);
// "Der Name ist zu lang ..." with the name shortened for a message box line.
std::string PathTooLongText(std::string_view name);

bool FileExists(std::string_view name);  // a name with * or ? never exists
bool DirExists(std::string_view name);   // attribute exactly 10h; "C:\" and "X\" are false

// Both may be longer than `kMaxPathLength` on a deep host tree; they are given whole, and the
// operations above refuse them. Empty when the platform cannot tell.
std::string CurrentDir();
std::string ProgramDir();

ErrorNumber RenameFile(std::string_view oldName, std::string_view newName);
ErrorNumber DeleteFile(std::string_view name);  // 5 for a read-only file

// One directory entry as the find-first/find-next services report it. `time` is the packed DOS
// date (high word) and time (low word). `name` is the whole host name in CP437 (long names are
// never cut). The empty entry has an empty name.
struct DirEntry {
  std::uint8_t Attribute = 0;
  std::uint32_t Time = 0;
  std::uint64_t Size = 0;
  std::string Name;
};

inline constexpr std::uint8_t wkFiles = 1, wkDirs = 2, wkRecurse = 4;

// (file, directory, reported): an entry is reported in one of the two, the other is the empty
// entry; `reported` false means the directory in `directory` has just been left.
using WalkCallback = std::function<void(DirEntry file, DirEntry directory, bool reported)>;

// Changes into `directory`, gives it back as the full path without a final backslash ("C:" for
// the root), walks it with `mask`, and changes back. 0, the error of the first change (3 for a
// missing path; also for a path longer than `kMaxPathLength`), or 152 when a directory could not
// be listed or entered.
ErrorNumber WalkDir(std::string& directory, std::string_view mask, std::uint8_t flags,
                    const WalkCallback& callback);


// Every entry of `directory` (a full path) in one call, in directory order, as a walk over its
// directories and files sees them (hidden and system entries left out; ".", ".." first where
// they exist): 0, 3 for a missing path or one beyond `kMaxPathLength`, or 152 when it cannot be
// listed. A file list that sorts by its own order needs no sorted search and no callback per name.
// With `files` not empty, only the directories and the other entries matching it: what a file
// list would not show costs no read of its attribute.
ErrorNumber ListDir(std::string_view directory, std::vector<platform::dos::ListedEntry>& entries,
                    std::string_view files = {});
// The same entries in the batches they were read in.
ErrorNumber ListDir(std::string_view directory, std::vector<std::vector<platform::dos::ListedEntry>>& batches,
                    std::string_view files = {});

// Ascending byte order; a large list is sorted in parallel slices that are then merged. The
// form with pointers puts the pointers in the order of the names they point to; the names stay
// where they are.
void SortNames(std::span<std::string*> names);
void SortNames(std::vector<std::string>& names);

}  // namespace tui
