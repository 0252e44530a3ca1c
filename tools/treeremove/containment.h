// Keeping the walk inside the tree it was given, on a host with links and mounted file systems.
// Directories are opened relative to their parent's descriptor without following a link and
// compared (device and inode) with what the listing saw; the walk never crosses to another device.
//
//   Identity / Directory       what a directory is (device, inode) and an open descriptor of it
//   HostName                   the on-disk name of a name the DOS view listed
//   SplitHostPath              an absolute host path as its parent and last component
//   OpenPath                   a directory by absolute host path (for the parent of the top)
//   IdentifyListed             a listed entry as it is now, not followed; false unless a directory
//   OpenListed                 that entry opened without following links, if still the same
//   IsCurrentDirectory         the process's current directory is this one
//   IsLink / IsForeignDirectory  checks before touching a protected entry's attributes
//   DeleteListedFile           a plain file of an entered directory, by its descriptor
//   CloseDirectory
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace treeremove::containment {

struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const Identity&, const Identity&) = default;
};

struct Directory {
  int fd = -1;
  Identity identity;
};

std::string HostName(std::string_view dosName);
// "/a/b" -> "/a" and "b"; the root "/" -> "/" and ".".
void SplitHostPath(const std::string& hostPath, std::string& parent, std::string& last);
int OpenPath(const std::string& hostPath);

bool IdentifyListed(int parentFd, const std::string& hostName, Identity& listed);
// The opened directory, or fd -1 when the entry changed since it was listed (swapped for a link,
// for another directory, or gone).
Directory OpenListed(int parentFd, const std::string& hostName, const Identity& listed);
bool IsCurrentDirectory(const Identity& identity);

bool IsLink(int parentFd, const std::string& hostName);
// A directory entry on another device than `device` (a mount point inside the tree).
bool IsForeignDirectory(int parentFd, const std::string& hostName, dev_t device);

// Deletes the plain (not read-only) file a listing reported in the directory `directoryFd`. By the
// descriptor, not by path: whatever is done to the directories above, the file that goes is the
// one in the directory that was checked on entry. A directory under the name is not removed.
bool DeleteListedFile(int directoryFd, std::string_view dosName);

void CloseDirectory(Directory& directory);

}  // namespace treeremove::containment
