#include "platform/dos_attributes.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host_calls.h"

namespace platform::dos {

namespace {

constexpr const char* kMappedXattr = "user.DOSATTRIB";
constexpr const char* kNtfsXattr = "system.ntfs_attrib_be";
constexpr const char* kNtfsByteXattr = "system.dos_attrib";
// What the mapping keeps in `user.DOSATTRIB`: read-only lives in the permission bits, the
// directory bit in the file type.
constexpr std::uint8_t kKeptBits = kAttrHidden | kAttrSystem | kAttrArchive;
// What a program sets and NTFS and FAT keep themselves.
constexpr std::uint8_t kStoredBits = kAttrReadOnly | kKeptBits;

// statfs's f_type of the file systems that keep attributes of their own.
constexpr long kFatMagic = 0x4d44;
constexpr long kExfatMagic = 0x2011BAB0;
constexpr long kFuseMagic = 0x65735546;
constexpr long kNtfs3Magic = 0x7366746e;
constexpr long kOldNtfsMagic = 0x5346544e;

bool XattrUnsupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// getxattrat(2) (Linux 6.13) reads an attribute relative to a directory descriptor in one step;
// older kernels go through the descriptor's own entry in /proc, which walks no path above it.
#ifndef SYS_getxattrat
#define SYS_getxattrat 464  // the same on every architecture since the numbers were unified
#endif
struct XattrArguments {
  std::uint64_t Value;
  std::uint32_t Size;
  std::uint32_t Flags;
};
std::atomic<bool> gNoGetxattrat{false};

// The extended attribute `attribute` of the entry `name` of `directoryFd` (AT_FDCWD: `name` is a
// host path), never through a symbolic link at the name.
ssize_t GetXattrAt(int directoryFd, const char* name, const char* attribute, void* value, std::size_t size) {
  if (directoryFd == AT_FDCWD) return lgetxattr(name, attribute, value, size);
  if (!gNoGetxattrat.load(std::memory_order_relaxed)) {
    XattrArguments arguments{reinterpret_cast<std::uintptr_t>(value), static_cast<std::uint32_t>(size), 0};
    const long length =
        syscall(SYS_getxattrat, directoryFd, name, AT_SYMLINK_NOFOLLOW, attribute, &arguments, sizeof arguments);
    if (length >= 0 || errno != ENOSYS) return length;
    gNoGetxattrat.store(true, std::memory_order_relaxed);
  }
  char path[64 + NAME_MAX];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d/%s", directoryFd, name);
  const ssize_t length = lgetxattr(path, attribute, value, size);
  // Without /proc the entry is not told gone.
  if (length < 0 && errno == ENOENT && access("/proc/self/fd", F_OK) != 0) errno = ENODATA;
  return length;
}

// An extended attribute of what the open `fd` is (also an O_PATH descriptor).
ssize_t GetXattrOfFd(int fd, const char* attribute, void* value, std::size_t size) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  const ssize_t length = getxattr(path, attribute, value, size);
  if (length < 0 && errno == ENOENT) return fgetxattr(fd, attribute, value, size);
  return length;
}

// Hidden, system and archive from the text of `user.DOSATTRIB` ("0x22").
std::optional<std::uint8_t> ParseMapped(char* text, ssize_t length) {
  if (length < 3) return std::nullopt;
  text[length] = '\0';
  if (text[0] != '0' || (text[1] | 0x20) != 'x') return std::nullopt;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text + 2, &end, 16);
  if (end == text + 2) return std::nullopt;
  return static_cast<std::uint8_t>(value & kKeptBits);
}

// Hidden, system and archive as the file's type and name say them, without a stored attribute.
std::uint8_t ImpliedBits(mode_t mode, std::string_view dosName) {
  const bool plainFile = S_ISREG(mode) || S_ISLNK(mode);
  std::uint8_t attribute = plainFile ? kAttrArchive : S_ISDIR(mode) ? 0 : kAttrSystem;
  if (!dosName.empty() && dosName[0] == '.') attribute |= kAttrHidden;
  return attribute;
}

