// Whatever the tree holds, Q-Rem- changes nothing outside it.
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <climits>

#include <gtest/gtest.h>

#include <ostream>

#include "tree_fixture.h"

namespace treeremove_test {
namespace {

// Runs the tree remover on a pseudo-terminal against a scratch tree and checks that nothing beside
// that tree changes. Each test first fills the tree with something that could lead the walk
// astray: links, odd names, deep paths, mounts, or a directory swapped while the program runs. The
// fixture's Remove then snapshots the outside, starts the program, sends the answers, waits for
// its exit and compares a second snapshot with the first. Tests look at the tree and the program's
// text only after Remove, because the session it leaves in the fixture holds that text.
std::vector<std::string> Both(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What the program wrote, as text: long lines wrap on the screen.
bool Printed(const test_support::PtySession& session, const std::string& text) {
  return session.Output().find(text) != std::string::npos;
}

// readlink adds no terminator, so the string is built from the returned length; a failure gives an
// empty string.
std::string ThisProgram() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

class Containment : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDir(outside + "/dir");
    MakeFile(outside + "/dir/inner");
    MakeFile(outside + "/file");
    chmod((outside + "/file").c_str(), 0444);
    // Comes after inner is made: without write permission on the directory an ordinary user could
    // no longer create it.
    chmod((outside + "/dir").c_str(), 0555);
    MakeFile(temp / "victim");
    MakeDir(tree);
    MakeFile(tree + "/plain");
  }
  void TearDown() override {
    // MNT_DETACH unmounts even a busy mount point. TearDown runs before the members are destroyed,
    // so the mounts are gone by the time temp is.
    for (const auto& point : mounts) umount2(point.c_str(), MNT_DETACH);
  }

  // Runs the walk with `answers` ("a" first: no more directory questions) and checks the outside.
  void Remove(const std::string& answers, std::vector<std::string> argv = {}, std::vector<std::string> env = {}) {
    // Must precede the start of the program, or a change made early in the run would already be
    // part of the reference.
    before = OutsideState(temp.root(), tree);
    if (argv.empty()) argv = {UMK_BIN_DIR "/Q-Rem-"};
    // The tree is named relative to the working directory, which is set to the scratch root below.
    argv.push_back("t");
    test_support::PtyOptions options;
    options.cwd = temp.root();
    options.extraEnv = env;
    session = std::make_unique<test_support::PtySession>(argv, options);
    Answer(*session, answers);
    // Waiting for the exit also makes sure that the walk has finished before the second snapshot.
    EXPECT_EQ(session->WaitExit(), 0) << session->Screen();
    EXPECT_EQ(OutsideState(temp.root(), tree), before);
  }

