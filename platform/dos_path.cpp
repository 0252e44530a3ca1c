/*
 * Translates between DOS paths in CP437 and host paths in UTF-8, and keeps the current directory
 * of drive C:. A typed path is first reduced to an absolute list of names, then matched against
 * the disk by exact spelling or, failing that, by case-insensitive search, and finally joined as a
 * host or a DOS path. Relative paths start from one process-wide record, filled by getcwd on first
 * use and updated by the directory changes made here. A chdir done elsewhere goes unnoticed until
 * the record is loaded again.
 */
#include "platform/dos_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/cp437.h"
#include "platform/wildcard.h"

namespace platform::dos {

namespace {

// Drive C:'s current directory: the host path and the same directory as DOS names. Kept by the
// layer itself, so a directory removed while current still reads as it did, as on DOS.
struct CurrentDirectory {
  // Set even when getcwd fails, so a failure is remembered and not retried on each call.
  bool Loaded = false;
  // False when getcwd failed or a component has no DOS name. Names must not be used then: it may
  // hold just the components before the one that failed.
  bool Representable = false;
  std::string Host;
  std::vector<std::string> Names;
};

CurrentDirectory& Current();

// Empty components are skipped, so "/" gives an empty list and "//a/" gives one name. On false,
// `names` keeps what was converted so far.
bool SplitHostPath(std::string_view host, std::vector<std::string>& names) {
  names.clear();
  std::size_t start = 0;
  while (start < host.size()) {
    std::size_t end = host.find('/', start);
    if (end == std::string_view::npos) end = host.size();
    if (end > start) {
      std::string dosName;
      if (!DosNameOfHost(host.substr(start, end - start), dosName)) return false;
      names.push_back(std::move(dosName));
    }
    start = end + 1;
  }
  return true;
}

// Overwrites the whole record from getcwd, which reports the directory with symbolic links
// resolved. Host stays set when only the conversion to DOS names fails.
void LoadFromProcess(CurrentDirectory& current) {
  current.Loaded = true;
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer) == nullptr) {
    current.Representable = false;
    current.Host.clear();
    current.Names.clear();
    return;
  }
  current.Host = buffer;
  current.Representable = SplitHostPath(current.Host, current.Names);
}

CurrentDirectory& Current() {
  static CurrentDirectory current;
  if (!current.Loaded) LoadFromProcess(current);
  return current;
}

