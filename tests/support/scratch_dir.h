// A scratch directory under /tmp for one test, removed with everything in it when the test ends
// (also when it failed half-way). Files in it are known by their host and their DOS names.
//
//   ScratchDir scratch;          /tmp/umk-test-XXXXXX
//   ScratchDir tree("q");        /tmp/qXXXXXX: short, for paths that a screen line shows whole
//   scratch.Host("a.txt"), scratch.Dos("A.TXT"), scratch.host_ (the directory itself)
//
// Whatever a test mounted below it is unmounted before anything is removed, and protected
// entries are opened up first, so that the clean-up never reaches through a mount and is never
// stopped by a mode the test set.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_path.h"

namespace test_support {

class ScratchDir {
 public:
  explicit ScratchDir(std::string_view prefix = "umk-test-") {
    HostPath = "/tmp/" + std::string(prefix) + "XXXXXX";
    made_ = mkdtemp(HostPath.data()) != nullptr;
    if (!made_) {
      ADD_FAILURE() << "no scratch directory " << HostPath << ": " << std::strerror(errno);
      return;
    }
    if (!platform::dos::DosPathOfHost(HostPath, DosPath)) ADD_FAILURE() << HostPath << " has no DOS name";
  }
  ~ScratchDir() {
    if (!made_) return;
    for (const std::string& point : MountsBelow(HostPath))
      if (umount2(point.c_str(), MNT_DETACH) != 0) {
        ADD_FAILURE() << "cannot unmount " << point << "; " << HostPath << " is left in place";
        return;
      }
    namespace fs = std::filesystem;
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(HostPath, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored))
      if (!it->is_symlink(ignored)) chmod(it->path().c_str(), 0755);
    fs::remove_all(HostPath, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::string Host(const std::string& name) const { return HostPath + "/" + name; }
  std::string Dos(const std::string& name) const { return DosPath + "\\" + name; }

  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(Host(name), std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(Host(name), std::ios::binary | std::ios::ate);
    std::string bytes(in ? static_cast<std::size_t>(in.tellg()) : 0, '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
  }
  bool Exists(const std::string& name) const {
    struct stat info {};
    return lstat(Host(name).c_str(), &info) == 0;
  }
  unsigned Mode(const std::string& name) const {
    struct stat info {};
    return lstat(Host(name).c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
  }

  std::string HostPath, DosPath;  // the directory itself

 private:
  bool made_ = false;

  // Mount points below `root`, deepest first, from the kernel's table.
  static std::vector<std::string> MountsBelow(const std::string& root) {
    std::vector<std::string> points;
    std::ifstream table("/proc/self/mountinfo");
    for (std::string line; std::getline(table, line);) {
      std::istringstream fields(line);
      std::string id, parent, device, source, point;
      fields >> id >> parent >> device >> source >> point;
      if (point.rfind(root + "/", 0) == 0) points.push_back(point);
    }
    std::sort(points.begin(), points.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return points;
  }
};

}  // namespace test_support
