// Putting a rewritten file in place without ever leaving its name empty or partial: the host calls
// a careful save needs, on host paths, with DOS error numbers.
//
//   FileState / StateOfOpen / StateOfName   identity, size and times, to tell whether a file changed
//   ExchangeNames                           two names swap their files in one step
//   MoveNoReplace / MoveReplacing           a name moved onto a free name / over a file
//   LinkName                                one more name for a named file
//   FlushFile / FlushDirectory              data, and a directory's names, on the disk
//   OnDiskSpelling                          the spelling a name has in its directory
//
// Every call that a file system may lack (FAT, exFAT and NTFS through FUSE refuse O_TMPFILE, the
// renameat2 flags and, on FAT and exFAT, hard links) gives 1 (kInvalidFunction) for that refusal,
// so that the caller can take its slower order; any other failure is the usual DOS number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_error.h"

namespace platform::dos {

// What tells one version of a file from another: a changed byte changes the size or the
// modification time, a rewrite in place (truncate and write) the change time too.
struct FileState {
  std::uint64_t Device = 0, Inode = 0, Size = 0;
  std::int64_t ModifiedNs = 0, ChangedNs = 0;
  bool SameFile(const FileState& other) const { return Device == other.Device && Inode == other.Inode; }
  // Its bytes as they were (its change time aside, which a rename also sets).
  bool SameContent(const FileState& other) const {
    return SameFile(other) && Size == other.Size && ModifiedNs == other.ModifiedNs;
  }
  bool Unchanged(const FileState& other) const { return SameContent(other) && ChangedNs == other.ChangedNs; }
};
[[nodiscard]] ErrorNumber StateOfOpen(int fd, FileState& state);
// The entry itself: a symbolic link at the name is the link, not what it leads to. 2 when missing.
[[nodiscard]] ErrorNumber StateOfName(const std::string& hostPath, FileState& state);

// renameat2 with RENAME_EXCHANGE: afterwards each name holds the other's file, and at no moment
// is either name empty.
[[nodiscard]] ErrorNumber ExchangeNames(const std::string& first, const std::string& second);
// renameat2 with RENAME_NOREPLACE: 5 when `to` exists; 1 where the file system lacks the flag.
[[nodiscard]] ErrorNumber MoveNoReplace(const std::string& from, const std::string& to);
// rename(2): `to`, when it exists, is replaced in the same step.
[[nodiscard]] ErrorNumber MoveReplacing(const std::string& from, const std::string& to);
// link(2) without following a link at `existing`; 1 where the file system has no hard links.
[[nodiscard]] ErrorNumber LinkName(const std::string& existing, const std::string& newName);

// fsync: the file's data and size on the disk. A file system that cannot flush (some FUSE ones
// answer EINVAL) counts as flushed: there is nothing more to ask of it.
[[nodiscard]] ErrorNumber FlushFile(int fd);
// fsync of the directory that holds `hostPath`: its names as they now are on the disk.
[[nodiscard]] ErrorNumber FlushDirectory(const std::string& hostPath);

// The name `hostPath` has in its directory: the entry spelled exactly so when there is one, else
// on a file system that ignores case the one entry that differs only in case ("A.TXT" finds the
// entry "a.txt" there). False when there is none.
[[nodiscard]] bool OnDiskSpelling(const std::string& hostPath, std::string& name);
// A name that does not exist itself but differs only in case from an entry of its directory (on
// a file system that tells case apart): that entry's name, or false.
[[nodiscard]] bool CaseTwin(const std::string& hostPath, std::string& name);

}  // namespace platform::dos