// Bytes DOS refuses in a name; `*` and `?` only stand in search patterns.
bool IsForbiddenInName(unsigned char c) {
  // The range test must come first: strchr also matches the terminating zero of its string, and
  // byte 0 is already caught here.
  return c < 0x20 || std::strchr("\\/:*?\"<>|", c) != nullptr;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string JoinHost(const std::vector<std::string>& hostNames) {
  if (hostNames.empty()) return "/";
  std::string host;
  for (const auto& name : hostNames) host += "/" + name;
  return host;
}

// Root is the empty list and keeps its backslash: {} gives "C:\", {"A","B"} gives "C:\A\B".
std::string JoinDos(const std::vector<std::string>& dosNames) {
  std::string full = "C:\\";
  for (std::size_t i = 0; i < dosNames.size(); ++i) {
    if (i > 0) full += '\\';
    full += dosNames[i];
  }
  return full;
}

enum class Lookup { kFound, kMissing, kAmbiguous };

// Finds `dosName` in the host directory `hostDir`: the exact spelling first, then the one entry
// that differs only in case. Two such entries and no exact one make the name ambiguous.
Lookup FindEntry(const std::string& hostDir, const std::string& dosName, std::string& hostName,
                 std::string& diskName) {
  // `diskName` receives the spelling on disk, `hostName` the raw host bytes of that entry. Both
  // are meaningful to the caller only with kFound; an ambiguous result leaves the first match in
  // them.
  const std::string typed = HostNameOfDos(dosName);
  struct stat info;
  const std::string prefix = hostDir == "/" ? "/" : hostDir + "/";
  // Links are not followed, so a dangling link still counts as an entry.
  if (fstatat(AT_FDCWD, (prefix + typed).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    hostName = typed;
    diskName = dosName;
    return Lookup::kFound;
  }
  // DosNameOfHost refuses wildcard bytes, so no scanned entry could ever match.
  if (HasWildcard(dosName)) return Lookup::kMissing;
  DIR* dir = opendir(hostDir.c_str());
  // A directory that cannot be listed also ends here: exact names in it may still be found above,
  // case variants are not.
  if (dir == nullptr) return Lookup::kMissing;
  int matches = 0;
  while (const dirent* entry = readdir(dir)) {
    std::string candidate;
    if (!DosNameOfHost(entry->d_name, candidate) || !SameDosName(candidate, dosName)) continue;
    if (candidate == "." || candidate == "..") continue;
    // The scan goes on after the first match, because a second one makes the name ambiguous.
    if (++matches == 1) {
      hostName = entry->d_name;
      diskName = candidate;
    }
  }
  closedir(dir);
  if (matches == 0) return Lookup::kMissing;
  return matches == 1 ? Lookup::kFound : Lookup::kAmbiguous;
}

struct Resolved {
  std::vector<std::string> DosNames;
  std::vector<std::string> HostNames;
  bool Wildcard = false;
};

// Splits a DOS path into the absolute list of names it means, `.` and `..` applied.
ErrorNumber Normalise(std::string_view path, std::vector<std::string>& names, bool& wildcard) {
  // "C:" and "C:FOO" start at the current directory, "\FOO" and "C:\FOO" at the root. Only a path
  // that is empty without a drive prefix is refused.
  if (path.size() >= 2 && path[1] == ':') {
    const unsigned char letter = static_cast<unsigned char>(path[0]);
    const bool isLetter = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
    if (!isLetter || (letter | 0x20) != 'c') return kInvalidDrive;
    path.remove_prefix(2);
  } else if (path.empty()) {
    return kPathNotFound;
  }
  names.clear();
  if (path.empty() || !IsSeparator(path[0])) {
    const CurrentDirectory& current = Current();
    if (!current.Representable) return kPathNotFound;
    names = current.Names;
  }
  std::vector<std::string> typed;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    // Empty components vanish, so doubled and trailing separators have no effect: "A\\B\" gives A
    // and B.
    if (end > start) typed.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  wildcard = false;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    const std::string& name = typed[i];
    if (name == ".") continue;
    if (name == "..") {
      // Going up is purely textual: the dropped name is never looked up, so "NOSUCH\..\A" means A,
      // and `..` at the root stays there.
      if (!names.empty()) names.pop_back();
      continue;
    }
    for (const char c : name) {
      const unsigned char byte = static_cast<unsigned char>(c);
      const bool isWild = byte == '*' || byte == '?';
      // Wildcards count only in the last typed component. In "A*\B" the `*` falls through to the
      // check below and gives kPathNotFound.
      if (isWild && i + 1 == typed.size()) {
        wildcard = true;
        continue;
      }
      if (IsForbiddenInName(byte)) return kPathNotFound;
    }
    names.push_back(name);
  }
  return kOk;
}

// The host names of `names` as typed, and whether the entry they lead to exists (with
// `exactLast`, the directory that would hold the last one). The walk follows the same links as
// component by component, a link at the end is found itself.
bool AllFoundAsTyped(const std::vector<std::string>& names, bool exactLast,
                     std::vector<std::string>& hostNames) {
  // With `exactLast`, {DIR, NEW} checks just "/DIR", while both names still go into `hostNames`. A
  // count of 0 stands for the root, which needs no lookup.
  const std::size_t lookedUp = exactLast && !names.empty() ? names.size() - 1 : names.size();
  std::string host;
  for (std::size_t i = 0; i < names.size(); ++i) {
    hostNames.push_back(HostNameOfDos(names[i]));
    if (i < lookedUp) host += "/" + hostNames.back();
  }
  struct stat info;
  return lookedUp == 0 || fstatat(AT_FDCWD, host.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// `exactLast`: the last component is taken as given, never looked up.
ErrorNumber Resolve(std::string_view path, Resolved& resolved, bool exactLast = false) {
  // A missing entry is not an error: from the first name not found, the rest is kept as typed and
  // kOk returned, so callers can create it or get the error from their own host call. `DosNames`
  // and `HostNames` stay parallel, one entry per component.
  std::vector<std::string> names;
  if (const ErrorNumber error = Normalise(path, names, resolved.Wildcard)) return error;
  resolved.DosNames.clear();
  resolved.HostNames.clear();
  // Where the whole path is found as typed, every directory on the way was found by its exact
  // name as well: one lookup gives what one lookup per component would.
  if (AllFoundAsTyped(names, exactLast, resolved.HostNames)) {
    resolved.DosNames = std::move(names);
    return kOk;
  }
  // The quick check has already appended its names; without this clear the walk would add them
  // twice.
  resolved.HostNames.clear();
  bool exists = true;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string hostName = HostNameOfDos(names[i]);
    std::string diskName = names[i];
    // For "c:\docs\new.txt" with DOCS on disk, the first name becomes DOCS, and "new.txt" stays as
    // typed even if NEW.TXT exists.
    if (exactLast && i + 1 == names.size()) exists = false;
    if (exists) {
      const Lookup found = FindEntry(JoinHost(resolved.HostNames), names[i], hostName, diskName);
      // An ambiguous last name reads as a missing file, an ambiguous directory on the way as a
      // missing path.
      if (found == Lookup::kAmbiguous) return i + 1 == names.size() ? kFileNotFound : kPathNotFound;
      exists = found == Lookup::kFound;
    }
    resolved.DosNames.push_back(std::move(diskName));
    resolved.HostNames.push_back(std::move(hostName));
  }
  return kOk;
}

}  // namespace

int CurrentDrive() { return kDriveC; }
ErrorNumber SetCurrentDrive(int drive) { return drive == kDriveC ? kOk : kInvalidDrive; }
bool DriveExists(int drive) { return drive == kDriveC; }
// Bits 4-5 = 10b: 80x25 colour display at start; bit 0 clear: no floppy drive.
std::uint8_t EquipmentByte() { return 0x20; }
std::uint8_t SingleFloppyByte() { return 0; }

// Succeeds only if every character has a CP437 byte that DOS allows in a name; otherwise the entry
// cannot be named from the DOS side. `dosName` may hold a partial result on false.
bool DosNameOfHost(std::string_view hostName, std::string& dosName) {
  dosName.clear();
  if (hostName.empty()) return false;
  std::size_t pos = 0;
  while (pos < hostName.size()) {
    const char32_t code = DecodeUtf8(hostName, pos);
    if (code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0)) return false;
    const std::optional<std::uint8_t> byte = UnicodeToCp437(code);
    // Checked again as a byte, since the forbidden set is defined on CP437 bytes, not on Unicode.
    if (!byte || IsForbiddenInName(*byte)) return false;
    dosName += static_cast<char>(*byte);
  }
  return true;
}

