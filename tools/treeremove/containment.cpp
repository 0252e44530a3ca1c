/*
 * Ties directory work to open descriptors and to device and inode numbers, so that a name which
 * changes its meaning between two steps is noticed. A caller first records the identity of a
 * listed entry, then opens it against that record, and closes the descriptor when done. Failures
 * come back as false or a negative descriptor, with no message.
 */
#include "tools/treeremove/containment.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/cp437.h"

namespace treeremove::containment {

namespace {

Identity IdentityOf(const struct stat& status) { return {status.st_dev, status.st_ino}; }

}  // namespace

std::string HostName(std::string_view dosName) { return platform::Cp437ToUtf8(dosName); }

void SplitHostPath(const std::string& hostPath, std::string& parent, std::string& last) {
  const std::string_view path = hostPath;
  const auto slash = path.find_last_of('/');
  // Without a usable last component the path itself becomes the parent: "/" gives "/" and ".",
  // "/a/" gives "/a/" and ".".
  if (slash == std::string_view::npos || slash + 1 == path.size()) {
    parent.assign(path.empty() ? std::string_view("/") : path);
    last.assign(".");
    return;
  }
  // For "/a" the slash is at 0, and an empty parent would not name the root. `parent` must not be
  // the same string as `hostPath`, which `path` still views on the next line.
  parent.assign(slash == 0 ? std::string_view("/") : path.substr(0, slash));
  last.assign(path.substr(slash + 1));
}

bool DeleteListedFile(int directoryFd, std::string_view dosName) {
  return unlinkat(directoryFd, HostName(dosName).c_str(), 0) == 0;
}

int OpenPath(const std::string& hostPath) {
  return open(hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

bool IdentifyListed(int parentFd, const std::string& hostName, Identity& listed) {
  struct stat status;
  if (fstatat(parentFd, hostName.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISDIR(status.st_mode)) return false;
  listed = IdentityOf(status);
  return true;
}

Directory OpenListed(int parentFd, const std::string& hostName, const Identity& listed) {
  Directory directory;
  const int fd = openat(parentFd, hostName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return directory;
  struct stat status;
  // Checked on the descriptor, not the name, so a swap after this point cannot alter the result.
  if (fstat(fd, &status) != 0 || IdentityOf(status) != listed) {
    close(fd);
    return directory;
  }
  directory.fd = fd;
  directory.identity = listed;
  return directory;
}

bool IsCurrentDirectory(const Identity& identity) {
  struct stat status;
  return stat(".", &status) == 0 && IdentityOf(status) == identity;
}

bool IsLink(int parentFd, const std::string& hostName) {
  struct stat status;
  return fstatat(parentFd, hostName.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
}

// At a mount point the status is that of the mounted root, hence the differing device. A failed
// lookup also gives false.
bool IsForeignDirectory(int parentFd, const std::string& hostName, dev_t device) {
  struct stat status;
  return fstatat(parentFd, hostName.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode) &&
         status.st_dev != device;
}

void CloseDirectory(Directory& directory) {
  if (directory.fd >= 0) close(directory.fd);
  // Makes a second call harmless.
  directory.fd = -1;
}

}  // namespace treeremove::containment
