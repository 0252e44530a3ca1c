// Whatever the tree holds, Q-Rem- changes nothing outside it.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

#include <ostream>

#include "support/disk_image.h"
#include "tree_fixture.h"

namespace treeremove_test {
namespace {

std::vector<std::string> Both(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What the program wrote, as text: long lines wrap on the screen.
bool Printed(const test_support::PtySession& session, const std::string& text) {
  return session.Output().find(text) != std::string::npos;
}

// The screen's text with its rows joined, so that a wrapped line is found whole (colours between
// the words of a line do not get in the way, as they do in the raw output).
bool Shows(const test_support::PtySession& session, const std::string& text) {
  std::string screen = session.Screen();
  screen.erase(std::remove(screen.begin(), screen.end(), '\n'), screen.end());
  return screen.find(text) != std::string::npos;
}

// Q-Rem- with the walk hook that swaps a directory (tests/helpers/treeremove_hooked.cpp).
const std::string kHookedQRem = UMK_BIN_DIR "/treeremove_hooked";

class Containment : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDir(outside + "/dir");
    MakeFile(outside + "/dir/inner");
    MakeFile(outside + "/file", "outside file");
    MakeFile(outside + "/.profile", "profile");
    MakeFile(outside + "/secret", "secret");
    chmod((outside + "/file").c_str(), 0444);
    chmod((outside + "/secret").c_str(), 0440);
    chmod((outside + "/dir").c_str(), 0555);
    setxattr((outside + "/file").c_str(), "user.note", "kept", 4, 0);  // where the file system allows it
    MakeFile(temp.Host("victim"));
    MakeDir(tree);
    MakeFile(tree + "/plain");
  }
  void TearDown() override {
    for (auto point = mounts.rbegin(); point != mounts.rend(); ++point) umount2(point->c_str(), MNT_DETACH);
  }

