// Directory handles: what is opened is what was listed, never through a link or onto another
// object; listings report every name with the attributes the directory search gives.
#include "platform/dir_handle.h"
#include "platform/cp437.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "support/scratch_dir.h"

namespace {

namespace dirs = platform::dirs;
namespace fs = std::filesystem;

// Each test starts from a fresh scratch directory holding "d", "other", "file" and "link", a
// symlink to "other". The tests then swap, move or delete these by path while `top` stays open,
// and check that calls made through the handle notice. Those four entries are also counted in the
// large listing test, so adding one here changes its totals.
class DirHandles : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(scratch.Host("d"));
    fs::create_directory(scratch.Host("other"));
    scratch.Write("file", "x");
    fs::create_directory_symlink(scratch.Host("other"), scratch.Host("link"));
    std::string last;
    // OpenTop fills three things: the handle of the directory above, the last name of the path,
    // and the directory itself. A failure here is fatal, so no test body runs with `top` unopened.
    ASSERT_TRUE(dirs::OpenTop(scratch.Host("."), above, last, top));
  }

  // The listing's entries by name: kind and attribute.
  std::map<std::string, std::pair<dirs::EntryKind, int>> Entries() {
    dirs::Listing listing;
    EXPECT_TRUE(dirs::List(top, listing));
    std::map<std::string, std::pair<dirs::EntryKind, int>> entries;
    // The map sorts by name and would fold a repeated name into one entry, so order and duplicates
    // are checked only in the large listing test.
    for (std::size_t i = 0; i < listing.Size(); ++i)
      entries[std::string(listing.Name(i))] = {listing.Kind(i), listing.Attribute(i)};
    return entries;
  }

  ino_t InodeOf(const std::string& name) {
    struct stat status;
    // lstat gives a symlink's own inode; a test that wants the target's has to name the target.
    EXPECT_EQ(lstat(scratch.Host(name).c_str(), &status), 0);
    return status.st_ino;
  }

  test_support::ScratchDir scratch;
  dirs::DirHandle above, top;
};

TEST_F(DirHandles, OpensOnlyTheListedDirectory) {
  const ino_t listed = InodeOf("d");
  const std::uint64_t mount = top.Id().Mount;
  dirs::DirHandle child;
  EXPECT_TRUE(dirs::OpenChild(top, "d", listed, mount, child));
  EXPECT_EQ(child.Id().Inode, listed);
  EXPECT_TRUE(dirs::StillListedDirectory(top, "d", listed, mount));
  // The inode passed is that of the link's target, so a call that followed the link would find a
  // match and wrongly succeed.
  EXPECT_FALSE(dirs::OpenChild(top, "link", InodeOf("other"), mount, child)) << "a link is never followed";
  // Name and inode are both right here; only the kind is wrong.
  EXPECT_FALSE(dirs::OpenChild(top, "file", InodeOf("file"), mount, child));
  EXPECT_FALSE(dirs::OpenChild(top, "gone", listed, mount, child));
  // A mount id of 0 means none could be had, so there is nothing to contradict.
  if (mount != 0) {
    EXPECT_FALSE(dirs::OpenChild(top, "d", listed, mount + 1, child)) << "another mount";
  }

  // The listed directory stays in place (moved aside), so no new one can take its inode.
  fs::rename(scratch.Host("d"), scratch.Host("moved"));
  fs::create_directory(scratch.Host("d"));
  EXPECT_FALSE(dirs::OpenChild(top, "d", listed, mount, child)) << "swapped for another directory";
  EXPECT_FALSE(dirs::StillListedDirectory(top, "d", listed, mount));
  fs::remove(scratch.Host("d"));
  // The link leads to the very directory that was listed, with its inode and mount, so comparing
  // identities after following it would not reveal the swap.
  fs::create_directory_symlink(scratch.Host("moved"), scratch.Host("d"));
  EXPECT_FALSE(dirs::OpenChild(top, "d", listed, mount, child)) << "swapped for a link to itself";
  EXPECT_FALSE(dirs::StillListedDirectory(top, "d", listed, mount));
}

