// DOS file services (INT 21h) on the host file system: directory search, attributes, handles,
// rename, delete, directories. Every call returns a DOS error number (0 = done).
//
// Attributes follow dos_attributes.h: read and written where the disk keeps them (NTFS, FAT),
// mapped onto mode bits, dot names and `user.DOSATTRIB` elsewhere. Symbolic links are plain file
// entries (classified without following them, never 10h). DOS rules are enforced also for root:
// deleting, renaming, truncating or opening for writing a read-only file gives 5.
//
// Names and case: searching, reading, getting attributes and entering directories find a name
// typed in another case when no exact spelling exists. Every operation that changes a file
// (create, open for writing, set attributes, rename, delete, make or remove a directory, link)
// acts only on its exact last component, never on a case variant: creating "a.txt" beside
// "A.TXT" makes a new file, deleting "a.txt" there gives 2.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_attributes.h"
#include "platform/dos_error.h"

namespace platform::dos {

// One entry of a directory search, as find-first/find-next report it. `name` is the long name in
// CP437. The search state lives in `search` (a snapshot of the directory taken at find-first, so
// deleting while listing is safe).
struct FindData {
  std::uint8_t Attribute = 0;
  std::uint16_t Time = 0;  // packed DOS time and date of the last change
  std::uint16_t Date = 0;
  std::uint64_t Size = 0;
  std::string Name;
  std::shared_ptr<struct SearchState> Search;
};

// Pattern: a path whose last component may hold `*` and `?`. Mask rules: plain, read-only and
// archive entries always; hidden, system and directory entries only when their bit is in the mask;
// no volume label. `.` and `..` are reported except at a root, first, then the rest by name; a
// pattern without wildcards that names an entry exactly reports that one, not its case variants.
// 18 when nothing (more) matches in an existing directory (also for a pattern ending in `\`),
// 3 when the directory does not exist.
[[nodiscard]] ErrorNumber FindFirst(std::string_view pattern, std::uint8_t mask, FindData& found);
[[nodiscard]] ErrorNumber FindNext(FindData& found);

// The whole listing of a search in one call, unsorted (directory order; `.` and `..` first), with
// the mask rules of FindFirst: for a caller that sorts by its own order, such as a file list.
// The attribute lacks the mapping's read-only bit: telling it would cost every entry a read of its
// inode. With `files` not empty only directories and the entries matching `files` are listed:
// the others' attributes are never read.
struct ListedEntry {
  std::string Name;
  std::uint8_t Attribute = 0;
};
[[nodiscard]] ErrorNumber ListEntries(std::string_view pattern, std::uint8_t mask, std::vector<ListedEntry>& entries,
                                      std::string_view files = {});
// The same entries in the same order, in the batches they were read in (a large directory's
// names are then never gathered into one array).
[[nodiscard]] ErrorNumber ListEntryBatches(std::string_view pattern, std::uint8_t mask,
                                           std::vector<std::vector<ListedEntry>>& batches, std::string_view files = {});

[[nodiscard]] ErrorNumber GetAttributes(std::string_view path, std::uint8_t& attribute);
[[nodiscard]] ErrorNumber SetAttributes(std::string_view path, std::uint8_t attribute);

// Never replaces an existing target, nor renames onto a name taken in another case (5); another
// file system gives 17; a read-only source 5. Where the driver has no no-replace rename, a file
// is moved by a hard link, or where there are none by replacing an empty file of our own; a
// directory is then refused (5).
[[nodiscard]] ErrorNumber Rename(std::string_view oldPath, std::string_view newPath);
[[nodiscard]] ErrorNumber Delete(std::string_view path);  // 5 for a read-only file or a directory
[[nodiscard]] ErrorNumber MakeDir(std::string_view path);
[[nodiscard]] ErrorNumber RemoveDir(std::string_view path);  // 5 when not empty, 16 for the current directory

// Handles. Opening anything that is not a regular file gives 5 (a FIFO or device never hangs).
enum class OpenMode { kRead, kWrite, kReadWrite };
using Handle = int;
[[nodiscard]] ErrorNumber Create(std::string_view path, Handle& handle);  // truncates; new files 0644 less umask
// Creates without following a symbolic link planted at the name, with the given permission bits.
[[nodiscard]] ErrorNumber CreateNoFollow(std::string_view path, unsigned mode, Handle& handle);
[[nodiscard]] ErrorNumber Open(std::string_view path, OpenMode mode, Handle& handle);
// As `Open`, but for reading too only the exact name, never a case variant, and never through a
// symbolic link at that name (5): it opens that very entry or nothing.
[[nodiscard]] ErrorNumber OpenExact(std::string_view path, OpenMode mode, Handle& handle);
[[nodiscard]] ErrorNumber Read(Handle handle, void* buffer, std::size_t count, std::size_t& got);
[[nodiscard]] ErrorNumber Write(Handle handle, const void* buffer, std::size_t count, std::size_t& written);
enum class SeekFrom { kStart, kCurrent, kEnd };
[[nodiscard]] ErrorNumber Seek(Handle handle, std::int64_t offset, SeekFrom from, std::uint64_t& position);
// Reports the errors that only show at close (a full disk on a network file system).
[[nodiscard]] ErrorNumber Close(Handle handle);
// A second handle of the same open file (its position and locks shared); closing one leaves the
// other open.
[[nodiscard]] ErrorNumber Duplicate(Handle handle, Handle& copy);

// A new file without a name, in the directory that would hold `path`, for writing a file whole
// before it gets its name with `LinkHandle`: a crash leaves nothing behind. 1 when the file system
// cannot make one.
[[nodiscard]] ErrorNumber CreateUnnamed(std::string_view path, unsigned mode, Handle& handle);
// Gives the open file one more name, `path`; never replaces anything there (5).
[[nodiscard]] ErrorNumber LinkHandle(Handle handle, std::string_view path);

// Exclusive locks held by one open handle against every other open of the file, in this process
// or another, until that handle is closed. 33 when another open holds a lock, 12 for a handle
// not open for writing.
[[nodiscard]] ErrorNumber LockExclusive(Handle handle);
// Whether another open holds a lock on the file; needs no write access to it.
[[nodiscard]] ErrorNumber LockedElsewhere(Handle handle, bool& locked);

// Owner, group and extended attributes (access control lists among them) of `from` given to `to`,
// as far as the process may set them, then the permission bits `mode`; 5 when something could
// not be kept.
[[nodiscard]] ErrorNumber CopyOwnership(Handle from, Handle to, unsigned mode);

// A write beyond the process's file-size limit then fails as a write error (101) instead of
// ending the program. Programs started later get the default back (ResetChildSignals).
void IgnoreFileSizeSignal();

// Host permission bits of a file (for rewriting it with the same bits); 0 on error.
[[nodiscard]] ErrorNumber GetPermissions(std::string_view path, unsigned& mode);

// Test hook: every Write from now fails with `error` after `bytesAllowed` more bytes (0 = at once);
// `FailWritesAfter(-1)` ends it.
void FailWritesAfter(long long bytesAllowed, ErrorNumber error = kWriteError);

}  // namespace platform::dos
