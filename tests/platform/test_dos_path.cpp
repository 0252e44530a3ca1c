/*
 * Checks how host paths and DOS paths are turned into each other, and which current directory and
 * drive the DOS calls report. The fixture builds a small tree, makes it the process's current
 * directory and then resets the DOS side, so relative names resolve inside that tree; the plain
 * TEST cases do without it. Tables pair inputs with the expected error number or text. The current
 * directory belongs to the whole process, so tests that change it rely on TearDown to leave it
 * again.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/cp437.h"
#include "platform/dos_path.h"
#include "support/scratch_dir.h"

namespace platform::dos {
namespace {

namespace fs = std::filesystem;

// A scratch directory under /tmp that is the current directory while a test runs.
class DosPathTest : public ::testing::Test {
 protected:
  // The order matters: the tree is complete before a test looks up names in it, and the DOS
  // directory is reset after chdir, because the tests expect CurrentPath() to equal dosRoot_ from
  // the start.
  void SetUp() override {
    root_ = scratch_.HostPath;
    dosRoot_ = scratch_.DosPath;
    fs::create_directory(root_ + "/Texte");
    Touch("Texte/Brief.txt");
    ASSERT_EQ(chdir(root_.c_str()), 0);
    ResetCurrentDirectories();
  }
  // The process steps out to / before scratch_ is destroyed, which happens after TearDown, and the
  // reset keeps a directory such as Texte from carrying over into the next test.
  void TearDown() override {
    chdir("/");
    ResetCurrentDirectories();
  }
  void Touch(const std::string& relative) { std::ofstream(root_ + "/" + relative) << "x"; }
  std::string Dos(const std::string& relative) const { return dosRoot_ + "\\" + relative; }

  test_support::ScratchDir scratch_;
  std::string root_;
  std::string dosRoot_;
};

TEST_F(DosPathTest, TruenameExpandsAndKeepsTheOnDiskSpelling) {
  const std::string parent = dosRoot_.substr(0, dosRoot_.rfind('\\'));
  // Parts that exist take their on-disk spelling and the rest stays as typed, so texte\brief.neu
  // becomes Texte\brief.neu. Missing directories are no error here, .. stops at the root, and a
  // wildcard is accepted in the last name.
  const struct {
    std::string Path;
    std::string Full;
  } cases[] = {
      {"Texte\\Brief.txt", Dos("Texte\\Brief.txt")},
      {"texte\\BRIEF.TXT", Dos("Texte\\Brief.txt")},
      {"TEXTE/brief.txt", Dos("Texte\\Brief.txt")},
      {"texte\\brief.neu", Dos("Texte\\brief.neu")},  // a new name stays as typed, never upper-cased
      {"texte\\", Dos("Texte")},
      {"Texte\\..\\texte\\.\\Brief.txt", Dos("Texte\\Brief.txt")},
      {"c:texte", Dos("Texte")},
      {"C:" + dosRoot_.substr(2) + "\\TEXTE", Dos("Texte")},
      {"nichtda\\auch\\nicht", Dos("nichtda\\auch\\nicht")},
      {"..", parent},
      {".", dosRoot_},
      {"C:", dosRoot_},
      {"\\", "C:\\"},
      {"C:\\", "C:\\"},
      {"C:\\..\\..", "C:\\"},
      {"\\\\tmp\\\\", "C:\\tmp"},
      {"*.txt", Dos("*.txt")},
  };
  for (const auto& c : cases) {
    std::string full;
    EXPECT_EQ(Truename(c.Path, full), kOk) << c.Path;
    EXPECT_EQ(full, c.Full) << c.Path;
  }
}

// Needs a case-sensitive file system, where Sub and SUB are two directories: a request for sub
// then matches both and equals neither.
TEST_F(DosPathTest, TruenameRefusesOtherDrivesAmbiguousAndInvalidNames) {
  fs::create_directory(root_ + "/Sub");
  fs::create_directory(root_ + "/SUB");
  Touch("Sub/a");
  Touch("Mix.txt");
  Touch("MIX.TXT");
  // The place of the bad part picks the error: the ambiguous sub gives kFileNotFound as the last
  // name, but kPathNotFound as the directory in sub\a. A wildcard is refused too when it stands
  // before the last name.
  const struct {
    std::string Path;
    ErrorNumber Error;
  } cases[] = {
      {"A:\\", kInvalidDrive},      {"b:x", kInvalidDrive},     {"D:\\TEXTE", kInvalidDrive},
      {"mix.txt", kFileNotFound},   {"sub\\a", kPathNotFound},  {"sub", kFileNotFound},
      {"a\"b", kPathNotFound},      {"x|y", kPathNotFound},     {"*\\a", kPathNotFound},
      {"", kPathNotFound},
  };
  for (const auto& c : cases) {
    std::string full;
    EXPECT_EQ(Truename(c.Path, full), c.Error) << c.Path;
  }
  // An exact spelling is never ambiguous.
  std::string full;
  EXPECT_EQ(Truename("Mix.txt", full), kOk);
  EXPECT_EQ(full, Dos("Mix.txt"));
  EXPECT_EQ(Truename("SUB", full), kOk);
  EXPECT_EQ(full, Dos("SUB"));
}

TEST_F(DosPathTest, UmlautsFoldAndNamesConvertBetweenUtf8AndCp437) {
  // The name on disk is UTF-8 while the _cp literals are in code page 437, so finding Ä (8Eh) by ä
  // (84h) takes both a case fold and a conversion.
  fs::create_directory(root_ + "/Ärger");
  std::string full, host;
  ASSERT_EQ(Truename("ärger"_cp, full), kOk);
  EXPECT_EQ(full, Dos("Ärger"_cp.str()));
  ASSERT_EQ(HostPath("ärger"_cp, host), kOk);
  EXPECT_EQ(host, root_ + "/Ärger");
  // Unlike Truename, HostPath refuses a wildcard even in the last name.
  EXPECT_EQ(HostPath("*.txt", host), kPathNotFound);
}

TEST(DosNameTest, HostNamesThatCannotBeDosNamesAreRefused) {
  const struct {
    std::string Host;
    bool Valid;
    std::string Dos;
  } cases[] = {
      {"Brief.txt", true, "Brief.txt"},
      {"Größe", true, "Größe"_cp.str()},
      {"a:b", false, ""},
      {"a\\b", false, ""},
      {"wer?", false, ""},
      {"st*r", false, ""},
      {"\"q\"", false, ""},
      {"<>", false, ""},
      {"p|q", false, ""},
      {"tab\there", false, ""},
      {"ctl\x01", false, ""},
      {"\xe2\x98\xba", false, ""},  // the glyph of 01h would come back as a control byte
      {"€uro", false, ""},          // outside code page 437
      {"bad\xff", false, ""},       // not UTF-8
  };
  for (const auto& c : cases) {
    std::string dos;
    EXPECT_EQ(DosNameOfHost(c.Host, dos), c.Valid) << c.Host;
    if (c.Valid) {
      EXPECT_EQ(dos, c.Dos);
      EXPECT_EQ(HostNameOfDos(dos), c.Host);
    }
  }
  // One bad part, here a:b in the middle, refuses the whole path, and a host path must start at
  // the root.
  std::string dosPath;
  EXPECT_TRUE(DosPathOfHost("/", dosPath));
  EXPECT_EQ(dosPath, "C:\\");
  EXPECT_TRUE(DosPathOfHost("/usr/bin/Größe", dosPath));
  EXPECT_EQ(dosPath, "C:\\usr\\bin\\Größe"_cp.str());
  EXPECT_FALSE(DosPathOfHost("/usr/a:b/c", dosPath));
  EXPECT_FALSE(DosPathOfHost("relative", dosPath));
}

TEST_F(DosPathTest, CurrentDirectoryFollowsChangeDir) {
  std::string directory;
  ASSERT_EQ(GetCurrentDir(kDriveC, directory), kOk);
  EXPECT_EQ(directory, dosRoot_.substr(3));
  EXPECT_EQ(CurrentPath(), dosRoot_);

  ASSERT_EQ(ChangeDir("texte"), kOk);
  EXPECT_EQ(CurrentPath(), Dos("Texte"));
  char cwd[PATH_MAX];
  // getcwd returns a path free of symbolic links, so the comparison below holds only if root_
  // contains none either.
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(cwd), root_ + "/Texte");  // children start there too
  EXPECT_EQ(ChangeDir("C:"), kOk);                 // a drive alone keeps its directory
  EXPECT_EQ(CurrentPath(), Dos("Texte"));

  const struct {
    std::string Path;
    ErrorNumber Error;
  } refused[] = {{"Brief.txt", kPathNotFound}, {"nichtda", kPathNotFound},
                 {"D:\\", kInvalidDrive},     {"A:", kInvalidDrive}, {"*", kPathNotFound}};
  for (const auto& c : refused) EXPECT_EQ(ChangeDir(c.Path), c.Error) << c.Path;
  EXPECT_EQ(CurrentPath(), Dos("Texte"));

  ASSERT_EQ(ChangeDir("\\"), kOk);
  EXPECT_EQ(CurrentPath(), "C:\\");
  ASSERT_EQ(GetCurrentDir(kDriveC, directory), kOk);
  EXPECT_EQ(directory, "");
  EXPECT_EQ(GetCurrentDir(0, directory), kInvalidDrive);
}

// The one place where a path is split and entered the DOS way.
TEST(DosPathParts, LastNameStartsAfterTheLastSeparatorOrTheDrive) {
  // Directory keeps its closing separator or colon, so Directory followed by Name gives Path
  // again: C: and BRIEF.TXT make C:BRIEF.TXT.
  const struct {
    std::string_view Path, Directory, Name;
  } cases[] = {{"C:\\TEXTE\\BRIEF.TXT", "C:\\TEXTE\\", "BRIEF.TXT"}, {"C:BRIEF.TXT", "C:", "BRIEF.TXT"},
               {"BRIEF.TXT", "", "BRIEF.TXT"},  {"texte/a.b/x", "texte/a.b/", "x"},
               {"C:\\", "C:\\", ""},             {"", "", ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(DirectoryPart(c.Path), c.Directory) << c.Path;
    EXPECT_EQ(LastName(c.Path), c.Name) << c.Path;
  }
}

TEST_F(DosPathTest, ChangeDriveAndDirTakesTheDriveFirst) {
  EXPECT_EQ(ChangeDriveAndDir("c:texte"), kOk);
  EXPECT_EQ(CurrentPath(), Dos("Texte"));
  EXPECT_EQ(ChangeDriveAndDir("C:"), kOk);  // the drive alone: the directory stays
  EXPECT_EQ(CurrentPath(), Dos("Texte"));
  EXPECT_EQ(ChangeDriveAndDir(""), kPathNotFound);
  EXPECT_EQ(ChangeDriveAndDir("D:"), kInvalidDrive);
  EXPECT_EQ(ChangeDriveAndDir("D:\\texte"), kInvalidDrive);
  EXPECT_EQ(CurrentPath(), Dos("Texte"));
}

TEST(DosDriveTest, OnlyDriveCExists) {
  EXPECT_EQ(CurrentDrive(), kDriveC);
  EXPECT_EQ(SetCurrentDrive(kDriveC), kOk);
  for (int drive : {0, 1, 3, 25}) {
    EXPECT_FALSE(DriveExists(drive));
    EXPECT_EQ(SetCurrentDrive(drive), kInvalidDrive);
  }
  EXPECT_TRUE(DriveExists(kDriveC));
  EXPECT_EQ(EquipmentByte() & 0x01, 0);  // no floppy drive
  EXPECT_EQ(SingleFloppyByte(), 0);
}

TEST(DosProgramPathTest, IsTheRunningBinaryAsADosPath) {
  std::string path;
  ASSERT_EQ(ProgramPath(path), kOk);
  char host[PATH_MAX];
  // readlink writes no terminating zero, so the string below is built from the length n.
  const ssize_t n = readlink("/proc/self/exe", host, sizeof host);
  ASSERT_GT(n, 0);
  std::string expected;
  ASSERT_TRUE(DosPathOfHost(std::string(host, static_cast<std::size_t>(n)), expected));
  EXPECT_EQ(path, expected);
  EXPECT_EQ(path.rfind("C:\\", 0), 0u);
}

}  // namespace
}  // namespace platform::dos
