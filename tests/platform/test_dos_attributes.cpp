// DOS attributes where the disk keeps them (NTFS through ntfs-3g, FAT through its ioctls, here
// faked through the host-call seam), the mapping for an ordinary owner, and the no-replace
// rename's fallbacks, each forced through the same seam and tried on a real FAT image.
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "platform/dir_handle.h"
#include "platform/dos_files.h"
#include "platform/dos_path.h"
#include "platform/host_calls.h"
#include "support/disk_image.h"
#include "support/scratch_dir.h"

namespace platform::dos {
namespace {

namespace fs = std::filesystem;

std::string ContentOf(const std::string& host) {
  std::ifstream in(host);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const std::string& host, const std::string& content = "x") { std::ofstream(host) << content; }

std::string DosOf(const std::string& host) {
  std::string dos;
  EXPECT_TRUE(DosPathOfHost(host, dos)) << host;
  return dos;
}

int Attribute(const std::string& host) {
  std::uint8_t attribute = 0;
  if (GetAttributes(DosOf(host), attribute) != kOk) return -1;
  return attribute;
}

// `check` runs as an ordinary user: in a child that gave up root when the test runs as root (as
// the user `umk`, else nobody), in this process otherwise. It returns what went wrong, or "".
std::string AsOrdinaryUser(const std::string& directory, const std::function<std::string()>& check) {
  if (geteuid() != 0) return check();
  const passwd* user = getpwnam("umk");
  const uid_t uid = user ? user->pw_uid : 65534;
  const gid_t gid = user ? user->pw_gid : 65534;
  if (chown(directory.c_str(), uid, gid) != 0) return "cannot give the directory to the user";
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    std::string failures = "cannot become the user";
    if (setgroups(0, nullptr) == 0 && setresgid(gid, gid, gid) == 0 && setresuid(uid, uid, uid) == 0)
      failures = check();
    (void)!write(pipeFds[1], failures.data(), failures.size());
    _exit(0);
  }
  close(pipeFds[1]);
  std::string failures;
  char buffer[512];
  for (ssize_t got; (got = read(pipeFds[0], buffer, sizeof buffer)) > 0;) failures.append(buffer, got);
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status)) return "the child did not finish: " + failures;
  return failures;
}

class StoredAttributes : public ::testing::Test {
 protected:
  // The current directories start afresh before every test (support/fresh_state); the host
  // calls a test replaced are put back here.
  void TearDown() override { host::ReplaceHostCalls(nullptr); }
  test_support::ScratchDir scratch_;
};

// Setting and clearing hidden, system and read-only on a file of one's own, as an ordinary user:
// Linux lets only who may write a file set its `user.` attribute, so a call that took the write
// bits first failed half done. Each call does all of it; a call that cannot changes nothing.
TEST_F(StoredAttributes, AnOrdinaryOwnerSetsAndClearsEachAttributeWhole) {
  Write(scratch_.Host("probe"));
  if (setxattr(scratch_.Host("probe").c_str(), "user.DOSATTRIB", "0x20", 4, 0) != 0 && errno != EACCES)
    GTEST_SKIP() << "no user extended attributes on /tmp";
  ASSERT_EQ(chmod(scratch_.HostPath.c_str(), 0755), 0);  // the user reaches its own directory in it
  const std::string dir = scratch_.Host("own");
  ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
  Write(scratch_.Host("theirs.txt"));
  ASSERT_EQ(chmod(scratch_.Host("theirs.txt").c_str(), 0666), 0);
  const std::string failures = AsOrdinaryUser(dir, [&]() -> std::string {
    std::ostringstream out;
    const std::string file = dir + "/a.txt";
    Write(file);
    const struct {
      std::uint8_t Set;
      bool Writable;
    } steps[] = {
        {0x23, false},  // read-only and hidden at once
        {0x22, true},   // read-only cleared on a hidden read-only file
        {0x21, false},  // hidden cleared, read-only set
        {0x25, false},  // system on a file that is read-only already
        {0x24, true},   // read-only off, system kept
        {0x20, true},   // all off
        {0x26, true}, {0x27, false}, {0x20, true},
    };
    for (const auto& step : steps) {
      const ErrorNumber error = SetAttributes(DosOf(file), step.Set);
      struct stat info {};
      stat(file.c_str(), &info);
      const int got = Attribute(file);
      if (error != kOk || got != step.Set || ((info.st_mode & S_IWUSR) != 0) != step.Writable)
        out << "set " << int(step.Set) << ": error " << error << ", reads " << got << ", mode " << std::oct
            << (info.st_mode & 07777) << std::dec << "\n";
    }
    // Another's file open to everyone: its read-only bit cannot be set by us, and the hidden bit
    // that came with it in the same call stays off too.
    const std::string theirs = scratch_.Host("theirs.txt");
    struct stat before {};
    if (stat(theirs.c_str(), &before) == 0 && before.st_uid != geteuid()) {
      {
        const ErrorNumber error = SetAttributes(DosOf(theirs), 0x23);
        if (error != kAccessDenied) out << "another's file: error " << error << "\n";
        if (Attribute(theirs) != 0x20) out << "another's file reads " << Attribute(theirs) << "\n";
        if (getxattr(theirs.c_str(), "user.DOSATTRIB", nullptr, 0) >= 0) out << "another's file kept an attribute\n";
      }
    }
    return out.str();
  });
  EXPECT_EQ(failures, "");
}