std::uint8_t Compose(mode_t mode, std::optional<std::uint8_t> stored, std::string_view dosName) {
  std::uint8_t attribute = stored && !S_ISLNK(mode) ? *stored : ImpliedBits(mode, dosName);
  if (S_ISDIR(mode)) attribute = static_cast<std::uint8_t>((attribute & ~kAttrArchive) | kAttrDirectory);
  if (S_ISREG(mode) && (mode & S_IWUSR) == 0) attribute |= kAttrReadOnly;
  return attribute;
}

// The NTFS attribute word of an entry; -1 with errno when it cannot be read.
long ReadNtfsWord(AttributeStore store, int directoryFd, const char* name) {
  unsigned char bytes[4] = {};
  if (store == AttributeStore::kNtfsByte) {
    if (GetXattrAt(directoryFd, name, kNtfsByteXattr, bytes, 1) != 1) return -1;
    return bytes[0];
  }
  if (GetXattrAt(directoryFd, name, kNtfsXattr, bytes, 4) != 4) return -1;
  return static_cast<long>(std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
                           std::uint32_t{bytes[2]} << 8 | bytes[3]);
}

int WriteNtfsWord(AttributeStore store, const std::string& host, std::uint32_t word) {
  if (store == AttributeStore::kNtfsByte) {
    const auto byte = static_cast<unsigned char>(word);
    return lsetxattr(host.c_str(), kNtfsByteXattr, &byte, 1, 0);
  }
  const unsigned char bytes[4] = {static_cast<unsigned char>(word >> 24), static_cast<unsigned char>(word >> 16),
                                  static_cast<unsigned char>(word >> 8), static_cast<unsigned char>(word)};
  return lsetxattr(host.c_str(), kNtfsXattr, bytes, 4, 0);
}

