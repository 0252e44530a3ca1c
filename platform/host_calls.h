// The few host calls behind the file layer's fallbacks, in one replaceable place, so that a test
// can be a file system this machine cannot mount (FAT without a kernel driver) or one whose driver
// lacks a call (no no-replace rename, no hard links) and reach each fallback for real.
//
//   HostCalls            the calls, the real ones by default; a test overrides the ones it fakes
//   Calls                the calls in use
//   ReplaceHostCalls     puts a test's calls in place (nullptr: the real ones), gives the previous
//
// Every call answers as the system call does: 0 (or a descriptor) on success, -1 with errno set.
#pragma once

#include <cstdint>

namespace platform::host {

class HostCalls {
 public:
  virtual ~HostCalls() = default;
  // statfs's f_type of the file system holding `fd`; -1 when it cannot tell.
  virtual long FileSystemType(int fd);
  // The FAT attribute byte of an open file or directory (FAT_IOCTL_GET/SET_ATTRIBUTES).
  virtual int GetFatAttributes(int fd, std::uint32_t& attributes);
  virtual int SetFatAttributes(int fd, std::uint32_t attributes);
  // renameat2(RENAME_NOREPLACE), renameat2(RENAME_EXCHANGE), link, unlink, rename: host paths.
  virtual int RenameNoReplace(const char* from, const char* to);
  virtual int Exchange(const char* first, const char* second);
  virtual int Link(const char* from, const char* to);
  virtual int Unlink(const char* path);
  virtual int Rename(const char* from, const char* to);
};

HostCalls& Calls();
HostCalls* ReplaceHostCalls(HostCalls* calls);

}  // namespace platform::host