TEST_F(DirHandles, ParentIsFoundAgainOnlyWhereItWas) {
  dirs::DirHandle child, parent;
  ASSERT_TRUE(dirs::OpenChild(top, "d", InodeOf("d"), top.Id().Mount, child));
  EXPECT_TRUE(dirs::OpenParent(child, top.Id(), parent));
  EXPECT_TRUE(dirs::SameObject(parent.Id(), top.Id()));
  fs::create_directory(scratch.Host("other/sub"));
  // The name "d" is kept, but the directory above the open child is now "other/sub", whose
  // identity is not that of `top`.
  fs::rename(scratch.Host("d"), scratch.Host("other/sub/d"));  // moved elsewhere while open
  EXPECT_FALSE(dirs::OpenParent(child, top.Id(), parent));
}

TEST_F(DirHandles, RemovesOnlyTheDirectoryItEmptied) {
  dirs::DirHandle child;
  ASSERT_TRUE(dirs::OpenChild(top, "d", InodeOf("d"), top.Id().Mount, child));
  // The identity is taken from the open handle, so it stays with the directory through the rename
  // below.
  const dirs::Identity emptied = child.Id();
  fs::rename(scratch.Host("d"), scratch.Host("d.moved"));
  fs::create_directory(scratch.Host("d"));
  // The new "d" is empty, so a removal by name alone would succeed and take the wrong directory.
  EXPECT_FALSE(dirs::RemoveChild(top, "d", emptied));
  EXPECT_TRUE(fs::exists(scratch.Host("d")));
  EXPECT_FALSE(dirs::RemoveChild(top, "link", emptied));
  // The same identity under its new name is accepted: both name and object have to agree.
  EXPECT_TRUE(dirs::RemoveChild(top, "d.moved", emptied));
  EXPECT_FALSE(fs::exists(scratch.Host("d.moved")));
}

TEST_F(DirHandles, DeletesNamesNeverTargets) {
  EXPECT_TRUE(dirs::DeleteName(top, "link"));
  EXPECT_TRUE(fs::is_directory(scratch.Host("other")));
  // "d" is empty, yet still refused: directories go through RemoveChild, which asks for an
  // identity.
  EXPECT_FALSE(dirs::DeleteName(top, "d"));
  EXPECT_TRUE(fs::is_directory(scratch.Host("d")));
}

TEST_F(DirHandles, TopMustBeARealDirectory) {
  dirs::DirHandle parent, opened;
  std::string last;
  EXPECT_FALSE(dirs::OpenTop(scratch.Host("link"), parent, last, opened));
  EXPECT_FALSE(dirs::OpenTop(scratch.Host("file"), parent, last, opened));
  EXPECT_TRUE(dirs::OpenTop(scratch.Host("d"), parent, last, opened));
  EXPECT_EQ(last, "d");
  EXPECT_FALSE(dirs::IsHostRoot(opened.Id()));
  ASSERT_TRUE(dirs::OpenTop("/", parent, last, opened));
  EXPECT_TRUE(dirs::IsHostRoot(opened.Id()));
}

TEST_F(DirHandles, ListingGivesEveryNameWithTheSearchAttributes) {
  scratch.Write("ro", "x");
  chmod(scratch.Host("ro").c_str(), 0444);
  scratch.Write(".dot", "x");
  scratch.Write("esc\x1b[1m", "x");
  scratch.Write("bad\xff", "x");
  mkfifo(scratch.Host("fifo").c_str(), 0644);
  scratch.Write("marked", "x");
  // The value is the four characters 0x26 without a terminator: archive 20h, system 04h and hidden
  // 02h. Where the file system refuses user attributes, the file is expected to read as a plain
  // 20h.
  const bool xattrs = setxattr(scratch.Host("marked").c_str(), "user.DOSATTRIB", "0x26", 4, 0) == 0;
  const auto entries = Entries();
  // A leading dot adds hidden (20h + 02h = 22h), mode 0444 adds read-only (21h), and a pipe reads
  // as system alone. "link" is kOther although its target is a directory, so a walk does not
  // descend into it.
  const std::map<std::string, std::pair<dirs::EntryKind, int>> expected = {
      {".dot", {dirs::EntryKind::kOther, 0x22}},     {"bad\xff", {dirs::EntryKind::kOther, 0x20}},
      {"d", {dirs::EntryKind::kDirectory, 0x10}},    {"esc\x1b[1m", {dirs::EntryKind::kOther, 0x20}},
      {"fifo", {dirs::EntryKind::kOther, 0x04}},     {"file", {dirs::EntryKind::kOther, 0x20}},
      {"link", {dirs::EntryKind::kOther, 0x20}},     {"marked", {dirs::EntryKind::kOther, xattrs ? 0x26 : 0x20}},
      {"other", {dirs::EntryKind::kDirectory, 0x10}}, {"ro", {dirs::EntryKind::kOther, 0x21}},
  };
  EXPECT_EQ(entries, expected);
}

