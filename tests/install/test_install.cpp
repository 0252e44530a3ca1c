// make install into a scratch DESTDIR: every program starts through its link in bin/, finds its
// own directory behind the link (the settings file and the help file live there), and make
// uninstall takes away all it put there but the user's settings.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "support/pty_session.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::PtySession;

const char* const kPrograms[] = {"Umkodier", "Q-Rem-", "run", "Frager"};

// What a shell command writes, and its exit status.
std::string Output(const std::string& command, int* status = nullptr) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
  const int ended = pclose(pipe);
  if (status) *status = ended;
  return output;
}

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    stage = fs::path(scratch.HostPath) / "stage";
    prefix = stage / "opt" / "umk";
    elsewhere = fs::path(scratch.HostPath) / "elsewhere";
    fs::create_directories(elsewhere);
  }

  // Runs a Makefile target of the source tree on the programs of this build; its output on failure.
  void Make(const std::string& target) {
    const std::string command = "env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make --no-print-directory -C '" UMK_SOURCE_DIR
                                "' " + target + " BUILT='" UMK_BIN_DIR "' DESTDIR='" + stage.string() +
                                "' PREFIX=/opt/umk 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
    EXPECT_EQ(pclose(pipe), 0) << command << "\n" << output;
  }

  // Every path under the stage, relative to the prefix.
  std::set<std::string> Left() const {
    std::set<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(prefix))
      left.insert(entry.path().lexically_relative(prefix).string());
    return left;
  }

  PtySession Start(const std::string& program, std::vector<std::string> arguments = {}) {
    arguments.insert(arguments.begin(), (prefix / "bin" / program).string());
    return PtySession(arguments, {.Cwd = elsewhere.string()});
  }

  test_support::ScratchDir scratch;
  fs::path stage, prefix, elsewhere;
};

const std::set<std::string> kDirectories = {
    "bin",       "lib",          "lib/umkodier",      "share",
    "share/man", "share/man/de", "share/man/de/man1", "share/man/man1"};

TEST_F(Install, ProgramsStartThroughTheirLinksAndUninstallKeepsOnlyTheSettings) {
  Make("install-built");
  std::set<std::string> expected = kDirectories;
  expected.insert("lib/umkodier/Umkodier.Hlf");
  // The shell window's terminal description, which its child finds through TERMINFO.
  for (const char* part : {"lib/umkodier/terminfo", "lib/umkodier/terminfo/u", "lib/umkodier/terminfo/u/umkodier-color"})
    expected.insert(part);
  for (const std::string program : kPrograms) {
    expected.insert("bin/" + program);
    expected.insert("lib/umkodier/" + program);
    expected.insert("share/man/de/man1/" + program + ".1");
    // The pages are German only; section 1 itself lets man find them in every locale.
    expected.insert("share/man/man1/" + program + ".1");
    // A relative link, so that the staged tree works where it is and where it goes.
    EXPECT_EQ(fs::read_symlink(prefix / "bin" / program), fs::path("../lib/umkodier") / program);
    EXPECT_EQ(access((prefix / "lib/umkodier" / program).c_str(), X_OK), 0) << program;
  }
  EXPECT_EQ(Left(), expected);

  {
    PtySession s = Start("Umkodier");
    ASSERT_TRUE(s.WaitForText("Meldung")) << s.Screen();
    s.Send("\r");
    ASSERT_TRUE(s.WaitForTextGone("Meldung")) << s.Screen();
    s.Send("\x1bOP");  // F1: the help file beside the real program, not beside the link
    ASSERT_TRUE(s.WaitForText("[ Hilfe: \"Bedienung\" ]")) << s.Screen();
    s.Send("\x1b");
    ASSERT_TRUE(s.WaitForTextGone("Hilfe: ")) << s.Screen();
    s.Send("\x1bx");
    EXPECT_EQ(s.WaitExit(), 0);
  }
  EXPECT_TRUE(fs::is_regular_file(prefix / "lib/umkodier/Umkodier.CFG"));
  EXPECT_FALSE(fs::exists(prefix / "bin/Umkodier.CFG"));
  EXPECT_FALSE(fs::exists(elsewhere / "Umkodier.CFG"));

  {
    PtySession s = Start("Q-Rem-", {"/?"});
    ASSERT_TRUE(s.WaitForText("[Eingabe]")) << s.Screen();
    s.Send("\r");
    EXPECT_EQ(s.WaitExit(), 1);
  }
  {
    PtySession s = Start("Frager", {"Weiter"});
    ASSERT_TRUE(s.WaitForText("Weiter (J/N)?")) << s.Screen();
    s.Send("j");
    EXPECT_EQ(s.WaitExit(), 2);
  }
  {
    PtySession s = Start("run", {"Frager.exe"});  // no such program in the current directory
    ASSERT_TRUE(s.WaitForText("nicht gefunden")) << s.Screen();
    // Keys typed before the prompt are dropped: the x answers the prompt.
    ASSERT_TRUE(s.WaitForText("Bitte Taste drücken:")) << s.Screen();
    s.Send("x");
    EXPECT_EQ(s.WaitExit(), 0);
  }

  // man finds each page in section 1 in any locale, umlauts whole.
  for (const std::string program : kPrograms) {
    const std::string page = Output("env -u MANOPT LANG=C.UTF-8 LC_ALL=C.UTF-8 MANWIDTH=80 man -M '" +
                                    (prefix / "share/man").string() + "' " + program + " 2>&1");
    EXPECT_NE(page.find("ÜBERSICHT"), std::string::npos) << program << ":\n" << page;
    EXPECT_NE(page.find("RÜCKGABEWERT"), std::string::npos) << program;
  }

  Make("uninstall");
  expected = kDirectories;
  expected.insert("lib/umkodier/Umkodier.CFG");
  EXPECT_EQ(Left(), expected);
}