// A FAT file system as its kernel driver shows it: the attribute byte of each entry through the
// two ioctls, kept here by inode.
class FakeFat : public host::HostCalls {
 public:
  long FileSystemType(int) override { return 0x4d44; }
  int GetFatAttributes(int fd, std::uint32_t& attributes) override {
    if (NoIoctls) return errno = ENOTTY, -1;
    struct stat info;
    fstat(fd, &info);
    const auto found = Bytes.find(info.st_ino);
    attributes = found != Bytes.end() ? found->second : S_ISDIR(info.st_mode) ? 0x10 : 0x20;
    return 0;
  }
  int SetFatAttributes(int fd, std::uint32_t attributes) override {
    if (NoIoctls) return errno = ENOTTY, -1;
    struct stat info;
    fstat(fd, &info);
    Bytes[info.st_ino] = attributes;
    return 0;
  }
  std::map<ino_t, std::uint32_t> Bytes;
  bool NoIoctls = false;
};

ino_t InodeOf(const std::string& host) {
  struct stat info {};
  stat(host.c_str(), &info);
  return info.st_ino;
}

TEST_F(StoredAttributes, OnFatTheAttributeByteOfTheEntryIsReadAndWritten) {
  FakeFat fat;
  Write(scratch_.Host("io.sys"));
  Write(scratch_.Host("plain.txt"));
  Write(scratch_.Host(".dotted"));
  ASSERT_EQ(mkdir(scratch_.Host("sub").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(scratch_.Host("hid").c_str(), 0755), 0);
  fat.Bytes[InodeOf(scratch_.Host("io.sys"))] = 0x27;
  fat.Bytes[InodeOf(scratch_.Host("hid"))] = 0x12;
  host::ReplaceHostCalls(&fat);

  // The stored byte is what DOS sees: no dot rule, no extended attribute; a directory's archive
  // bit is not reported.
  const struct {
    const char* Name;
    int Reads;
  } reads[] = {{"io.sys", 0x27}, {"plain.txt", 0x20}, {".dotted", 0x20}, {"sub", 0x10}, {"hid", 0x12}};
  for (const auto& c : reads) {
    EXPECT_EQ(Attribute(scratch_.Host(c.Name)), c.Reads) << c.Name;
  }

  // The search and the tree walk's listing read the same bytes.
  std::map<std::string, int> found;
  FindData entry;
  for (ErrorNumber e = FindFirst(scratch_.DosPath + "\\*.*", 0x16, entry); e == kOk; e = FindNext(entry))
    found[entry.Name] = entry.Attribute;
  EXPECT_EQ(found["io.sys"], 0x27);
  EXPECT_EQ(found["hid"], 0x12);
  EXPECT_EQ(found[".dotted"], 0x20);
  found.clear();
  for (ErrorNumber e = FindFirst(scratch_.DosPath + "\\*.*", 0x00, entry); e == kOk; e = FindNext(entry))
    found[entry.Name] = entry.Attribute;
  EXPECT_EQ(found.count("io.sys"), 0u);  // hidden and system: only on request
  EXPECT_EQ(found.count(".dotted"), 1u);
  dirs::DirHandle parent, top;
  std::string last;
  ASSERT_TRUE(dirs::OpenTop(scratch_.HostPath, parent, last, top));
  dirs::Listing listing;
  ASSERT_TRUE(dirs::List(top, listing));
  std::map<std::string, int> listed;
  for (std::size_t i = 0; i < listing.Size(); ++i) listed[std::string(listing.Name(i))] = listing.Attribute(i);
  EXPECT_EQ(listed["io.sys"], 0x27);
  EXPECT_EQ(listed["hid"], 0x12);

  // A file the disk calls read-only is one, whatever its mode says.
  EXPECT_EQ(Delete(DosOf(scratch_.Host("io.sys"))), kAccessDenied);
  Handle handle = -1;
  EXPECT_EQ(Open(DosOf(scratch_.Host("io.sys")), OpenMode::kWrite, handle), kAccessDenied);

  // Writing sets the byte (keeping its directory bit) and nothing else.
  ASSERT_EQ(SetAttributes(DosOf(scratch_.Host("plain.txt")), 0x07), kOk);
  EXPECT_EQ(fat.Bytes[InodeOf(scratch_.Host("plain.txt"))], 0x07u);
  ASSERT_EQ(SetAttributes(DosOf(scratch_.Host("hid")), 0x00), kOk);
  EXPECT_EQ(fat.Bytes[InodeOf(scratch_.Host("hid"))], 0x10u);
  ASSERT_EQ(SetAttributes(DosOf(scratch_.Host("io.sys")), 0x20), kOk);
  EXPECT_EQ(Delete(DosOf(scratch_.Host("io.sys"))), kOk);
  EXPECT_LT(getxattr(scratch_.Host("plain.txt").c_str(), "user.DOSATTRIB", nullptr, 0), 0);
  struct stat info {};
  stat(scratch_.Host("plain.txt").c_str(), &info);
  EXPECT_NE(info.st_mode & S_IWUSR, 0u);

  // A driver without the ioctls (ENOTTY): the mapping, the dot rule among it.
  fat.NoIoctls = true;
  EXPECT_EQ(Attribute(scratch_.Host(".dotted")), 0x22);
  EXPECT_EQ(Attribute(scratch_.Host("plain.txt")), 0x20);
}

// An NTFS image through ntfs-3g: the attribute word each file record keeps.
TEST_F(StoredAttributes, OnNtfsTheFileRecordsAttributeIsReadAndWritten) {
  test_support::DiskImage image(scratch_, test_support::DiskImage::kNtfs);
  if (!image.Mounted()) GTEST_SKIP() << image.Why();
  const auto setWord = [](const std::string& host, std::uint32_t word) {
    const unsigned char bytes[4] = {static_cast<unsigned char>(word >> 24), static_cast<unsigned char>(word >> 16),
                                    static_cast<unsigned char>(word >> 8), static_cast<unsigned char>(word)};
    return setxattr(host.c_str(), "system.ntfs_attrib_be", bytes, 4, 0) == 0;
  };
  const auto word = [](const std::string& host) {
    unsigned char bytes[4] = {};
    if (getxattr(host.c_str(), "system.ntfs_attrib_be", bytes, 4) != 4) return -1L;
    return static_cast<long>(bytes[0] << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3]);
  };
  const struct {
    const char* Name;
    std::uint32_t Word;
    int Reads;
  } cases[] = {
      {"ro.txt", 0x21, 0x21}, {"hid.txt", 0x22, 0x22}, {"sys.txt", 0x24, 0x24},
      {"all.txt", 0x2027, 0x27},  // not content-indexed too: only the DOS bits show
      {"plain.txt", 0x20, 0x20}, {".dot", 0x20, 0x20},  // the disk's word, not the dot rule
  };
  for (const auto& c : cases) {
    Write(image.Host(c.Name));
    ASSERT_TRUE(setWord(image.Host(c.Name), c.Word)) << c.Name;
    EXPECT_EQ(Attribute(image.Host(c.Name)), c.Reads) << c.Name;
  }
  ASSERT_EQ(mkdir(image.Host("sub").c_str(), 0755), 0);
  EXPECT_EQ(Attribute(image.Host("sub")), 0x10);  // ntfs-3g makes directories 30h

  std::map<std::string, int> found;
  FindData entry;
  for (ErrorNumber e = FindFirst(DosOf(image.MountPoint()) + "\\*.*", 0x00, entry); e == kOk; e = FindNext(entry))
    found[entry.Name] = entry.Attribute;
  EXPECT_EQ(found.count("hid.txt") + found.count("sys.txt") + found.count("all.txt"), 0u);
  EXPECT_EQ(found["ro.txt"], 0x21);
  EXPECT_EQ(found["sub"], 0);  // not asked for
  EXPECT_EQ(Delete(DosOf(image.Host("ro.txt"))), kAccessDenied);

  // Written into the word, its other bits kept.
  ASSERT_EQ(SetAttributes(DosOf(image.Host("all.txt")), 0x21), kOk);
  EXPECT_EQ(word(image.Host("all.txt")), 0x2021);
  ASSERT_EQ(SetAttributes(DosOf(image.Host("plain.txt")), 0x06), kOk);
  EXPECT_EQ(Attribute(image.Host("plain.txt")), 0x06);
  EXPECT_LT(getxattr(image.Host("plain.txt").c_str(), "user.DOSATTRIB", nullptr, 0), 0);

  // The steps of a conversion through the file layer: the read-only text loses its read-only
  // bit, is moved aside to NAME.$$$ (which keeps the rest of its attributes), and a new text is
  // made under the old name with ordinary attributes.
  const std::string text = DosOf(image.Host("ro.txt"));
  const std::string aside = DosOf(image.MountPoint()) + "\\ro.$$$";
  std::uint8_t attribute = 0;
  ASSERT_EQ(GetAttributes(text, attribute), kOk);
  ASSERT_EQ(attribute & kAttrReadOnly, kAttrReadOnly);
  ASSERT_EQ(SetAttributes(text, attribute & ~kAttrReadOnly), kOk);
  ASSERT_EQ(Rename(text, aside), kOk);
  EXPECT_EQ(Attribute(image.Host("ro.$$$")), 0x20);
  Handle handle = -1;
  ASSERT_EQ(Create(text, handle), kOk);
  ASSERT_EQ(Close(handle), kOk);
  EXPECT_EQ(Attribute(image.Host("ro.txt")), 0x20);
}

