// Where the colour choice is kept when the program's directory cannot keep it (an install for the
// whole system): the user's configuration directory, from XDG_CONFIG_HOME or HOME, used again at
// the next start, with no error box; a file beside the program that may be written still wins.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "converter_fixture.h"
#include "support/scoped_env.h"

namespace {

namespace fs = std::filesystem;
using converter_test::ConverterTest;

using test_support::ScopedVariable;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A directory nobody may write into: for root (who may write into any mode) a read-only mount.
bool MakeReadOnly(const fs::path& directory, std::string& why) {
  fs::create_directories(directory);
  if (geteuid() != 0) {
    if (chmod(directory.c_str(), 0555) == 0) return true;
    why = "chmod refused";
    return false;
  }
  if (mount("tmpfs", directory.c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0) return true;
  why = "a read-only tmpfs cannot be mounted here";
  return false;
}

class SettingsLocation : public ConverterTest {
 protected:
  // The program's directory in `where`, as the settings see it.
  void ProgramIn(const fs::path& where) {
    std::string dos;
    ASSERT_TRUE(platform::dos::DosPathOfHost(where.string(), dos));
    converter::SettingsDirectory = dos + "\\";
  }
  // Runs to the main screen; with `choose`, picks that letter in the colour dialog first.
  void Start(const fs::path& program, char choose = 0) {
    TearDown();
    SetUp();
    ProgramIn(program);
    Enter();  // the about box
    if (choose) {
      OpenColourDialog();
      Type(std::string(1, choose));
      Enter();  // OK
      Enter();  // the message about the next start
    }
    Run();
  }

  test_support::ScratchDir place;
};

TEST_F(SettingsLocation, AReadOnlyProgramDirectoryKeepsTheChoiceInTheUsersDirectory) {
  const fs::path root = place.HostPath;
  const fs::path program = root / "programm";
  std::string why;
  if (!MakeReadOnly(program, why)) GTEST_SKIP() << why;
  struct Case {
    const char* Name;
    std::optional<std::string> ConfigHome, Home;
    fs::path Expected;
  };
  const Case cases[] = {
      {"XDG_CONFIG_HOME, not there yet", (root / "xdg" / "neu").string(), (root / "heim").string(),
       root / "xdg/neu/umkodier/Umkodier.CFG"},
      {"HOME without XDG_CONFIG_HOME", std::nullopt, (root / "heim").string(),
       root / "heim/.config/umkodier/Umkodier.CFG"},
      {"a relative XDG_CONFIG_HOME counts for nothing", std::string("relativ"), (root / "heim2").string(),
       root / "heim2/.config/umkodier/Umkodier.CFG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const ScopedVariable config("XDG_CONFIG_HOME", c.ConfigHome);
    const ScopedVariable home("HOME", c.Home);
    Start(program, 'g');
    EXPECT_EQ(Waited().Text.find("Kein Platz"), std::string::npos) << Waited().Text;
    EXPECT_EQ(Waited().Text.find("Diskzugriff"), std::string::npos) << Waited().Text;
    EXPECT_EQ(ReadFile(c.Expected), "GUMK1");
    Start(program);
    EXPECT_EQ(Waited().ColourLetter, 'G') << "the next start";
    EXPECT_EQ(Waited().Windows, 0) << Waited().Text;
  }
  EXPECT_FALSE(fs::exists(root / "relativ"));
  EXPECT_FALSE(fs::exists(program / "Umkodier.CFG"));
}

// The file beside the program wins while it may be written, also in a directory that may not;
// one that may not be written sends the choice to the user's directory.
TEST_F(SettingsLocation, AWritableFileBesideTheProgramWins) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write into any file: the case needs an ordinary user";
  const fs::path root = place.HostPath;
  const ScopedVariable config("XDG_CONFIG_HOME", (root / "xdg").string());
  const fs::path user = root / "xdg/umkodier/Umkodier.CFG";
  for (const bool fileWritable : {true, false}) {
    SCOPED_TRACE(fileWritable ? "writable file" : "read-only file");
    const fs::path program = root / (fileWritable ? "a" : "b");
    fs::create_directories(program);
    std::ofstream(program / "Umkodier.CFG", std::ios::binary) << "MUMK1";
    chmod((program / "Umkodier.CFG").c_str(), fileWritable ? 0644 : 0444);
    chmod(program.c_str(), 0555);
    Start(program, 'f');
    EXPECT_EQ(ReadFile(program / "Umkodier.CFG"), fileWritable ? "FUMK1" : "MUMK1");
    EXPECT_EQ(fs::exists(user), !fileWritable);
    if (!fileWritable) {
      EXPECT_EQ(ReadFile(user), "FUMK1");
    }
  }
}

// A package's directory in /usr is never given a settings file, also where root may write it.
TEST(SettingsLocationRule, TheDistributionsUsrKeepsNoSettings) {
  const std::pair<const char*, bool> cases[] = {
      {"/usr/lib/umkodier", true},       {"/usr", true},   {"/usr/share/x", true}, {"/usr/local/lib/umkodier", false},
      {"/usr/local", false},             {"/usrx/lib", false}, {"/usr/localx/lib", true},
      {"/home/anna/.local/lib/umkodier", false}, {"/opt/umkodier", false},
  };
  for (const auto& [path, distribution] : cases) EXPECT_EQ(converter::IsDistributionDirectory(path), distribution) << path;
}

}  // namespace