// 7919 and 3000 share no factor, so i * 7919 % 3000 gives each number below 3000 once, in
// scattered order: 0, 1919, 838 and so on. Creation order therefore cannot pass for sorted order.
TEST_F(DirHandles, LargeListingIsInByteOrderAndComplete) {
  // Enough names for the read-ahead thread, some sharing long prefixes.
  for (int i = 0; i < 3000; ++i) scratch.Write("name-with-long-prefix-" + std::to_string(i * 7919 % 3000), "");
  dirs::Listing listing;
  ASSERT_TRUE(dirs::List(top, listing));
  ASSERT_EQ(listing.Size(), 3000u + 4);
  // Strictly less also rules out a name listed twice. Byte order is not numeric: the name ending
  // in 10 comes before the one ending in 2.
  for (std::size_t i = 1; i < listing.Size(); ++i) EXPECT_LT(listing.Name(i - 1), listing.Name(i));
  int plain = 0;
  for (std::size_t i = 0; i < listing.Size(); ++i) plain += listing.Attribute(i) == 0x20;
  EXPECT_EQ(plain, 3000 + 2);  // "file" and "link" besides
}

// Kernels before 5.8 give no mount id in statx: it comes from /proc, and without that there is
// none, while the listing still gives each directory as its status reads it.
TEST_F(DirHandles, MountIdFromProcOrNoneWhereStatxLacksIt) {
  // The limit outlasts the test, so the destructor lifts it even when an ASSERT returns early;
  // later tests would otherwise run with the reduced source.
  struct Reset {
    ~Reset() { dirs::LimitMountIdSource(dirs::MountIdSource::kStatx); }
  } reset;
  // `top` was opened in SetUp, before any limit, so its id is the statx one the /proc source has
  // to reproduce.
  const std::uint64_t fromStatx = top.Id().Mount;
  ASSERT_NE(fromStatx, 0u);
  const struct {
    dirs::MountIdSource Source;
    std::uint64_t Mount;
  } cases[] = {{dirs::MountIdSource::kFdinfo, fromStatx}, {dirs::MountIdSource::kNone, 0}};
  for (const auto& c : cases) {
    dirs::LimitMountIdSource(c.Source);
    dirs::DirHandle child;
    // The expected mount is also what OpenChild checks against: /proc must yield the same number
    // as statx, and with no source 0 must match 0 rather than refuse the directory.
    ASSERT_TRUE(dirs::OpenChild(top, "d", InodeOf("d"), c.Mount, child));
    EXPECT_EQ(child.Id().Mount, c.Mount);
    dirs::Listing listing;
    ASSERT_TRUE(dirs::List(top, listing));
    bool listed = false;
    for (std::size_t i = 0; i < listing.Size(); ++i) {
      if (listing.Name(i) != "d") continue;
      listed = true;
      EXPECT_EQ(listing.Inode(i), InodeOf("d"));
    }
    EXPECT_TRUE(listed);
  }
}

TEST(ShownName, VisibleSubstituteForWhatHasNoGlyphOrWouldAct) {
  // One byte stands for a whole character, however long its UTF-8: the six bytes of "€uro" become
  // four.
  const std::string sub(1, static_cast<char>(platform::kNoGlyph));
  const struct {
    std::string Host;
    std::string Shown;
  } cases[] = {
      {"plain.txt", "plain.txt"},
      {"\xc3\xa4rger", "\x84rger"},            // ärger: the umlaut's CP437 byte
      {"\xe2\x82\xacuro", sub + "uro"},        // € has no glyph in the code page
      {"esc\x1b[31m", "esc\x1b[31m"},          // ESC as its glyph, which the console writes as ←
      {"new\nline", "new" + sub + "line"},
      {"bad\xff", "bad" + sub},                // no UTF-8
      {"\xe2\x80\xa2", sub},                   // • is the glyph of BEL, which the console would ring
      {"a*b?c|d\"e\\f", "a*b?c|d\"e\\f"},       // glyphs DOS forbids in names still show as themselves
  };
  for (const auto& c : cases) EXPECT_EQ(dirs::ShownName(c.Host), c.Shown) << c.Host;
}

}  // namespace