  // Mounts as root; false (and the test is skipped by the caller) where mounting is refused.
  bool Mount(const std::string& source, const std::string& point, const char* type, unsigned long flags,
             const char* data = nullptr) {
    if (geteuid() != 0 || mount(source.c_str(), point.c_str(), type, flags, data) != 0) return false;
    mounts.push_back(point);
    return true;
  }
  // A bind mount that cannot be written through, so that not even a faulty walk could change it.
  bool BindReadOnly(const std::string& source, const std::string& point) {
    return Mount(source, point, nullptr, MS_BIND) &&
           mount(nullptr, point.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

  // Runs the walk with `answers` ("a" first: no more directory questions) and checks the outside:
  // everything below the scratch directory but the tree (and what a test moved aside from it).
  // `changed`: what else the run may change (the image or the upper layer behind a mount).
  void Remove(const std::string& answers, std::vector<std::string> argv = {},
              std::vector<std::string> env = {}, const std::string& top = "t",
              const std::vector<std::string>& changed = {}) {
    // A top below another directory of its own (a mount) changes that directory's time.
    const std::string parent = fs::path(temp.Host(top)).parent_path().string();
    std::vector<std::string> except = {tree, tree + ".moved", temp.Host(top),
                                       parent == temp.HostPath ? tree : parent};
    except.insert(except.end(), changed.begin(), changed.end());
    before = OutsideState(temp.HostPath, except);
    if (argv.empty()) argv = {UMK_BIN_DIR "/Q-Rem-"};
    argv.push_back(top);
    test_support::PtyOptions options;
    options.Cwd = temp.HostPath;
    options.ExtraEnv = env;
    session = std::make_unique<test_support::PtySession>(argv, options);
    Answer(*session, answers);
    EXPECT_EQ(session->WaitExit(), 0) << session->Screen();
    EXPECT_EQ(OutsideState(temp.HostPath, except), before);
  }

  test_support::ScratchDir temp{"q"};  // short, so that lines fit 80 columns
  std::string tree = temp.Host("t");
  std::string outside = temp.Host("out");
  std::vector<std::string> before;
  std::vector<std::string> mounts;
  std::unique_ptr<test_support::PtySession> session;
};

TEST_F(Containment, LinksAreRemovedAsLinksAndTheirTargetsStay) {
  fs::create_directory_symlink(outside + "/dir", tree + "/dirlink");
  fs::create_symlink(outside + "/file", tree + "/filelink");
  fs::create_directory_symlink(outside + "/dir", tree + "/.hiddenlink");  // offered as a protected file
  Remove("aaj");
  EXPECT_FALSE(Exists(tree));
  EXPECT_NE(session->Screen().find(" .hiddenlink ist verborgen. Löschen (Ja/Nein/Alle/Keine)? A - gelöscht"),
            std::string::npos);
}

TEST_F(Containment, NamesWithoutADosFormAreShownAndRemoved) {
  const std::string sub = "\u00bf";  // ¿ on the screen
  const std::string esc = "\u2190";  // ESC shows as its PC glyph ←, never as a control byte
  const struct {
    std::string Host;
    std::string Shown;  // as the protected-file line or the directory line shows it
  } names[] = {
      {"..\\..\\victim", "..\\..\\victim"},  // a hidden name, asked about; the real victim stays
      {"\x1b[31mred", esc + "[31mred"},
      {"bad\xff", sub},
      {"new\nline", sub},
      {"\xe2\x82\xacuro", sub + "uro"},
      {"a*b", "a*b"},
      {"q?", "q?"},
      {"p|", "p|"},
      {"d\"q", "d\"q"},
      {"b\\s", "b\\s"},
  };
  MakeDir(tree + "/s\x1b[2J\xe2\x82\xac");
  for (const auto& name : names) {
    MakeFile(tree + "/" + name.Host);
    MakeFile(tree + "/s\x1b[2J\xe2\x82\xac/" + name.Host);
  }
  Remove("aaj");
  EXPECT_FALSE(Exists(tree)) << session->Screen();
  EXPECT_TRUE(Exists(temp.Host("victim")));
  EXPECT_TRUE(Printed(*session, Shown(tree) + "\\S" + esc + "[2J" + sub)) << session->Screen();
  EXPECT_TRUE(Shows(*session, " ..\\..\\victim ist verborgen")) << session->Screen();
  // No byte of a name reaches the terminal as a control sequence.
  EXPECT_EQ(session->Output().find("\x1b[31mred"), std::string::npos);
  EXPECT_EQ(session->Output().find("\x1b[2J"), std::string::npos);
}

TEST_F(Containment, FiveThousandDirectoriesDeepAreRemoved) {
  // Built relative to each new directory: no path of this depth could be used at once.
  int fd = open(tree.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int depth = 1; depth <= 5000; ++depth) {
    ASSERT_EQ(mkdirat(fd, "d", 0755), 0);
    const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
    close(fd);
    ASSERT_GE(next, 0);
    fd = next;
    if (depth % 1000 == 0) close(openat(fd, ("f" + std::to_string(depth)).c_str(), O_CREAT | O_WRONLY, 0644));
  }
  close(fd);
  before = OutsideState(temp.HostPath, {tree});
  // Far fewer descriptors than levels: the walk must let go of the handles far above it.
  struct rlimit limit, few;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  few = limit;
  few.rlim_cur = 200;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
  session = StartQRem({"t"}, temp.HostPath);
  setrlimit(RLIMIT_NOFILE, &limit);
  Answer(*session, "a");
  ASSERT_TRUE(session->WaitForText("(J/N)?", 60000)) << session->Screen();
  session->Send("j");
  EXPECT_EQ(session->WaitExit(), 0);
  EXPECT_EQ(OutsideState(temp.HostPath, {tree}), before);
  EXPECT_FALSE(Exists(tree)) << session->Screen();
  EXPECT_FALSE(Printed(*session, "ungültig")) << session->Screen();
  EXPECT_TRUE(Printed(*session, "\r\nC:\\...\\")) << "deep paths are cut visibly, between names";
}

TEST_F(Containment, MountedFileSystemIsNeitherEnteredNorChanged) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  for (const char* name : {"m", ".m"}) {
    const std::string point = tree + "/" + name;
    MakeDir(point);
    if (mount("qrem-test", point.c_str(), "tmpfs", 0, "mode=0555") != 0) GTEST_SKIP() << "tmpfs mount refused";
    mounts.push_back(point);
    MakeFile(point + "/inside");
  }
  const auto mountedBefore = Both(OutsideState(tree + "/m"), OutsideState(tree + "/.m"));
  struct stat rootBefore;
  stat((tree + "/.m").c_str(), &rootBefore);
  Remove("aaj");
  EXPECT_EQ(Both(OutsideState(tree + "/m"), OutsideState(tree + "/.m")), mountedBefore);
  struct stat rootAfter;
  stat((tree + "/.m").c_str(), &rootAfter);
  EXPECT_EQ(rootAfter.st_mode, rootBefore.st_mode);
  char attributeText[16];
  EXPECT_LT(getxattr((tree + "/.m").c_str(), "user.DOSATTRIB", attributeText, sizeof attributeText), 0);
  EXPECT_TRUE(Printed(*session, Shown(tree) + "\\M ungültig/nicht vorhanden!"));
  EXPECT_TRUE(Printed(*session, "Dos-Fehler: .m nicht gelöscht!"));
  EXPECT_FALSE(Exists(tree + "/plain"));
}

TEST_F(Containment, BindMountOfAnOutsideDirectoryIsNeitherEnteredNorChanged) {
  for (const char* name : {"bm", ".bm"}) {
    MakeDir(tree + "/" + name);
    if (!Mount(outside, tree + "/" + name, nullptr, MS_BIND)) GTEST_SKIP() << "bind mount refused (needs root)";
  }
  Remove("aaj");
  EXPECT_TRUE(Printed(*session, Shown(tree) + "\\BM ungültig/nicht vorhanden!")) << session->Screen();
  EXPECT_TRUE(Printed(*session, "Dos-Fehler: .bm nicht gelöscht!"));
  EXPECT_FALSE(Exists(tree + "/plain"));
}

// A protected directory that is not the listed one (here a mount point) is refused after the echoed
// answer, or after the attribute words when no question is asked, with a blank between the words.
TEST_F(Containment, RefusedProtectedDirectoryIsReportedApartFromTheWordBefore) {
  for (const char* name : {".m", ".n"}) {
    MakeDir(tree + "/" + name);
    if (!BindReadOnly(outside, tree + "/" + name)) GTEST_SKIP() << "bind mount refused (needs root)";
  }
  Remove("jaj");
  EXPECT_TRUE(Shows(*session, " .m ist verborgen. Löschen (Ja/Nein/Alle/Keine)? A Dos-Fehler: .m nicht gelöscht!"))
      << session->Screen();
  EXPECT_TRUE(Shows(*session, " .n ist verborgen Dos-Fehler: .n nicht gelöscht!")) << session->Screen();
}

// On a read-only file system no plain file goes; the first report of a directory stands apart
// from the echoed answer and from the path that no question follows.
TEST_F(Containment, PlainFilesThatStayAreReportedApartFromTheLineBefore) {
  fs::remove_all(tree);
  MakeDir(tree);
  if (!Mount("qrem-test", tree, "tmpfs", 0)) GTEST_SKIP() << "tmpfs mount refused (needs root)";
  MakeFile(tree + "/plain");
  MakeDir(tree + "/s");
  MakeFile(tree + "/s/f");
  ASSERT_EQ(mount(nullptr, tree.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  Remove("aj");
  EXPECT_TRUE(Shows(*session, Shown(tree) + " völlig leeren und löschen (Ja/Nein/Alle/Keine)? A nicht gelöscht!"))
      << session->Screen();
  EXPECT_TRUE(Shows(*session, Shown(tree) + "\\S nicht gelöscht!")) << session->Screen();
  EXPECT_TRUE(Exists(tree + "/s/f"));
}

TEST_F(Containment, AnAliasOfTheHostRootIsRefused) {
  const std::string alias = temp.Host("mnt");
  MakeDir(alias);
  MakeDir(tree + "/root");
  if (!BindReadOnly("/", alias) || !BindReadOnly("/", tree + "/root")) GTEST_SKIP() << "bind mount refused (needs root)";
  session = StartQRem({"mnt"}, temp.HostPath);
  EXPECT_EQ(session->WaitExit(), 0);
  EXPECT_TRUE(Shows(*session, Shown(alias) + " ist das Stammverzeichnis des ganzen Systems und wird nicht geleert!"))
      << session->Screen();
  ASSERT_EQ(umount2(alias.c_str(), MNT_DETACH), 0);  // the outside check below must not walk the whole host
  mounts.erase(mounts.begin());
  Remove("aj");
  EXPECT_TRUE(Printed(*session, Shown(tree) + "\\ROOT ungültig/nicht vorhanden!")) << session->Screen();
}

TEST_F(Containment, HiddenDirectoriesOnAFileSystemWithoutXattrsAreRemoved) {
  const std::string ram = temp.Host("ram");
  MakeDir(ram);
  if (!Mount("qrem-test", ram, "ramfs", 0)) GTEST_SKIP() << "ramfs mount refused (needs root)";
  MakeDir(ram + "/t/.git/objects/ab");
  MakeFile(ram + "/t/.git/HEAD");
  MakeFile(ram + "/t/.git/objects/ab/cd");
  MakeFile(ram + "/t/.gitignore");
  MakeDir(ram + "/t/src/.cache");
  Remove("aaj", {}, {}, "ram/t");
  EXPECT_FALSE(Exists(ram + "/t")) << session->Screen();
  EXPECT_NE(session->Screen().find(" .git ist verborgen. Löschen (Ja/Nein/Alle/Keine)? A - gelöscht nicht gelöscht!"),
            std::string::npos)
      << session->Screen();
}

// A tree of directories three deep with a file in each, below `top` (host path).
void MakeNestedTree(const std::string& top) {
  MakeDir(top + "/sub/deep");
  MakeDir(top + "/sub2");
  MakeFile(top + "/a");
  MakeFile(top + "/sub/f");
  MakeFile(top + "/sub/deep/g");
  MakeFile(top + "/sub2/h");
}

// File systems whose listings report other inode numbers than their directories have: an overlay
// of layers on two file systems, and FAT through FUSE (which lists every inode as 4294967295).
TEST_F(Containment, OverlayOfTwoFileSystemsIsRemovedWhole) {
  const std::string lower = temp.Host("lower"), upper = temp.Host("up");
  MakeDir(lower);
  MakeDir(upper + "/u");
  MakeDir(upper + "/w");
  MakeDir(temp.Host("ov"));
  if (!Mount("qrem-test", lower, "tmpfs", 0)) GTEST_SKIP() << "tmpfs mount refused (needs root)";
  MakeNestedTree(lower + "/t");
  const std::string layers = "lowerdir=" + lower + ",upperdir=" + upper + "/u,workdir=" + upper + "/w";
  if (!Mount("qrem-test", temp.Host("ov"), "overlay", 0, layers.c_str()))
    GTEST_SKIP() << "overlay mount refused";
  Remove("aj", {}, {}, "ov/t", {upper});  // the lower layer stays as it was
  EXPECT_FALSE(Exists(temp.Host("ov/t"))) << session->Screen();
  EXPECT_FALSE(Printed(*session, "ungültig")) << session->Screen();
}

TEST_F(Containment, FatImageThroughFuseIsRemovedWhole) {
  const test_support::DiskImage fat(temp, test_support::DiskImage::kFat, 4, "fat");
  if (!fat.Mounted()) GTEST_SKIP() << fat.Why();
  MakeNestedTree(fat.Host("t"));
  Remove("aj", {}, {}, "fat/t", {temp.Host("fat.img")});
  EXPECT_FALSE(Exists(fat.Host("t"))) << session->Screen();
  EXPECT_FALSE(Printed(*session, "ungültig")) << session->Screen();
}

// A directory of mode 0600 can be listed but none of its names reached: it is not there, as an
// unreadable one is, and is not asked about. Root may search every directory: as root the program
// runs as an ordinary user.
TEST_F(Containment, DirectoryThatCannotBeSearchedIsNotThere) {
  MakeDir(tree + "/x");
  MakeFile(tree + "/x/f");
  MakeDir(tree + "/y");
  MakeFile(tree + "/y/g");
  std::vector<std::string> env;
  if (geteuid() == 0) {
    constexpr uid_t kNobody = 65534;
    for (const std::string& path :
         {tree, tree + "/plain", tree + "/x", tree + "/x/f", tree + "/y", tree + "/y/g"})
      ASSERT_EQ(lchown(path.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(temp.HostPath.c_str(), 0755), 0);
    env.push_back("QREM_TEST_UID=" + std::to_string(kNobody));
  }
  ASSERT_EQ(chmod((tree + "/x").c_str(), 0600), 0);
  Remove("jjj", {kHookedQRem}, env);
  chmod((tree + "/x").c_str(), 0700);
  EXPECT_TRUE(Printed(*session, "\r\n" + Shown(tree) + "\\X ungültig/nicht vorhanden! "))
      << session->Screen();
  EXPECT_FALSE(Printed(*session, "\\X völlig")) << session->Screen();
  EXPECT_TRUE(Exists(tree + "/x/f"));
  EXPECT_FALSE(Exists(tree + "/y")) << session->Screen();
  EXPECT_TRUE(Printed(*session, "Verzeichnis " + Shown(tree) + " nicht entfernt!")) << session->Screen();
}

// Without a mount id from statx (kernels before 5.8) the walk reads it from /proc; without either
// only device and inode are left, which still tell another file system and a directory bound from
// elsewhere.
struct MountIdCase {
  const char* Title;
  const char* Source;  // QREM_TEST_MOUNT_ID
  enum Kind { kBindOfItself, kTmpfs, kBindFromOutside } Mounted;
};
void PrintTo(const MountIdCase& c, std::ostream* out) { *out << c.Title; }

class MountIdSources : public Containment, public ::testing::WithParamInterface<MountIdCase> {};

TEST_P(MountIdSources, AMountInTheTreeIsNotEntered) {
  const MountIdCase& c = GetParam();
  const std::string point = tree + "/m";
  MakeDir(point);
  MakeFile(point + "/inside", "inside");
  const bool mounted = c.Mounted == MountIdCase::kTmpfs          ? Mount("qrem-test", point, "tmpfs", 0)
                       : c.Mounted == MountIdCase::kBindOfItself ? BindReadOnly(point, point)
                                                                 : BindReadOnly(outside, point);
  if (!mounted) GTEST_SKIP() << "mount refused (needs root)";
  if (c.Mounted == MountIdCase::kTmpfs) MakeFile(point + "/inside", "inside");
  const auto mountedBefore = OutsideState(point);
  Remove("aj", {kHookedQRem}, {"QREM_TEST_MOUNT_ID=" + std::string(c.Source)});
  EXPECT_TRUE(Printed(*session, Shown(tree) + "\\M ungültig/nicht vorhanden!")) << session->Screen();
  EXPECT_EQ(OutsideState(point), mountedBefore);
  EXPECT_FALSE(Exists(tree + "/plain"));
}

INSTANTIATE_TEST_SUITE_P(
    Kernels, MountIdSources,
    ::testing::Values(MountIdCase{"StatxBindOfItself", "statx", MountIdCase::kBindOfItself},
                      MountIdCase{"FdinfoBindOfItself", "fdinfo", MountIdCase::kBindOfItself},
                      MountIdCase{"FdinfoTmpfs", "fdinfo", MountIdCase::kTmpfs},
                      MountIdCase{"NoneTmpfs", "none", MountIdCase::kTmpfs},
                      MountIdCase{"NoneBindFromOutside", "none", MountIdCase::kBindFromOutside}),
    [](const auto& info) { return std::string(info.param.Title); });

TEST_F(Containment, FifosSocketsAndDeviceNodesAreDeletedAsSystemFiles) {
  ASSERT_EQ(mkfifo((tree + "/fifo").c_str(), 0644), 0);
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s/sock", tree.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(listener);
  const bool device = mknod((tree + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;  // as root only
  Remove("jaj");
  EXPECT_FALSE(Exists(tree)) << session->Screen();
  const std::string screen = session->Screen();
  EXPECT_NE(screen.find(" fifo ist Systemdatei. Löschen (Ja/Nein/Alle/Keine)? A - gelöscht"), std::string::npos) << screen;
  EXPECT_NE(screen.find(" sock ist Systemdatei - gelöscht"), std::string::npos) << screen;
  if (device) {
    EXPECT_NE(screen.find(" null ist Systemdatei - gelöscht"), std::string::npos) << screen;
  }
}

TEST_F(Containment, SharedInodesKeepTheirModeAndAttributes) {
  ASSERT_EQ(link((outside + "/file").c_str(), (tree + "/hard").c_str()), 0);  // 0444, with an attribute
  Remove("jaj");  // the whole outside, modes and attributes included, is compared here
  EXPECT_FALSE(Exists(tree + "/hard"));
  EXPECT_TRUE(Shows(*session, " hard ist schreibgeschützt. Löschen (Ja/Nein/Alle/Keine)? A - gelöscht"))
      << session->Screen();
}

TEST_F(Containment, BindMountedFileKeepsItsModeAndAttributes) {
  MakeFile(outside + "/bound", "bound");
  chmod((outside + "/bound").c_str(), 0444);
  MakeFile(tree + "/bf");
  if (!Mount(outside + "/bound", tree + "/bf", nullptr, MS_BIND))
    GTEST_SKIP() << "bind mount refused (needs root)";
  Remove("jaj");
  EXPECT_TRUE(
      Shows(*session, " bf ist schreibgeschützt. Löschen (Ja/Nein/Alle/Keine)? A - gelöscht nicht gelöscht!"))
      << session->Screen();
}

struct QuestionSwapCase {
  const char* Title;
  const char* At;       // the question during which the hook swaps
  const char* Swapped;  // below the scratch directory
  bool ToLink;          // for a link to the outside, else for a fresh directory
  std::string Answers;
  std::string Printed;  // a line the run shows, %T for the tree
  const char* Kept;     // a file the moved-away directory still holds afterwards, if any
};
// Test names and failure messages show the case by its title.
void PrintTo(const QuestionSwapCase& c, std::ostream* out) { *out << c.Title; }

class SwappedWhileAsking : public Containment, public ::testing::WithParamInterface<QuestionSwapCase> {};

// The tree: t/plain, t/.d/inner (offered as a protected entry), t/sub/own, t/sub/.profile, t/sub/ro (0444).
// The walk never follows what took the place of the directory asked about; and an answer is for
// the directory the question named: one moved away while the question waited is not emptied
// where it went.
TEST_P(SwappedWhileAsking, TheWalkStaysWithWhatItOpened) {
  const QuestionSwapCase& c = GetParam();
  MakeDir(tree + "/.d");
  MakeFile(tree + "/.d/inner");
  MakeDir(tree + "/sub");
  MakeFile(tree + "/sub/own");
  MakeFile(tree + "/sub/.profile");
  MakeFile(tree + "/sub/ro");
  chmod((tree + "/sub/ro").c_str(), 0444);
  const std::string swapped = temp.Host(c.Swapped);
  Remove(c.Answers, {kHookedQRem},
         {"QREM_TEST_SWAP=" + swapped, "QREM_TEST_SWAP_TO=" + std::string(c.ToLink ? outside : ""),
          "QREM_TEST_SWAP_AT=" + std::string(c.At)});
  EXPECT_TRUE(Exists(swapped + ".moved")) << "the hook did not run";
  EXPECT_TRUE(Exists(swapped)) << "what took the place of the swapped directory is not the walk's";
  if (!c.ToLink) {
    EXPECT_TRUE(Exists(swapped + "/keep"));
  }
  if (c.Kept) {
    EXPECT_TRUE(Exists(swapped + ".moved/" + c.Kept)) << "the moved-away directory was emptied";
  }
  std::string printed = c.Printed;
  if (const auto at = printed.find("%T"); at != std::string::npos) printed.replace(at, 2, Shown(tree));
  EXPECT_TRUE(Printed(*session, printed)) << session->Screen();
}

INSTANTIATE_TEST_SUITE_P(
    Questions, SwappedWhileAsking,
    ::testing::Values(
        QuestionSwapCase{"SubdirectoryAtItsQuestion", "directory", "t/sub", true, "jnaj",
                         "%T\\SUB ungültig/nicht vorhanden!", "own"},
        QuestionSwapCase{"SubdirectoryForAnotherAtItsQuestion", "directory", "t/sub", false, "jnaj",
                         "%T\\SUB ungültig/nicht vorhanden!", "ro"},
        QuestionSwapCase{"TopAtItsQuestion", "directory", "t", true, "a", "%T ungültig/nicht vorhanden!", "sub/own"},
        QuestionSwapCase{"ProtectedDirectoryAtItsQuestion", "file", "t/.d", true, "aaj",
                         "Dos-Fehler: .d nicht gelöscht!", nullptr},
        QuestionSwapCase{"TopAtTheFinalQuestion", "final", "t", true, "aaj", "Verzeichnis %T nicht entfernt!",
                         nullptr}),
    [](const auto& info) { return std::string(info.param.Title); });

struct SwapCase {
  const char* Title;
  bool ToLink;
};
// Test names and failure messages show the case by its title.
void PrintTo(const SwapCase& c, std::ostream* out) { *out << c.Title; }

class SwappedMidRun : public Containment, public ::testing::WithParamInterface<SwapCase> {};

TEST_P(SwappedMidRun, DirectoryChangedAfterItsListingIsNotEntered) {
  MakeDir(tree + "/s");
  MakeFile(tree + "/s/own");
  const std::string target = GetParam().ToLink ? outside + "/dir" : "";
  Remove("aj", {kHookedQRem}, {"QREM_TEST_SWAP=" + tree + "/s", "QREM_TEST_SWAP_TO=" + target});
  EXPECT_TRUE(Exists(tree + "/s.moved/own"));  // the hook moved it aside before the walk could enter
  if (!GetParam().ToLink) {
    EXPECT_TRUE(Exists(tree + "/s/keep"));
  }
  EXPECT_TRUE(Printed(*session, Shown(tree) + "\\S ungültig/nicht vorhanden!"))
      << session->Screen();
}

INSTANTIATE_TEST_SUITE_P(Swaps, SwappedMidRun,
                         ::testing::Values(SwapCase{"ForALinkOutside", true}, SwapCase{"ForAnotherDirectory", false}),
                         [](const auto& info) { return std::string(info.param.Title); });

}  // namespace
}  // namespace treeremove_test
