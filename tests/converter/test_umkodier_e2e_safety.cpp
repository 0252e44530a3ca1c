// The real Umkodier in a terminal against a hostile world: names that differ only in case, a full
// file system, a file-size limit, a text held by another conversion, and the other direction after
// a text without umlauts. Each leaves every other file as it was and the original whole.
#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/pty_session.h"
#include "support/scratch_dir.h"

namespace {

using test_support::PtySession;
namespace fs = std::filesystem;

constexpr const char* kF3 = "\x1bOR";
constexpr const char* kF6 = "\x1b[17~";
constexpr const char* kDown = "\x1b[B";

class UmkodierSafety : public ::testing::Test, public test_support::ScratchDir {
 protected:
  // Starts the program in `cwd`, chooses the file list's entry `downs` below the first with F3
  // (shown there as `listed`, by default `name`), and waits for the title line to name `name`.
  void StartAndChoose(PtySession& s, int downs, const std::string& name, std::string listed = {}) {
    if (listed.empty()) listed = name;
    ASSERT_TRUE(s.WaitForText("Laut-Wandler")) << s.Screen();
    s.Send("\r");  // the information box shown at start
    ASSERT_TRUE(s.WaitForTextGone("[Meldung]")) << s.Screen();
    s.Send(kF3);
    ASSERT_TRUE(s.WaitForText("[Text wählen]")) << s.Screen();
    s.Send("\t");
    for (int i = 0; i < downs; ++i) s.Send(kDown);
    ASSERT_TRUE(s.WaitUntil([&] { return NameField(s) == listed; })) << s.Screen();
    listed_ = s.Screen();
    s.Send("\r");
    ASSERT_TRUE(s.WaitForText(name + "]")) << s.Screen();
  }
  // The dialogue's name field, which shows the file list's entry under the cursor.
  static std::string NameField(const PtySession& s) {
    std::string text;
    for (int column = 24; column <= 44; ++column) text += s.Cell(column, 7).Text;
    return text.substr(0, text.find(' '));
  }
  void Leave(PtySession& s) {
    s.Send("\x1bx");  // Alt-X
    EXPECT_EQ(s.WaitExit(), 0);
  }
  static std::vector<std::string> Program() { return {UMK_BIN_DIR "/Umkodier"}; }
  // The build's program directory may not be the user's to write: the settings go to a scratch
  // of their own, outside the directory whose files the dialog lists.
  test_support::PtyOptions InScratch() const {
    return {.Cwd = HostPath, .ExtraEnv = {"XDG_CONFIG_HOME=" + config_.HostPath}};
  }
  const test_support::ScratchDir config_;

