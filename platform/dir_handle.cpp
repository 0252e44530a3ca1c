#include "platform/dir_handle.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/cp437.h"
#include "platform/dos_files.h"

namespace platform::dirs {

namespace {

namespace dos = platform::dos;

// Where the mount id of a directory is read. statx reports it from Linux 5.8 on; older kernels
// (from 3.15) show it in the descriptor's /proc/self/fdinfo entry; a kernel older still, or a
// process without /proc, tells none, and then only the inode and the device keep a walk on its mount.
std::atomic<MountIdSource> gMountIdSource{MountIdSource::kStatx};

// The mount id of an open descriptor from /proc, for kernels whose statx does not report it
// (before Linux 5.8).
std::uint64_t MountFromFdinfo(int fd) {
  if (gMountIdSource.load(std::memory_order_relaxed) == MountIdSource::kNone) return 0;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fdinfo/%d", fd);
  std::FILE* file = std::fopen(path, "re");
  if (file == nullptr) return 0;
  unsigned long long mount = 0;
  char line[128];
  while (std::fgets(line, sizeof line, file))
    if (std::sscanf(line, "mnt_id: %llu", &mount) == 1) break;
  std::fclose(file);
  return mount;
}

bool StatxHasMount(const struct statx& status) {
  return (status.stx_mask & STATX_MNT_ID) != 0 &&
         gMountIdSource.load(std::memory_order_relaxed) == MountIdSource::kStatx;
}

// Looked up as "." rather than by the descriptor alone, so that a directory that can be read but
// not searched fails here: its names could be listed, but none of them reached.
bool IdentityOf(int fd, Identity& identity) {
  struct statx status {};
  if (statx(fd, ".", AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_MNT_ID, &status) != 0) return false;
  identity.Device = makedev(status.stx_dev_major, status.stx_dev_minor);
  identity.Inode = status.stx_ino;
  identity.Mount = StatxHasMount(status) ? status.stx_mnt_id : MountFromFdinfo(fd);
  return true;
}

// The identity of the entry `name` of `directoryFd` without following it (a mount point gives
// the root of what is mounted there); false when it cannot be read. `type` is its DT_ type.
bool EntryIdentityOf(int directoryFd, const char* name, unsigned& type, Identity& identity) {
  struct statx status {};
  if (statx(directoryFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_INO | STATX_MNT_ID,
            &status) != 0)
    return false;
  type = IFTODT(status.stx_mode);
  identity.Device = makedev(status.stx_dev_major, status.stx_dev_minor);
  identity.Inode = status.stx_ino;
  identity.Mount = 0;
  if (type != DT_DIR) return true;
  if (StatxHasMount(status)) {
    identity.Mount = status.stx_mnt_id;
  } else if (gMountIdSource.load(std::memory_order_relaxed) != MountIdSource::kNone) {
    // A kernel before 5.8: the mount is read through a descriptor of the entry itself.
    const int fd = openat(directoryFd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    Identity opened;
    const bool same =
        IdentityOf(fd, opened) && opened.Device == identity.Device && opened.Inode == identity.Inode;
    close(fd);
    if (!same) return false;
    identity.Mount = opened.Mount;
  }
  return true;
}

bool SameMount(std::uint64_t a, std::uint64_t b) { return a == 0 || b == 0 || a == b; }

}  // namespace

void LimitMountIdSource(MountIdSource best) { gMountIdSource.store(best, std::memory_order_relaxed); }

namespace {

// A directory opened by name under `parent` is the listed one: same device and mount as the walk,
// and the inode its status had when it was listed (0, which no directory has, for an entry that
// was already a mount point or of another file system then). The inode the listing itself
// reports is not compared: an overlay of layers on different file systems and FUSE file systems
// report other numbers there than the directory's own.
bool IsListedChild(const Identity& parent, const Identity& child, ino_t listedInode, std::uint64_t mount) {
  return listedInode != 0 && child.Device == parent.Device && child.Inode == listedInode &&
         SameMount(child.Mount, mount);
}

// A directory entry just read belongs to the listed directory's own file system and mount. Where
// no mount id is known a mount point shows only in its inode: the listing reports the directory
// underneath, its status the root of what is mounted on it.
bool OnListedMount(const Identity& directory, const Identity& entry, ino_t inodeListed) {
  if (entry.Device != directory.Device) return false;
  if (entry.Mount != 0 && directory.Mount != 0) return entry.Mount == directory.Mount;
  return entry.Inode == inodeListed;
}

}  // namespace

bool SameObject(const Identity& a, const Identity& b) {
  return a.Device == b.Device && a.Inode == b.Inode && SameMount(a.Mount, b.Mount);
}

DirHandle::DirHandle(DirHandle&& other) noexcept : fd_(other.fd_), identity_(other.identity_) { other.fd_ = -1; }

DirHandle& DirHandle::operator=(DirHandle&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    identity_ = other.identity_;
    other.fd_ = -1;
  }
  return *this;
}

DirHandle::~DirHandle() { Close(); }

void DirHandle::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

namespace {

bool Adopt(int fd, DirHandle& handle) {
  if (fd < 0) return false;
  Identity identity;
  if (!IdentityOf(fd, identity)) {
    close(fd);
    return false;
  }
  handle = DirHandle(fd, identity);
  return true;
}

}  // namespace

bool OpenTop(const std::string& hostPath, DirHandle& parent, std::string& lastName, DirHandle& top) {
  const std::size_t slash = hostPath.find_last_of('/');
  if (hostPath.empty() || hostPath[0] != '/' || slash == std::string::npos) return false;
  const std::string parentPath = slash == 0 ? "/" : hostPath.substr(0, slash);
  lastName = slash + 1 == hostPath.size() ? "." : hostPath.substr(slash + 1);
  if (!Adopt(open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), parent)) return false;
  return Adopt(openat(parent.fd(), lastName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), top);
}

