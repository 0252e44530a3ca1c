// Which text each name holds while a conversion runs, and after it was ended at any moment: on
// tmpfs (or the scratch directory's own file system) with its exchange of names, and on a FAT
// image mounted through FUSE, which has neither unnamed files, nor exchange, nor hard links.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "converter/conversion.h"
#include "platform/dos_files.h"
#include "platform/dos_path.h"
#include "text_files.h"
#include "support/disk_image.h"
#include "support/exec_argv.h"

namespace {

namespace dos = platform::dos;
namespace fs = std::filesystem;
using converter::ConversionStep;
using converter::Counts;
using converter::Direction;
using converter::PrepareResult;
using converter::PutBackResult;

using test_support::RunAndWait;

bool SameBytes(const std::string& a, const std::string& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  if (!x || !y) return false;
  std::vector<char> p(1 << 20), q(1 << 20);
  while (true) {
    x.read(p.data(), static_cast<std::streamsize>(p.size()));
    y.read(q.data(), static_cast<std::streamsize>(q.size()));
    if (x.gcount() != y.gcount()) return false;
    if (x.gcount() == 0) return true;
    if (!std::equal(p.begin(), p.begin() + x.gcount(), q.begin())) return false;
  }
}

// Byte for byte into a new file, also onto fusefat, which has no copy_file_range and cannot
// rewrite a file it truncated.
void CopyBytes(const std::string& from, const std::string& to) {
  fs::remove(to);
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
}

std::uint64_t SizeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

// A text of `size` bytes in lines ended by CR LF, with every umlaut of code page 437, and its
// conversion to ANSI: the conversion of such a text is the byte table applied to every byte.
void WriteTextAndConversion(const std::string& original, const std::string& converted, std::size_t size) {
  const auto& table = converter::ConversionTable(Direction::toAnsi);
  std::mt19937 random(437);
  const char letters[] = "abcdefghijklmnop \x84\x94\x81\x8E\x99\x9A\xE1";
  std::string line(78, ' '), mapped(78, ' ');
  std::ofstream out(original, std::ios::binary), conv(converted, std::ios::binary);
  for (std::size_t written = 0; written < size; written += 80) {
    for (std::size_t i = 0; i < line.size(); ++i) {
      line[i] = letters[random() % (sizeof letters - 1)];
      mapped[i] = static_cast<char>(table[static_cast<unsigned char>(line[i])]);
    }
    out << line << "\r\n";
    conv << mapped << "\r\n";
  }
}

class NamesOnDisk : public conversion_test::TextFiles {
 protected:
  static std::string Helper() { return UMK_BIN_DIR "/convert_hooked"; }

  // A file system of its own below the scratch directory; false (with `why`) when the test may not
  // mount one, and the scratch directory itself is used.
  bool MountTmpfs(const std::string& dir, std::string& why) {
    fs::create_directory(dir);
    if (geteuid() != 0) {
      why = "not root";
      return false;
    }
    if (mount("umk-tmpfs", dir.c_str(), "tmpfs", 0, "size=2g") != 0) {
      why = std::strerror(errno);
      return false;
    }
    return true;
  }

  // A stick's file system at `name` in the scratch directory (FAT, exFAT or NTFS through FUSE);
  // the reason when refused.
  using Stick = test_support::DiskImage::Kind;
  std::optional<std::string> MountStick(std::size_t megabytes, Stick kind = Stick::kFat,
                                        const std::string& name = "stick") {
    const test_support::DiskImage image(*this, kind, megabytes, name);
    if (image.Mounted()) return std::nullopt;
    return image.Why();
  }

