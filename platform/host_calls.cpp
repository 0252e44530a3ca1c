#include "platform/host_calls.h"

#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace platform::host {

long HostCalls::FileSystemType(int fd) {
  struct statfs info {};
  if (fstatfs(fd, &info) != 0) return -1;
  return static_cast<long>(info.f_type);
}

int HostCalls::GetFatAttributes(int fd, std::uint32_t& attributes) {
  __u32 value = 0;
  if (ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &value) != 0) return -1;
  attributes = value;
  return 0;
}

int HostCalls::SetFatAttributes(int fd, std::uint32_t attributes) {
  __u32 value = attributes;
  return ioctl(fd, FAT_IOCTL_SET_ATTRIBUTES, &value);
}

int HostCalls::RenameNoReplace(const char* from, const char* to) {
  return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}
int HostCalls::Exchange(const char* first, const char* second) {
  return renameat2(AT_FDCWD, first, AT_FDCWD, second, RENAME_EXCHANGE);
}

// linkat without AT_SYMLINK_FOLLOW: a link at `from` gets the new name itself, never its target.
int HostCalls::Link(const char* from, const char* to) { return linkat(AT_FDCWD, from, AT_FDCWD, to, 0); }
int HostCalls::Unlink(const char* path) { return unlink(path); }
int HostCalls::Rename(const char* from, const char* to) { return std::rename(from, to); }

namespace {

HostCalls gRealCalls;
// Read by the directory search's threads while a listing runs; a test replaces it between calls.
std::atomic<HostCalls*> gCurrent{&gRealCalls};

}  // namespace

HostCalls& Calls() { return *gCurrent.load(std::memory_order_acquire); }

HostCalls* ReplaceHostCalls(HostCalls* calls) {
  HostCalls* previous = gCurrent.exchange(calls == nullptr ? &gRealCalls : calls, std::memory_order_acq_rel);
  return previous == &gRealCalls ? nullptr : previous;
}

}  // namespace platform::host
