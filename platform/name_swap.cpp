#include "platform/name_swap.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos_path.h"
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

std::string DirectoryOf(const std::string& hostPath) {
  const std::size_t slash = hostPath.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : hostPath.substr(0, slash);
}

std::string LastOf(const std::string& hostPath) {
  const std::size_t slash = hostPath.rfind('/');
  return slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
}

bool SameFolded(const std::string& a, const std::string& b) {
  std::string dosA, dosB;
  if (!DosNameOfHost(a, dosA) || !DosNameOfHost(b, dosB) || dosA.size() != dosB.size()) return false;
  for (std::size_t i = 0; i < dosA.size(); ++i)
    if (FoldCase(static_cast<unsigned char>(dosA[i])) != FoldCase(static_cast<unsigned char>(dosB[i]))) return false;
  return true;
}

// Calls `take(name, sameFile)` for every entry of `hostPath`'s directory that differs from its
// last component at most in case; stops when it returns true.
template <typename Take>
void ForEachFoldedEntry(const std::string& hostPath, Take take) {
  const std::string directory = DirectoryOf(hostPath), last = LastOf(hostPath);
  struct stat named {};
  const bool exists = lstat(hostPath.c_str(), &named) == 0;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || !SameFolded(name, last)) continue;
    struct stat info {};
    const bool same = exists && fstatat(dirfd(dir), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                      info.st_dev == named.st_dev && info.st_ino == named.st_ino;
    if (take(name, same)) break;
  }
  closedir(dir);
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
  if (renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) == 0) return kOk;
  return Failed(errno, first);
}

ErrorNumber MoveNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return kOk;
  if (errno == EEXIST) return kAccessDenied;
  return Failed(errno, from);
}

ErrorNumber MoveReplacing(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) == 0) return kOk;
  return ErrorOfPath(errno, from, true);
}

ErrorNumber LinkName(const std::string& existing, const std::string& newName) {
  if (linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, newName.c_str(), 0) == 0) return kOk;
  // FAT through FUSE answers EPERM, or even EEXIST for a free name: no hard links there.
  if (Unsupported(errno) || errno == EPERM || errno == EEXIST || errno == EMLINK) return kInvalidFunction;
  return ErrorOfPath(errno, newName, true);
}

ErrorNumber FlushFile(int fd) {
  if (fsync(fd) == 0 || Unsupported(errno)) return kOk;
  return FromErrno(errno, true);
}

ErrorNumber FlushDirectory(const std::string& hostPath) {
  const int fd = open(DirectoryOf(hostPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return FromErrno(errno);
  // Some FUSE file systems cannot flush a directory (EPERM from fusefat): nothing more to ask.
  const bool flushed = fsync(fd) == 0 || Unsupported(errno) || errno == EPERM;
  const int error = errno;
  close(fd);
  return flushed ? kOk : FromErrno(error, true);
}

bool OnDiskSpelling(const std::string& hostPath, std::string& name) {
  bool found = false;
  ForEachFoldedEntry(hostPath, [&](const std::string& entry, bool same) {
    if (entry == LastOf(hostPath)) {
      name = entry;
      found = true;
      return true;
    }
    if (same && !found) {
      name = entry;
      found = true;
    }
    return false;
  });
  return found;
}

bool CaseTwin(const std::string& hostPath, std::string& name) {
  bool found = false;
  ForEachFoldedEntry(hostPath, [&](const std::string& entry, bool same) {
    if (same || entry == LastOf(hostPath)) return false;
    name = entry;
    found = true;
    return true;
  });
  return found;
}

}  // namespace platform::dos