bool OpenChild(const DirHandle& parent, std::string_view name, ino_t listedInode, std::uint64_t mount,
               DirHandle& child) {
  const std::string host(name);
  DirHandle opened;
  if (!Adopt(openat(parent.fd(), host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), opened))
    return false;
  if (!IsListedChild(parent.Id(), opened.Id(), listedInode, mount)) return false;
  child = std::move(opened);
  return true;
}

bool OpenParent(const DirHandle& child, const Identity& expected, DirHandle& parent) {
  DirHandle opened;
  if (!Adopt(openat(child.fd(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC), opened)) return false;
  if (!SameObject(opened.Id(), expected)) return false;
  parent = std::move(opened);
  return true;
}

bool IsHostRoot(const Identity& identity) {
  struct stat root;
  return stat("/", &root) == 0 && root.st_dev == identity.Device && root.st_ino == identity.Inode;
}

bool StillListedDirectory(const DirHandle& parent, std::string_view name, ino_t listedInode,
                          std::uint64_t mount) {
  const std::string host(name);
  DirHandle probe;
  if (!Adopt(openat(parent.fd(), host.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), probe)) return false;
  return IsListedChild(parent.Id(), probe.Id(), listedInode, mount);
}

bool DeleteName(const DirHandle& parent, std::string_view name) {
  const std::string host(name);
  return unlinkat(parent.fd(), host.c_str(), 0) == 0;
}

bool StillNamed(const DirHandle& parent, std::string_view name, const Identity& opened) {
  const std::string host(name);
  struct stat status;
  return fstatat(parent.fd(), host.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode) &&
         status.st_dev == opened.Device && status.st_ino == opened.Inode;
}

bool RemoveChild(const DirHandle& parent, std::string_view name, const Identity& emptied) {
  if (!StillNamed(parent, name, emptied)) return false;
  const std::string host(name);
  return unlinkat(parent.fd(), host.c_str(), AT_REMOVEDIR) == 0;
}

std::string ShownName(std::string_view hostName) {
  std::string shown = Utf8ToCp437Shown(hostName);
  // The bytes that act on a console (BEL, BS, LF, CR) and NUL show the mark too.
  for (char& c : shown)
    if (c == 0x00 || c == 0x07 || c == 0x08 || c == 0x0A || c == 0x0D) c = static_cast<char>(kNoGlyph);
  return shown;
}

// ---- Listing --------------------------------------------------------------------------------

namespace detail {

struct Entry {
  std::uint64_t Key = 0;  // the first eight bytes of the name, big-endian: most comparisons end here
  std::uint32_t Offset = 0;
  std::uint16_t Length = 0;
  std::uint8_t Type = DT_UNKNOWN;
  ino_t Inode = 0;  // as the listing reports it; a directory's as its status gives it (see SettleEntries)
};

// Shared by the caller and the read-ahead thread; whichever lets go last frees it. An attribute
// slot is 0 until read, then the attribute with bit 7 set (kVanished stays as it is).
struct ListingState {
  int Fd = -1;  // the directory, open for reading names and inodes relative to it
  std::vector<char> Names;  // every name, each ended by NUL
  std::vector<Entry> Entries;
  std::unique_ptr<std::atomic<std::uint8_t>[]> Slots;
  std::atomic<std::size_t> Next{0};  // the first index nobody has claimed
  std::atomic<std::size_t> Unread{0};
  std::atomic<bool> Cancelled{false};
  std::optional<dos::AttributeReader> Attributes;  // of the directory's file system

  ~ListingState() {
    if (Fd >= 0) close(Fd);
  }
  const char* NameAt(std::size_t index) const { return Names.data() + Entries[index].Offset; }
};

}  // namespace detail

namespace {

using detail::Entry;
using detail::ListingState;

constexpr std::uint8_t kReady = 0x80;

// The rules of `platform::dos` (dos_attributes.h), read where the disk keeps them.
std::uint8_t ReadAttribute(ListingState& state, std::size_t index) {
  const Entry& entry = state.Entries[index];
  const char* name = state.NameAt(index);
  mode_t mode = DTTOIF(entry.Type);
  if (entry.Type == DT_REG) {
    struct stat status;
    if (fstatat(state.Fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return Listing::kVanished;
    mode = status.st_mode;
  }
  return state.Attributes->At(state.Fd, name, mode, name).value_or(Listing::kVanished);
}

// Claims and reads the next unread entry; false when every entry is claimed.
bool ReadOne(ListingState& state) {
  const std::size_t index = state.Next.fetch_add(1, std::memory_order_relaxed);
  if (index >= state.Entries.size()) return false;
  const std::uint8_t attribute = ReadAttribute(state, index);
  std::atomic<std::uint8_t>& slot = state.Slots[index];
  slot.store(attribute == Listing::kVanished ? attribute : static_cast<std::uint8_t>(attribute | kReady),
             std::memory_order_release);
  slot.notify_all();
  // The last one read lets the descriptor go: a deep walk keeps one listing per level.
  if (state.Unread.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    close(state.Fd);
    state.Fd = -1;
  }
  return true;
}

// A moment of waiting on the processor itself: a yield would enter the kernel's scheduler each
// time, where the walk's own thread takes its locks.
inline void CpuPause() {
#if defined(__x86_64__) || defined(__i386__)
  for (int i = 0; i < 16; ++i) __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// One read-ahead thread for the whole program: it takes listings in the order they were made.
// Between listings it waits a moment awake before it sleeps: a walk through small directories
// hands one over every few hundred microseconds, and waking a sleeping thread each time costs
// more than reading the attributes.
class ReadAhead {
 public:
  void Submit(std::shared_ptr<ListingState> state) {
    bool wake = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!started_) {
        started_ = true;
        std::thread([this] { Run(); }).detach();
      }
      queue_.push_back(std::move(state));
      queued_.fetch_add(1, std::memory_order_release);
      wake = sleeping_;
    }
    if (wake) wake_.notify_one();
  }

 private:
  static constexpr auto kAwakeFor = std::chrono::microseconds(500);

  // True when a listing came within the moment awake.
  bool AwaitAwake() {
    const auto until = std::chrono::steady_clock::now() + kAwakeFor;
    while (queued_.load(std::memory_order_acquire) == 0) {
      if (std::chrono::steady_clock::now() >= until) return false;
      CpuPause();
    }
    return true;
  }

  void Run() {
    while (true) {
      std::shared_ptr<ListingState> state;
      const bool awake = AwaitAwake();
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!awake) {
          sleeping_ = true;
          wake_.wait(lock, [this] { return !queue_.empty(); });
          sleeping_ = false;
        }
        if (queue_.empty()) continue;
        state = std::move(queue_.front());
        queue_.pop_front();
        queued_.fetch_sub(1, std::memory_order_relaxed);
      }
      while (!state->Cancelled.load(std::memory_order_relaxed) && ReadOne(*state)) {
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<ListingState>> queue_;
  std::atomic<std::size_t> queued_{0};
  bool sleeping_ = false;
  bool started_ = false;
};

ReadAhead& TheReadAhead() {
  // Never destroyed: the detached thread may still be using it while the program exits.
  static ReadAhead* readAhead = new ReadAhead;
  return *readAhead;
}

// Small listings cost less to read in place than to hand over.
constexpr std::size_t kReadAheadFrom = 2;

std::uint64_t KeyOf(const char* name, std::size_t length) {
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < 8; ++i)
    key = key << 8 | (i < length ? static_cast<unsigned char>(name[i]) : 0u);
  return key;
}

bool ReadNames(ListingState& state) {
  alignas(8) static thread_local char buffer[32768];
  while (true) {
    const ssize_t got = getdents64(state.Fd, buffer, sizeof buffer);
    if (got < 0) return false;
    if (got == 0) return true;
    for (ssize_t at = 0; at < got;) {
      const auto* found = reinterpret_cast<const dirent64*>(buffer + at);
      at += found->d_reclen;
      const char* name = found->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      const std::size_t length = std::strlen(name);
      Entry entry;
      entry.Key = KeyOf(name, length);
      entry.Offset = static_cast<std::uint32_t>(state.Names.size());
      entry.Length = static_cast<std::uint16_t>(length);
      entry.Type = found->d_type;
      entry.Inode = found->d_ino;
      state.Names.insert(state.Names.end(), name, name + length + 1);
      state.Entries.push_back(entry);
    }
  }
}

// The type of each entry whose listing did not tell it (DT_UNKNOWN: some FUSE and network file
// systems), and the status of each directory: what a walk later opens must be this directory,
// and only one on the listed directory's own mount.
void SettleEntries(ListingState& state, const Identity& directory) {
  for (std::size_t i = 0; i < state.Entries.size(); ++i) {
    Entry& entry = state.Entries[i];
    if (entry.Type != DT_UNKNOWN && entry.Type != DT_DIR) continue;
    unsigned type = DT_UNKNOWN;
    Identity identity;
    if (!EntryIdentityOf(state.Fd, state.NameAt(i), type, identity)) {
      if (entry.Type == DT_DIR) entry.Inode = 0;
      continue;
    }
    entry.Type = static_cast<std::uint8_t>(type);
    if (type == DT_DIR) entry.Inode = OnListedMount(directory, identity, entry.Inode) ? identity.Inode : 0;
  }
}

}  // namespace

Listing::Listing() = default;
Listing::Listing(Listing&&) noexcept = default;
Listing& Listing::operator=(Listing&& other) noexcept {
  if (state_) state_->Cancelled = true;
  state_ = std::move(other.state_);
  return *this;
}
Listing::~Listing() {
  if (state_) state_->Cancelled = true;
}

std::size_t Listing::Size() const { return state_ ? state_->Entries.size() : 0; }

std::string_view Listing::Name(std::size_t index) const {
  return {state_->NameAt(index), state_->Entries[index].Length};
}

EntryKind Listing::Kind(std::size_t index) const {
  return state_->Entries[index].Type == DT_DIR ? EntryKind::kDirectory : EntryKind::kOther;
}

ino_t Listing::Inode(std::size_t index) const { return state_->Entries[index].Inode; }

std::uint8_t Listing::Attribute(std::size_t index) const {
  ListingState& state = *state_;
  std::atomic<std::uint8_t>& slot = state.Slots[index];
  std::uint8_t value = slot.load(std::memory_order_acquire);
  // Caught up with the read-ahead: read the next unclaimed entries here rather than wait.
  while (value == 0 && ReadOne(state)) value = slot.load(std::memory_order_acquire);
  while (value == 0) {
    slot.wait(0, std::memory_order_acquire);
    value = slot.load(std::memory_order_acquire);
  }
  return value == kVanished ? kVanished : static_cast<std::uint8_t>(value & ~kReady);
}

bool List(const DirHandle& directory, Listing& listing) {
  std::optional<dos::AttributeStore> store;
  return List(directory, listing, store);
}

bool List(const DirHandle& directory, Listing& listing, std::optional<dos::AttributeStore>& store) {
  auto state = std::make_shared<ListingState>();
  // A descriptor of its own for the read-ahead, sharing the handle's open directory (cheaper than
  // opening it again): nothing else reads names through the handle, and a listing starts at the top.
  state->Fd = fcntl(directory.fd(), F_DUPFD_CLOEXEC, 0);
  if (state->Fd < 0 || lseek(state->Fd, 0, SEEK_SET) != 0 || !ReadNames(*state)) return false;
  if (!store) store = dos::StoreOf(state->Fd);
  state->Attributes.emplace(*store);
  SettleEntries(*state, directory.Id());
  const char* names = state->Names.data();
  std::sort(state->Entries.begin(), state->Entries.end(), [names](const Entry& a, const Entry& b) {
    if (a.Key != b.Key) return a.Key < b.Key;
    return std::strcmp(names + a.Offset, names + b.Offset) < 0;
  });
  state->Slots.reset(new std::atomic<std::uint8_t>[state->Entries.size()]());
  state->Unread = state->Entries.size();
  if (state->Entries.empty()) {
    close(state->Fd);
    state->Fd = -1;
  }
  if (state->Entries.size() >= kReadAheadFrom) TheReadAhead().Submit(state);
  listing = Listing();
  listing.state_ = std::move(state);
  return true;
}

}  // namespace platform::dirs