// One byte may become several: 90h is É in CP437 and gives the two UTF-8 bytes C3 89.
std::string HostNameOfDos(std::string_view dosName) {
  std::string host;
  for (const char c : dosName) AppendUtf8(host, Cp437ToUnicode(static_cast<std::uint8_t>(c)));
  return host;
}

// ENOENT alone does not say whether the file or its directory is missing, so the parent is
// examined: for "/a/b/c" that is "/a/b". Links are followed there, as a link to a directory is a
// valid parent.
ErrorNumber ErrorOfPath(int error, std::string_view hostPath, bool writing) {
  if (error != ENOENT) return FromErrno(error, writing);
  const std::size_t slash = hostPath.rfind('/');
  const std::string parent =
      slash == std::string_view::npos || slash == 0 ? "/" : std::string(hostPath.substr(0, slash));
  struct stat info;
  const bool parentIsDirectory = stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  return FromErrno(error, writing, !parentIsDirectory);
}

// The path need not exist and may hold wildcards. Components found on disk come back in their disk
// spelling, the others as typed.
ErrorNumber Truename(std::string_view path, std::string& full) {
  Resolved resolved;
  if (const ErrorNumber error = Resolve(path, resolved)) return error;
  full = JoinDos(resolved.DosNames);
  return kOk;
}

ErrorNumber HostPath(std::string_view path, std::string& host) {
  Resolved resolved;
  if (const ErrorNumber error = Resolve(path, resolved)) return error;
  if (resolved.Wildcard) return kPathNotFound;
  host = JoinHost(resolved.HostNames);
  return kOk;
}

// For operations that must not touch a case variant: directories on the way are still matched in
// any case, the last name is not.
ErrorNumber ExactHostPath(std::string_view path, std::string& host) {
  Resolved resolved;
  if (const ErrorNumber error = Resolve(path, resolved, true)) return error;
  if (resolved.Wildcard) return kPathNotFound;
  host = JoinHost(resolved.HostNames);
  return kOk;
}

bool DosPathOfHost(std::string_view hostPath, std::string& dosPath) {
  if (hostPath.empty() || hostPath[0] != '/') return false;
  std::vector<std::string> names;
  if (!SplitHostPath(hostPath, names)) return false;
  dosPath = JoinDos(names);
  return true;
}

ErrorNumber GetCurrentDir(int drive, std::string& directory) {
  if (drive != kDriveC) return kInvalidDrive;
  const CurrentDirectory& current = Current();
  if (!current.Representable) return kPathNotFound;
  // Drops "C:\", so the root gives an empty string.
  directory = JoinDos(current.Names).substr(3);
  return kOk;
}