  std::string listed_;  // the screen with the file list, as `StartAndChoose` met it
};

TEST_F(UmkodierSafety, ATextAndItsCaseTwinAreListedApartAndOnlyTheChosenOneIsConverted) {
  Write("a.txt", "Gr\x81\xE1" "e\r\n");
  Write("A.TXT", "WICHTIG");
  {
    PtySession s(Program(), InScratch());
    StartAndChoose(s, 1, "a.txt");  // the second entry: A.TXT sorts first
    EXPECT_NE(listed_.find("A.TXT"), std::string::npos) << listed_;
    EXPECT_NE(listed_.find("a.txt"), std::string::npos) << listed_;
    s.Send(kF6);
    ASSERT_TRUE(s.WaitForText("wurden in 1 Zeilen 2 Umlaute verwandelt.")) << s.Screen();
    s.Send("\r");
    ASSERT_TRUE(s.WaitForTextGone("Umlaute verwandelt")) << s.Screen();
    Leave(s);
  }
  EXPECT_EQ(Read("A.TXT"), "WICHTIG");
  EXPECT_EQ(Read("a.txt"), "Gr\xFC\xDF" "e\r\n");
  EXPECT_EQ(Read("a.$$$"), "Gr\x81\xE1" "e\r\n");
}

// Ja after "0 Umlaute" converts the original the other way: what followed the Ctrl-Z stays in
// the temporary file.
TEST_F(UmkodierSafety, TheOtherDirectionStartsFromTheOriginal) {
  const std::string original = "Kopf ohne Umlaute\r\n\x1a" "ANHANG \x84";
  Write("kopf.txt", original);
  {
    PtySession s(Program(), InScratch());
    StartAndChoose(s, 0, "kopf.txt");
    s.Send(kF6);
    ASSERT_TRUE(s.WaitForText("umgekehrter Richtung")) << s.Screen();
    EXPECT_NE(s.Screen().find("ANSI-Format"), std::string::npos) << s.Screen();
    s.Send("\r");  // Ja has the focus
    ASSERT_TRUE(s.WaitForText("ASCII-(=OEM-)")) << s.Screen();
    s.Send("\x1b");  // Nein
    ASSERT_TRUE(s.WaitForTextGone("ASCII-(=OEM-)")) << s.Screen();
    Leave(s);
  }
  EXPECT_EQ(Read("kopf.txt"), "Kopf ohne Umlaute\r\n");
  EXPECT_EQ(Read("kopf.$$$"), original);
}

// A file-size limit refuses the write; the program reports it, puts the original back and lives.
TEST_F(UmkodierSafety, AFileSizeLimitGivesTheErrorBoxAndTheOriginalStays) {
  std::string original;
  while (original.size() < (400u << 10)) original += "Zeile mit \x84 und \x94\r\n";
  Write("gross.txt", original);
  {
    PtySession s({"/bin/sh", "-c", "ulimit -f 100 && exec \"$0\"", UMK_BIN_DIR "/Umkodier"},
                 InScratch());
    StartAndChoose(s, 0, "gross.txt");
    s.Send(kF6);
    ASSERT_TRUE(s.WaitForText("Fehler bei der Wandlung")) << s.Screen();
    EXPECT_NE(s.Screen().find("Die unfertige Kopie wurde verworfen;"), std::string::npos) << s.Screen();
    s.Send("\r");
    ASSERT_TRUE(s.WaitForTextGone("Fehler bei der Wandlung")) << s.Screen();
    EXPECT_TRUE(s.Running());
    Leave(s);
  }
  EXPECT_TRUE(Read("gross.txt") == original);
  EXPECT_FALSE(Exists("gross.$$$"));
}

// Another program holds the text: the box says so and nothing is touched.
TEST_F(UmkodierSafety, ATextBeingConvertedElsewhereIsLeftAlone) {
  Write("brief.txt", "Gr\x81\xE1" "e");
  Write("brief.$$$", "frueher");
  const int held = open(Host("brief.txt").c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(held, F_OFD_SETLK, &lock), 0);
  {
    PtySession s(Program(), InScratch());
    StartAndChoose(s, 0, "brief.txt");
    s.Send(kF6);
    ASSERT_TRUE(s.WaitForText("wird gerade von einem anderen Programm gewandelt!")) << s.Screen();
    s.Send("\r");
    ASSERT_TRUE(s.WaitForTextGone("gewandelt!")) << s.Screen();
    Leave(s);
  }
  close(held);
  EXPECT_EQ(Read("brief.txt"), "Gr\x81\xE1" "e");
  EXPECT_EQ(Read("brief.$$$"), "frueher");
}

// While the question about the other direction waits, another program works on the files. Ja
// then never loses the text: a removed temporary file leaves the text to convert as it stands; an
// edit stays, and a box says why nothing was converted.
TEST_F(UmkodierSafety, WhatOthersDidWhileTheQuestionWaitedIsKept) {
  const std::string original = "plain ascii line\r\n";
  const struct {
    const char* What;
    std::function<void()> Meanwhile;
    const char* Box;  // shown after Ja
    std::string Text, Temporary;
  } cases[] = {
      {"temporary file removed", [&] { fs::remove(Host("n.$$$")); }, "ASCII-(=OEM-)", original, original},
      {"rewritten in place", [&] { Write("n.txt", "USER EDIT\r\n"); }, "inzwischen von einem anderen Programm",
       "USER EDIT\r\n", original},
      {"appended to", [&] { std::ofstream(Host("n.txt"), std::ios::app | std::ios::binary) << "MEHR\r\n"; },
       "inzwischen von einem anderen Programm", original + "MEHR\r\n", original},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    fs::remove(Host("n.$$$"));
    Write("n.txt", original);
    Write("z.txt", "Wache");
    {
      PtySession s(Program(), {.Cwd = HostPath});
      StartAndChoose(s, 0, "n.txt");
      s.Send(kF6);
      ASSERT_TRUE(s.WaitForText("umgekehrter Richtung")) << s.Screen();
      c.Meanwhile();
      s.Send("\r");  // Ja
      ASSERT_TRUE(s.WaitForText(c.Box)) << s.Screen();
      s.Send("\x1b");
      ASSERT_TRUE(s.WaitForTextGone(c.Box)) << s.Screen();
      Leave(s);
    }
    EXPECT_EQ(Read("n.txt"), c.Text);
    EXPECT_EQ(Read("n.$$$"), c.Temporary);
    EXPECT_EQ(Read("z.txt"), "Wache");
  }
}

// A refusal names what is really in the way, in the spelling it has, and touches nothing.
TEST_F(UmkodierSafety, ACaseTwinAtTheTemporaryNameIsNamedInTheRefusal) {
  Write("Brief.txt", "Gr\x81\xE1" "e\r\n");
  Write("BRIEF.$$$", "ein anderes Original");
  {
    PtySession s(Program(), {.Cwd = HostPath});
    StartAndChoose(s, 0, "Brief.txt", "brief.txt");  // the mask *.txt lists no BRIEF.$$$
    s.Send(kF6);
    ASSERT_TRUE(s.WaitForText("kann nicht angelegt werden")) << s.Screen();
    EXPECT_NE(s.Screen().find("BRIEF.$$$\". Nichts wurde ver"), std::string::npos) << s.Screen();
    EXPECT_EQ(s.Screen().find("Disk voll"), std::string::npos) << s.Screen();
    s.Send("\r");
    ASSERT_TRUE(s.WaitForTextGone("kann nicht angelegt werden")) << s.Screen();
    Leave(s);
  }
  EXPECT_EQ(Read("Brief.txt"), "Gr\x81\xE1" "e\r\n");
  EXPECT_EQ(Read("BRIEF.$$$"), "ein anderes Original");
  EXPECT_FALSE(Exists("Brief.$$$"));
}

// A tmpfs mounted inside the scratch directory, unmounted again whatever happens.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& path, const char* size) : path_(path) {
    fs::create_directory(path_);
    const std::string options = std::string("size=") + size;
    mounted_ = mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!mounted_) error_ = std::strerror(errno);
  }
  ~SmallFileSystem() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }
  const std::string& Error() const { return error_; }

 private:
  std::string path_;
  bool mounted_ = false;
  std::string error_;
};