// Each fallback of the no-replace rename, forced: a driver without the flag (EINVAL, as FUSE
// file systems give), then one without hard links (EPERM, as FAT gives); a file that appears at
// the new name on the way is never replaced.
class NoFlagNoLink : public host::HostCalls {
 public:
  int RenameNoReplace(const char*, const char*) override {
    ++RenameCalls;
    return errno = RenameError, -1;
  }
  int Link(const char* from, const char* to) override {
    if (!Plant.empty()) Write(Plant, "theirs");
    if (LinkError == 0) return host::HostCalls::Link(from, to);
    return errno = LinkError, -1;
  }
  int RenameError = EINVAL;
  int LinkError = 0;
  std::string Plant;
  int RenameCalls = 0;
};

TEST_F(StoredAttributes, EveryRenameFallbackNeverReplacesTheTarget) {
  const struct {
    const char* Why;
    int RenameError, LinkError;
    bool TargetThere, Planted, Directory;
    ErrorNumber Result;
  } cases[] = {
      {"no flag: linked", EINVAL, 0, false, false, false, kOk},
      {"no flag, target there", EINVAL, 0, true, false, false, kAccessDenied},
      {"no renameat2 at all", ENOSYS, 0, false, false, false, kOk},
      {"no links: a placeholder", EINVAL, EPERM, false, false, false, kOk},
      {"no links, target there", EINVAL, EPERM, true, false, false, kAccessDenied},
      {"no links, a file appears", EINVAL, EPERM, false, true, false, kAccessDenied},
      {"no links either", EINVAL, EMLINK, false, false, false, kOk},
      {"a directory without the flag", EINVAL, 0, false, false, true, kAccessDenied},
      {"another error is the answer", EXDEV, 0, false, false, false, kNotSameDevice},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Why);
    const std::string from = scratch_.Host("old"), to = scratch_.Host("new");
    fs::remove_all(from);
    fs::remove_all(to);
    if (c.Directory) {
      ASSERT_EQ(mkdir(from.c_str(), 0755), 0);
    } else {
      Write(from, "mine");
    }
    if (c.TargetThere) Write(to, "theirs");
    NoFlagNoLink calls;
    calls.RenameError = c.RenameError;
    calls.LinkError = c.LinkError;
    if (c.Planted) calls.Plant = to;
    host::ReplaceHostCalls(&calls);
    EXPECT_EQ(Rename(DosOf(from), scratch_.DosPath + "\\new"), c.Result);
    host::ReplaceHostCalls(nullptr);
    EXPECT_EQ(calls.RenameCalls, c.TargetThere ? 0 : 1);  // a name taken is refused before
    if (c.Result == kOk) {
      EXPECT_FALSE(fs::exists(from));
      EXPECT_EQ(ContentOf(to), "mine");
    } else {
      EXPECT_TRUE(fs::exists(from));
      if (c.TargetThere || c.Planted) {
        EXPECT_EQ(ContentOf(to), "theirs");
      } else {
        EXPECT_FALSE(fs::exists(to));
      }
    }
  }
}

