// DOS attributes (01h read-only, 02h hidden, 04h system, 10h directory, 20h archive) of host
// files: read and written where the file system keeps them itself, mapped onto the host's own
// notions everywhere else. The one home of these rules; the directory search, the attribute
// calls and the tree walk's listings all ask here.
//
//   AttributeStore / StoreOf   what a file system keeps: the mapping, NTFS's attribute, FAT's
//   AttributeReader            the attribute of entries of one directory (by descriptor and name)
//   AttributeOfPath            the attribute of one host path
//   ReadOnlyOnDisk             the read-only bit of a regular file, wherever it is kept
//   WriteAttribute             sets the bits of one host path, whole or not at all
//
// The mapping: directories are 10h; regular files 20h, plus 01h when the owner's write bit is
// clear and 02h for names beginning with a dot; devices, FIFOs and sockets 04h; a symbolic link
// is a plain file (20h, 02h for a dot name). Hidden, system and archive set by a program are kept
// in the extended attribute `user.DOSATTRIB` (hex text such as "0x22"), which then overrides the
// dot-name rule; bits the name and type already imply write none. A file system without extended
// attributes keeps the read-only bit only.
//
// Stored: NTFS keeps the attribute word in every file record (FILE_ATTRIBUTE_*: 1 read-only,
// 2 hidden, 4 system, 10h directory, 20h archive). ntfs-3g shows it as the extended attribute
// `system.ntfs_attrib_be` (four bytes, big-endian), as does the kernel's ntfs3 driver since it
// learnt that name; older ntfs3 drivers offer `system.dos_attrib` (one byte). FAT keeps the
// attribute byte in the directory entry, which the kernel's FAT drivers give through the ioctls
// FAT_IOCTL_GET_ATTRIBUTES and FAT_IOCTL_SET_ATTRIBUTES. The FUSE drivers for FAT and exFAT
// (fusefat, exfat-fuse) give neither attributes nor extended attributes: there the mapping holds,
// which then keeps the read-only bit only. A directory's archive bit is never reported: DOS
// programs take a directory for exactly 10h.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos_error.h"

namespace platform::dos {

inline constexpr std::uint8_t kAttrReadOnly = 0x01, kAttrHidden = 0x02, kAttrSystem = 0x04,
                              kAttrVolume = 0x08, kAttrDirectory = 0x10, kAttrArchive = 0x20;

enum class AttributeStore : std::uint8_t {
  kMapped,    // mode bits, dot names, `user.DOSATTRIB`
  kNtfs,      // `system.ntfs_attrib_be`
  kNtfsByte,  // `system.dos_attrib`
  kFat,       // the FAT attribute ioctls
};

// What the file system holding the open `fd` (a file or directory, also an O_PATH one) keeps.
AttributeStore StoreOf(int fd);

// Reads the attributes of the entries of one directory: its file system is asked once what it
// keeps, and one that turns out to keep nothing (no extended attributes, no FAT ioctls) is not
// asked again.
// Safe to use from several threads at once.
class AttributeReader {
 public:
  explicit AttributeReader(int directoryFd);
  explicit AttributeReader(AttributeStore store) : store_(store) {}

  // Entry `name` of the directory open at `directoryFd` (a descriptor of that directory, or
  // AT_FDCWD with a host path): `mode` as lstat gives it (a caller that knows only the type
  // passes it with the owner's write bit: the mapping's read-only bit is then not told),
  // `dosName` its DOS name or empty. Nothing when the entry was gone before it could be read.
  std::optional<std::uint8_t> At(int directoryFd, const char* name, mode_t mode, std::string_view dosName);
  AttributeStore Store() const { return store_; }

 private:
  AttributeStore store_ = AttributeStore::kMapped;
  std::atomic<bool> keepsNothing_{false};  // the file system keeps nothing after all
};

// `info` is the lstat of `host`, `dosName` its last component in DOS form (empty when it has
// none). The host root is 10h.
std::uint8_t AttributeOfPath(const std::string& host, const struct stat& info, std::string_view dosName);

// A regular file is read-only: its owner's write bit is clear, or the file system stores the
// read-only attribute (NTFS shows every file writable in its mode).
bool ReadOnlyOnDisk(const std::string& host, const struct stat& info);

// Sets `attribute` (hidden, system, archive and read-only; the directory bit is the type's) on
// `host`, whose lstat is `info` (no symbolic link). Either everything changes or nothing does:
// where the mapping needs both a mode change and an extended attribute, each step that fails puts
// the earlier ones back. An owner may change a read-only file's extended attribute: its write bit
// is given for that step and taken back.
[[nodiscard]] ErrorNumber WriteAttribute(const std::string& host, const struct stat& info, std::string_view dosName,
                                         std::uint8_t attribute);

}  // namespace platform::dos
