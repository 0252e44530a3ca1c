// Q-Rem- on an NTFS file system (an image through ntfs-3g): the read-only, hidden and system
// attributes the disk keeps in each file record are asked about before the file goes, although
// every file's mode says it is writable and no name begins with a dot.
#include <sys/xattr.h>

#include <gtest/gtest.h>

#include "support/disk_image.h"
#include "tree_fixture.h"

namespace treeremove_test {
namespace {

const std::string kAskFile = ". Löschen (Ja/Nein/Alle/Keine)? ";

bool SetNtfsWord(const std::string& host, std::uint32_t word) {
  const unsigned char bytes[4] = {static_cast<unsigned char>(word >> 24), static_cast<unsigned char>(word >> 16),
                                  static_cast<unsigned char>(word >> 8), static_cast<unsigned char>(word)};
  return setxattr(host.c_str(), "system.ntfs_attrib_be", bytes, 4, 0) == 0;
}

TEST(StoredAttributes, NtfsProtectedFilesAreAskedAboutBeforeTheyGo) {
  test_support::ScratchDir temp{"q"};
  test_support::DiskImage image(temp, test_support::DiskImage::kNtfs);
  if (!image.Mounted()) GTEST_SKIP() << image.Why();
  const std::string tree = image.Host("t");
  MakeDir(tree);
  const struct {
    const char* Name;
    std::uint32_t Word;
  } files[] = {{"hid.txt", 0x22}, {"plain.txt", 0x20}, {"ro.txt", 0x21}, {"sys.txt", 0x24}};
  for (const auto& file : files) {
    MakeFile(tree + "/" + file.Name);
    ASSERT_TRUE(SetNtfsWord(tree + "/" + file.Name, file.Word)) << file.Name;
  }
  auto session = StartQRem({"t"}, image.MountPoint());
  Answer(*session, "jjnjj");  // the top, hid.txt, ro.txt, sys.txt, the final question
  EXPECT_EQ(session->WaitExit(), 0) << session->Screen();
  const std::string screen = session->Screen();
  for (const std::string& line : {" hid.txt ist verborgen" + kAskFile + "J - gelöscht",
                                  " ro.txt ist schreibgeschützt" + kAskFile + "N - nicht gelöscht",
                                  " sys.txt ist Systemdatei" + kAskFile + "J - gelöscht"})
    EXPECT_NE(screen.find(line), std::string::npos) << line << "\n" << screen;
  EXPECT_EQ(screen.find("plain.txt"), std::string::npos) << screen;
  EXPECT_FALSE(Exists(tree + "/hid.txt"));
  EXPECT_FALSE(Exists(tree + "/plain.txt"));
  EXPECT_FALSE(Exists(tree + "/sys.txt"));
  EXPECT_TRUE(Exists(tree + "/ro.txt"));
}

}  // namespace
}  // namespace treeremove_test
