#include "platform/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos_path.h"
#include "platform/host_calls.h"
#include "platform/wildcard.h"

namespace platform::dos {

struct SearchState {
  std::vector<FindData> Entries;  // the snapshot, without their own search pointers
  std::size_t Next = 0;
};

namespace {

void PackTime(std::time_t when, std::uint16_t& time, std::uint16_t& date) {
  std::tm local{};
  localtime_r(&when, &local);
  int year = local.tm_year + 1900;
  if (year < 1980) {
    time = 0;
    date = (1 << 5) | 1;  // 1 January 1980, the first day DOS can write
    return;
  }
  if (year > 2107) year = 2107;
  time = static_cast<std::uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  date = static_cast<std::uint16_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
}

FindData EntryOf(const struct stat& info, std::uint8_t attribute, std::string name) {
  FindData entry;
  entry.Attribute = attribute;
  PackTime(info.st_mtime, entry.Time, entry.Date);
  entry.Size = S_ISDIR(info.st_mode) ? 0 : static_cast<std::uint64_t>(info.st_size);
  entry.Name = std::move(name);
  return entry;
}

bool ReportedByMask(std::uint8_t attribute, std::uint8_t mask) {
  constexpr std::uint8_t kOnlyOnRequest = kAttrHidden | kAttrSystem | kAttrDirectory;
  return (attribute & kOnlyOnRequest & ~mask) == 0;
}

// The directory and the name pattern of a search: "C:\TEXTE\*.TXT" -> "C:\TEXTE\", "*.TXT".
void SplitPattern(std::string_view pattern, std::string& directory, std::string& name) {
  directory = std::string(DirectoryPart(pattern));
  name = std::string(LastName(pattern));
  if (directory.empty()) directory = ".";
  if (directory.size() == 2 && directory[1] == ':') directory += '.';
}

void AddDotEntries(const std::string& hostDir, const std::string& namePattern, std::uint8_t mask,
                   std::vector<FindData>& entries) {
  if (hostDir == "/") return;
  for (const char* dot : {".", ".."}) {
    struct stat info;
    const std::string host = hostDir + "/" + dot;
    if (!WildcardMatch(namePattern, dot) || stat(host.c_str(), &info) != 0) continue;
    if (ReportedByMask(kAttrDirectory, mask)) entries.push_back(EntryOf(info, kAttrDirectory, dot));
  }
}

// One listed name and what its inode says, filled in by `ReadMetadata`. Only what an entry needs
// is kept, so that a directory of a million names costs as little memory as its names.
struct ListedName {
  std::string Host;
  std::string Dos;
  std::uint64_t Size = 0;
  std::time_t Changed = 0;
  mode_t Mode = 0;
  bool Present = false;  // a DOS name matching the pattern, and an inode that could be read
  std::uint8_t Attribute = 0;
};

// What `FindFirst` reports of a listed name.
FindData EntryOf(const ListedName& listed) {
  FindData entry;
  entry.Attribute = listed.Attribute;
  PackTime(listed.Changed, entry.Time, entry.Date);
  entry.Size = S_ISDIR(listed.Mode) ? 0 : listed.Size;
  entry.Name = listed.Dos;
  return entry;
}

// The file type a directory entry tells without its inode (0 when the file system does not).
mode_t TypeOfEntry(unsigned char type) {
  switch (type) {
    case DT_REG: return S_IFREG;
    case DT_DIR: return S_IFDIR;
    case DT_LNK: return S_IFLNK;
    case DT_FIFO: return S_IFIFO;
    case DT_CHR: return S_IFCHR;
    case DT_BLK: return S_IFBLK;
    case DT_SOCK: return S_IFSOCK;
    default: return 0;
  }
}

// The DOS name, the pattern test, the inode and the extended attribute of the names in
// [begin, end), all read relative to the directory's descriptor. Without `inodes` the inode is
// read only where the directory entry does not tell the file type; the read-only bit, the size
// and the time are then not known.
// What a listing asks for: the names matching `Pattern`; with `Inodes` each entry's inode (the
// read-only bit, size and time); with `Files` not empty only the directories and the other
// entries that match it (a caller that shows nothing else need not have their attributes read).
// Entries that `Mask` does not report are dropped. With `Entries`, each batch is handed on as
// the names and attributes alone, made by the thread that read it.
struct Request {
  const std::string& Pattern;
  bool Inodes;
  std::string_view Files;
  std::uint8_t Mask;
  std::deque<std::vector<ListedEntry>>* Entries = nullptr;
};

void ReadSlice(int directoryFd, const Request& request, AttributeReader& attributes, ListedName* begin,
               ListedName* end) {
  for (ListedName* entry = begin; entry != end; ++entry) {
    if (!DosNameOfHost(entry->Host, entry->Dos) || !WildcardMatch(request.Pattern, entry->Dos)) continue;
    struct stat info {};
    if (request.Inodes || entry->Mode == 0) {
      if (fstatat(directoryFd, entry->Host.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    } else {
      info.st_mode = entry->Mode | S_IWUSR;
    }
    if (!request.Files.empty() && !S_ISDIR(info.st_mode) && !WildcardMatch(request.Files, entry->Dos)) continue;
    entry->Mode = info.st_mode;
    entry->Size = static_cast<std::uint64_t>(info.st_size);
    entry->Changed = info.st_mtime;
    const std::optional<std::uint8_t> attribute = attributes.At(directoryFd, entry->Host.c_str(), info.st_mode, entry->Dos);
    if (!attribute) continue;  // gone since the directory was read
    entry->Present = true;
    entry->Attribute = *attribute;
    if (entry->Dos == entry->Host) std::string().swap(entry->Host);  // the one copy is enough
  }
}

// Reads the directory's names and their metadata. The reading thread only reads: each buffer of
// directory entries, as the kernel gave it, goes to a few threads that take the names out of it
// and fill in the metadata, each through a descriptor of its own (threads sharing one descriptor
// contend for its reference count on every call). Buffer k becomes batch k, so the names stay in
// directory order. The reading thread takes the lock only once a buffer (a worker waking for a
// buffer would otherwise make it wait on every name). The search returns only when all are
// done, so callers see one ordinary synchronous call.
using Batches = std::deque<std::vector<ListedName>>;

// One buffer of directory entries as getdents64 filled it.
struct EntryBuffer {
  std::unique_ptr<char[]> Bytes;
  std::size_t Length = 0;
};

constexpr std::size_t kSmallestEntry = 24;  // a dirent64 with a name of up to four bytes

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// The names of one buffer, their metadata, and only those that are to be reported.
void FillBatch(int directoryFd, const Request& request, AttributeReader& attributes, EntryBuffer& buffer,
               std::vector<ListedName>& batch, std::vector<ListedEntry>* entries) {
  for (std::size_t at = 0; at < buffer.Length;) {
    const auto* found = reinterpret_cast<const dirent64*>(buffer.Bytes.get() + at);
    at += found->d_reclen;
    if (IsDotOrDotDot(found->d_name)) continue;
    ListedName& listed = batch.emplace_back();
    listed.Host = found->d_name;
    listed.Mode = TypeOfEntry(found->d_type);
  }
  buffer = EntryBuffer{};
  ReadSlice(directoryFd, request, attributes, batch.data(), batch.data() + batch.size());
  std::erase_if(batch, [&](const ListedName& entry) {
    return !entry.Present || !ReportedByMask(entry.Attribute, request.Mask);
  });
  if (entries == nullptr) return;
  for (ListedName& name : batch) entries->push_back(ListedEntry{std::move(name.Dos), name.Attribute});
  std::vector<ListedName>().swap(batch);
}

bool ReadNames(int directoryFd, const Request& request, Batches& batches) {
  AttributeReader attributes(directoryFd);
  // Small buffers first: the workers start after the first few dozen names rather than after
  // hundreds. Then larger ones, so that waking a worker (a futex call on each side) is rare; not
  // so large that the last buffer keeps one worker busy long after the others are done.
  constexpr std::size_t kFirstBuffer = 4 * 1024, kBuffer = 16 * 1024, kFirstBuffers = 16;
  const std::size_t maxWorkers = std::min(std::max(std::thread::hardware_concurrency(), 1u), 8u) - 1;
  // Buffers and batches live in deques, so that neither moves while the next ones are read.
  std::deque<EntryBuffer> buffers;
  std::mutex lock;
  std::condition_variable ready;
  std::size_t handedOut = 0, full = 0, waiting = 0;
  bool allRead = false;
  // A buffer and its batch, looked up under the lock: the deques' own index may change while
  // the reading thread adds to them, their elements do not move.
  struct Work {
    EntryBuffer* Buffer;
    std::vector<ListedName>* Batch;
    std::vector<ListedEntry>* Entries;
  };
  const auto take = [&]() -> std::optional<Work> {
    std::unique_lock<std::mutex> held(lock);
    const auto available = [&] { return handedOut < full || allRead; };
    if (!available()) {
      ++waiting;
      ready.wait(held, available);
      --waiting;
    }
    if (handedOut == full) return std::nullopt;
    const std::size_t k = handedOut++;
    return Work{&buffers[k], &batches[k], request.Entries != nullptr ? &(*request.Entries)[k] : nullptr};
  };
  const auto fillAll = [&](int fd) {
    while (const std::optional<Work> work = take())
      FillBatch(fd, request, attributes, *work->Buffer, *work->Batch, work->Entries);
  };
  std::vector<std::thread> workers;
  const auto startWorker = [&] {
    workers.emplace_back([&] {
      const int fd = openat(directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      fillAll(fd >= 0 ? fd : directoryFd);
      if (fd >= 0) close(fd);
    });
  };
  bool whole = true;
  for (std::size_t k = 0;; ++k) {
    const std::size_t size = k < kFirstBuffers ? kFirstBuffer : kBuffer;
    EntryBuffer buffer{std::unique_ptr<char[]>(new char[size]), 0};
    ssize_t got;
    while ((got = getdents64(directoryFd, buffer.Bytes.get(), size)) < 0 && errno == EINTR) {
    }
    if (got <= 0) {
      whole = got == 0;
      break;
    }
    buffer.Length = static_cast<std::size_t>(got);
    // The batch's room is allocated here: what a worker allocated would stay with that worker's
    // heap after the listing.
    const std::size_t most = buffer.Length / kSmallestEntry;
    std::vector<ListedName> batch;
    batch.reserve(most);
    std::vector<ListedEntry> entries;
    if (request.Entries != nullptr) entries.reserve(most);
    bool wake;
    {
      std::unique_lock<std::mutex> held(lock);
      buffers.push_back(std::move(buffer));
      batches.push_back(std::move(batch));
      if (request.Entries != nullptr) request.Entries->push_back(std::move(entries));
      ++full;
      wake = waiting > 0;  // a busy worker comes for the buffer by itself
    }
    if (wake) ready.notify_one();
    // A directory that fits in one buffer is read by this thread alone.
    if (k > 0 && workers.size() < maxWorkers) startWorker();
  }
  const int readError = errno;
  {
    std::unique_lock<std::mutex> held(lock);
    allRead = true;
  }
  ready.notify_all();
  fillAll(directoryFd);  // this thread takes its share of what is left
  for (std::thread& worker : workers) worker.join();
  if (!whole) errno = readError != 0 ? readError : EIO;
  return whole;
}

// The entries of `hostDir` matching `namePattern` and reported by `mask`, in directory order:
// `.` and `..` (as entries, first) and then the other names go to `dots` and `names`.
ErrorNumber ListDirectory(const std::string& hostDir, const Request& request, std::uint8_t mask,
                          std::vector<FindData>& dots, Batches& names) {
  const int directoryFd = open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directoryFd < 0) return errno == ENOENT || errno == ENOTDIR ? kPathNotFound : FromErrno(errno);
  AddDotEntries(hostDir, request.Pattern, mask, dots);
  const bool whole = ReadNames(directoryFd, request, names);
  const int readError = errno;
  close(directoryFd);
  if (!whole) return FromErrno(readError);  // a listing cut short is no listing
  return kOk;
}

ErrorNumber Snapshot(const std::string& hostDir, const std::string& namePattern, std::uint8_t mask,
                     std::vector<FindData>& entries) {
  Batches names;
  if (const ErrorNumber error = ListDirectory(hostDir, Request{namePattern, true, {}, mask}, mask, entries, names))
    return error;
  const std::size_t dots = entries.size();
  for (const auto& batch : names)
    for (const ListedName& name : batch) entries.push_back(EntryOf(name));
  std::sort(entries.begin() + static_cast<std::ptrdiff_t>(dots), entries.end(), [](const FindData& a, const FindData& b) { return a.Name < b.Name; });
  // A plain name finds its own spelling when it exists, not its case variants as well.
  if (!HasWildcard(namePattern)) {
    const auto exact = std::find_if(entries.begin(), entries.end(),
                                    [&](const FindData& e) { return e.Name == namePattern; });
    if (exact != entries.end()) entries = {*exact};
  }
  return kOk;
}

// Open handles of this layer; anything else is not a DOS handle of ours (6).
std::set<Handle>& OpenHandles() {
  static std::set<Handle> handles;
  return handles;
}

bool IsOurs(Handle handle) { return OpenHandles().count(handle) != 0; }

long long gWriteAllowance = -1;
ErrorNumber gWriteFailure = kWriteError;

// The file at `host` is read-only in the DOS sense, wherever the file system keeps that.
bool IsReadOnlyFile(const std::string& host, const struct stat& info) { return ReadOnlyOnDisk(host, info); }

// Opens without ever blocking on a FIFO or device, then refuses anything but a regular file.
ErrorNumber OpenRegular(const std::string& host, int flags, unsigned mode, Handle& handle) {
  const int fd = open(host.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  if (fd < 0) {
    if (errno == ENXIO || errno == EISDIR || errno == ELOOP) return kAccessDenied;
    return ErrorOfPath(errno, host);
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return kAccessDenied;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  OpenHandles().insert(fd);
  handle = fd;
  return kOk;
}

// Refuses to truncate what DOS would not let a program rewrite: a read-only file, or anything
// that is not a regular file.
ErrorNumber CheckRewritable(const std::string& host, bool followLinks) {
  struct stat info;
  const int result = followLinks ? stat(host.c_str(), &info) : lstat(host.c_str(), &info);
  if (result != 0) return errno == ENOENT ? kOk : ErrorOfPath(errno, host);
  if (!S_ISREG(info.st_mode) || IsReadOnlyFile(host, info)) return kAccessDenied;
  return kOk;
}

// Moves `from` to `to`, never replacing anything at `to`.
ErrorNumber RenameNoReplace(const std::string& from, const std::string& to, bool isDirectory) {
  host::HostCalls& calls = host::Calls();
  if (calls.RenameNoReplace(from.c_str(), to.c_str()) == 0) return kOk;
  // EINVAL: a driver that takes no flags with a rename, as FUSE file systems whose daemon has no
  // rename with flags give it (fusefat, exfat-fuse), and older network file systems. ENOSYS: a
  // kernel before 3.15, or a sandbox that forbids the call.
  if (errno != EINVAL && errno != ENOSYS) return ErrorOfPath(errno, to);
  // A directory can neither be linked nor held by a placeholder that a rename may replace
  // without replacing a directory someone made there: refused.
  if (isDirectory) return kAccessDenied;
  // A hard link never replaces a name: the new name first, then the old one goes.
  if (calls.Link(from.c_str(), to.c_str()) == 0) {
    if (calls.Unlink(from.c_str()) == 0) return kOk;
    const int error = errno;
    (void)calls.Unlink(to.c_str());
    return ErrorOfPath(error, from);
  }
  // EPERM, EMLINK, ENOTSUP, ENOSYS: no hard links, as on FAT and exFAT through FUSE. The new name
  // is taken first by an empty file of our own (made only where nothing is); the rename then
  // replaces only that file, still ours, just checked. What is at the name when the call starts,
  // or made there while it runs, stays; only a process that removes or replaces our empty file in
  // the moment between the check and the rename could lose what it put there.
  if (errno != EPERM && errno != EMLINK && errno != ENOTSUP && errno != EOPNOTSUPP && errno != ENOSYS)
    return ErrorOfPath(errno, to);
  const int placeholder = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (placeholder < 0) return ErrorOfPath(errno, to);
  struct stat made {}, found {};
  const bool madeKnown = fstat(placeholder, &made) == 0;
  close(placeholder);
  const bool stillOurs = madeKnown && lstat(to.c_str(), &found) == 0 && found.st_dev == made.st_dev &&
                         found.st_ino == made.st_ino && S_ISREG(found.st_mode) && found.st_size == 0;
  if (!stillOurs) return kAccessDenied;  // someone else's now: left alone
  if (calls.Rename(from.c_str(), to.c_str()) == 0) return kOk;
  const int error = errno;
  (void)calls.Unlink(to.c_str());
  return ErrorOfPath(error, to);
}

// A DOS program would see the name as taken: it exists in this or in another case.
bool NameTakenInAnyCase(std::string_view path) {
  std::string found;
  const ErrorNumber error = HostPath(path, found);
  if (error == kFileNotFound) return true;  // two case variants and no exact spelling
  struct stat info;
  return error == kOk && lstat(found.c_str(), &info) == 0;
}

// The lock of a whole file, from its first byte to any length it grows to.
struct flock WholeFile(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  return lock;
}

}  // namespace

ErrorNumber FindFirst(std::string_view pattern, std::uint8_t mask, FindData& found) {
  found.Search.reset();
  std::string directory, namePattern, hostDir;
  SplitPattern(pattern, directory, namePattern);
  if (const ErrorNumber error = HostPath(directory, hostDir)) return error;
  auto state = std::make_shared<SearchState>();
  if (const ErrorNumber error = Snapshot(hostDir, namePattern, mask, state->Entries)) return error;
  found.Search = std::move(state);
  return FindNext(found);
}

ErrorNumber FindNext(FindData& found) {
  const std::shared_ptr<SearchState> state = found.Search;
  if (!state || state->Next >= state->Entries.size()) return kNoMoreFiles;
  const FindData& entry = state->Entries[state->Next++];
  found.Attribute = entry.Attribute;
  found.Time = entry.Time;
  found.Date = entry.Date;
  found.Size = entry.Size;
  found.Name = entry.Name;
  return kOk;
}

ErrorNumber ListEntryBatches(std::string_view pattern, std::uint8_t mask, std::vector<std::vector<ListedEntry>>& batches,
                             std::string_view files) {
  std::string directory, namePattern, hostDir;
  SplitPattern(pattern, directory, namePattern);
  if (const ErrorNumber error = HostPath(directory, hostDir)) return error;
  std::vector<FindData> dots;
  Batches names;
  std::deque<std::vector<ListedEntry>> entries;
  if (const ErrorNumber error =
          ListDirectory(hostDir, Request{namePattern, false, files, mask, &entries}, mask, dots, names))
    return error;
  batches.reserve(entries.size() + 1);
  std::vector<ListedEntry>& first = batches.emplace_back();
  for (FindData& dot : dots) first.push_back(ListedEntry{std::move(dot.Name), dot.Attribute});
  for (std::vector<ListedEntry>& batch : entries) batches.push_back(std::move(batch));
  return kOk;
}

ErrorNumber ListEntries(std::string_view pattern, std::uint8_t mask, std::vector<ListedEntry>& entries,
                        std::string_view files) {
  std::vector<std::vector<ListedEntry>> batches;
  if (const ErrorNumber error = ListEntryBatches(pattern, mask, batches, files)) return error;
  std::size_t total = 0;
  for (const auto& batch : batches) total += batch.size();
  entries.reserve(total);
  for (auto& batch : batches) {
    for (ListedEntry& entry : batch) entries.push_back(std::move(entry));
    std::vector<ListedEntry>().swap(batch);  // each name is held once at a time
  }
  return kOk;
}

ErrorNumber GetAttributes(std::string_view path, std::uint8_t& attribute) {
  std::string host;
  if (const ErrorNumber error = HostPath(path, host)) return error;
  struct stat info;
  if (lstat(host.c_str(), &info) != 0) return ErrorOfPath(errno, host);
  std::string name;  // stays empty for a name DOS cannot hold: then only the mode tells the bits
  (void)DosNameOfHost(LastHostName(host), name);
  attribute = AttributeOfPath(host, info, name);
  return kOk;
}

ErrorNumber SetAttributes(std::string_view path, std::uint8_t attribute) {
  std::string host;
  if (const ErrorNumber error = ExactHostPath(path, host)) return error;
  struct stat info;
  if (lstat(host.c_str(), &info) != 0) return ErrorOfPath(errno, host);
  // A link has no permission bits or attributes of its own to keep them in.
  if (S_ISLNK(info.st_mode)) return (attribute & kAttrReadOnly) ? kAccessDenied : kOk;
  std::string name;  // stays empty for a name DOS cannot hold: then only the type tells the bits
  (void)DosNameOfHost(LastHostName(host), name);
  return WriteAttribute(host, info, name, attribute);
}

ErrorNumber Rename(std::string_view oldPath, std::string_view newPath) {
  std::string from, to;
  if (const ErrorNumber error = ExactHostPath(oldPath, from)) return error;
  if (const ErrorNumber error = ExactHostPath(newPath, to)) return error;
  struct stat info;
  if (lstat(from.c_str(), &info) != 0) return ErrorOfPath(errno, from);
  if (IsReadOnlyFile(from, info)) return kAccessDenied;
  if (NameTakenInAnyCase(newPath)) return kAccessDenied;
  return RenameNoReplace(from, to, S_ISDIR(info.st_mode));
}

ErrorNumber Delete(std::string_view path) {
  std::string host;
  if (const ErrorNumber error = ExactHostPath(path, host)) return error;
  struct stat info;
  if (lstat(host.c_str(), &info) != 0) return ErrorOfPath(errno, host);
  if (S_ISDIR(info.st_mode) || IsReadOnlyFile(host, info)) return kAccessDenied;
  if (unlink(host.c_str()) != 0) return ErrorOfPath(errno, host);
  return kOk;
}

ErrorNumber MakeDir(std::string_view path) {
  std::string host;
  if (const ErrorNumber error = ExactHostPath(path, host)) return error;
  if (mkdir(host.c_str(), 0777) != 0) return errno == ENOENT ? kPathNotFound : FromErrno(errno);
  return kOk;
}

ErrorNumber RemoveDir(std::string_view path) {
  // The current directory is refused by any spelling; only the exact name is ever removed.
  if (std::string found; HostPath(path, found) == kOk && found == CurrentHostDirectory())
    return kCurrentDirectory;
  std::string host;
  if (const ErrorNumber error = ExactHostPath(path, host)) return error;
  if (host == CurrentHostDirectory()) return kCurrentDirectory;
  if (rmdir(host.c_str()) != 0) return errno == ENOENT ? kPathNotFound : FromErrno(errno);
  return kOk;
}

ErrorNumber Create(std::string_view path, Handle& handle) {
  std::string host;
  if (const ErrorNumber error = ExactHostPath(path, host)) return error;
  if (const ErrorNumber error = CheckRewritable(host, true)) return error;
  return OpenRegular(host, O_RDWR | O_CREAT | O_TRUNC, 0644, handle);
}

ErrorNumber CreateNoFollow(std::string_view path, unsigned mode, Handle& handle) {
  std::string host;
  if (const ErrorNumber error = ExactHostPath(path, host)) return error;
  if (const ErrorNumber error = CheckRewritable(host, false)) return error;
  if (const ErrorNumber error = OpenRegular(host, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW, mode & 07777, handle))
    return error;
  fchmod(handle, mode & 07777);
  return kOk;
}

namespace {

ErrorNumber OpenResolved(std::string_view path, OpenMode mode, bool exact, bool followLink,
                         Handle& handle) {
  std::string host;
  const ErrorNumber resolved = exact ? ExactHostPath(path, host) : HostPath(path, host);
  if (resolved != kOk) return resolved;
  int flags = mode == OpenMode::kRead ? O_RDONLY : mode == OpenMode::kWrite ? O_WRONLY : O_RDWR;
  if (!followLink) flags |= O_NOFOLLOW;
  if (const ErrorNumber error = OpenRegular(host, flags, 0, handle)) return error;
  struct stat info;
  if (mode != OpenMode::kRead && fstat(handle, &info) == 0 && IsReadOnlyFile(host, info)) {
    (void)Close(handle);  // just opened, nothing written
    handle = -1;
    return kAccessDenied;
  }
  return kOk;
}

}  // namespace

ErrorNumber Open(std::string_view path, OpenMode mode, Handle& handle) {
  return OpenResolved(path, mode, mode != OpenMode::kRead, true, handle);
}

ErrorNumber OpenExact(std::string_view path, OpenMode mode, Handle& handle) {
  // That very entry, never what a link planted there leads to: opening alone can act on a
  // device, or hang on a file system of the planter's.
  return OpenResolved(path, mode, true, false, handle);
}

ErrorNumber Read(Handle handle, void* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  if (!IsOurs(handle)) return kInvalidHandle;
  auto* bytes = static_cast<char*>(buffer);
  while (got < count) {
    const ssize_t n = read(handle, bytes + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FromErrno(errno);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return kOk;
}

ErrorNumber Write(Handle handle, const void* buffer, std::size_t count, std::size_t& written) {
  written = 0;
  if (!IsOurs(handle)) return kInvalidHandle;
  std::size_t allowed = count;
  if (gWriteAllowance >= 0 && static_cast<unsigned long long>(gWriteAllowance) < count)
    allowed = static_cast<std::size_t>(gWriteAllowance);
  const auto* bytes = static_cast<const char*>(buffer);
  while (written < allowed) {
    const ssize_t n = write(handle, bytes + written, allowed - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FromErrno(errno, true);
    written += static_cast<std::size_t>(n);
  }
  if (gWriteAllowance >= 0) gWriteAllowance -= static_cast<long long>(written);
  return written < count ? gWriteFailure : kOk;
}

ErrorNumber Seek(Handle handle, std::int64_t offset, SeekFrom from, std::uint64_t& position) {
  if (!IsOurs(handle)) return kInvalidHandle;
  const int whence = from == SeekFrom::kStart ? SEEK_SET : from == SeekFrom::kCurrent ? SEEK_CUR : SEEK_END;
  const off_t result = lseek(handle, static_cast<off_t>(offset), whence);
  if (result < 0) return FromErrno(errno);
  position = static_cast<std::uint64_t>(result);
  return kOk;
}

ErrorNumber Close(Handle handle) {
  if (!IsOurs(handle)) return kInvalidHandle;
  OpenHandles().erase(handle);
  // Network and some other file systems report a full disk or a lost write only here. No sync:
  // a text is never rewritten before its original was moved aside, so a crash loses nothing.
  if (close(handle) != 0 && errno != EINTR) return FromErrno(errno, true);
  return kOk;
}

ErrorNumber Duplicate(Handle handle, Handle& copy) {
  if (!IsOurs(handle)) return kInvalidHandle;
  const int fd = fcntl(handle, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return FromErrno(errno);
  OpenHandles().insert(fd);
  copy = fd;
  return kOk;
}

ErrorNumber GetPermissions(std::string_view path, unsigned& mode) {
  mode = 0;
  std::string host;
  if (const ErrorNumber error = HostPath(path, host)) return error;
  struct stat info;
  if (stat(host.c_str(), &info) != 0) return ErrorOfPath(errno, host);
  mode = info.st_mode & 07777;
  return kOk;
}

ErrorNumber CreateUnnamed(std::string_view path, unsigned mode, Handle& handle) {
  std::string host;
  if (const ErrorNumber error = ExactHostPath(path, host)) return error;
  const std::string directory = ParentOfHost(host);
  const int fd = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode & 0777);
  if (fd < 0) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return kInvalidFunction;
    return ErrorOfPath(errno, host, true);
  }
  fchmod(fd, mode & 07777);
  OpenHandles().insert(fd);
  handle = fd;
  return kOk;
}

ErrorNumber LinkHandle(Handle handle, std::string_view path) {
  if (!IsOurs(handle)) return kInvalidHandle;
  std::string host;
  if (const ErrorNumber error = ExactHostPath(path, host)) return error;
  const std::string self = "/proc/self/fd/" + std::to_string(handle);
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, host.c_str(), AT_SYMLINK_FOLLOW) == 0) return kOk;
  if (errno == ENOENT && access("/proc/self/fd", F_OK) != 0 &&
      linkat(handle, "", AT_FDCWD, host.c_str(), AT_EMPTY_PATH) == 0)
    return kOk;
  return ErrorOfPath(errno, host, true);
}

ErrorNumber LockExclusive(Handle handle) {
  if (!IsOurs(handle)) return kInvalidHandle;
  struct flock lock = WholeFile(F_WRLCK);
  if (fcntl(handle, F_OFD_SETLK, &lock) == 0) return kOk;
  if (errno == EAGAIN || errno == EACCES) return kLockViolation;
  return errno == EBADF ? kInvalidAccess : FromErrno(errno);  // a handle not open for writing
}

ErrorNumber LockedElsewhere(Handle handle, bool& locked) {
  locked = false;
  if (!IsOurs(handle)) return kInvalidHandle;
  struct flock lock = WholeFile(F_WRLCK);
  if (fcntl(handle, F_OFD_GETLK, &lock) != 0) return FromErrno(errno);
  locked = lock.l_type != F_UNLCK;
  return kOk;
}

ErrorNumber CopyOwnership(Handle from, Handle to, unsigned mode) {
  if (!IsOurs(from) || !IsOurs(to)) return kInvalidHandle;
  struct stat info;
  if (fstat(from, &info) != 0) return FromErrno(errno);
  ErrorNumber result = kOk;
  // Owner and group first: changing them may clear the set-id bits, which the caller sets last.
  if (fchown(to, info.st_uid, info.st_gid) != 0 && fchown(to, static_cast<uid_t>(-1), info.st_gid) != 0)
    result = FromErrno(errno);
  std::vector<char> names(256);
  ssize_t length;
  while ((length = flistxattr(from, names.data(), names.size())) < 0 && errno == ERANGE)
    names.resize(names.size() * 4);
  if (length < 0) {
    if (errno != ENOTSUP && errno != EOPNOTSUPP) result = FromErrno(errno);
    length = 0;
  }
  std::vector<char> value(256);
  for (const char* name = names.data(); name < names.data() + length; name += std::strlen(name) + 1) {
    ssize_t size;
    while ((size = fgetxattr(from, name, value.data(), value.size())) < 0 && errno == ERANGE)
      value.resize(value.size() * 4);
    // What the process may not set (a security label, a trusted attribute) stays behind.
    if (size < 0 || fsetxattr(to, name, value.data(), static_cast<std::size_t>(size), 0) != 0)
      result = kAccessDenied;
  }
  if (fchmod(to, mode & 07777) != 0) result = FromErrno(errno);
  return result;
}

void IgnoreFileSizeSignal() { signal(SIGXFSZ, SIG_IGN); }

void FailWritesAfter(long long bytesAllowed, ErrorNumber error) {
  gWriteAllowance = bytesAllowed < 0 ? -1 : bytesAllowed;
  gWriteFailure = error;
}

}  // namespace platform::dos
