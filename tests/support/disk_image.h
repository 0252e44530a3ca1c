// A small file system image made and mounted through FUSE inside a test's scratch directory, as
// a desktop mounts a stick: FAT through fusefat, exFAT through exfat-fuse, NTFS through ntfs-3g.
// Mounting needs root (and the tools); `Why` says why it could not, for the test's skip message.
// The scratch directory unmounts it when it goes.
//
//   DiskImage image(scratch, DiskImage::kNtfs);  if (!image.Mounted()) GTEST_SKIP() << image.Why();
//   image.Host("a.txt")                          a path inside the mounted file system
//   DiskImage(scratch, DiskImage::kFat, 96, "fat")  a 96 MiB image, mounted at scratch/fat
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

#include "support/exec_argv.h"
#include "support/scratch_dir.h"

namespace test_support {

class DiskImage {
 public:
  enum Kind { kNtfs, kFat, kExfat };

  DiskImage(const ScratchDir& scratch, Kind kind, std::size_t megabytes = 8, const std::string& name = "mnt")
      : mountPoint_(scratch.HostPath + "/" + name) {
    if (geteuid() != 0) {
      why_ = "needs root: mounting a file system image";
      return;
    }
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
      why_ = "no /dev/fuse";
      return;
    }
    const std::string image = scratch.HostPath + "/" + name + ".img";
    const int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool sized = fd >= 0 && ftruncate(fd, static_cast<off_t>(megabytes << 20)) == 0;
    if (fd >= 0) close(fd);
    if (!sized || mkdir(mountPoint_.c_str(), 0755) != 0) {
      why_ = "cannot make the image file";
      return;
    }
    why_ = MakeAndMount(kind, image, scratch.HostPath + "/" + name + ".loop");
    struct stat point, parent;
    if (why_.empty() && (stat(mountPoint_.c_str(), &point) != 0 || stat(scratch.HostPath.c_str(), &parent) != 0 ||
                         point.st_dev == parent.st_dev))
      why_ = "the mount did not take";  // a FUSE program that ended 0 without mounting
    mounted_ = why_.empty();
  }

  bool Mounted() const { return mounted_; }
  const std::string& Why() const { return why_; }
  const std::string& MountPoint() const { return mountPoint_; }
  std::string Host(const std::string& name) const { return mountPoint_ + "/" + name; }

 private:
  // The reason when refused, else "".
  std::string MakeAndMount(Kind kind, const std::string& image, const std::string& loopName) const {
    switch (kind) {
      case kFat:
        if (Run({"mkfs.vfat", image}) != 0) return "mkfs.vfat is missing or failed (dosfstools)";
        if (Run({"fusefat", "-o", "rw+", image, mountPoint_}) != 0) return "fusefat is missing or was refused";
        return "";
      case kExfat: {
        // exfat-fuse run as root mounts only a block device: the image goes through a loop device,
        // detached at once (the kernel lets it go when the mount ends).
        if (Run({"mkfs.exfat", image}) != 0) return "mkfs.exfat is missing or failed (exfatprogs)";
        if (Run({"losetup", "-f", "--show", image}, loopName) != 0) return "no loop device for exfat-fuse";
        std::string loop;
        std::ifstream(loopName) >> loop;
        const int mounted = Run({"mount.exfat-fuse", loop, mountPoint_});
        (void)Run({"losetup", "-d", loop});
        return mounted == 0 ? "" : "exfat-fuse is missing or was refused";
      }
      case kNtfs:
        if (Run({"mkntfs", "-F", "-Q", image}) != 0) return "mkntfs is missing or failed (ntfs-3g)";
        if (Run({"ntfs-3g", image, mountPoint_}) != 0) return "ntfs-3g is missing or was refused";
        return "";
    }
    return "unknown kind of image";
  }

  // Runs `argv` to its end: its exit code, -1 when it did not end by itself.
  static int Run(const std::vector<std::string>& argv, const std::string& output = "") {
    const int status = RunAndWait(argv, output);
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string mountPoint_;
  std::string why_;
  bool mounted_ = false;
};

}  // namespace test_support