int OpenForIoctl(int directoryFd, const char* name) {
  return openat(directoryFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

AttributeStore StoreOfPath(const std::string& host) {
  const int fd = open(host.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return AttributeStore::kMapped;
  const AttributeStore store = StoreOf(fd);
  close(fd);
  return store;
}

// The read-only bit is the owner's write bit: a file system that takes the call but keeps no
// modes (exfat-fuse answers chmod with success and changes nothing) has not set it, and says so.
ErrorNumber ChangeMode(const std::string& host, mode_t wanted) {
  if (chmod(host.c_str(), wanted) != 0) return FromErrno(errno);
  struct stat now;
  if (lstat(host.c_str(), &now) != 0) return FromErrno(errno);
  return (now.st_mode & S_IWUSR) == (wanted & S_IWUSR) ? kOk : kAccessDenied;
}

// NTFS: the attribute word with the DOS bits replaced, every other bit (compressed, sparse, the
// directory's index) kept. A file that ends writable where NTFS's driver also keeps POSIX modes
// gets its write bit first, and loses it again when the word cannot be written.
ErrorNumber WriteNtfs(AttributeStore store, const std::string& host, const struct stat& info, std::uint8_t attribute) {
  const long word = ReadNtfsWord(store, AT_FDCWD, host.c_str());
  if (word < 0) return FromErrno(errno);
  const auto wanted = static_cast<std::uint32_t>((static_cast<std::uint32_t>(word) & ~std::uint32_t{kStoredBits}) |
                                                 (attribute & kStoredBits));
  const mode_t was = info.st_mode & 07777;
  const bool opening = S_ISREG(info.st_mode) && !(attribute & kAttrReadOnly) && !(was & S_IWUSR);
  if (opening) {
    if (const ErrorNumber error = ChangeMode(host, was | S_IWUSR)) return error;
  }
  if (wanted != static_cast<std::uint32_t>(word) && WriteNtfsWord(store, host, wanted) != 0) {
    const int error = errno;
    if (opening) (void)chmod(host.c_str(), was);
    return FromErrno(error);
  }
  return kOk;
}

// FAT: one ioctl sets the whole byte, so the call is whole or nothing by itself. Nothing when the
// driver does not answer the ioctls (ENOTTY): then the mapping applies.
std::optional<ErrorNumber> WriteFat(const std::string& host, std::uint8_t attribute) {
  const int fd = OpenForIoctl(AT_FDCWD, host.c_str());
  if (fd < 0) return FromErrno(errno);
  std::uint32_t was = 0;
  std::optional<ErrorNumber> result = kOk;
  if (host::Calls().GetFatAttributes(fd, was) != 0) {
    result = errno == ENOTTY || XattrUnsupported(errno) ? std::nullopt : std::optional(FromErrno(errno));
  } else {
    const std::uint32_t wanted = (was & ~std::uint32_t{kStoredBits}) | (attribute & kStoredBits);
    if (wanted != was && host::Calls().SetFatAttributes(fd, wanted) != 0) result = FromErrno(errno);
  }
  close(fd);
  return result;
}

// The mapping: the read-only bit in the permission bits, hidden, system and archive in
// `user.DOSATTRIB`. Linux lets only a process that may write a file set a `user.` attribute, so
// the attribute is written while the file is writable: before the write bits go, after the
// owner's write bit came back; a failing step puts the earlier ones back.
ErrorNumber WriteMapped(const std::string& host, const struct stat& info, std::string_view dosName,
                        std::uint8_t attribute) {
  const bool regular = S_ISREG(info.st_mode);
  const mode_t was = info.st_mode & 07777;
  mode_t wanted = was;
  if (regular) wanted = (attribute & kAttrReadOnly) ? was & ~(S_IWUSR | S_IWGRP | S_IWOTH) : was | S_IWUSR;
  char old[64];
  const ssize_t oldLength = lgetxattr(host.c_str(), kMappedXattr, old, sizeof old);
  const bool noXattrs = oldLength < 0 && XattrUnsupported(errno);
  // What the name and type already say needs no extended attribute: changing only the read-only
  // bit (as a conversion does, and undoes on a refusal) leaves none on the user's file.
  const std::uint8_t kind = S_ISDIR(info.st_mode) ? kAttrDirectory : 0;
  const std::uint8_t readOnly = regular ? (attribute & kAttrReadOnly) : 0;
  char text[8];
  std::snprintf(text, sizeof text, "0x%x", (attribute & kKeptBits) | kind | readOnly);
  bool writeXattr = !noXattrs && !((attribute & kKeptBits) == ImpliedBits(info.st_mode, dosName) && oldLength < 0);
  if (writeXattr && oldLength == static_cast<ssize_t>(std::strlen(text)) && std::memcmp(old, text, oldLength) == 0)
    writeXattr = false;
  if (!writeXattr) return wanted == was ? kOk : ChangeMode(host, wanted);
  // A read-only file of the caller's: writable for the one step.
  const bool opened = regular && (was & S_IWUSR) == 0;
  if (opened) {
    if (const ErrorNumber error = ChangeMode(host, was | S_IWUSR)) return error;
  }
  const mode_t now = opened ? (was | S_IWUSR) : was;
  if (lsetxattr(host.c_str(), kMappedXattr, text, std::strlen(text), 0) != 0) {
    const int error = errno;
    if (opened) (void)chmod(host.c_str(), was);
    // Hidden, system and archive only advise: a file system without extended attributes keeps
    // what its names and permissions say.
    if (XattrUnsupported(error)) return wanted == was ? kOk : ChangeMode(host, wanted);
    return FromErrno(error);
  }
  if (wanted != now && chmod(host.c_str(), wanted) != 0) {
    const int error = errno;
    if (oldLength >= 0)
      (void)lsetxattr(host.c_str(), kMappedXattr, old, static_cast<std::size_t>(oldLength), 0);
    else
      (void)lremovexattr(host.c_str(), kMappedXattr);
    if (opened) (void)chmod(host.c_str(), was);
    return FromErrno(error);
  }
  return kOk;
}

}  // namespace

AttributeStore StoreOf(int fd) {
  const long type = host::Calls().FileSystemType(fd);
  if (type == kFatMagic || type == kExfatMagic) return AttributeStore::kFat;
  if (type == kFuseMagic || type == kNtfs3Magic || type == kOldNtfsMagic) {
    // A FUSE file system tells no name of its driver here: one that answers the NTFS attribute
    // for the directory itself is NTFS (ntfs-3g answers for every file and directory).
    unsigned char bytes[4];
    if (GetXattrOfFd(fd, kNtfsXattr, bytes, sizeof bytes) == 4) return AttributeStore::kNtfs;
    if (type != kFuseMagic && GetXattrOfFd(fd, kNtfsByteXattr, bytes, 1) == 1) return AttributeStore::kNtfsByte;
  }
  return AttributeStore::kMapped;
}

AttributeReader::AttributeReader(int directoryFd) : store_(StoreOf(directoryFd)) {}

std::optional<std::uint8_t> AttributeReader::At(int directoryFd, const char* name, mode_t mode,
                                                std::string_view dosName) {
  std::optional<std::uint8_t> stored;
  const bool carrier = S_ISREG(mode) || S_ISDIR(mode);
  switch (store_) {
    case AttributeStore::kNtfs:
    case AttributeStore::kNtfsByte:
      if (!S_ISLNK(mode)) {
        const long word = ReadNtfsWord(store_, directoryFd, name);
        if (word < 0 && errno == ENOENT) return std::nullopt;
        if (word >= 0) stored = static_cast<std::uint8_t>(word & kStoredBits);
      }
      break;
    case AttributeStore::kFat:
      // A driver that does not answer the ioctls (ENOTTY) is not asked again for this directory.
      if (carrier && !keepsNothing_.load(std::memory_order_relaxed)) {
        const int fd = OpenForIoctl(directoryFd, name);
        if (fd < 0 && errno == ENOENT) return std::nullopt;
        std::uint32_t bits = 0;
        if (fd >= 0 && host::Calls().GetFatAttributes(fd, bits) == 0) {
          stored = static_cast<std::uint8_t>(bits & kStoredBits);
        } else if (fd >= 0 && errno == ENOTTY) {
          keepsNothing_.store(true, std::memory_order_relaxed);
        }
        if (fd >= 0) close(fd);
      }
      break;
    case AttributeStore::kMapped:
      if (carrier && !keepsNothing_.load(std::memory_order_relaxed)) {
        char text[32];
        const ssize_t length = GetXattrAt(directoryFd, name, kMappedXattr, text, sizeof text - 1);
        if (length < 0 && errno == ENOENT) return std::nullopt;
        // A file system without extended attributes says so for every entry: the rest are not
        // asked. A directory may be a mount point of another file system: only a file's answer counts.
        if (length < 0 && XattrUnsupported(errno) && S_ISREG(mode)) keepsNothing_.store(true, std::memory_order_relaxed);
        stored = ParseMapped(text, length);
      }
      break;
  }
  return Compose(mode, stored, dosName);
}

std::uint8_t AttributeOfPath(const std::string& host, const struct stat& info, std::string_view dosName) {
  if (host == "/") return kAttrDirectory;
  AttributeReader reader(StoreOfPath(host));
  return reader.At(AT_FDCWD, host.c_str(), info.st_mode, dosName).value_or(Compose(info.st_mode, std::nullopt, dosName));
}

bool ReadOnlyOnDisk(const std::string& host, const struct stat& info) {
  if (!S_ISREG(info.st_mode)) return false;
  if ((info.st_mode & S_IWUSR) == 0) return true;
  const AttributeStore store = StoreOfPath(host);
  if (store == AttributeStore::kMapped) return false;
  AttributeReader reader(store);
  return (reader.At(AT_FDCWD, host.c_str(), info.st_mode, "").value_or(0) & kAttrReadOnly) != 0;
}

ErrorNumber WriteAttribute(const std::string& host, const struct stat& info, std::string_view dosName,
                           std::uint8_t attribute) {
  switch (StoreOfPath(host)) {
    case AttributeStore::kNtfs: return WriteNtfs(AttributeStore::kNtfs, host, info, attribute);
    case AttributeStore::kNtfsByte: return WriteNtfs(AttributeStore::kNtfsByte, host, info, attribute);
    case AttributeStore::kFat:
      if (const std::optional<ErrorNumber> done = WriteFat(host, attribute)) return *done;
      break;
    case AttributeStore::kMapped: break;
  }
  return WriteMapped(host, info, dosName, attribute);
}

}  // namespace platform::dos
