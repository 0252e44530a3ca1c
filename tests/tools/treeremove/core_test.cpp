// The containment checks and the attribute words, in the process.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/cp437.h"
#include "tools/treeremove/containment.h"
#include "tools/treeremove/protected_file.h"
#include "tree_fixture.h"

namespace treeremove_test {
namespace {

namespace containment = treeremove::containment;

// Gives each test a real directory, a second one with a link to it, and a plain file. The tests
// name these entries relative to the open descriptor of their parent, as the containment functions
// take them.
class ListedDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDir(temp / "d");
    MakeDir(temp / "other");
    MakeFile(temp / "file");
    fs::create_directory_symlink(temp / "other", temp / "link");
    parent = open(temp.root().c_str(), O_RDONLY | O_DIRECTORY);
    // A fatal failure here keeps the test body from running with a bad descriptor; TearDown still
    // runs, and closing -1 merely fails.
    ASSERT_GE(parent, 0);
  }
  void TearDown() override { close(parent); }

  TempTree temp;
  int parent = -1;
};

TEST_F(ListedDirectory, OnlyARealDirectoryIsIdentified) {
  containment::Identity identity;
  EXPECT_TRUE(containment::IdentifyListed(parent, "d", identity));
  // The link leads to a real directory, so a check that followed it would wrongly succeed.
  EXPECT_FALSE(containment::IdentifyListed(parent, "link", identity));
  EXPECT_FALSE(containment::IdentifyListed(parent, "file", identity));
  EXPECT_FALSE(containment::IdentifyListed(parent, "gone", identity));
}

// First opens the unchanged directory and expects the listed identity back, then puts something
// else under the same name and expects each open to be refused.
TEST_F(ListedDirectory, OpensOnlyWhatWasListed) {
  containment::Identity listed;
  ASSERT_TRUE(containment::IdentifyListed(parent, "d", listed));
  containment::Directory same = containment::OpenListed(parent, "d", listed);
  EXPECT_GE(same.fd, 0);
  EXPECT_EQ(same.identity, listed);
  containment::CloseDirectory(same);

  struct Swap {
    const char* title;
    // A plain function pointer is enough, since the lambdas below capture nothing.
    void (*make)(const std::string& path, const std::string& other);
  };
  const Swap swaps[] = {
      {"link", [](const std::string& path, const std::string& other) { fs::create_directory_symlink(other, path); }},
      {"directory", [](const std::string& path, const std::string&) { fs::create_directory(path); }},
      {"gone", [](const std::string&, const std::string&) {}},
  };
  // The listed directory stays in place (moved aside), so no new one can take its inode.
  for (const Swap& swap : swaps) {
    fs::rename(temp / "d", temp / (std::string("moved-") + swap.title));
    swap.make(temp / "d", temp / "other");
    containment::Directory opened = containment::OpenListed(parent, "d", listed);
    // The parent descriptor and the name are the same as in the successful open; only what the
    // name leads to has changed.
    EXPECT_EQ(opened.fd, -1) << swap.title;
    containment::CloseDirectory(opened);
    // For the link case this removes the link and not the directory it leads to; for "gone" there
    // is nothing to remove.
    fs::remove_all(temp / "d");
    fs::create_directory(temp / "d");
    // The new directory has another inode. Without a fresh identity the next round would be
    // refused for this change and not for its own swap.
    ASSERT_TRUE(containment::IdentifyListed(parent, "d", listed));
  }
}

TEST_F(ListedDirectory, LinksAndForeignDirectoriesAreRecognised) {
  struct stat status;
  ASSERT_EQ(stat(temp.root().c_str(), &status), 0);
  EXPECT_TRUE(containment::IsLink(parent, "link"));
  EXPECT_FALSE(containment::IsLink(parent, "d"));
  EXPECT_FALSE(containment::IsForeignDirectory(parent, "d", status.st_dev));
  // A device number one higher stands for a walk that began on another file system, so no mount
  // and no root rights are needed.
  EXPECT_TRUE(containment::IsForeignDirectory(parent, "d", status.st_dev + 1));
  EXPECT_FALSE(containment::IsForeignDirectory(parent, "link", status.st_dev + 1));  // a link is no directory
}

// The root has no component of its own and yields "." within "/", while "/a" keeps "/" as its
// parent and not an empty string.
TEST(SplitHostPath, ParentAndLastComponent) {
  const struct {
    const char* path;
    const char* parent;
    const char* last;
  } cases[] = {{"/a/b", "/a", "b"}, {"/a", "/", "a"}, {"/", "/", "."}, {"/a/b c/ä", "/a/b c", "ä"}};
  for (const auto& c : cases) {
    std::string parent, last;
    containment::SplitHostPath(c.path, parent, last);
    EXPECT_EQ(parent, c.parent) << c.path;
    EXPECT_EQ(last, c.last) << c.path;
  }
}

TEST(ProtectionWords, InTheirOrderWithoutTheLastAmpersand) {
  using platform::operator""_cp;
  // Words follow the order of the bits 0x01, 0x02, 0x04, and other bits add none: 0x23 is 0x20 +
  // 0x02 + 0x01 and gives two words, 0x16 is 0x10 + 0x04 + 0x02 and also gives two.
  const struct {
    std::uint8_t attribute;
    std::string_view words;
  } cases[] = {
      {0x01, " schreibgeschützt"_cp},
      {0x02, " verborgen"_cp},
      {0x04, " Systemdatei"_cp},
      {0x23, " schreibgeschützt & verborgen"_cp},
      {0x07, " schreibgeschützt & verborgen & Systemdatei"_cp},
      {0x16, " verborgen & Systemdatei"_cp},
  };
  // The cast prints the attribute as a number; a std::uint8_t would be written as a character.
  for (const auto& c : cases) EXPECT_EQ(treeremove::ProtectionWords(c.attribute), c.words) << int(c.attribute);
}

}  // namespace
}  // namespace treeremove_test
