/*
 * Runs the tui file helpers against real files in a scratch directory and compares their answers
 * with a reference. The fixtures create entries through host paths and the tests then name the
 * same entries by DOS path, so each such test also passes through the mapping between the two
 * spellings. The walk tests record the callbacks and check their content and order. The listing is
 * checked against the walk and against the host's own directory reading, the sort against
 * std::sort. The current directory is shared by the whole process, so the fixture remembers it
 * before a test and puts it back afterwards.
 */
#include "support/scratch_dir.h"
#include "tui/file_helpers.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/dos_files.h"
#include "platform/dos_path.h"

namespace {

namespace dos = platform::dos;
namespace fs = std::filesystem;
using platform::operator""_cp;

// A fresh host directory, known by its host and its DOS path; the current directory is put back.
class HostTree : public ::testing::Test {
 protected:
  // A derived fixture must call this before it creates anything, because File, Dir and Dos build
  // on host_ and dos_. saved_ has to be read here, while no test has changed the directory yet.
  void SetUp() override {
    host_ = scratch_.HostPath;
    dos_ = scratch_.DosPath;
    saved_ = dos::CurrentPath();
  }
  void TearDown() override {
    (void)dos::ChangeDir(saved_);  // tear-down: the next test sets its own
    // Some tests take the write permission from their files. The owner's rights are given back
    // here, while scratch_ still exists; the top directory comes first because the iterator has to
    // read it.
    fs::permissions(host_, fs::perms::owner_all, fs::perm_options::add);
    for (const auto& entry : fs::recursive_directory_iterator(host_))
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
  }
  // Missing parent directories are created on the way, so File("viele/n0.txt") needs no Dir before
  // it. The temporary stream closes at the end of the statement, so the content is written before
  // the next line of a test runs.
  void File(const std::string& relative, std::string_view content = "x") {
    fs::create_directories(fs::path(host_ + "/" + relative).parent_path());
    std::ofstream(host_ + "/" + relative) << content;
  }
  void Dir(const std::string& relative) { fs::create_directories(host_ + "/" + relative); }
  // Only builds the name and checks nothing: "top/a.txt" becomes dos_ + "\top\a.txt". It therefore
  // also serves for wildcards, missing files and names beyond the limit.
  std::string Dos(const std::string& relative) const {
    std::string path = dos_ + "\\" + relative;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
  }