// The same on a real FAT file system through FUSE, which has neither the flag nor hard links.
TEST_F(StoredAttributes, OnAFuseFatImageRenameMovesButNeverReplaces) {
  test_support::DiskImage image(scratch_, test_support::DiskImage::kFat);
  if (!image.Mounted()) GTEST_SKIP() << image.Why();
  Write(image.Host("a.txt"), "a");
  Write(image.Host("b.txt"), "b");
  ASSERT_EQ(mkdir(image.Host("dir").c_str(), 0755), 0);
  const std::string dos = DosOf(image.MountPoint());
  EXPECT_EQ(Rename(dos + "\\a.txt", dos + "\\b.txt"), kAccessDenied);
  EXPECT_EQ(ContentOf(image.Host("b.txt")), "b");
  EXPECT_EQ(Rename(dos + "\\a.txt", dos + "\\c.txt"), kOk);
  EXPECT_EQ(ContentOf(image.Host("c.txt")), "a");
  EXPECT_FALSE(fs::exists(image.Host("a.txt")));
  EXPECT_EQ(Rename(dos + "\\dir", dos + "\\dir2"), kAccessDenied);  // cannot be done without a risk
  EXPECT_TRUE(fs::exists(image.Host("dir")));
  // fusefat keeps no attributes: the mapping holds, and with it the read-only bit only.
  EXPECT_EQ(Attribute(image.Host("c.txt")), 0x20);
}

// exFAT through FUSE keeps no modes and answers chmod with success all the same: a read-only bit
// that could not be set is an error, not a success that left the file writable.
TEST_F(StoredAttributes, OnAFuseExfatImageAReadOnlyBitThatIsNotKeptIsAnError) {
  test_support::DiskImage image(scratch_, test_support::DiskImage::kExfat);
  if (!image.Mounted()) GTEST_SKIP() << image.Why();
  Write(image.Host("a.txt"), "a");
  const std::string dos = DosOf(image.MountPoint()) + "\\a.txt";
  EXPECT_EQ(SetAttributes(dos, 0x21), kAccessDenied);
  EXPECT_EQ(Attribute(image.Host("a.txt")), 0x20);
  EXPECT_EQ(SetAttributes(dos, 0x20), kOk);  // what it already is
}

}  // namespace
}  // namespace platform::dos
