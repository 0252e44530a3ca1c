// What a test asks about its own process and source tree.
//
//   BytesRead        the bytes this process has read so far, whatever it read them with
//   SourceFileText   a file of the source tree, by its path from the top ("help/Umkodier.hilfe.txt")
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace test_support {

inline std::uint64_t BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

// Empty when the file cannot be read; this header lies in tests/support of the tree.
inline std::string SourceFileText(const std::string& fromTop) {
  std::ifstream in(std::filesystem::path(__FILE__).parent_path() / ".." / ".." / fromTop, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace test_support
