// Directory handles: a tree walked relative to open, verified directories, never by a path string
// looked up again, so that a directory swapped for a link, a bind mount or another file system
// cannot lead a walk out of the tree it was given.
//
//   Identity / SameObject  device, inode and mount of an opened directory
//   DirHandle              an open directory and its identity (move-only, closes itself)
//   OpenTop                a directory by host path, its last component not followed, and its parent
//   OpenChild              a listed subdirectory, only when it still is the listed one on the same mount
//   OpenParent             ".." of a handle, only when it is the directory expected there
//   IsHostRoot             the host root `/`, also under another name (a bind mount of it)
//   Listing / List         every name of a directory in byte order, with its DOS attribute (read ahead)
//   StillListedDirectory   a listed directory entry is still that directory, on the tree's mount
//   DeleteName             removes a name that is no directory (a link goes, never its target)
//   RemoveChild            removes an empty subdirectory, only when it still is the one emptied
//   StillNamed             the entry of a parent is still an opened directory (not followed)
//   ShownName              a host name in CP437, with a visible substitute for what has no glyph
//   LimitMountIdSource     test seam: the mount id as an older kernel gives it, or not at all
//
// Nothing here changes the mode or the extended attributes of a file: a walk that removes names
// never needs to, and an inode may live on outside the tree (a hard link, a bind-mounted file).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos_attributes.h"

namespace platform::dirs {

struct Identity {
  dev_t Device = 0;
  ino_t Inode = 0;
  std::uint64_t Mount = 0;  // the kernel's mount id; 0 when it cannot tell
};
// Device and inode; the mounts too when both are known.
bool SameObject(const Identity& a, const Identity& b);

class DirHandle {
 public:
  DirHandle() = default;
  DirHandle(int fd, const Identity& identity) : fd_(fd), identity_(identity) {}
  DirHandle(DirHandle&& other) noexcept;
  DirHandle& operator=(DirHandle&& other) noexcept;
  DirHandle(const DirHandle&) = delete;
  DirHandle& operator=(const DirHandle&) = delete;
  ~DirHandle();

  bool IsOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const Identity& Id() const { return identity_; }
  void Close();  // the identity stays, so that the directory can be found again

 private:
  int fd_ = -1;
  Identity identity_;
};

// Every handle is of a directory that can be searched: one that can only be read lists names
// that cannot be reached, and counts as not there.
//
// `hostPath` absolute. The parent is opened as the path says (the user named it); the last
// component must be a real directory, not a link. False when either cannot be opened.
[[nodiscard]] bool OpenTop(const std::string& hostPath, DirHandle& parent, std::string& lastName, DirHandle& top);
// `listedInode` is `Listing::Inode` of `name` in the parent's listing; `mount` the mount the walk
// stays on. A link, a swapped directory and a mount point fail.
[[nodiscard]] bool OpenChild(const DirHandle& parent, std::string_view name, ino_t listedInode, std::uint64_t mount,
               DirHandle& child);
[[nodiscard]] bool OpenParent(const DirHandle& child, const Identity& expected, DirHandle& parent);
bool IsHostRoot(const Identity& identity);

enum class EntryKind : std::uint8_t { kDirectory, kOther };

namespace detail {
struct ListingState;
}

// A snapshot of a directory's names. The attributes are read on a helper thread ahead of the
// caller, which takes them in order; `Attribute` waits only when the caller has caught up.
class Listing {
 public:
  Listing();
  ~Listing();
  Listing(Listing&&) noexcept;
  Listing& operator=(Listing&&) noexcept;

  std::size_t Size() const;
  std::string_view Name(std::size_t index) const;
  EntryKind Kind(std::size_t index) const;
  // For a directory: its inode as its status gave it when listed, or 0 (which no directory
  // matches) when it was a mount point or of another mount then, or could not be read.
  ino_t Inode(std::size_t index) const;
  // The DOS attribute byte as `platform::dos` reports it (dos_attributes.h: 10h directories, 01h
  // read-only, 02h hidden, 04h system, 20h archive, as the disk stores them or as mapped);
  // kVanished when the entry was gone before it could be read.
  static constexpr std::uint8_t kVanished = 0xFF;
  std::uint8_t Attribute(std::size_t index) const;

 private:
  friend bool List(const DirHandle&, Listing&, std::optional<dos::AttributeStore>&);
  std::shared_ptr<detail::ListingState> state_;
};

// False when the directory cannot be read.
[[nodiscard]] bool List(const DirHandle& directory, Listing& listing);
// The same for a caller that lists many directories of one file system (a walk that never leaves
// its mount): `store`, what that file system keeps, is asked of it only while empty, then kept.
[[nodiscard]] bool List(const DirHandle& directory, Listing& listing, std::optional<dos::AttributeStore>& store);

// The entry `name` of `parent` is still the directory `listedInode`, on `mount` and no mount point.
bool StillListedDirectory(const DirHandle& parent, std::string_view name, ino_t listedInode,
                          std::uint64_t mount);
[[nodiscard]] bool DeleteName(const DirHandle& parent, std::string_view name);
[[nodiscard]] bool RemoveChild(const DirHandle& parent, std::string_view name, const Identity& emptied);
// The entry `name` of `parent`, not followed, is the directory `opened` (device and inode).
bool StillNamed(const DirHandle& parent, std::string_view name, const Identity& opened);

// A host name as the console shows it (Utf8ToCp437Shown): a control character as its PC glyph, a
// byte that is no UTF-8 or a character outside CP437 as ¿ (kNoGlyph), and so are the bytes the
// console would act on (BEL, BS, LF, CR) and NUL.
std::string ShownName(std::string_view hostName);

// Where the mount id of a handle comes from: statx (Linux 5.8 on), else /proc/self/fdinfo (Linux
// 3.15 on, or statx without it), else nowhere (older kernels, no /proc: the mount is then 0, and
// only device and inode tell a mount point). A kernel gives the best it has; a test limits it to
// run the fallbacks on any kernel.
enum class MountIdSource : std::uint8_t { kStatx, kFdinfo, kNone };
void LimitMountIdSource(MountIdSource best);

}  // namespace platform::dirs
