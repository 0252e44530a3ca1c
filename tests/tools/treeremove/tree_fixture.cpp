#include "tree_fixture.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/dos_files.h"
#include "platform/dos_path.h"

namespace treeremove_test {

TempTree::TempTree() {
  char pattern[] = "/tmp/qXXXXXX";
  root_ = mkdtemp(pattern);
}

TempTree::~TempTree() {
  std::error_code ignored;
  // Protected entries of a test that failed half-way must not stop the clean-up.
  for (auto it = fs::recursive_directory_iterator(root_, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored))
    if (!it->is_symlink()) chmod(it->path().c_str(), 0755);
  fs::remove_all(root_, ignored);
}

void MakeFile(const std::string& path, const std::string& content) { std::ofstream(path) << content; }

void MakeDir(const std::string& path) { fs::create_directories(path); }

void SetDosAttributes(const std::string& hostPath, std::uint8_t attribute) {
  std::string dos;
  ASSERT_TRUE(platform::dos::DosPathOfHost(hostPath, dos));
  ASSERT_EQ(platform::dos::SetAttributes(dos, attribute), 0);
}

bool Exists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

std::string DosPath(const std::string& hostPath) {
  std::string dos;
  platform::dos::DosPathOfHost(hostPath, dos);
  return dos;
}

std::string Shown(const std::string& hostPath) {
  std::string shown = DosPath(hostPath);
  std::transform(shown.begin(), shown.end(), shown.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  return shown;
}

std::vector<std::string> OutsideState(const std::string& directory, const std::string& except) {
  std::vector<std::string> state;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(directory, error); it != fs::recursive_directory_iterator();
       it.increment(error)) {
    const std::string path = it->path().string();
    if (!except.empty() && (path == except || path.rfind(except + "/", 0) == 0)) {
      if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
      continue;
    }
    struct stat status;
    lstat(path.c_str(), &status);
    std::string entry = path + " mode=" + std::to_string(status.st_mode) + " size=" + std::to_string(status.st_size);
    if (S_ISLNK(status.st_mode)) entry += " -> " + fs::read_symlink(path).string();
    state.push_back(entry);
  }
  std::sort(state.begin(), state.end());
  return state;
}

std::unique_ptr<test_support::PtySession> StartQRem(const std::vector<std::string>& arguments,
                                                    const std::string& cwd, test_support::PtyOptions options) {
  std::vector<std::string> argv = {UMK_BIN_DIR "/Q-Rem-"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  options.cwd = cwd;
  return std::make_unique<test_support::PtySession>(argv, options);
}

void Answer(test_support::PtySession& session, const std::string& answers) {
  int questions = 0;
  for (const char key : answers) {
    ++questions;
    // Every question ends in "? "; wait until one more is on the screen than was answered.
    for (int tries = 0; tries < 250; ++tries) {
      const std::string screen = session.Screen();
      int seen = 0;
      for (std::size_t at = screen.find(")? "); at != std::string::npos; at = screen.find(")? ", at + 1)) ++seen;
      const bool endsOpen = screen.size() >= 2 && screen.compare(screen.size() - 2, 2, ")?") == 0;
      if (seen + (endsOpen ? 1 : 0) >= questions) break;
      session.Pump(20);
    }
    session.Send(std::string(1, key));
  }
}

std::string Rows(const std::vector<std::string>& rows) {
  std::string text;
  for (std::size_t i = 0; i < rows.size(); ++i) text += (i ? "\n" : "") + rows[i];
  return text;
}

}  // namespace treeremove_test
