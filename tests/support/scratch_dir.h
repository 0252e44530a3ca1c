// A scratch directory under /tmp for one test, removed with everything in it when the test ends
// (also when it failed half-way). Files in it are known by their host and their DOS names.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos_path.h"

namespace test_support {

class ScratchDir {
 public:
  ScratchDir() {
    char pattern[] = "/tmp/umk-test-XXXXXX";
    if (mkdtemp(pattern) == nullptr) ADD_FAILURE() << "no scratch directory";
    host_ = pattern;
    if (!platform::dos::DosPathOfHost(host_, dos_)) ADD_FAILURE() << host_ << " has no DOS name";
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(host_, ignored);
  }

  std::string Host(const std::string& name) const { return host_ + "/" + name; }
  std::string Dos(const std::string& name) const { return dos_ + "\\" + name; }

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

  std::string host_, dos_;
};

}  // namespace test_support