// A full disk in the middle of the copy: the original is the text again, and a second try meets
// the same whole text (before, it deleted the only whole original and reported "0 Umlaute").
TEST_F(UmkodierSafety, AFullDiskPutsTheOriginalBackAndARetryIsSafe) {
  const SmallFileSystem small(Host("klein"), "1m");
  if (!small.Mounted()) GTEST_SKIP() << "mount of a tmpfs refused: " << small.Error();
  std::string original;
  while (original.size() < 700000) original += "Gr\x81\xE1" "e aus dem kleinen Dateisystem\r\n";
  Write("klein/voll.txt", original);
  {
    PtySession s(Program(), {.Cwd = Host("klein")});
    StartAndChoose(s, 0, "voll.txt");
    for (int attempt = 0; attempt < 2; ++attempt) {
      SCOPED_TRACE(attempt);
      s.Send(kF6);
      ASSERT_TRUE(s.WaitForText("Fehler bei der Wandlung")) << s.Screen();
      EXPECT_NE(s.Screen().find("der Text ist unverändert."), std::string::npos) << s.Screen();
      s.Send("\r");
      ASSERT_TRUE(s.WaitForTextGone("Fehler bei der Wandlung")) << s.Screen();
    }
    Leave(s);
  }
  EXPECT_TRUE(Read("klein/voll.txt") == original);
  EXPECT_FALSE(Exists("klein/voll.$$$"));
}