  // One conversion by the helper program, killed at `moment` ("step N" or "bytes N").
  int Killed(const std::string& text, const std::string& how, std::uint64_t at) {
    return RunAndWait({Helper(), text, "ansi", how, std::to_string(at)});
  }
};

// What a kill test finds after each kill: the text's name holds one whole text (or, where the
// names move in two renames, nothing for a moment), and the original is whole under one name.
struct Expect {
  std::string Text, Temporary, Original, Converted;
  bool NameMayBeEmpty = false;
  void Check(bool& wasConverted) const {
    const bool named = fs::exists(Text);
    wasConverted = named && SameBytes(Text, Converted);
    if (named) {
      EXPECT_TRUE(SameBytes(Text, Original) || wasConverted) << "the name holds part of a text";
    } else {
      EXPECT_TRUE(NameMayBeEmpty) << "the name is empty";
    }
    EXPECT_TRUE((named && SameBytes(Text, Original)) || SameBytes(Temporary, Original))
        << "the original is nowhere whole";
  }
};

// kill -9 at twenty moments: fifteen spread over the copy (the converted text at 1/30, 3/30, ...
// of its size) and the five steps at which names move. Run on tmpfs as root, on the scratch
// directory's file system otherwise: 64 MiB there (four times that takes half a minute to check).
TEST_F(NamesOnDisk, KilledAtTwentyMomentsTheNameAlwaysHoldsOneWholeText) {
  const std::string dir = Host("fs");
  std::string why;
  const bool ownTmpfs = MountTmpfs(dir, why);
  const std::size_t size = ownTmpfs ? (64u << 20) : (32u << 20);
  if (!ownTmpfs) std::printf("no tmpfs of its own (%s): %zu MiB on the scratch directory\n", why.c_str(), size >> 20);
  fs::create_directory(dir + "/ref");
  const Expect expect{dir + "/BIG.TXT", dir + "/BIG.$$$", dir + "/ref/original", dir + "/ref/converted"};
  WriteTextAndConversion(expect.Original, expect.Converted, size);
  const std::uint64_t convertedSize = SizeOf(expect.Converted);

  std::vector<std::pair<std::string, std::uint64_t>> moments;
  for (int k = 0; k < 15; ++k) moments.emplace_back("bytes", convertedSize * (2 * k + 1) / 30);
  for (int step = 0; step <= static_cast<int>(ConversionStep::kFlushed); ++step) moments.emplace_back("step", step);
  for (const auto& [how, at] : moments) {
    SCOPED_TRACE(how + " " + std::to_string(at));
    CopyBytes(expect.Original, expect.Text);
    { std::ofstream(expect.Temporary, std::ios::binary) << "eine frühere Sicherung"; }
    const int status = Killed(expect.Text, how, at);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    bool wasConverted = false;
    expect.Check(wasConverted);
    EXPECT_EQ(wasConverted, how == "step" && at >= static_cast<int>(ConversionStep::kSwapped));
    for (const auto& entry : fs::directory_iterator(dir))
      EXPECT_TRUE(entry.path().filename() == "ref" || entry.path().filename() == "BIG.TXT" ||
                  entry.path().filename() == "BIG.$$$" || entry.path().filename() == ".BIG.$$$~")
          << entry.path();
  }
  // The retry after the last kill converts the text as it stands and clears the hidden name.
  CopyBytes(expect.Original, expect.Text);
  ASSERT_EQ(RunAndWait({Helper(), expect.Text, "ansi"}), 0);
  EXPECT_TRUE(SameBytes(expect.Text, expect.Converted));
  EXPECT_TRUE(SameBytes(expect.Temporary, expect.Original));
  EXPECT_FALSE(fs::exists(dir + "/.BIG.$$$~"));
}

// Sticks through FUSE: no unnamed file, no exchange; FAT and exFAT have no hard links either, NTFS
// has. The converted text is written whole under the hidden name first; a kill then never leaves part of
// a text under the name (on NTFS never an empty name), and converting again never leaves the
// original nowhere.
TEST_F(NamesOnDisk, OnAStickAKilledConversionAndTheNextOneNeverLoseTheOriginal) {
  const struct {
    const char* What;
    Stick Kind;
  } sticks[] = {{"FAT", Stick::kFat}, {"exFAT", Stick::kExfat}, {"NTFS", Stick::kNtfs}};
  int mounted = 0;
  std::string refusals;
  fs::create_directory(Host("ref"));
  WriteTextAndConversion(Host("ref/original"), Host("ref/converted"), 4u << 20);
  const std::uint64_t convertedSize = SizeOf(Host("ref/converted"));
  for (const auto& stick : sticks) {
    SCOPED_TRACE(stick.What);
    const std::string name = stick.Kind == Stick::kFat ? "fat" : stick.Kind == Stick::kExfat ? "exfat" : "ntfs";
    if (const auto refused = MountStick(96, stick.Kind, name)) {
      refusals += std::string(stick.What) + ": " + *refused + "; ";
      continue;
    }
    ++mounted;
    const std::string dir = Host(name);
    const Expect expect{dir + "/GROSS.TXT", dir + "/GROSS.$$$", Host("ref/original"), Host("ref/converted"),
                        stick.Kind != Stick::kNtfs};
    std::vector<std::pair<std::string, std::uint64_t>> moments;
    for (int k = 1; k <= 3; ++k) moments.emplace_back("bytes", convertedSize * k / 4);
    for (int step : {0, 2, 3, 4}) moments.emplace_back("step", step);
    for (const auto& [how, at] : moments) {
      SCOPED_TRACE(how + " " + std::to_string(at));
      fs::remove(expect.Temporary);
      CopyBytes(expect.Original, expect.Text);
      const int status = Killed(expect.Text, how, at);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
      bool wasConverted = false;
      expect.Check(wasConverted);
      // Converting again, as a user does: it converts a whole text, or is refused and touches
      // nothing; the original is whole somewhere either way.
      const bool named = fs::exists(expect.Text);
      const int again = RunAndWait({Helper(), expect.Text, "ansi"});
      if (named) {
        EXPECT_EQ(again, 0);
        EXPECT_TRUE(SameBytes(expect.Text, expect.Converted));
        EXPECT_TRUE(SameBytes(expect.Temporary, wasConverted ? expect.Converted : expect.Original));
      } else {
        EXPECT_NE(again, 0);
        EXPECT_TRUE(SameBytes(expect.Temporary, expect.Original));
      }
    }
  }
  if (mounted == 0) GTEST_SKIP() << refusals;
  if (!refusals.empty()) std::printf("not tried: %s\n", refusals.c_str());
}

// On a case-insensitive file system the text keeps the spelling it has on disk, and an old
// temporary file in another spelling is the same file: it is replaced and keeps its spelling.
TEST_F(NamesOnDisk, OnAFatStickTheNamesKeepTheirSpellingOnDisk) {
  if (const auto refused = MountStick(32)) GTEST_SKIP() << *refused;
  const std::string dir = Host("stick");
  { std::ofstream(dir + "/a.txt", std::ios::binary) << "Gr\x81\xE1" "e\r\n"; }
  { std::ofstream(dir + "/Brief.txt", std::ios::binary) << "\x84\r\n"; }
  { std::ofstream(dir + "/BRIEF.$$$", std::ios::binary) << "alt"; }
  ASSERT_EQ(RunAndWait({Helper(), dir + "/A.TXT", "ansi"}), 0);
  ASSERT_EQ(RunAndWait({Helper(), dir + "/Brief.txt", "ansi"}), 0);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"BRIEF.$$$", "Brief.txt", "a.$$$", "a.txt"}));
  EXPECT_EQ(Read("stick/a.txt"), "Gr\xFC\xDF" "e\r\n");
  EXPECT_EQ(Read("stick/a.$$$"), "Gr\x81\xE1" "e\r\n");
  EXPECT_EQ(Read("stick/BRIEF.$$$"), "\x84\r\n");
}

