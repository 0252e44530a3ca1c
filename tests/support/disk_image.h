// A small file system image made and mounted through FUSE inside a test's scratch directory:
// NTFS through ntfs-3g, FAT through fusefat. Mounting needs root (and the tools); `Mount` says why
// it could not, for the test's skip message. The scratch directory unmounts it when it goes.
//
//   DiskImage image(scratch, DiskImage::kNtfs);  if (!image.Mounted()) GTEST_SKIP() << image.Why();
//   image.Host("a.txt")                          a path inside the mounted file system
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/scratch_dir.h"

namespace test_support {

class DiskImage {
 public:
  enum Kind { kNtfs, kFat };

  DiskImage(const ScratchDir& scratch, Kind kind) : mountPoint_(scratch.HostPath + "/mnt") {
    if (geteuid() != 0) {
      why_ = "needs root: mounting a file system image";
      return;
    }
    const std::string image = scratch.HostPath + (kind == kNtfs ? "/ntfs.img" : "/fat.img");
    const int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool sized = fd >= 0 && ftruncate(fd, 8 << 20) == 0;
    if (fd >= 0) close(fd);
    if (!sized || mkdir(mountPoint_.c_str(), 0755) != 0) {
      why_ = "cannot make the image file";
      return;
    }
    const std::string make = kind == kNtfs ? "mkntfs -F -f -q " + image : "mkfs.vfat " + image;
    const std::string mount = kind == kNtfs ? "ntfs-3g " + image + " " + mountPoint_
                                            : "fusefat -o rw+ " + image + " " + mountPoint_;
    if (std::system((make + " >/dev/null 2>&1").c_str()) != 0) {
      why_ = "cannot make the file system (" + make + ")";
      return;
    }
    if (std::system((mount + " >/dev/null 2>&1").c_str()) != 0) {
      why_ = "mounting refused here (" + mount + ")";
      return;
    }
    mounted_ = true;
  }

  bool Mounted() const { return mounted_; }
  const std::string& Why() const { return why_; }
  const std::string& MountPoint() const { return mountPoint_; }
  std::string Host(const std::string& name) const { return mountPoint_ + "/" + name; }

 private:
  std::string mountPoint_;
  std::string why_;
  bool mounted_ = false;
};

}  // namespace test_support