TEST_F(Install, UninstallRemovesTheProgramDirectoryWhenNoSettingsWereWritten) {
  Make("install-built");
  Make("install-built");  // an update over an earlier install replaces its files and links
  EXPECT_EQ(fs::read_symlink(prefix / "bin/Umkodier"), fs::path("../lib/umkodier/Umkodier"));
  // The user replaced one link with a program of their own: uninstall leaves it alone.
  fs::remove(prefix / "bin/run");
  scratch.Write("stage/opt/umk/bin/run", "#!/bin/sh\n");
  Make("uninstall");
  std::set<std::string> expected = kDirectories;
  expected.erase("lib/umkodier");
  expected.insert("bin/run");
  EXPECT_EQ(Left(), expected);
  // And a second uninstall finds nothing to do and still succeeds.
  Make("uninstall");
  EXPECT_EQ(Left(), expected);
}

// Installed where its user may not write (as root installs into /usr/local): the colour choice goes
// to the user's configuration directory, the next start uses it, and no start shows an error box.
TEST_F(Install, AReadOnlyProgramDirectoryKeepsTheColourChoiceInTheUsersDirectory) {
  Make("install-built");
  const fs::path programDir = prefix / "lib/umkodier";
  if (geteuid() == 0) {
    // Root may write into any mode: a read-only bind mount stands for root's directory.
    if (mount(programDir.c_str(), programDir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount(nullptr, programDir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
      GTEST_SKIP() << "no read-only bind mount here";
  } else {
    ASSERT_EQ(chmod(programDir.c_str(), 0555), 0);
  }
  const fs::path config = fs::path(scratch.HostPath) / "konfiguration";
  const std::vector<std::string> environment = {"XDG_CONFIG_HOME=" + config.string()};
  const auto start = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), (prefix / "bin/Umkodier").string());
    return std::make_unique<PtySession>(arguments, test_support::PtyOptions{.Cwd = elsewhere.string(), .ExtraEnv = environment});
  };
  {
    auto s = start({});
    ASSERT_TRUE(s->WaitForText("Meldung")) << s->Screen();
    EXPECT_EQ(s->Screen().find("Kein Platz"), std::string::npos) << s->Screen();
    s->Send("\r");
    ASSERT_TRUE(s->WaitForTextGone("Meldung")) << s->Screen();
    s->Send("\x1b[21~");  // F10, then along the bar to Optionen's pull-down
    ASSERT_TRUE(s->WaitForText("Text auswählen oder Programmende"));
    s->Send("\x1b[C");
    // Konvertieren's hint on the status line
    ASSERT_TRUE(s->WaitForText("Umlaute im ausgewählten Text ändern")) << s->Screen();
    s->Send("\x1b[B");
    ASSERT_TRUE(s->WaitForText("F5  Text ansehen"));
    s->Send("\x1b[C");
    ASSERT_TRUE(s->WaitForText("Farben wählen"));
    s->Send("\x1b[B");
    ASSERT_TRUE(s->WaitForText("Bildschirmfarben des Programms festlegen")) << s->Screen();  // its hint
    s->Send("\r");
    ASSERT_TRUE(s->WaitForText("Buchstabe für die Farbwahl")) << s->Screen();
    s->Send("g\r");
    ASSERT_TRUE(s->WaitForText("In Zukunft")) << s->Screen();
    s->Send("\r");
    ASSERT_TRUE(s->WaitForTextGone("In Zukunft")) << s->Screen();
    // The choice is saved as the box closes; the menu opens only once no error box is in its way.
    s->Send("\x1b" "d");  // Alt-D
    ASSERT_TRUE(s->WaitForText("DOS-Shell")) << s->Screen();
    EXPECT_EQ(s->Screen().find("Diskzugriff"), std::string::npos) << s->Screen();
    s->Send("\x1b");
    ASSERT_TRUE(s->WaitForTextGone("DOS-Shell")) << s->Screen();
    s->Send("\x1bx");
    EXPECT_EQ(s->WaitExit(), 0);
  }
  std::ifstream saved(config / "umkodier/Umkodier.CFG", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "GUMK1");
  EXPECT_FALSE(fs::exists(programDir / "Umkodier.CFG"));

  // The next start is grey, as a start with the letter g is.
  const auto menuBar = [&](std::vector<std::string> arguments) {
    auto s = start(std::move(arguments));
    EXPECT_TRUE(s->WaitForText("Meldung")) << s->Screen();
    EXPECT_EQ(s->Screen().find("Kein Platz"), std::string::npos) << s->Screen();
    const test_support::ScreenCell cell = s->Cell(2, 2);
    s->Send("\r");
    EXPECT_TRUE(s->WaitForTextGone("Meldung")) << s->Screen();
    s->Send("\x1bx");
    EXPECT_EQ(s->WaitExit(), 0);
    return std::pair{cell.Foreground, cell.Background};
  };
  const auto remembered = menuBar({});
  EXPECT_EQ(remembered, menuBar({"g"}));
  EXPECT_NE(remembered, menuBar({"f"}));
}

// Without PREFIX, root installs for the whole system and anyone else into their own ~/.local.
TEST(InstallPrefix, RootGoesToUsrLocalAUserToTheirHome) {
  const std::string command =
      "env -u PREFIX -u MAKEFLAGS -u MFLAGS -u MAKELEVEL HOME=/heim/anna make -n "
      "--no-print-directory -C '" UMK_SOURCE_DIR "' install-built 2>&1";
  int status = -1;
  const std::string output = Output(command, &status);
  EXPECT_EQ(status, 0) << output;
  const std::string expected = geteuid() == 0 ? "/usr/local/lib/umkodier" : "/heim/anna/.local/lib/umkodier";
  EXPECT_NE(output.find("\"" + expected + "\""), std::string::npos) << output;
  EXPECT_EQ(output.find(geteuid() == 0 ? "/heim/anna" : "/usr/local"), std::string::npos) << output;
}

}  // namespace