// A SIGTERM that arrives while the names move waits until they stand: the program ends with
// the text converted and the original beside it, never with the names half moved (on FAT the
// text's name would be empty between the two renames).
TEST_F(NamesOnDisk, AnEndingSignalWhileTheNamesMoveWaitsUntilTheyStand) {
  std::vector<std::string> dirs = {HostPath};
  if (!MountStick(32)) dirs.push_back(Host("stick"));
  for (const std::string& dir : dirs) {
    SCOPED_TRACE(dir);
    { std::ofstream(dir + "/T.TXT", std::ios::binary) << "Gr\x81\xE1" "e\r\n"; }
    const int status = RunAndWait({Helper(), dir + "/T.TXT", "ansi", "term",
                                   std::to_string(static_cast<int>(ConversionStep::kBackupNamed))});
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(Read(fs::relative(dir + "/T.TXT", HostPath)), "Gr\xFC\xDF" "e\r\n");
    EXPECT_EQ(Read(fs::relative(dir + "/T.$$$", HostPath)), "Gr\x81\xE1" "e\r\n");
  }
}

// The system calls of one conversion, in order: the converted text on the disk before any name
// moves, the directory after the names moved, before the program may report.
TEST_F(NamesOnDisk, TheConvertedTextAndItsDirectoryAreFlushedBeforeItIsDone) {
  if (RunAndWait({"strace", "-V"}) != 0) GTEST_SKIP() << "strace is not installed";
  std::string why;
  std::vector<std::pair<std::string, std::string>> places = {{Host("fs"), "exchange"}};
  if (!MountTmpfs(Host("fs"), why)) places[0].first = HostPath;
  if (!MountStick(32)) places.emplace_back(Host("stick"), "renames");
  for (const auto& [dir, order] : places) {
    SCOPED_TRACE(order);
    { std::ofstream(dir + "/T.TXT", std::ios::binary) << "Gr\x81\xE1" "e\r\n"; }
    const std::string trace = Host("trace-" + order);
    ASSERT_EQ(RunAndWait({"env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-o", trace, "-e",
                          "trace=openat,fsync,fdatasync,linkat,rename,renameat,renameat2", Helper(),
                          dir + "/T.TXT", "ansi"}),
              0);
    std::ifstream in(trace);
    std::string joined;
    for (std::string line; std::getline(in, line);) {
      const std::string call = line.substr(0, line.find('('));
      const bool kept = call == "fsync" || call == "fdatasync" || call == "linkat" || call.rfind("rename", 0) == 0 ||
                        (call == "openat" && (line.find("O_TMPFILE") != std::string::npos ||
                                              line.find("O_CREAT") != std::string::npos ||
                                              (line.find("O_DIRECTORY") != std::string::npos &&
                                               line.find("O_NONBLOCK") == std::string::npos)));
      if (kept) joined += call + (line.find("RENAME_EXCHANGE") != std::string::npos ? "X " : " ");
    }
    // The new file made, flushed, and only then any name moved; the directory opened and
    // flushed last.
    const std::regex wanted(order == "exchange" ? R"(.*openat fsync linkat (rename|renameat2) renameat2X openat fsync $)"
                                                : R"(.*openat fsync renameat2 linkat rename rename openat fsync $)");
    EXPECT_TRUE(std::regex_match(joined, wanted)) << joined;
    EXPECT_EQ(Read(fs::relative(dir + "/T.TXT", HostPath)), "Gr\xFC\xDF" "e\r\n");
  }
}