  test_support::ScratchDir scratch_;
  // host_ and dos_ name the same directory in two spellings; saved_ is the DOS path that was
  // current before the test.
  std::string host_, dos_, saved_;
};

// Only number 2 puts the name into its text, and an empty name there leaves two blanks in a row.
// Several numbers share one text, 0 gives none, and 7 and 999 show the fallback with the bare
// number. Texts with umlauts go through _cp because the helpers answer in code page 437, not in
// UTF-8.
TEST(ErrorText, GivesTheTextOfEachNumber) {
  const struct {
    dos::ErrorNumber Number;
    std::string Name;
    std::string Text;
  } cases[] = {
      {0, "BRIEF.TXT", ""},
      {2, "C:\\TEXTE\\BRIEF.TXT", "Datei C:\\TEXTE\\BRIEF.TXT nicht vorhanden."},
      {2, "", "Datei  nicht vorhanden."},
      {3, "BRIEF.TXT", "Pfad nicht gefunden."},
      {15, "BRIEF.TXT", "Pfad nicht gefunden."},
      {4, "", "Zu viele Dateien geöffnet."_cp.str()},
      {5, "", "Dateizugriff verweigert."},
      {6, "", "Interner Fehler"},
      {12, "", "Interner Fehler"},
      {17, "", "Interner Fehler"},
      {102, "", "Interner Fehler"},
      {104, "", "Interner Fehler"},
      {105, "", "Interner Fehler"},
      {16, "", "Als Standard gesetztes Verzeichnis kann nicht gelöscht werden."_cp.str()},
      {100, "", "Disk-Lesefehler"},
      {154, "", "Disk-Lesefehler"},
      {101, "", "Disk-Schreibfehler"},
      {150, "", "Disk schreibgeschützt."_cp.str()},
      {152, "", "Laufwerk nicht bereit|(oder lange Datei-/Pfad-Namen)"},
      {155, "", "Disk-Fehler"},
      {156, "", "Disk-Fehler"},
      {157, "", "Disk-Fehler"},
      {158, "", "Disk-Fehler"},
      {999, "BRIEF.TXT", "Dos-Fehler 999"},
      {7, "", "Dos-Fehler 7"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tui::ErrorText(c.Number, c.Name), c.Text) << "error " << c.Number;
}

TEST(ErrorText, StaysWithinItsLengthForALongName) {
  // The result has exactly the maximum length, so the text is cut at its end and the beginning
  // with the first letters of the name survives.
  const std::string text = tui::ErrorText(2, std::string(300, 'N'));
  EXPECT_EQ(text.size(), tui::kMaxErrorTextLength);
  EXPECT_TRUE(text.starts_with("Datei NNN"));
}

TEST_F(HostTree, FileExistsFindsPlainHiddenAndReadOnlyFilesButNoDirectoryOrWildcard) {
  File("plain.txt");
  File(".hidden.txt");
  File("locked.txt");
  // Only the write permission goes; the file can still be read and must still count as existing.
  fs::permissions(host_ + "/locked.txt", fs::perms::owner_write, fs::perm_options::remove);
  Dir("folder");
  // Letter case does not matter, so PLAIN.TXT finds plain.txt. The two wildcard names would match
  // plain.txt as masks, yet the answer is false, because the name is not taken as a mask.
  const struct {
    std::string Name;
    bool Exists;
  } cases[] = {
      {Dos("plain.txt"), true},    {Dos("PLAIN.TXT"), true},  {Dos(".hidden.txt"), true},
      {Dos("locked.txt"), true},   {Dos("folder"), false},    {Dos("*.txt"), false},
      {Dos("plain.tx?"), false},   {Dos("missing.txt"), false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(tui::FileExists(c.Name), c.Exists) << c.Name;
}

TEST_F(HostTree, DirExistsWantsAPlainDirectoryNamedWithoutFinalBackslash) {
  File("plain.txt");
  Dir("folder/inner");
  // The final backslash alone makes the answer false, even for a directory that exists. The root
  // "C:\" falls under the same rule, so a caller cannot use this function to test for a root.
  const struct {
    std::string Name;
    bool Exists;
  } cases[] = {
      {Dos("folder"), true},     {Dos("folder\\inner"), true}, {Dos("folder\\"), false},
      {"C:\\", false},           {Dos("plain.txt"), false},
      {Dos("fold*"), false},     {Dos("missing"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(tui::DirExists(c.Name), c.Exists) << c.Name;

  // ".." is resolved against the current directory, so the test first enters a directory whose
  // parent is known to exist.
  ASSERT_EQ(dos::ChangeDir(Dos("folder")), dos::kOk);
  EXPECT_TRUE(tui::DirExists(".."));
}

// A name beyond 79 characters whose first 79 characters name another existing file: an operation
// acting on the shortened name would touch that other file.
TEST_F(HostTree, NamesLongerThanTheLimitAreRefusedNotCut) {
  // The 1 stands for the backslash between directory and name. With a limit of 79 and a dos_ of 20
  // characters, room is 58 and the short name's full path has exactly 79. The subtraction is
  // unsigned, so dos_ has to be well below the limit.
  const std::size_t room = tui::kMaxPathLength - dos_.size() - 1;
  const std::string shortName(room, 'a');
  // Cut to the limit, this path would be exactly that of shortName. Both files exist, so a helper
  // that shortened the name would succeed on the wrong file instead of failing.
  const std::string longName = shortName + "bcdef";
  File(shortName);
  File(longName);
  ASSERT_EQ(Dos(shortName).size(), tui::kMaxPathLength);

  EXPECT_TRUE(tui::PathTooLong(Dos(longName)));
  EXPECT_FALSE(tui::PathTooLong(Dos(shortName)));
  EXPECT_FALSE(tui::FileExists(Dos(longName)));
  EXPECT_TRUE(tui::FileExists(Dos(shortName)));
  EXPECT_EQ(tui::DeleteFile(Dos(longName)), dos::kPathNotFound);
  EXPECT_EQ(tui::RenameFile(Dos(longName), Dos("moved")), dos::kPathNotFound);
  // The source "moved" does not exist, which alone would give kFileNotFound. kPathNotFound shows
  // that the overlong target is refused before the source is looked for.
  EXPECT_EQ(tui::RenameFile(Dos("moved"), Dos(longName)), dos::kPathNotFound);
  EXPECT_TRUE(fs::exists(host_ + "/" + shortName));
  EXPECT_TRUE(fs::exists(host_ + "/" + longName));
  EXPECT_FALSE(fs::exists(host_ + "/moved"));

  const std::string message = tui::PathTooLongText(Dos(longName));
  EXPECT_NE(message.find("zu lang"), std::string::npos);
  // The list holds one element, the message up to its first '|', or the whole message if there is
  // none. It keeps the string alive during the loop, so the view stays valid.
  for (const std::string_view line : {message.substr(0, message.find('|'))})
    EXPECT_LE(line.size(), 76u);
}

// The calls build on each other: the refused rename leaves a.txt in place, the next one moves it
// to c.txt, and only then is a.txt missing. Reordering them changes the expected codes.
TEST_F(HostTree, RenameAndDeleteReportTheirErrors) {
  File("a.txt", "A");
  File("b.txt", "B");
  File("locked.txt");
  fs::permissions(host_ + "/locked.txt", fs::perms::owner_write, fs::perm_options::remove);
  EXPECT_EQ(tui::RenameFile(Dos("a.txt"), Dos("b.txt")), dos::kAccessDenied);  // never replaces
  EXPECT_EQ(tui::RenameFile(Dos("a.txt"), Dos("c.txt")), dos::kOk);
  EXPECT_EQ(tui::RenameFile(Dos("a.txt"), Dos("d.txt")), dos::kFileNotFound);
  // A POSIX host would let the owner of the directory remove a read-only file, so the refusal has
  // to come from the layers above the host.
  EXPECT_EQ(tui::DeleteFile(Dos("locked.txt")), dos::kAccessDenied);
  EXPECT_EQ(tui::DeleteFile(Dos("c.txt")), dos::kOk);
  EXPECT_EQ(tui::DeleteFile(Dos("c.txt")), dos::kFileNotFound);
  EXPECT_TRUE(fs::exists(host_ + "/b.txt"));
  EXPECT_TRUE(fs::exists(host_ + "/locked.txt"));
}

TEST_F(HostTree, CurrentDirDropsTheRootBackslashAndProgramDirKeepsItsOwn) {
  ASSERT_EQ(dos::ChangeDir(dos_), dos::kOk);
  // Away from a root the answer equals the current path. Only the root's "C:\" loses its
  // backslash, so "\" and a name can be appended to the result in either case.
  EXPECT_EQ(tui::CurrentDir(), dos_);
  ASSERT_EQ(dos::ChangeDir("C:\\"), dos::kOk);
  EXPECT_EQ(tui::CurrentDir(), "C:");

  const std::string programDir = tui::ProgramDir();
  ASSERT_TRUE(programDir.ends_with('\\'));
  // This ties the test to the name of its own executable: the binary must be called tui_tests and
  // lie in the program directory.
  EXPECT_TRUE(tui::FileExists(programDir + "tui_tests"));
}

// Records the callbacks of a walk as "F name" (file), "D name" (directory) and "L name" (left).
struct WalkLog {
  std::vector<std::string> Events;
  // The callback keeps a pointer to this log, so the log must stay in place until the walk has
  // ended. A call with reported false means that a directory is left; otherwise the non-empty name
  // decides between file and directory.
  tui::WalkCallback Callback() {
    return [this](tui::DirEntry file, tui::DirEntry directory, bool reported) {
      EXPECT_TRUE(file.Name.empty() || directory.Name.empty());
      if (!reported) Events.push_back("L " + directory.Name);
      else if (!file.Name.empty()) Events.push_back("F " + file.Name);
      else Events.push_back("D " + directory.Name);
    };
  }
  // Works on a copy, so Events keeps the order of the calls. Tests compare sorted lists because
  // the host may give the entries of a directory in any order.
  std::vector<std::string> Sorted() const {
    auto sorted = Events;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }
  // A missing event is recorded as a failure but does not stop the test; the result is then the
  // number of events. Of equal events the first one counts.
  std::ptrdiff_t At(const std::string& event) const {
    const auto found = std::find(Events.begin(), Events.end(), event);
    EXPECT_NE(found, Events.end()) << event;
    return found - Events.begin();
  }
};

class WalkTree : public HostTree {
 protected:
  // The two entries with a leading dot are hidden and must turn up in none of the expected lists
  // below.
  void SetUp() override {
    HostTree::SetUp();
    File("top/a.txt");
    File("top/b.doc");
    File("top/.secret.txt");
    File("top/sub/c.txt");
    File("top/sub/deeper/d.txt");
    Dir("top/.dotdir");
  }
};

TEST_F(WalkTree, FilesAloneListsTheMatchingVisibleFiles) {
  const struct {
    std::string Mask;
    std::vector<std::string> Sorted;
  } cases[] = {
      {"*.*", {"F a.txt", "F b.doc", "L top"}},
      {"*.txt", {"F a.txt", "L top"}},
      {"*.xyz", {"L top"}},
  };
  for (const auto& c : cases) {
    WalkLog log;
    // WalkDir writes the full path back into its argument, so each walk gets a fresh string.
    std::string directory = Dos("top");
    EXPECT_EQ(tui::WalkDir(directory, c.Mask, tui::wkFiles, log.Callback()), dos::kOk);
    EXPECT_EQ(log.Sorted(), c.Sorted) << c.Mask;
    EXPECT_EQ(log.Events.back(), "L top") << "the start is left last";
  }
}

TEST_F(WalkTree, DirectoriesAreReportedWithDotDotAndWithoutRecursion) {
  // Recursion has no effect unless files are asked for: with both flags "deeper" stays unreported
  // and sub is not left. The cast is needed because | yields an int and the braced list wants one
  // type.
  for (const std::uint8_t flags : {tui::wkDirs, std::uint8_t(tui::wkDirs | tui::wkRecurse)}) {
    WalkLog log;
    std::string directory = Dos("top");
    EXPECT_EQ(tui::WalkDir(directory, "*.*", flags, log.Callback()), dos::kOk);
    EXPECT_EQ(log.Sorted(), (std::vector<std::string>{"D ..", "D sub", "L top"})) << int(flags);
  }
}

TEST_F(WalkTree, RecursionReportsEachSubdirectoryBeforeAndAfterItsContents) {
  WalkLog log;
  std::string directory = Dos("top");
  EXPECT_EQ(tui::WalkDir(directory, "*.*", tui::wkFiles | tui::wkRecurse, log.Callback()),
            dos::kOk);
  // Subdirectories are reported here without wkDirs, since recursion announces each one it enters,
  // but ".." is not. The comparisons below fix only the nesting, as the order of neighbours is up
  // to the host.
  EXPECT_EQ(log.Sorted(), (std::vector<std::string>{"D deeper", "D sub", "F a.txt", "F b.doc",
                                                    "F c.txt", "F d.txt", "L deeper",
                                                    "L sub", "L top"}));
  EXPECT_LT(log.At("D sub"), log.At("F c.txt"));
  EXPECT_LT(log.At("F c.txt"), log.At("L sub"));
  EXPECT_LT(log.At("D deeper"), log.At("F d.txt"));
  EXPECT_LT(log.At("F d.txt"), log.At("L deeper"));
  EXPECT_LT(log.At("L deeper"), log.At("L sub"));
  EXPECT_EQ(log.Events.back(), "L top");
}

// A directory renamed while the walk is below it: the way back up fails, and the walk ends with an
// error instead of going on from wherever it stands (it would enter top's other names from deeper).
TEST_F(WalkTree, AWalkThatCannotGoBackUpStopsWithAnError) {
  std::vector<std::string> events;
  const tui::WalkCallback renameSub = [&](tui::DirEntry file, tui::DirEntry directory, bool reported) {
    events.push_back(!reported ? "L " + directory.Name : file.Name.empty() ? "D " + directory.Name : "F " + file.Name);
    // When d.txt is reported the walk stands in top\sub\deeper. After the rename top\sub no longer
    // exists, so the way back fails, and not even "L deeper" may follow.
    if (file.Name == "d.txt") fs::rename(host_ + "/top/sub", host_ + "/top/moved");
  };
  std::string directory = Dos("top");
  EXPECT_EQ(tui::WalkDir(directory, "*.*", tui::wkFiles | tui::wkRecurse, renameSub), dos::kDriveNotReady);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "F d.txt") << "nothing is reported once the walk has lost its way";
  // The caller's directory is restored on the failing path too.
  EXPECT_EQ(dos::CurrentPath(), saved_);
}

TEST_F(WalkTree, GivesTheDirectoryBackInFullAndRestoresTheCurrentOne) {
  ASSERT_EQ(dos::ChangeDir(dos_), dos::kOk);
  WalkLog log;
  std::string directory = "top\\sub\\";
  EXPECT_EQ(tui::WalkDir(directory, "*.*", tui::wkFiles, log.Callback()), dos::kOk);
  // The relative name with its final backslash comes back as a full path without it. The leaving
  // event carries only the last part, "sub".
  EXPECT_EQ(directory, Dos("top\\sub"));
  EXPECT_EQ(log.Events, (std::vector<std::string>{"F c.txt", "L sub"}));
  EXPECT_EQ(dos::CurrentPath(), dos_);
}

TEST_F(WalkTree, AtARootNeitherDotDotNorTheLeavingIsReported) {
  WalkLog log;
  std::string directory = "C:\\";
  // This walks the real root, whose content is not known to the test. It therefore checks only
  // that something is reported and which events must not occur.
  EXPECT_EQ(tui::WalkDir(directory, "*.*", tui::wkDirs, log.Callback()), dos::kOk);
  EXPECT_EQ(directory, "C:");
  EXPECT_FALSE(log.Events.empty());
  for (const std::string& event : log.Events) {
    EXPECT_NE(event, "D ..");
    EXPECT_NE(event, "D .");
    EXPECT_FALSE(event.starts_with("L ")) << event;
  }
  EXPECT_EQ(dos::CurrentPath(), saved_);
}

TEST_F(WalkTree, AMissingOrOverlongDirectoryGivesPathNotFoundAndCallsNothing) {
  const std::string deep = Dos("top") + "\\" + std::string(tui::kMaxPathLength, 'q');
  // The overlong directory really exists on the host, so the third case is refused for its length
  // and not because it is missing.
  Dir("top/" + std::string(tui::kMaxPathLength, 'q'));
  for (const std::string& start : {Dos("nowhere"), Dos("top\\a.txt"), deep}) {
    WalkLog log;
    std::string directory = start;
    EXPECT_EQ(tui::WalkDir(directory, "*.*", tui::wkFiles | tui::wkRecurse, log.Callback()),
              dos::kPathNotFound)
        << start;
    EXPECT_TRUE(log.Events.empty());
    // On failure the argument keeps the caller's spelling; only a successful walk rewrites it.
    EXPECT_EQ(directory, start);
    EXPECT_EQ(dos::CurrentPath(), saved_);
  }
}

// A short relative name that leads beyond the limit: its full path could not be handed back.
TEST_F(WalkTree, ARelativeNameReachingBeyondTheLimitIsRefused) {
  // The full path is Dos("top"), a backslash and this name, which makes the limit plus 6
  // characters, 85 for a limit of 79. The name alone stays below the limit as long as Dos("top")
  // has more than 5 characters, so a check of the argument's own length would let it pass.
  const std::string name(tui::kMaxPathLength - Dos("top").size() + 5, 'r');
  Dir("top/" + name);
  ASSERT_EQ(dos::ChangeDir(Dos("top")), dos::kOk);
  WalkLog log;
  std::string directory = name;
  EXPECT_EQ(tui::WalkDir(directory, "*.*", tui::wkFiles, log.Callback()), dos::kPathNotFound);
  EXPECT_EQ(directory, name);
  EXPECT_TRUE(log.Events.empty());
  EXPECT_EQ(dos::CurrentPath(), Dos("top"));
}

}  // namespace

namespace {

// The one-call listing must see exactly what the walk over directories and files sees: the same
// names with the same attributes (but the read-only bit, which it does not tell), whatever hides an entry (a dot, the stored attribute) and
// whatever it is (file, directory, link, a name the host spells in UTF-8), in a directory large
// enough that its inodes are read by several threads.
TEST_F(HostTree, ListDirGivesWhatTheWalkGivesInOneCall) {
  File("Brief.TXT");
  File(".versteckt");
  File("gr\xC3\xBC\xC3\x9F" "e.txt");  // UTF-8 on the host: grüße
  File("system.bin");
  File("nurlesen.txt");
  // The walk reports this file with the read-only bit and the listing does not, which is why the
  // bit is masked out of the walked attributes.
  ASSERT_EQ(chmod((host_ + "/nurlesen.txt").c_str(), 0444), 0);
  Dir("Unter");
  Dir(".git");
  Dir("sichtbar");
  ASSERT_EQ(dos::SetAttributes(Dos("system.bin"), dos::kAttrSystem), dos::kOk);
  ASSERT_EQ(dos::SetAttributes(Dos("sichtbar"), dos::kAttrDirectory), dos::kOk);
  fs::create_symlink(host_ + "/Brief.TXT", host_ + "/verweis");
  for (int i = 0; i < 9000; ++i) File("viele/n" + std::to_string(i) + ".txt");

  // With a mask for the files: the directories and only the files the walk finds with that mask.
  const std::pair<std::string, std::string> cases[] = {{dos_, ""}, {Dos("viele"), ""}, {dos_, "*.TXT"},
                                                       {Dos("viele"), "N1?.TXT"}};
  // An empty mask lists all files. Masks ignore case: "N1?.TXT" finds the ten files n10.txt to
  // n19.txt among the 9000.
  for (const auto& testCase : cases) {
    const std::string& directory = testCase.first;  // a named reference: lambdas below capture it
    const std::string& files = testCase.second;
    SCOPED_TRACE(directory + " " + files);
    std::vector<std::pair<std::string, std::uint8_t>> walked, listed;
    // A failing ASSERT inside a lambda leaves only the lambda. The test then goes on, and the
    // comparison at the end fails as well.
    const auto collect = [&](std::string_view mask, std::uint8_t flags) {
      std::string walkedDirectory = directory;
      ASSERT_EQ(tui::WalkDir(walkedDirectory, mask, flags,
                             [&](tui::DirEntry file, tui::DirEntry dir, bool reported) {
                               const tui::DirEntry& entry = file.Name.empty() ? dir : file;
                               if (reported)
                                 walked.emplace_back(entry.Name, entry.Attribute & ~dos::kAttrReadOnly);
                             }),
                dos::kOk);
    };
    // ListDir applies its mask to files only. With a mask the reference therefore takes two walks,
    // the directories with "*.*" and the files with the mask.
    if (files.empty()) {
      collect("*.*", tui::wkFiles | tui::wkDirs);
    } else {
      collect("*.*", tui::wkDirs);
      collect(files, tui::wkFiles);
    }
    std::vector<dos::ListedEntry> entries;
    ASSERT_EQ(tui::ListDir(directory, entries, files), dos::kOk);
    // The listing contains "." while the walk never reports it. The entry ".." comes from both and
    // stays in the comparison.
    for (const dos::ListedEntry& entry : entries)
      if (entry.Name != ".") listed.emplace_back(entry.Name, entry.Attribute);
    EXPECT_EQ(listed.size(), walked.size());
    // Order is left out here, because the two walks give directories first and files after them.
    // The next test checks the order.
    std::sort(walked.begin(), walked.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_TRUE(listed == walked);
  }
  std::vector<dos::ListedEntry> none;
  EXPECT_EQ(tui::ListDir(Dos("fehlt"), none), dos::kPathNotFound);
  EXPECT_EQ(tui::ListDir(dos_ + "\\" + std::string(80, 'L'), none), dos::kPathNotFound);
  // Neither failing call, the missing directory nor the overlong name, may put entries into the
  // vector.
  EXPECT_TRUE(none.empty());
}

// A directory too large for one read of its entries is read in many pieces, whose names are
// taken out and checked by several threads: every name must come once, in the order the
// directory gives, and an entry hidden by its stored attribute must stay out wherever it lies.
TEST_F(HostTree, ListDirKeepsTheDirectoryOrderAcrossManyReads) {
  std::vector<std::string> hidden;
  for (int i = 0; i < 5000; ++i) {
    // The prefix has one to four letters, so the entries differ in length: i = 5 gives "ff5.t".
    // The number keeps the names unique. Hidden are i = 3, 100, 197 and so on up to 4950, at most
    // 52 names spread over the whole directory.
    const std::string name = std::string(1 + i % 4, static_cast<char>('a' + i % 26)) + std::to_string(i) + ".t";
    File("viele/" + name);
    // Where the file system keeps no stored attribute, the name stays visible.
    if (i % 97 == 3 && dos::SetAttributes(Dos("viele/" + name), dos::kAttrHidden) == dos::kOk) hidden.push_back(name);
  }
  std::vector<std::string> wanted;  // in the order the host's own reading gives
  // This relies on the host giving the same order on two readings of an unchanged directory, so
  // nothing may be created or removed between here and ListDir.
  for (const auto& entry : fs::directory_iterator(host_ + "/viele")) {
    const std::string name = entry.path().filename().string();
    if (std::find(hidden.begin(), hidden.end(), name) != hidden.end()) continue;
    std::string dosName;
    ASSERT_TRUE(dos::DosNameOfHost(name, dosName));
    wanted.push_back(dosName);
  }
  std::vector<dos::ListedEntry> entries;
  ASSERT_EQ(tui::ListDir(Dos("viele"), entries, "*.T"), dos::kOk);
  std::vector<std::string> listed;
  for (const dos::ListedEntry& entry : entries)
    if (entry.Name != "." && entry.Name != "..") listed.push_back(entry.Name);
  EXPECT_EQ(listed.size(), wanted.size());
  // Compared without sorting, so a swapped piece, a lost name or a double one fails the test.
  // EXPECT_TRUE keeps a failure from printing thousands of names.
  EXPECT_TRUE(listed == wanted);
}

TEST(SortNames, SortsLikeAPlainSortAtEverySizeAroundTheParallelOne) {
  // The fixed seed gives the same names on each run, so a failure can be repeated.
  std::mt19937 random(437);
  for (const std::size_t size : {0u, 1u, 2u, 1000u, 32767u, 70001u, 300000u}) {
    SCOPED_TRACE(size);
    std::vector<std::string> names(size);
    for (std::string& name : names) {
      name.resize(1 + random() % 20);
      // Four letters and lengths from 1 to 20 give many equal names and common beginnings. About
      // one byte in eight is 0x80 or above; std::string compares bytes as unsigned, so these must
      // come after the letters.
      for (char& c : name) c = static_cast<char>(random() % 8 == 0 ? 0x80 + random() % 128 : 'a' + random() % 4);
    }
    std::vector<std::string> wanted = names;
    std::sort(wanted.begin(), wanted.end());
    tui::SortNames(names);
    EXPECT_TRUE(names == wanted);
  }
}

// The sort compares the first eight bytes as one number first: names that agree there, are a
// prefix of each other, or differ only in a byte above 0x7F must still come in byte order.
TEST(SortNames, OrdersNamesThatShareTheirFirstEightBytes) {
  // "b000000" has seven bytes, "b0000001" exactly eight, and the longer names differ only after
  // the eighth. 0x7F must come before 0x81, which a comparison of signed bytes would turn round.
  // The empty name and a repeated one are included.
  std::vector<std::string> names = {"b0000001.txt", "b0000001", "b000000", "b0000001.tx", "b0000001.txu",
                                    "b000000\x81", "b000000\x7F", "b0000001.txt", "", "a", "b0000000z"};
  std::mt19937 random(8);
  // "gemeinsam" has nine letters, so the first eight bytes decide nothing among these names.
  // Drawing 4000 times from 500 numbers also gives many duplicates.
  for (int i = 0; i < 4000; ++i) names.push_back("gemeinsam" + std::to_string(random() % 500));
  // The first size is the list as it stands, 11 + 4000 = 4011 names, and adds nothing. The second
  // fills up to 70001 with names that again share their first eight bytes.
  for (const std::size_t size : {names.size(), std::size_t{70001}}) {
    SCOPED_TRACE(size);
    std::vector<std::string> list = names;
    while (list.size() < size) list.push_back("prefix__" + std::to_string(random()));
    std::shuffle(list.begin(), list.end(), random);
    std::vector<std::string> wanted = list;
    std::sort(wanted.begin(), wanted.end());
    tui::SortNames(list);
    EXPECT_TRUE(list == wanted);
  }
}

}  // namespace