ErrorNumber ChangeDir(std::string_view path) {
  // A bare drive only checks the letter and leaves the directory alone.
  if (path.size() == 2 && path[1] == ':') {
    const unsigned char letter = static_cast<unsigned char>(path[0]) | 0x20;
    return letter == 'c' ? kOk : kInvalidDrive;
  }
  Resolved resolved;
  if (const ErrorNumber error = Resolve(path, resolved)) return error;
  if (resolved.Wildcard) return kPathNotFound;
  const std::string host = JoinHost(resolved.HostNames);
  struct stat info;
  // A missing directory is reported as a path error, not as a missing file.
  if (stat(host.c_str(), &info) != 0) return errno == ENOENT ? kPathNotFound : FromErrno(errno);
  if (!S_ISDIR(info.st_mode)) return kPathNotFound;
  if (chdir(host.c_str()) != 0) return errno == ENOENT ? kPathNotFound : FromErrno(errno);
  // The record changes only after chdir succeeded, so a failure leaves it and the process in step.
  // The names come from the resolved path, not from getcwd, so a directory entered through a link
  // keeps the link's name.
  CurrentDirectory& current = Current();
  current.Host = host;
  current.Names = resolved.DosNames;
  current.Representable = true;
  return kOk;
}

std::string CurrentPath() {
  const CurrentDirectory& current = Current();
  return current.Representable ? JoinDos(current.Names) : std::string();
}

std::string CurrentHostDirectory() { return Current().Host; }

// Only strips the drive and turns the separators: "C:\tmp\x" becomes "/tmp/x", and "C:tmp" stays
// relative. Nothing is looked up, and the bytes are not converted from CP437.
ErrorNumber HostPathOfTyped(std::string_view typed, std::string& host) {
  if (typed.size() >= 2 && typed[1] == ':') {
    if ((static_cast<unsigned char>(typed[0]) | 0x20) != 'c') return kInvalidDrive;
    typed.remove_prefix(2);
  }
  host.assign(typed);
  for (char& c : host)
    if (c == '\\') c = '/';
  return kOk;
}

ErrorNumber ChangeHostDir(std::string_view hostPath) {
  const std::string host(hostPath);
  struct stat info;
  if (stat(host.c_str(), &info) != 0) return errno == ENOENT ? kPathNotFound : FromErrno(errno);
  if (!S_ISDIR(info.st_mode)) return kPathNotFound;
  if (chdir(host.c_str()) != 0) return errno == ENOENT ? kPathNotFound : FromErrno(errno);
  // The host path may have no DOS form, so the names are derived afresh. The call still returns
  // kOk when they cannot be, and CurrentPath is then empty.
  LoadFromProcess(Current());
  return kOk;
}

bool HostEntryExists(std::string_view hostPath) {
  struct stat info;
  return fstatat(AT_FDCWD, std::string(hostPath).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// Index where the last component begins: 7 for "C:\DIR\FOO", 2 for "C:FOO", 0 for "FOO".
std::size_t NameStart(std::string_view path) {
  const std::size_t separator = path.find_last_of("\\/");
  if (separator != std::string_view::npos) return separator + 1;
  return path.size() >= 2 && path[1] == ':' ? 2 : 0;
}

ErrorNumber ChangeDriveAndDir(std::string_view path) {
  if (path.empty()) return kPathNotFound;
  if (path.size() >= 2 && path[1] == ':') {
    // Drives count from a = 0, so "C:" gives 2.
    const int drive = FoldCase(static_cast<unsigned char>(path[0])) - 'a';
    if (const ErrorNumber error = SetCurrentDrive(drive); error != kOk) return error;
    if (path.size() == 2) return kOk;
  }
  return ChangeDir(path);
}

std::string UpperAscii(std::string text) {
  for (char& c : text) c = UpperAscii(c);
  return text;
}

ErrorNumber ProgramPath(std::string& path) {
  char buffer[PATH_MAX];
  // readlink adds no terminating zero, so the returned length alone bounds the text.
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return FromErrno(errno);
  if (!DosPathOfHost(std::string_view(buffer, static_cast<std::size_t>(length)), path))
    return kPathNotFound;
  return kOk;
}

void ResetCurrentDirectories() { LoadFromProcess(Current()); }

// Comparing byte by byte is enough because CP437 uses one byte per character.
bool SameDosName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldCase(static_cast<unsigned char>(a[i])) != FoldCase(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string LastHostName(std::string_view hostPath) {
  const std::size_t slash = hostPath.rfind('/');
  return std::string(slash == std::string_view::npos ? hostPath : hostPath.substr(slash + 1));
}

std::string ParentOfHost(std::string_view hostPath) {
  const std::size_t slash = hostPath.rfind('/');
  return slash == 0 || slash == std::string_view::npos ? std::string("/") : std::string(hostPath.substr(0, slash));
}

}  // namespace platform::dos