// Another program rewrites the text while it is read: the copy is not a conversion of it. The
// writer's text stays under the name, the old temporary file stays, nothing is reported done.
void (*gHookAction)() = nullptr;
void RunHookAtWritten(ConversionStep step) {
  if (step == ConversionStep::kWritten && gHookAction != nullptr) gHookAction();
}

TEST_F(NamesOnDisk, ATextChangedWhileItIsReadIsNotReportedConverted) {
  static std::string text, other;
  text = Host("T.TXT");
  other = Host("OTHER");
  const std::string original(300000, '\x84');
  const struct {
    const char* What;
    void (*Change)();
    const char* Expected;  // nullptr: the original, unchanged
  } cases[] = {
      {"rewritten in place", [] { std::ofstream(text, std::ios::binary) << "Neu geschrieben"; }, "Neu geschrieben"},
      {"appended to", [] { std::ofstream(text, std::ios::binary | std::ios::app) << "ANHANG"; }, nullptr},
      {"replaced by another file", [] { rename(other.c_str(), text.c_str()); }, "andere Datei"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    Write("T.TXT", original);
    Write("T.$$$", "alt");
    Write("OTHER", "andere Datei");
    gHookAction = c.Change;
    converter::SetConversionStepHook(RunHookAtWritten);
    converter::ConversionFiles files;
    ASSERT_EQ(converter::PrepareConversion(Dos("T.TXT"), files), PrepareResult::kReady);
    Counts counts;
    EXPECT_NE(converter::RunCopy(files, Direction::toAnsi, counts), dos::kOk);
    converter::SetConversionStepHook(nullptr);
    EXPECT_TRUE(files.ChangedMeanwhile);
    EXPECT_TRUE(files.OriginalBack);
    EXPECT_TRUE(Read("T.TXT") == (c.Expected ? std::string(c.Expected) : original + "ANHANG"));
    EXPECT_EQ(Read("T.$$$"), "alt");
    EXPECT_FALSE(Exists(".T.$$$~"));
  }
}

// While the question about the other direction waits, other programs work on the files, also in
// the instant after both names were checked ("late"). Only this run's text, unchanged, is ever
// put back over, only the original comes under the text's name; an original that has gone
// leaves the text.
std::function<void()> gAtTheExchange;
void RunAtTheExchange(ConversionStep step) {
  if (step == ConversionStep::kPuttingBack && gAtTheExchange) gAtTheExchange();
}

TEST_F(NamesOnDisk, PuttingTheOriginalBackTouchesOnlyWhatThisRunWroteUnchanged) {
  const std::string original = "plain ascii line\r\n";
  const struct {
    const char* What;
    std::function<void()> Meanwhile;
    PutBackResult Result;
    std::string Text, Temporary;  // "-": missing
    bool Late = false;
  } cases[] = {
      {"late: another file at the temporary name",
       [&] { fs::remove(Host("n.$$$")), std::ofstream(Host("n.$$$"), std::ios::binary) << "fremd"; },
       PutBackResult::kOriginalGone, original, "fremd", true},
      {"late: rewritten in place", [&] { std::ofstream(Host("n.txt"), std::ios::binary) << "USER EDIT\r\n"; },
       PutBackResult::kTextChanged, "USER EDIT\r\n", original, true},
      {"nothing", [] {}, PutBackResult::kBack, original, original},
      {"rewritten in place", [&] { std::ofstream(Host("n.txt"), std::ios::binary) << "USER EDIT\r\n"; },
       PutBackResult::kTextChanged, "USER EDIT\r\n", original},
      {"appended to", [&] { std::ofstream(Host("n.txt"), std::ios::binary | std::ios::app) << "MEHR\r\n"; },
       PutBackResult::kTextChanged, original + "MEHR\r\n", original},
      {"same size in place",
       [&] {
         const int fd = open(Host("n.txt").c_str(), O_WRONLY);
         EXPECT_EQ(pwrite(fd, "P", 1, 0), 1);
         close(fd);
       },
       PutBackResult::kTextChanged, "Plain ascii line\r\n", original},
      {"temporary file removed", [&] { fs::remove(Host("n.$$$")); }, PutBackResult::kOriginalGone, original, "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    fs::remove(Host("n.$$$"));
    Write("n.txt", original);
    converter::ConversionFiles files;
    ASSERT_EQ(converter::PrepareConversion(Dos("n.txt"), files), PrepareResult::kReady);
    Counts counts;
    ASSERT_EQ(converter::RunCopy(files, Direction::toAnsi, counts), dos::kOk);
    if (c.Late) {
      gAtTheExchange = c.Meanwhile;
      converter::SetConversionStepHook(RunAtTheExchange);
    } else {
      c.Meanwhile();
    }
    EXPECT_EQ(converter::PutOriginalBack(files), c.Result);
    converter::SetConversionStepHook(nullptr);
    gAtTheExchange = nullptr;
    EXPECT_EQ(Read("n.txt"), c.Text);
    if (c.Temporary == "-") {
      EXPECT_FALSE(Exists("n.$$$"));
    } else {
      EXPECT_EQ(Read("n.$$$"), c.Temporary);
    }
  }
}

// On a stick the times come in steps (FAT: two seconds): a rewrite of the same size in the same
// step leaves size and times as they were, and only the bytes tell it. Here the times are put back
// as well, so that the step never tells.
TEST_F(NamesOnDisk, OnAStickAnEditOfTheSameSizeWhileTheQuestionWaitsIsKept) {
  const std::string original = "plain ascii line\r\n", edited = "Plain ascii line\r\n";
  int mounted = 0;
  std::string refusals;
  for (const auto& [what, kind] : {std::pair{"FAT", Stick::kFat}, std::pair{"exFAT", Stick::kExfat}}) {
    SCOPED_TRACE(what);
    const std::string name = kind == Stick::kFat ? "fat" : "exfat";
    if (const auto refused = MountStick(16, kind, name)) {
      refusals += std::string(what) + ": " + *refused + "; ";
      continue;
    }
    ++mounted;
    const std::string text = Host(name + "/n.txt");
    { std::ofstream(text, std::ios::binary) << original; }
    converter::ConversionFiles files;
    std::string dosText;
    ASSERT_TRUE(dos::DosPathOfHost(text, dosText));
    ASSERT_EQ(converter::PrepareConversion(dosText, files), PrepareResult::kReady);
    Counts counts;
    ASSERT_EQ(converter::RunCopy(files, Direction::toAnsi, counts), dos::kOk);
    ASSERT_EQ(counts.Umlauts, 0u);
    struct stat before;
    ASSERT_EQ(stat(text.c_str(), &before), 0);
    const int fd = open(text.c_str(), O_WRONLY);  // in place, as an editor that keeps the file
    ASSERT_EQ(pwrite(fd, "P", 1, 0), 1);
    close(fd);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    (void)utimensat(AT_FDCWD, text.c_str(), times, 0);
    EXPECT_EQ(converter::PutOriginalBack(files), PutBackResult::kTextChanged);
    EXPECT_EQ(Read(name + "/n.txt"), edited);
    EXPECT_EQ(Read(name + "/n.$$$"), original);
  }
  if (mounted == 0) GTEST_SKIP() << refusals;
}

// Another program acts in the last moment before the names move: a file planted at the hidden or
// the temporary name never comes under the text's name, and a text written to just then keeps
// what was written; nothing is reported converted, and with the exchange the old temporary file
// is still there. With the exchange, on an NTFS stick through ntfs-3g, where the names move by a
// second link and a rename, and on a FAT stick through fusefat, by two renames.
void (*gBeforeMove)() = nullptr;
ConversionStep gBeforeMoveStep = ConversionStep::kWritten;
void RunHookBeforeMove(ConversionStep step) {
  if (step == gBeforeMoveStep && gBeforeMove != nullptr) gBeforeMove();
}

TEST_F(NamesOnDisk, WhatAppearsJustBeforeTheNamesMoveNeverTakesTheTextsName) {
  struct Place {
    std::string Dir;
    ConversionStep Staged;  // the moment the converted text stands under the hidden name
  };
  std::vector<Place> places = {{"", ConversionStep::kStaged}};
  const std::optional<std::string> ntfs = MountStick(32, Stick::kNtfs, "ntfs");
  if (!ntfs) places.push_back({"ntfs", ConversionStep::kWritten});
  // FAT: the text's name is empty for the instant between two renames; a file saved there then
  // is the one "rewritten".
  const std::optional<std::string> fat = MountStick(32, Stick::kFat, "fat");
  if (!fat) places.push_back({"fat", ConversionStep::kWritten});
  static std::string text, temporary, staging;
  const std::string original = "Gr\x81\xE1" "e\r\n" + std::string(3000, 'x') + "\r\n";
  const struct {
    const char* What;
    bool AtHiddenName;  // else at the temporary name, which only the exchange moves to the text
    void (*Act)();
    const char* Text;  // nullptr: the original
    bool Changed;
    bool OldKept = true;  // with the exchange: the old temporary file stays under its name
  } cases[] = {
      {"a link planted at the temporary name", false,
       [] { fs::remove(temporary), fs::create_symlink("T.TXT", temporary); }, nullptr, false, false},
      {"another file at the temporary name", false,
       [] { fs::remove(temporary), std::ofstream(temporary, std::ios::binary) << "fremd"; }, nullptr, false, false},
      {"the converted text removed from the temporary name", false, [] { fs::remove(temporary); }, nullptr, false},
      {"another file at the hidden name", true,
       [] { fs::remove(staging), std::ofstream(staging, std::ios::binary) << "fremd"; }, nullptr, false},
      {"the text rewritten in place", false,
       [] { std::ofstream(text, std::ios::binary) << "Neu geschrieben"; }, "Neu geschrieben", true},
  };
  for (const Place& place : places) {
    const std::string prefix = place.Dir.empty() ? "" : place.Dir + "/";
    text = Host(prefix + "T.TXT"), temporary = Host(prefix + "T.$$$"), staging = Host(prefix + ".T.$$$~");
    for (const auto& c : cases) {
      if (!place.Dir.empty() && !c.AtHiddenName && c.Text == nullptr) continue;
      SCOPED_TRACE((place.Dir.empty() ? std::string("exchange: ") : place.Dir + ": ") + c.What);
      fs::remove(temporary);
      fs::remove(text);
      { std::ofstream(text, std::ios::binary) << original; }
      { std::ofstream(temporary, std::ios::binary) << "alt"; }
      gBeforeMove = c.Act;
      gBeforeMoveStep = c.AtHiddenName ? place.Staged : ConversionStep::kBackupNamed;
      converter::SetConversionStepHook(RunHookBeforeMove);
      converter::ConversionFiles files;
      ASSERT_EQ(converter::PrepareConversion(Dos(place.Dir.empty() ? "T.TXT" : place.Dir + "\\T.TXT"), files),
                PrepareResult::kReady);
      Counts counts;
      EXPECT_NE(converter::RunCopy(files, Direction::toAnsi, counts), dos::kOk);
      converter::SetConversionStepHook(nullptr);
      EXPECT_EQ(files.ChangedMeanwhile, c.Changed);
      const std::string named = fs::is_regular_file(fs::symlink_status(text)) ? Read(prefix + "T.TXT") : "not a file";
      EXPECT_TRUE(named == (c.Text ? std::string(c.Text) : original)) << named.substr(0, 20);
      if (place.Dir.empty() && c.OldKept) {
        EXPECT_EQ(Read("T.$$$"), "alt");
      }
      if (place.Dir.empty() && !c.AtHiddenName) {
        EXPECT_FALSE(Exists(".T.$$$~"));
      }
    }
  }
  if (ntfs) std::printf("not tried on NTFS: %s\n", ntfs->c_str());
  if (fat) std::printf("not tried on FAT: %s\n", fat->c_str());
}

}  // namespace
