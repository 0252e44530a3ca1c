/*
 * Runs a DOS-style file layer against real files in a scratch directory and checks the DOS error
 * numbers it returns and what the host file system then holds. Tests prepare and inspect files
 * with host calls, while the layer mostly gets names relative to its current directory, which the
 * fixture sets before a test and resets afterwards. That directory, the simulated write failures
 * and the signal settings belong to the whole process, so a test that changes them has to undo it.
 * Attributes are derived from the name, the mode bits, the kind of entry and an extended
 * attribute.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>

#include "platform/cp437.h"
#include "platform/dos_files.h"
#include "platform/dos_path.h"
#include "platform/process.h"
#include "support/scratch_dir.h"

namespace platform::dos {
namespace {

namespace fs = std::filesystem;

// A scratch directory under /tmp, current while a test runs. The tests run as root, so every
// read-only refusal below is the layer's own doing, not the kernel's.
class DosFilesTest : public ::testing::Test {
 protected:
  // The layer's current directories are reset after the chdir, so that names like plain.txt
  // resolve inside the scratch directory. A failed assertion here keeps the test body from
  // running.
  void SetUp() override {
    root_ = scratch_.HostPath;
    ASSERT_EQ(chdir(root_.c_str()), 0);
    ResetCurrentDirectories();
  }
  // Write failures are switched off first, because a test that stopped at a failed ASSERT may not
  // have reached its own reset and would spoil the tests after it. The process leaves the scratch
  // directory before scratch_ is destroyed.
  void TearDown() override {
    FailWritesAfter(-1);
    chdir("/");
    ResetCurrentDirectories();
  }
  std::string Host(const std::string& relative) const { return root_ + "/" + relative; }
  // The temporary stream is closed at the end of the statement, so the content is in the file when
  // the next call looks. An existing file is cut to the new content.
  void Touch(const std::string& relative, const std::string& content = "x") {
    std::ofstream(Host(relative)) << content;
  }
  void MakeReadOnly(const std::string& relative) { ASSERT_EQ(chmod(Host(relative).c_str(), 0444), 0); }

  // name -> attribute of everything a search reports.
  std::map<std::string, int> Search(const std::string& pattern, std::uint8_t mask) {
    std::map<std::string, int> found;
    FindData entry;
    // Ends on the first result other than kOk, so a failing search and an exhausted one look alike
    // here; tests that care which it was call FindFirst themselves.
    for (ErrorNumber e = FindFirst(pattern, mask, entry); e == kOk; e = FindNext(entry))
      found[entry.Name] = entry.Attribute;
    return found;
  }

  test_support::ScratchDir scratch_;
  std::string root_;
};

TEST_F(DosFilesTest, AttributesTimesMaskRules) {
  fs::create_directory(Host("dir"));
  fs::create_directory(Host(".versteckt"));
  Touch("plain.txt", "12345");
  Touch("ro.txt");
  MakeReadOnly("ro.txt");
  Touch(".profile");
  ASSERT_EQ(mkfifo(Host("pipe").c_str(), 0644), 0);
  fs::create_directory_symlink(Host("dir"), Host("dirlink"));

  const std::map<std::string, int> expected = {
      {"plain.txt", 0x20}, {"ro.txt", 0x21}, {".profile", 0x22}, {"pipe", 0x04},
      {"dirlink", 0x20},  // a link is never a directory, whatever it points to
      {"dir", 0x10},       {".versteckt", 0x12}, {".", 0x10}, {"..", 0x10}};
  // Hidden, system and directory entries come only when the mask has their bits, while read-only
  // and archive hold nothing back: ro.txt (21h) appears with mask 00h. .versteckt is 12h and so is
  // missing with 10h alone. Ordinary files come with all these masks, even 08h.
  const struct {
    std::uint8_t Mask;
    std::vector<std::string> Names;
  } cases[] = {
      {0x00, {"plain.txt", "ro.txt", "dirlink"}},
      {0x01, {"plain.txt", "ro.txt", "dirlink"}},
      {0x02, {"plain.txt", "ro.txt", "dirlink", ".profile"}},
      {0x04, {"plain.txt", "ro.txt", "dirlink", "pipe"}},
      {0x10, {"plain.txt", "ro.txt", "dirlink", "dir", ".", ".."}},
      {0x08, {"plain.txt", "ro.txt", "dirlink"}},
      {0x3F, {"plain.txt", "ro.txt", "dirlink", ".profile", "pipe", "dir", ".versteckt", ".", ".."}},
  };
  for (const auto& c : cases) {
    std::map<std::string, int> wanted;
    for (const auto& name : c.Names) wanted[name] = expected.at(name);
    EXPECT_EQ(Search("*.*", c.Mask), wanted) << "mask " << int(c.Mask);
  }
  for (const auto& [name, attribute] : expected) {
    if (name == "." || name == "..") continue;
    std::uint8_t got = 0;
    ASSERT_EQ(GetAttributes(name, got), kOk) << name;
    EXPECT_EQ(got, attribute) << name;
  }

  FindData entry;
  ASSERT_EQ(FindFirst("PLAIN.TXT", 0, entry), kOk);
  EXPECT_EQ(entry.Name, "plain.txt");
  EXPECT_EQ(entry.Size, 5u);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The date word holds the years since 1980 from bit 9 up and the month in bits 5 to 8. For May
  // 2024 tm_year is 124, giving 44, and tm_mon is 4, giving 5.
  EXPECT_EQ(entry.Date >> 9, local.tm_year + 1900 - 1980);
  EXPECT_EQ((entry.Date >> 5) & 0x0F, local.tm_mon + 1);
}

TEST_F(DosFilesTest, SearchPatternsAndTheirErrors) {
  Touch("a.txt");
  Touch("B.TXT");
  Touch("c.doc");
  Touch("README");
  // Names the searches below must leave out without an error: they hold characters DOS reserves, a
  // sign outside the code page or a control code.
  for (const char* bad : {"a:b", "wer?", "€uro", "ctl\x01"}) Touch(bad);

  using Names = std::map<std::string, int>;
  EXPECT_EQ(Search("*.txt", 0), (Names{{"a.txt", 0x20}, {"B.TXT", 0x20}}));
  EXPECT_EQ(Search("*.*", 0),
            (Names{{"a.txt", 0x20}, {"B.TXT", 0x20}, {"c.doc", 0x20}, {"README", 0x20}}));
  EXPECT_EQ(Search("*.", 0), (Names{{"README", 0x20}}));
  EXPECT_EQ(Search(root_ + "/?.doc", 0), (Names{{"c.doc", 0x20}}));

  FindData entry;
  // No match in an existing directory is kNoMoreFiles, whereas a missing directory, or a file
  // standing where a directory should be, is kPathNotFound.
  EXPECT_EQ(FindFirst("*.xyz", 0x3F, entry), kNoMoreFiles);
  EXPECT_EQ(FindFirst("nichtda\\*.*", 0x3F, entry), kPathNotFound);
  EXPECT_EQ(FindFirst("a.txt\\*.*", 0x3F, entry), kPathNotFound);
  EXPECT_EQ(FindFirst("D:\\*.*", 0x3F, entry), kInvalidDrive);
  ASSERT_EQ(FindFirst("*.txt", 0, entry), kOk);
  ASSERT_EQ(FindNext(entry), kOk);
  EXPECT_EQ(FindNext(entry), kNoMoreFiles);
  // An exhausted search stays exhausted and repeats its answer.
  EXPECT_EQ(FindNext(entry), kNoMoreFiles);
}

TEST_F(DosFilesTest, RootHasNoDotEntriesAndSubdirectoriesDo) {
  const auto atRoot = Search("C:\\*.*", 0x10);
  EXPECT_EQ(atRoot.count("."), 0u);
  EXPECT_EQ(atRoot.count(".."), 0u);
  EXPECT_EQ(atRoot.at("tmp"), 0x10);
  fs::create_directory(Host("sub"));
  const auto inSub = Search("sub\\*.*", 0x10);
  EXPECT_EQ(inSub, (std::map<std::string, int>{{".", 0x10}, {"..", 0x10}}));
  FindData entry;
  ASSERT_EQ(FindFirst("sub\\..", 0x10, entry), kOk);
  EXPECT_EQ(entry.Attribute, 0x10);
  EXPECT_EQ(FindFirst("sub\\", 0x10, entry), kNoMoreFiles);  // a final backslash names nothing
}

TEST_F(DosFilesTest, DeletingWhileListingIsSafe) {
  for (int i = 0; i < 30; ++i) Touch("f" + std::to_string(i));
  int seen = 0;
  FindData entry;
  // Each name is deleted before FindNext is asked for the following one, so the search must
  // neither skip nor repeat entries while its directory shrinks. A repeated name would fail in
  // Delete, a skipped one would leave a file behind.
  for (ErrorNumber e = FindFirst("*.*", 0, entry); e == kOk; e = FindNext(entry)) {
    EXPECT_EQ(Delete(entry.Name), kOk) << entry.Name;
    ++seen;
  }
  EXPECT_EQ(seen, 30);
  EXPECT_TRUE(fs::is_empty(root_));
}

TEST_F(DosFilesTest, ExtendedAttributeKeepsHiddenSystemArchive) {
  Touch(".rc");
  Touch("sys.bin");
  fs::create_directory(Host(".git"));
  // 06h lacks the archive bit, which neither name nor mode can express, so it has to be stored.
  // The call must return kOk even where extended attributes are unavailable; the getxattr below
  // finds that out and skips the rest.
  ASSERT_EQ(SetAttributes("sys.bin", 0x06), kOk);
  char text[16] = {};
  const ssize_t length = getxattr(Host("sys.bin").c_str(), "user.DOSATTRIB", text, sizeof text);
  if (length < 0) GTEST_SKIP() << "no extended attributes on /tmp";
  // The value is hexadecimal text without leading zeros and without a terminator, hence the
  // length.
  EXPECT_EQ(std::string(text, static_cast<std::size_t>(length)), "0x6");

  // The rows build on one another: .rc is first 20h, then 00h, and sys.bin goes from 06h over 21h
  // to 20h. Setting 00h on .git reads back as 10h because the directory bit comes from what the
  // entry is, not from the value set.
  const struct {
    std::string Name;
    std::uint8_t Set;
    std::uint8_t Reads;
  } cases[] = {
      {"sys.bin", 0x06, 0x06}, {".rc", 0x20, 0x20},    // the attribute overrides the dot rule
      {".rc", 0x00, 0x00},     {".git", 0x00, 0x10},   // a cleared hidden directory is plain 10h
      {"sys.bin", 0x21, 0x21}, {"sys.bin", 0x20, 0x20},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(SetAttributes(c.Name, c.Set), kOk) << c.Name;
    std::uint8_t got = 0;
    ASSERT_EQ(GetAttributes(c.Name, got), kOk);
    EXPECT_EQ(got, c.Reads) << c.Name << " set " << int(c.Set);
  }
  struct stat info;
  ASSERT_EQ(stat(Host("sys.bin").c_str(), &info), 0);
  // 21h took the write permission away, so the closing 20h must have given it back.
  EXPECT_NE(info.st_mode & S_IWUSR, 0u);
  EXPECT_EQ(Search(".git", 0x10).at(".git"), 0x10);
}

// Only the read-only bit changing (as the conversion does and undoes): the file's name and mode
// say everything, so no extended attribute is left on the user's file.
TEST_F(DosFilesTest, AttributesThatNameAndModeAlreadySayLeaveNoExtendedAttribute) {
  // 21h is 20h plus missing write bits, and .rc is 22h by its dot, so nothing here needs storing.
  // The rows run in pairs, setting the read-only bit and clearing it again.
  const struct {
    const char* Name;
    std::uint8_t Set;
  } cases[] = {{"text.txt", 0x21}, {"text.txt", 0x20}, {".rc", 0x23}, {".rc", 0x22}};
  Touch("text.txt");
  Touch(".rc");
  for (const auto& c : cases) {
    ASSERT_EQ(SetAttributes(c.Name, c.Set), kOk) << c.Name;
    std::uint8_t got = 0;
    ASSERT_EQ(GetAttributes(c.Name, got), kOk);
    EXPECT_EQ(got, c.Set) << c.Name;
    // A buffer size of 0 only asks for the length; a negative result means there is no such
    // attribute to read.
    EXPECT_LT(getxattr(Host(c.Name).c_str(), "user.DOSATTRIB", nullptr, 0), 0) << c.Name;
  }
}

TEST_F(DosFilesTest, ReadOnlyIsEnforcedEvenForRoot) {
  Touch("ro.txt", "alt");
  ASSERT_EQ(SetAttributes("ro.txt", 0x21), kOk);
  struct stat info;
  ASSERT_EQ(stat(Host("ro.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0222, 0u);

  Handle handle = -1;
  // On the host, deleting and renaming depend on the directory's permissions and not on the file's
  // mode, so these refusals need a check in the layer even for ordinary users.
  EXPECT_EQ(Delete("ro.txt"), kAccessDenied);
  EXPECT_EQ(Rename("ro.txt", "neu.txt"), kAccessDenied);
  EXPECT_EQ(Create("ro.txt", handle), kAccessDenied);
  EXPECT_EQ(CreateNoFollow("ro.txt", 0644, handle), kAccessDenied);
  EXPECT_EQ(Open("ro.txt", OpenMode::kWrite, handle), kAccessDenied);
  EXPECT_EQ(Open("ro.txt", OpenMode::kReadWrite, handle), kAccessDenied);
  ASSERT_EQ(Open("ro.txt", OpenMode::kRead, handle), kOk);
  EXPECT_EQ(Close(handle), kOk);
  EXPECT_TRUE(fs::exists(Host("ro.txt")));
  EXPECT_FALSE(fs::exists(Host("neu.txt")));

  // With only the read-only bit cleared the same calls succeed, so nothing else caused the
  // refusals.
  ASSERT_EQ(SetAttributes("ro.txt", 0x20), kOk);
  EXPECT_EQ(Rename("ro.txt", "neu.txt"), kOk);
  EXPECT_EQ(Delete("neu.txt"), kOk);
}

TEST_F(DosFilesTest, RenameNeverReplacesAndReportsItsErrors) {
  Touch("alt.txt", "alt");
  Touch("da.txt", "da");
  fs::create_directory(Host("sub"));
  // A plain host rename would replace da.txt silently; its content is read back below to show that
  // this did not happen.
  EXPECT_EQ(Rename("alt.txt", "da.txt"), kAccessDenied);
  EXPECT_EQ(Rename("alt.txt", "DA.TXT"), kAccessDenied);  // the same file by its case variant
  std::ifstream kept(Host("da.txt"));
  std::string content;
  kept >> content;
  EXPECT_EQ(content, "da");
  // A missing source file is kFileNotFound; a missing directory on either side is kPathNotFound.
  EXPECT_EQ(Rename("fehlt.txt", "x.txt"), kFileNotFound);
  EXPECT_EQ(Rename("fehlt\\a.txt", "x.txt"), kPathNotFound);
  EXPECT_EQ(Rename("alt.txt", "fehlt\\x.txt"), kPathNotFound);
  EXPECT_EQ(Rename("alt.txt", "D:\\x.txt"), kInvalidDrive);
  EXPECT_EQ(Rename("alt.txt", "sub\\alt.txt"), kOk);
  EXPECT_TRUE(fs::exists(Host("sub/alt.txt")));
  EXPECT_EQ(Rename("sub", "Unter"), kOk);

  // /dev/shm is normally a file system of its own, and a host rename cannot cross from one to
  // another. The source must still exist after the refusal.
  char other[] = "/dev/shm/dosxdevXXXXXX";
  if (mkdtemp(other) == nullptr) GTEST_SKIP() << "no second file system";
  EXPECT_EQ(Rename("da.txt", std::string(other) + "/da.txt"), kNotSameDevice);
  fs::remove_all(other);
  EXPECT_TRUE(fs::exists(Host("da.txt")));
}

TEST_F(DosFilesTest, DeleteMakeAndRemoveDirectories) {
  fs::create_directory(Host("voll"));
  Touch("voll/inhalt");
  fs::create_directory(Host("leer"));
  EXPECT_EQ(Delete("voll"), kAccessDenied);
  EXPECT_EQ(Delete("fehlt"), kFileNotFound);
  EXPECT_EQ(Delete("fehlt\\x"), kPathNotFound);
  EXPECT_EQ(RemoveDir("voll"), kAccessDenied);
  // The same missing name is kFileNotFound for Delete but kPathNotFound for RemoveDir.
  EXPECT_EQ(RemoveDir("fehlt"), kPathNotFound);
  EXPECT_EQ(MakeDir("leer"), kAccessDenied);
  EXPECT_EQ(MakeDir("fehlt\\neu"), kPathNotFound);
  EXPECT_EQ(MakeDir("neu"), kOk);
  EXPECT_TRUE(fs::is_directory(Host("neu")));

  ASSERT_EQ(ChangeDir("leer"), kOk);
  // The current directory is recognised by an absolute path in another case as well as by a dot.
  // It has to be left before it can be removed.
  EXPECT_EQ(RemoveDir(root_ + "/LEER"), kCurrentDirectory);
  EXPECT_EQ(RemoveDir("."), kCurrentDirectory);
  ASSERT_EQ(ChangeDir(".."), kOk);
  EXPECT_EQ(RemoveDir("leer"), kOk);
  EXPECT_EQ(RemoveDir("neu"), kOk);

  fs::create_directory_symlink(Host("voll"), Host("link"));
  EXPECT_EQ(Delete("link"), kOk);  // the link goes, not what it points to
  EXPECT_TRUE(fs::exists(Host("voll/inhalt")));
}

TEST_F(DosFilesTest, OnlyRegularFilesOpen) {
  ASSERT_EQ(mkfifo(Host("pipe").c_str(), 0644), 0);
  fs::create_directory(Host("dir"));
  Handle handle = -1;
  // Without the non-blocking open this would hang: nobody writes to the FIFO.
  EXPECT_EQ(Open("pipe", OpenMode::kRead, handle), kAccessDenied);
  // With no reader, a non-blocking open for writing fails on the host with ENXIO; that too has to
  // come out as access denied.
  EXPECT_EQ(Open("pipe", OpenMode::kWrite, handle), kAccessDenied);
  EXPECT_EQ(Create("pipe", handle), kAccessDenied);
  EXPECT_EQ(Open("dir", OpenMode::kRead, handle), kAccessDenied);
  EXPECT_EQ(Open("/dev/null", OpenMode::kRead, handle), kAccessDenied);
  EXPECT_EQ(Open("fehlt", OpenMode::kRead, handle), kFileNotFound);
  EXPECT_EQ(Open("fehlt\\x", OpenMode::kRead, handle), kPathNotFound);
  EXPECT_EQ(Open("*.txt", OpenMode::kRead, handle), kPathNotFound);
}

TEST_F(DosFilesTest, HandlesReadWriteSeekClose) {
  Handle handle = -1;
  ASSERT_EQ(Create("daten.bin", handle), kOk);
  std::size_t done = 0;
  ASSERT_EQ(Write(handle, "Hallo Welt", 10, done), kOk);
  EXPECT_EQ(done, 10u);
  std::uint64_t position = 0;
  ASSERT_EQ(Seek(handle, 6, SeekFrom::kStart, position), kOk);
  EXPECT_EQ(position, 6u);
  char buffer[16] = {};
  // The buffer is larger than what is left: from position 6 of 10 bytes only 4 arrive. A short
  // read at the end of the file is kOk, and done tells the length.
  ASSERT_EQ(Read(handle, buffer, sizeof buffer, done), kOk);
  EXPECT_EQ(std::string(buffer, done), "Welt");
  ASSERT_EQ(Seek(handle, -4, SeekFrom::kEnd, position), kOk);
  EXPECT_EQ(position, 6u);
  EXPECT_EQ(Close(handle), kOk);
  EXPECT_EQ(Close(handle), kInvalidHandle);
  EXPECT_EQ(Read(handle, buffer, 1, done), kInvalidHandle);
  EXPECT_EQ(Write(0, "x", 1, done), kInvalidHandle);  // standard input is not a DOS handle of ours

  unsigned mode = 0;
  ASSERT_EQ(GetPermissions("daten.bin", mode), kOk);
  // The umask can only be read by setting it, so it is set to 0 and put back at once. With 022 the
  // expected mode is 0644, with 077 it is 0600.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(mode, 0644u & ~mask);
}

TEST_F(DosFilesTest, CreateNoFollowRefusesAPlantedLinkAndSetsTheBits) {
  Touch("ziel", "bleibt");
  fs::create_symlink(Host("ziel"), Host("falle"));
  Handle handle = -1;
  EXPECT_EQ(CreateNoFollow("falle", 0600, handle), kAccessDenied);
  ASSERT_EQ(CreateNoFollow("neu", 0640, handle), kOk);
  EXPECT_EQ(Close(handle), kOk);
  unsigned mode = 0;
  ASSERT_EQ(GetPermissions("neu", mode), kOk);
  // The bits are expected exactly as asked for, while the mode after a plain Create is reduced by
  // the umask.
  EXPECT_EQ(mode, 0640u);
  std::ifstream target(Host("ziel"));
  std::string content;
  target >> content;
  EXPECT_EQ(content, "bleibt");
}

// Everything in the scratch directory: name -> content ("<dir>" for a directory) and mode.
std::map<std::string, std::string> Listing(const std::string& root) {
  std::map<std::string, std::string> listing;
  for (const auto& entry : fs::directory_iterator(root)) {
    struct stat info {};
    lstat(entry.path().c_str(), &info);
    std::string content = "<dir>";
    if (S_ISREG(info.st_mode)) {
      std::ifstream in(entry.path(), std::ios::binary);
      content.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The mode is printed in decimal: 0644 is 420, 0600 is 384 and 0755 is 493. An empty file
    // therefore has an entry that starts with a blank, such as " 420".
    listing[entry.path().filename().string()] = content + " " + std::to_string(info.st_mode & 07777);
  }
  return listing;
}

// A name typed in another case finds the file to read it, but nothing that creates, writes,
// renames, deletes or changes ever acts on any file but the one exactly named.
TEST_F(DosFilesTest, OperationsThatChangeAFileActOnlyOnItsExactName) {
  // Rebuilds the directory before each case, so no case sees what another did. BRIEF.TXT has no
  // twin in another case, while a.txt and A.TXT are twins; the table needs both situations.
  const auto fixture = [&] {
    fs::remove_all(root_);
    fs::create_directory(root_);
    Touch("BRIEF.TXT", "original");
    Touch("a.txt", "klein");
    Touch("A.TXT", "GROSS");
    fs::create_directory(Host("SUB"));
  };
  const auto create = [](std::string_view name) {
    Handle handle = -1;
    const ErrorNumber error = Create(name, handle);
    if (error == kOk) { EXPECT_EQ(Close(handle), kOk); }
    return error;
  };
  const auto openFor = [](std::string_view name, OpenMode mode) {
    Handle handle = -1;
    const ErrorNumber error = Open(name, mode, handle);
    if (error == kOk) { EXPECT_EQ(Close(handle), kOk); }
    return error;
  };
  // Creates first and names afterwards, through LinkHandle. If the name is taken the link fails,
  // and the table expects an unchanged directory once the handle is closed.
  const auto linkUnnamed = [](std::string_view name) {
    Handle handle = -1;
    ErrorNumber error = CreateUnnamed(name, 0644, handle);
    if (error != kOk) return error;
    error = LinkHandle(handle, name);
    EXPECT_EQ(Close(handle), kOk);
    return error;
  };
  std::uint8_t attribute = 0;
  const struct {
    const char* What;
    std::function<ErrorNumber()> Operation;
    ErrorNumber Error;
    std::map<std::string, std::string> Changed;  // name -> its new listing entry, "" when gone
  } cases[] = {
      {"create beside", [&] { return create("brief.txt"); }, kOk, {{"brief.txt", " 420"}}},
      {"create no-follow beside",
       [&] {
         Handle handle = -1;
         const ErrorNumber error = CreateNoFollow("Brief.txt", 0600, handle);
         if (error == kOk) { EXPECT_EQ(Close(handle), kOk); }
         return error;
       },
       kOk, {{"Brief.txt", " 384"}}},
      {"create the exact one", [&] { return create("a.txt"); }, kOk, {{"a.txt", " 420"}}},
      {"link beside", [&] { return linkUnnamed("brief.txt"); }, kOk, {{"brief.txt", " 420"}}},
      {"link onto", [&] { return linkUnnamed("BRIEF.TXT"); }, kAccessDenied, {}},
      {"open to write", [&] { return openFor("brief.txt", OpenMode::kWrite); }, kFileNotFound, {}},
      {"open to read", [&] { return openFor("brief.txt", OpenMode::kRead); }, kOk, {}},
      {"open exactly", [&] {
         Handle handle = -1;
         return OpenExact("brief.txt", OpenMode::kRead, handle);
       }, kFileNotFound, {}},
      {"attributes read", [&] { return GetAttributes("brief.txt", attribute); }, kOk, {}},
      {"attributes set", [&] { return SetAttributes("brief.txt", 0x21); }, kFileNotFound, {}},
      {"delete a variant", [&] { return Delete("brief.txt"); }, kFileNotFound, {}},
      {"delete the exact one", [&] { return Delete("a.txt"); }, kOk, {{"a.txt", ""}}},
      {"rename a variant", [&] { return Rename("brief.txt", "neu.txt"); }, kFileNotFound, {}},
      {"rename the exact one", [&] { return Rename("A.TXT", "b.txt"); }, kOk,
       {{"A.TXT", ""}, {"b.txt", "GROSS 420"}}},
      {"rename onto a variant", [&] { return Rename("a.txt", "Brief.Txt"); }, kAccessDenied, {}},
      {"make a directory beside", [&] { return MakeDir("sub"); }, kOk, {{"sub", "<dir> 493"}}},
      {"remove a variant", [&] { return RemoveDir("sub"); }, kPathNotFound, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    fixture();
    // Fixes the umask so that the modes of new entries are known: 0644 after Create, 0755 after
    // MakeDir.
    const mode_t mask = umask(022);
    std::map<std::string, std::string> expected = Listing(root_);
    for (const auto& [name, entry] : c.Changed) {
      // An empty text can stand for a removed name because Listing puts a mode into every entry,
      // even for an empty file.
      if (entry.empty()) {
        expected.erase(name);
      } else {
        expected[name] = entry;
      }
    }
    EXPECT_EQ(c.Operation(), c.Error);
    umask(mask);
    // The whole directory is compared, so a change to a differently spelled neighbour shows up
    // even when the error number is right.
    EXPECT_EQ(Listing(root_), expected);
  }
}

TEST_F(DosFilesTest, AnExclusiveLockHoldsAgainstEveryOtherOpenUntilClosed) {
  Touch("text.txt", "x");
  MakeReadOnly("text.txt");
  Handle reader = -1, holder = -1, second = -1;
  ASSERT_EQ(Open("text.txt", OpenMode::kRead, reader), kOk);
  // Preset to the opposite of the expected answer, so a call that leaves it untouched is caught.
  bool locked = true;
  ASSERT_EQ(LockedElsewhere(reader, locked), kOk);
  EXPECT_FALSE(locked);
  ASSERT_EQ(chmod(Host("text.txt").c_str(), 0644), 0);
  ASSERT_EQ(Open("text.txt", OpenMode::kReadWrite, holder), kOk);
  ASSERT_EQ(Open("text.txt", OpenMode::kReadWrite, second), kOk);
  EXPECT_EQ(LockExclusive(holder), kOk);
  // Both handles belong to this process, so the lock must count per open file and not per process,
  // or this second request would succeed.
  EXPECT_EQ(LockExclusive(second), kLockViolation);
  ASSERT_EQ(LockedElsewhere(reader, locked), kOk);
  EXPECT_TRUE(locked);
  EXPECT_EQ(Close(holder), kOk);
  ASSERT_EQ(LockedElsewhere(reader, locked), kOk);
  EXPECT_FALSE(locked);
  EXPECT_EQ(LockExclusive(second), kOk);
  EXPECT_EQ(LockExclusive(reader), kInvalidAccess);  // read-only handles cannot hold it
  EXPECT_EQ(Close(second), kOk);
  EXPECT_EQ(Close(reader), kOk);
}

// Root may give a file any owner; the new file gets the old one's owner, group, extended
// attributes and access control list, and then the bits asked for.
TEST_F(DosFilesTest, OwnershipAndExtendedAttributesGoToTheNewFile) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file another owner";
  Touch("alt.txt", "alt");
  ASSERT_EQ(chown(Host("alt.txt").c_str(), 1234, 4321), 0);
  if (setxattr(Host("alt.txt").c_str(), "user.note", "wichtig", 7, 0) != 0)
    GTEST_SKIP() << "no extended attributes on /tmp";
  // A list granting user 1234 read access: version 2, then (tag, permissions, id) entries.
  const std::uint32_t acl[] = {2,          0x00060001, 0xFFFFFFFF, 0x00040002, 1234,
                               0x00040004, 0xFFFFFFFF, 0x00040010, 0xFFFFFFFF, 0x00040020,
                               0xFFFFFFFF};
  // Not every file system takes such a list; without one only the last check falls away.
  const bool withAcl = setxattr(Host("alt.txt").c_str(), "system.posix_acl_access", acl, sizeof acl, 0) == 0;
  Handle from = -1, to = -1;
  ASSERT_EQ(Open("alt.txt", OpenMode::kRead, from), kOk);
  ASSERT_EQ(Create("neu.txt", to), kOk);
  EXPECT_EQ(CopyOwnership(from, to, 0640), kOk);
  EXPECT_EQ(Close(from), kOk);
  EXPECT_EQ(Close(to), kOk);
  struct stat info {};
  ASSERT_EQ(stat(Host("neu.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 1234u);
  EXPECT_EQ(info.st_gid, 4321u);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  // Zeroed and larger than the value, so the seven bytes are followed by a terminator for the
  // string comparison.
  char value[64] = {};
  EXPECT_EQ(getxattr(Host("neu.txt").c_str(), "user.note", value, sizeof value), 7);
  EXPECT_STREQ(value, "wichtig");
  if (withAcl) {
    EXPECT_GT(getxattr(Host("neu.txt").c_str(), "system.posix_acl_access", nullptr, 0), 0);
  }
}

// The program ignores the file-size signal so that a refused write is a write error; a program it
// starts gets the signal's default back and ends by it, as it would when started from a shell.
TEST_F(DosFilesTest, AnIgnoredFileSizeSignalIsNotInheritedByChildPrograms) {
  IgnoreFileSizeSignal();
  // The limit is one block and head wants to write 4096 bytes, so it runs over. exec puts head in
  // the shell's place, so its death by the signal is seen directly and not as an exit code of the
  // shell.
  const ErrorNumber started =
      ExecArguments("/bin/sh", {"-c", "ulimit -f 1 && exec head -c 4096 /dev/zero > gross"});
  const std::uint16_t exitWord = TakeExitWord();
  // Restored before the assertion below can leave the test, so later tests get the default again.
  signal(SIGXFSZ, SIG_DFL);
  ASSERT_EQ(started, kOk);
  // 100h marks an end by signal and the low byte is its number: where SIGXFSZ is 25 the word is
  // 119h.
  EXPECT_EQ(exitWord, 0x100 | SIGXFSZ);
}

TEST_F(DosFilesTest, FailingWritesStopAfterTheAllowance) {
  Handle handle = -1;
  ASSERT_EQ(Create("voll.txt", handle), kOk);
  // Four bytes may still pass: abc takes three, defg gets its d through and fails with done at 1,
  // and h fails with done at 0.
  FailWritesAfter(4, kWriteError);
  std::size_t done = 0;
  EXPECT_EQ(Write(handle, "abc", 3, done), kOk);
  EXPECT_EQ(Write(handle, "defg", 4, done), kWriteError);
  EXPECT_EQ(done, 1u);
  EXPECT_EQ(Write(handle, "h", 1, done), kWriteError);
  EXPECT_EQ(done, 0u);
  FailWritesAfter(-1);
  EXPECT_EQ(Write(handle, "i", 1, done), kOk);
  EXPECT_EQ(Close(handle), kOk);
  // The file holds abcdi: the refused bytes left no gap, and writing went on once the failures
  // were switched off.
  EXPECT_EQ(fs::file_size(Host("voll.txt")), 5u);
}

}  // namespace
}  // namespace platform::dos
