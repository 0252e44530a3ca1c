#include "platform/name_swap.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/dos_path.h"
#include "platform/host_calls.h"
#include "platform/wildcard.h"

namespace platform::dos {

namespace {

// The answers of a file system that lacks a call, as opposed to one that refused it here.
bool Unsupported(int error) { return error == EINVAL || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS; }

ErrorNumber Failed(int error, const std::string& hostPath) {
  return Unsupported(error) ? kInvalidFunction : ErrorOfPath(error, hostPath, true);
}

FileState FromStat(const struct stat& info) {
  FileState state;
  state.Device = info.st_dev;
  state.Inode = info.st_ino;
  state.Size = static_cast<std::uint64_t>(info.st_size);
  state.ModifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  state.ChangedNs = static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
  return state;
}

// The entries of `hostPath`'s directory whose names differ from its last component at most in
// case. Identity cannot tell them apart on a FUSE file system (each spelling looked up is a node
// of its own there), but the lookup can: a name that is found although no entry is spelled so
// lives on a file system that ignores case.
std::vector<std::string> FoldedEntries(const std::string& hostPath) {
  std::vector<std::string> names;
  std::string last;
  if (!DosNameOfHost(LastHostName(hostPath), last)) return names;
  DIR* dir = opendir(ParentOfHost(hostPath).c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    std::string dosName;
    if (name != "." && name != ".." && DosNameOfHost(name, dosName) && SameDosName(dosName, last))
      names.push_back(name);
  }
  closedir(dir);
  return names;
}

bool Found(const std::string& hostPath) {
  struct stat info {};
  return lstat(hostPath.c_str(), &info) == 0;
}

}  // namespace

ErrorNumber StateOfOpen(int fd, FileState& state) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return FromErrno(errno);
  state = FromStat(info);
  return kOk;
}

ErrorNumber StateOfName(const std::string& hostPath, FileState& state) {
  struct stat info {};
  if (lstat(hostPath.c_str(), &info) != 0) return ErrorOfPath(errno, hostPath);
  state = FromStat(info);
  return kOk;
}

ErrorNumber ExchangeNames(const std::string& first, const std::string& second) {
  if (host::Calls().Exchange(first.c_str(), second.c_str()) == 0) return kOk;
  return Failed(errno, first);
}

ErrorNumber MoveNoReplace(const std::string& from, const std::string& to) {
  if (host::Calls().RenameNoReplace(from.c_str(), to.c_str()) == 0) return kOk;
  if (errno == EEXIST) return kAccessDenied;
  return Failed(errno, from);
}

ErrorNumber MoveReplacing(const std::string& from, const std::string& to) {
  if (host::Calls().Rename(from.c_str(), to.c_str()) == 0) return kOk;
  return ErrorOfPath(errno, from, true);
}

ErrorNumber LinkName(const std::string& existing, const std::string& newName) {
  if (host::Calls().Link(existing.c_str(), newName.c_str()) == 0) return kOk;
  // FAT through FUSE answers EPERM, or even EEXIST for a free name: no hard links there.
  if (Unsupported(errno) || errno == EPERM || errno == EEXIST || errno == EMLINK) return kInvalidFunction;
  return ErrorOfPath(errno, newName, true);
}

ErrorNumber FlushFile(int fd) {
  if (fsync(fd) == 0 || Unsupported(errno)) return kOk;
  return FromErrno(errno, true);
}

ErrorNumber FlushDirectory(const std::string& hostPath) {
  const int fd = open(ParentOfHost(hostPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return FromErrno(errno);
  // Some FUSE file systems cannot flush a directory (EPERM from fusefat): nothing more to ask.
  const bool flushed = fsync(fd) == 0 || Unsupported(errno) || errno == EPERM;
  const int error = errno;
  close(fd);
  return flushed ? kOk : FromErrno(error, true);
}

bool OnDiskSpelling(const std::string& hostPath, std::string& name) {
  const std::vector<std::string> entries = FoldedEntries(hostPath);
  const std::string last = LastHostName(hostPath);
  for (const std::string& entry : entries)
    if (entry == last) {
      name = entry;
      return true;
    }
  if (entries.size() != 1 || !Found(hostPath)) return false;
  name = entries.front();
  return true;
}

bool CaseTwin(const std::string& hostPath, std::string& name) {
  // A name that is found is that file itself, in whatever spelling the file system keeps.
  if (Found(hostPath)) return false;
  const std::vector<std::string> entries = FoldedEntries(hostPath);
  if (entries.empty()) return false;
  name = entries.front();
  return true;
}

}  // namespace platform::dos