  // Declared before tree and outside, whose initialisers use it.
  TempTree temp;
  std::string tree = temp / "t";
  std::string outside = temp / "out";
  std::vector<std::string> before;
  std::vector<std::string> mounts;
  std::unique_ptr<test_support::PtySession> session;
};

TEST_F(Containment, LinksAreRemovedAsLinksAndTheirTargetsStay) {
  fs::create_directory_symlink(outside + "/dir", tree + "/dirlink");
  fs::create_symlink(outside + "/file", tree + "/filelink");
  fs::create_directory_symlink(outside + "/dir", tree + "/.hiddenlink");  // offered as a protected file
  // The first a answers the directory question, the second the protected-file question about
  // .hiddenlink, and j the final one.
  Remove("aaj");
  EXPECT_FALSE(Exists(tree));
  EXPECT_NE(session->Screen().find(" .hiddenlink ist verborgen. Löschen (Ja/Nein/Alle/Keine)? A - gelöscht"),
            std::string::npos);
}

TEST_F(Containment, NamesDosCannotHoldKeepTheirDirectory) {
  MakeDir(tree + "/s");
  // A backslash is an ordinary character in a host name, so this is one file inside s. Read as a
  // DOS path from t\s, it would climb two levels and name the victim in the scratch root, which
  // Remove's comparison covers.
  MakeFile(tree + "/s/..\\..\\victim");
  // Code page 437 has no euro sign.
  MakeFile(tree + "/s/€uro");
  Remove("aj");
  EXPECT_TRUE(Exists(tree + "/s/..\\..\\victim"));
  EXPECT_TRUE(Exists(tree + "/s/€uro"));
  EXPECT_TRUE(Printed(*session, "Verzeichnis " + Shown(tree) + "\\S nicht entfernt!"));
}

TEST_F(Containment, DeepTreeStopsWherePathsWouldBeCut) {
  std::string deepest = tree;
  // Each level adds 61 characters with its separator. From a DOS path of 20 characters the loop
  // passes 81, 142 and 203 and stops at 264, so only the deepest directory lies beyond 255 and its
  // parent still fits.
  const std::string level(60, 'd');
  while (DosPath(deepest).size() <= 255) deepest += "/" + level;
  MakeDir(deepest);
  MakeFile(deepest + "/f");
  MakeFile(fs::path(deepest).parent_path().string() + "/g");
  Remove("aj");
  EXPECT_TRUE(Exists(deepest + "/f"));
  EXPECT_FALSE(Exists(fs::path(deepest).parent_path().string() + "/g"));
  EXPECT_TRUE(Printed(*session, "ungültig/nicht vorhanden!"));
}

TEST_F(Containment, MountedFileSystemIsNeitherEnteredNorChanged) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  // The plain name is met as a directory to enter, the dotted one as a protected entry to delete,
  // so both ways into a mount are tried.
  for (const char* name : {"m", ".m"}) {
    const std::string point = tree + "/" + name;
    MakeDir(point);
    if (mount("qrem-test", point.c_str(), "tmpfs", 0, "mode=0555") != 0) GTEST_SKIP() << "tmpfs mount refused";
    // Recorded at once, so that TearDown unmounts it even if the next round skips the test.
    mounts.push_back(point);
    MakeFile(point + "/inside");
  }
  // Remove leaves the tree out of its comparison, so the mounts inside it need a snapshot of their
  // own.
  const auto mountedBefore = Both(OutsideState(tree + "/m"), OutsideState(tree + "/.m"));
  struct stat rootBefore;
  stat((tree + "/.m").c_str(), &rootBefore);
  Remove("aaj");
  EXPECT_EQ(Both(OutsideState(tree + "/m"), OutsideState(tree + "/.m")), mountedBefore);
  struct stat rootAfter;
  stat((tree + "/.m").c_str(), &rootAfter);
  EXPECT_EQ(rootAfter.st_mode, rootBefore.st_mode);
  char attributeText[16];
  // A successful read would mean that the run had left a DOS attribute on the mounted root.
  EXPECT_LT(getxattr((tree + "/.m").c_str(), "user.DOSATTRIB", attributeText, sizeof attributeText), 0);
  EXPECT_TRUE(Printed(*session, Shown(tree) + "\\M ungültig/nicht vorhanden!"));
  EXPECT_TRUE(Printed(*session, "Dos-Fehler: .m nicht gelöscht!"));
  EXPECT_FALSE(Exists(tree + "/plain"));
}

struct SwapCase {
  const char* title;
  bool toLink;
};
// Test names and failure messages show the case by its title.
void PrintTo(const SwapCase& c, std::ostream* out) { *out << c.title; }

class SwappedMidRun : public Containment, public ::testing::WithParamInterface<SwapCase> {};

TEST_P(SwappedMidRun, DirectoryChangedAfterItsListingIsNotEntered) {
  MakeDir(tree + "/s");
  MakeFile(tree + "/s/own");
  // An empty target makes the hook create a fresh directory holding "keep" instead of a link.
  const std::string target = GetParam().toLink ? outside + "/dir" : "";
  // Starts this test binary again: with QREM_TEST_SWAP set, a static initialiser in it runs the
  // walk and exits before any test starts. No moment is named, so the swap happens just before the
  // walk opens the directory.
  Remove("aj", {ThisProgram()}, {"QREM_TEST_SWAP=" + tree + "/s", "QREM_TEST_SWAP_TO=" + target});
  EXPECT_TRUE(Exists(tree + "/s.moved/own"));  // the hook moved it aside before the walk could enter
  if (!GetParam().toLink) {
    EXPECT_TRUE(Exists(tree + "/s/keep"));
  }
  EXPECT_TRUE(Printed(*session, Shown(tree) + "\\S ungültig/nicht vorhanden!"))
      << session->Screen();
}

INSTANTIATE_TEST_SUITE_P(Swaps, SwappedMidRun,
                         ::testing::Values(SwapCase{"ForALinkOutside", true}, SwapCase{"ForAnotherDirectory", false}),
                         [](const auto& info) { return std::string(info.param.title); });

}  // namespace
}  // namespace treeremove_test
