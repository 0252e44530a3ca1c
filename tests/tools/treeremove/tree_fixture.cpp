/*
 * Builds real file trees for tests, starts the program under test on them and describes what is on
 * disk. A test can make its tree with host paths, start a session, answer the questions on its
 * screen, and compare a state taken before the run with one taken after it. The state is a sorted
 * list of strings, so two of them compare with a plain ==. Existence and state are read with
 * lstat, so a link counts as an entry of its own.
 */
#include "tree_fixture.h"

#include <fcntl.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/dos_files.h"
#include "platform/dos_path.h"

namespace treeremove_test {

void MakeFile(const std::string& path, const std::string& content) { std::ofstream(path) << content; }

void MakeDir(const std::string& path) { fs::create_directories(path); }

// Read-only last, as a plain loss of the write bits: an ordinary user may no longer write an
// extended attribute of a file that he may not write.
void SetDosAttributes(const std::string& hostPath, std::uint8_t attribute) {
  std::string dos;
  // A failed ASSERT leaves this helper but not the calling test, which runs on with the failure
  // recorded.
  ASSERT_TRUE(platform::dos::DosPathOfHost(hostPath, dos));
  ASSERT_EQ(platform::dos::SetAttributes(dos, attribute & ~platform::dos::kAttrReadOnly), 0);
  struct stat status;
  ASSERT_EQ(lstat(hostPath.c_str(), &status), 0);
  // A directory or a link keeps its mode. For a regular file the mask drops the write bits and the
  // file type: 0100644 becomes 0444.
  if ((attribute & platform::dos::kAttrReadOnly) && S_ISREG(status.st_mode)) {
    ASSERT_EQ(chmod(hostPath.c_str(), status.st_mode & 07555), 0);
  }
}

// A link whose target is gone still exists here; a failure of lstat reads as absent.
bool Exists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

std::string DosPath(const std::string& hostPath) {
  std::string dos;
  // EXPECT, since ASSERT cannot return from a function with a result; after a failure the caller
  // gets whatever `dos` holds.
  EXPECT_TRUE(platform::dos::DosPathOfHost(hostPath, dos)) << hostPath;
  return dos;
}

std::string Shown(const std::string& hostPath) {
  std::string shown = DosPath(hostPath);
  // Folds a to z only; bytes of other letters pass unchanged.
  std::transform(shown.begin(), shown.end(), shown.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  return shown;
}

namespace {

bool IsExcepted(const std::string& path, const std::vector<std::string>& except) {
  // The added slash keeps siblings out: with /a/t excepted, /a/t/x matches and /a/tree does not.
  for (const std::string& subtree : except)
    if (path == subtree || path.rfind(subtree + "/", 0) == 0) return true;
  return false;
}

// The extended attributes of `path` (not followed), names and values.
std::string Xattrs(const std::string& path) {
  char names[4096];
  const ssize_t length = llistxattr(path.c_str(), names, sizeof names);
  std::string text;
  // The names lie one after another, each ended by a NUL, so a step is the length plus one. On
  // failure length is -1 and the loop does not run.
  for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
    char value[256];
    const ssize_t size = lgetxattr(path.c_str(), names + at, value, sizeof value);
    text += std::string(" ") + (names + at) + "=" + std::string(value, size > 0 ? static_cast<std::size_t>(size) : 0);
  }
  return text;
}

std::string Content(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

}  // namespace

std::vector<std::string> OutsideState(const std::string& directory, const std::vector<std::string>& except) {
  std::vector<std::string> state;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(directory, error); it != fs::recursive_directory_iterator();
       it.increment(error)) {
    const std::string path = it->path().string();
    if (IsExcepted(path, except)) {
      // IsExcepted would reject the entries below as well; this spares the walk through them.
      if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
      continue;
    }
    struct stat status;
    lstat(path.c_str(), &status);
    std::string entry = path + " mode=" + std::to_string(status.st_mode) + " owner=" + std::to_string(status.st_uid) +
                        ":" + std::to_string(status.st_gid) + " size=" + std::to_string(status.st_size) +
                        " mtime=" + std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec) +
                        Xattrs(path);
    if (S_ISLNK(status.st_mode)) entry += " -> " + fs::read_symlink(path).string();
    if (S_ISREG(status.st_mode)) entry += " content=" + Content(path);
    state.push_back(entry);
  }
  // The walk yields entries in no fixed order.
  std::sort(state.begin(), state.end());
  return state;
}

std::unique_ptr<test_support::PtySession> StartQRem(const std::vector<std::string>& arguments,
                                                    const std::string& cwd, test_support::PtyOptions options) {
  std::vector<std::string> argv = {UMK_BIN_DIR "/Q-Rem-"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  options.Cwd = cwd;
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
      // An answered question shows as ")? " with its key behind it. The open one ends the screen
      // text, where the trailing blank is missing, hence the second test: with one answered and
      // one open, 1 + 1 reaches the 2 needed for the second key.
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