// A large conversion, held still at a moment it is copying (SIGSTOP, checked by the unnamed file
// it holds open), then ended by a signal or met by a writer: the text's name holds the original,
// byte for byte, and nothing of the partial copy is left. A copy that ended before it could be
// held is tried again with a text twice as large.
TEST_F(UmkodierSafety, ASignalOrAWriterDuringTheCopyLeavesTheOriginalUnderItsName) {
  SmallFileSystem big(Host("gross"), "2g");
  const std::string dir = Host("gross");
  std::string block;
  while (block.size() < (1u << 20)) block += "Zeile mit Gr\x81\xE1" "en und \x84\x94\x81\r\n";
  block.resize(1u << 20);
  std::size_t megabytes = 0;
  const auto growOriginal = [&](std::size_t wanted) {
    std::ofstream reference(Host("original"), std::ios::binary | std::ios::app);
    for (; megabytes < wanted; ++megabytes) reference << block;
  };
  const auto sameAsOriginal = [&](const std::string& path) {
    std::ifstream a(Host("original"), std::ios::binary), b(path, std::ios::binary);
    std::string x(1u << 20, '\0'), y(1u << 20, '\0');
    while (a && b) {
      a.read(x.data(), static_cast<std::streamsize>(x.size()));
      b.read(y.data(), static_cast<std::streamsize>(y.size()));
      if (a.gcount() != b.gcount() || x != y) return false;
    }
    return a.eof() && b.eof();
  };
  const struct {
    const char* What;
    int Signal;  // 0: a writer instead
  } cases[] = {{"SIGHUP", SIGHUP}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"rewritten", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    bool held = false;
    for (std::size_t size = 128; !held && size <= 512; size *= 2) {
      growOriginal(size);
      fs::remove(dir + "/gross.$$$");
      fs::copy_file(Host("original"), dir + "/gross.txt", fs::copy_options::overwrite_existing);
      PtySession s(Program(), {.Cwd = dir});
      StartAndChoose(s, 0, "gross.txt");
      s.Send(kF6);
      ASSERT_TRUE(s.WaitForText("Geduld!")) << s.Screen();
      // Stopped and looked at until the unnamed copy is open (it is made just after the line
      // shows) or the conversion has been reported.
      for (int look = 0; !held && look < 400 && s.Screen().find("verwandelt") == std::string::npos; ++look) {
        ASSERT_EQ(kill(s.Pid(), SIGSTOP), 0);
        for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(s.Pid()) + "/fd")) {
          std::error_code ignored;
          const std::string target = fs::read_symlink(fd.path(), ignored).string();
          held |= target.rfind(dir, 0) == 0 && target.find("(deleted)") != std::string::npos;
        }
        if (held) break;
        ASSERT_EQ(kill(s.Pid(), SIGCONT), 0);
        s.Pump(2);
      }
      if (!held) continue;  // the copy ended first: the session goes, and a larger text is tried
      if (c.Signal != 0) {
        ASSERT_EQ(kill(s.Pid(), c.Signal), 0);
        ASSERT_EQ(kill(s.Pid(), SIGCONT), 0);
        EXPECT_NE(s.WaitExit(10000), -1);
        EXPECT_TRUE(sameAsOriginal(dir + "/gross.txt"));
      } else {
        Write("gross/gross.txt", "NEU GESCHRIEBEN\r\n");
        ASSERT_EQ(kill(s.Pid(), SIGCONT), 0);
        ASSERT_TRUE(s.WaitForText("hrend der Wandlung von einem anderen", 20000)) << s.Screen();
        s.Send("\r");
        ASSERT_TRUE(s.WaitForTextGone("hrend der Wandlung von einem anderen")) << s.Screen();
        Leave(s);
        EXPECT_EQ(Read("gross/gross.txt"), "NEU GESCHRIEBEN\r\n");
      }
    }
    ASSERT_TRUE(held) << "even a copy of 512 MiB ended before it could be held";
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"gross.txt"});
  }
}

}  // namespace
