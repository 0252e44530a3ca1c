#include "converter/conversion.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "converter/app_state.h"
#include "platform/dos_files.h"
#include "line_rules.h"
#include "text_files.h"

namespace {

namespace dos = platform::dos;
namespace fs = std::filesystem;
using converter::Counts;
using converter::Direction;
using converter::PrepareResult;

TEST(TemporaryName, ReplacesADotAmongTheLastFiveCharactersOfTheNameOrAppends) {
  const std::string name79 = "C:\\" + std::string(76, 'N');
  const struct {
    std::string Text;
    std::string Temporary;
  } cases[] = {
      {"C:\\TEXTE\\BRIEF.TXT", "C:\\TEXTE\\BRIEF.$$$"},
      {"C:\\TEXTE\\LIESMICH", "C:\\TEXTE\\LIESMICH.$$$"},
      {"ABCD", "ABCD.$$$"},
      {"A.B", "A.$$$"},
      {"C:\\A.B\\XY", "C:\\A.B\\XY.$$$"},  // a directory's dot never counts
      {"C:\\T\\V1.2\\AB", "C:\\T\\V1.2\\AB.$$$"},
      {"C:\\T/V1.2/AB", "C:\\T/V1.2/AB.$$$"},
      {"C:A.B", "C:A.$$$"},
      {"C:\\T\\A.HTML", "C:\\T\\A.$$$"},      // the dot is the fifth character from the end
      {"C:\\T\\A.TEXTE", "C:\\T\\A.TEXTE.$$$"},  // the dot is the sixth
      {"C:\\T\\X.Y.Z", "C:\\T\\X.Y.$$$"},     // the last dot is met first
      {"C:\\T\\BRIEF.$$$", "C:\\T\\BRIEF.$$$"},
      {name79, name79 + ".$$$"},              // never cut back to the text itself
  };
  for (const auto& c : cases) EXPECT_EQ(converter::TemporaryName(c.Text), c.Temporary) << c.Text;
}

TEST(ConvertLine, ReplacesEachListedByteOnceAndCountsIt) {
  const struct {
    Direction Towards;
    std::string Line;
    std::string Converted;
    std::uint64_t Umlauts;
  } cases[] = {
      {Direction::toAnsi, "\x84\x94\x81\x8E\x99\x9A\xE1", "\xE4\xF6\xFC\xC4\xD6\xDC\xDF", 7},
      {Direction::toAscii, "\xE4\xF6\xFC\xC4\xD6\xDC\xDF", "\x84\x94\x81\x8E\x99\x9A\xE1", 7},
      {Direction::toAnsi, "\x84\xE4", "\xE4\xE4", 1},   // a written byte is not looked at again
      {Direction::toAscii, "\x84\xE4", "\x84\x84", 1},
      {Direction::toAnsi, "plain \xC4\xFF", "plain \xC4\xFF", 0},
      {Direction::toAnsi, "", "", 0},
  };
  for (const auto& c : cases) {
    std::string line = c.Line;
    std::uint64_t umlauts = 5;
    converter::ConvertLine(c.Towards, line, umlauts);
    EXPECT_EQ(line, c.Converted);
    EXPECT_EQ(umlauts, 5 + c.Umlauts);
  }
}

TEST(ConversionTable, MapsOnlyTheSevenLettersAndTheDirectionsAreInverse) {
  for (const Direction direction : {Direction::toAnsi, Direction::toAscii}) {
    const auto& table = converter::ConversionTable(direction);
    const auto& back = converter::ConversionTable(converter::Opposite(direction));
    int changed = 0;
    for (int b = 0; b < 256; ++b) {
      if (table[b] == b) continue;
      ++changed;
      EXPECT_EQ(back[table[b]], b);
    }
    EXPECT_EQ(changed, 7);
  }
}

class Conversion : public conversion_test::TextFiles {
 protected:
  struct Outcome {
    PrepareResult Prepared = PrepareResult::kReady;
    dos::ErrorNumber CopyError = dos::kOk;
    Counts Counted;
  };
  Outcome Convert(const std::string& chosen, Direction direction) {
    converter::ConversionFiles files;
    Outcome outcome;
    outcome.Prepared = converter::PrepareConversion(chosen, files);
    if (outcome.Prepared == PrepareResult::kReady)
      outcome.CopyError = converter::RunCopy(files, direction, outcome.Counted);
    return outcome;
  }
};

TEST_F(Conversion, RewritesTheTextLineByLineAndKeepsTheOriginalAside) {
  const std::size_t block = converter::kCopyBlock;
  const std::string line300 = "\x84" + std::string(253, 'a') + "\x94\x81" + std::string(43, 'b') + "\xE1";
  const struct {
    const char* What;
    Direction Towards;
    std::string Original;
    std::string Converted;
    std::uint64_t Lines, Umlauts;
  } cases[] = {
      {"Grüße", Direction::toAnsi, "Gr\x81\xE1" "e\r\n", "Gr\xFC\xDF" "e\r\n", 1, 2},
      {"Grüße back", Direction::toAscii, "Gr\xFC\xDF" "e\r\n", "Gr\x81\xE1" "e\r\n", 1, 2},
      {"no umlauts", Direction::toAnsi, "abc\r\ndef\r\n", "abc\r\ndef\r\n", 2, 0},
      {"empty", Direction::toAnsi, "", "", 0, 0},
      {"leading Ctrl-Z", Direction::toAnsi, "\x1A" "abc\r\n", "", 0, 0},
      {"Ctrl-Z ends the text", Direction::toAnsi, "a\x84\r\n\x1A\x84\r\n", "a\xE4\r\n", 1, 1},
      {"Ctrl-Z in a line", Direction::toAnsi, "ab\x1A" "cd", "ab\r\n", 1, 0},
      {"lone CR", Direction::toAnsi, "a\rb\r", "a\r\nb\r\n", 2, 0},
      {"LF text", Direction::toAnsi, "Gr\x81\xE1" "e\nM\x81nchen\n\x84pfel\n",
       "Gr\xFC\xDF" "e\nM\xFCnchen\n\xE4pfel\n", 3, 4},
      {"LF text, last line open", Direction::toAnsi, "a\nb\n\x84", "a\nb\n\xE4\n", 3, 1},
      {"LF text of empty lines", Direction::toAnsi, "\n\n\n", "\n\n\n", 3, 0},
      {"mixed ends, last line open", Direction::toAnsi, "a\nb\r\nc", "a\nb\r\nc\r\n", 3, 0},
      {"LF CR", Direction::toAnsi, "a\n\rb\n", "a\n\r\nb\n", 3, 0},
      {"LF and Ctrl-Z", Direction::toAnsi, "a\n\x1A" "b\n", "a\n", 1, 0},
      {"LF after a line end", Direction::toAnsi, "a\r\n\nb\r\n", "a\r\n\nb\r\n", 3, 0},
      {"CR CR LF", Direction::toAnsi, "\r\r\n", "\r\n\r\n", 2, 0},
      {"last line without end", Direction::toAnsi, "a\r\nb\x9A", "a\r\nb\xDC\r\n", 2, 1},
      {"300-character line", Direction::toAnsi, line300 + "\r\n",
       "\xE4" + std::string(253, 'a') + "\xF6\xFC" + std::string(43, 'b') + "\xDF\r\n", 1, 4},
      {"CR and LF in two blocks", Direction::toAnsi, std::string(block - 1, 'x') + "\r\ny",
       std::string(block - 1, 'x') + "\r\ny\r\n", 2, 0},
      {"LF text, last line open in the next block", Direction::toAnsi,
       std::string(block - 1, 'x') + "\ny", std::string(block - 1, 'x') + "\ny\n", 2, 0},
      {"Ctrl-Z opens a block", Direction::toAnsi, std::string(block, 'x') + "\x1A" "y",
       std::string(block, 'x') + "\r\n", 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    Write("TEXT.TXT", c.Original);
    const Outcome outcome = Convert(Dos("TEXT.TXT"), c.Towards);
    ASSERT_EQ(outcome.Prepared, PrepareResult::kReady);
    EXPECT_EQ(outcome.CopyError, dos::kOk);
    EXPECT_TRUE(Read("TEXT.TXT") == c.Converted);
    EXPECT_TRUE(Read("TEXT.$$$") == c.Original);
    EXPECT_EQ(outcome.Counted.Lines, c.Lines);
    EXPECT_EQ(outcome.Counted.Umlauts, c.Umlauts);
  }
}

TEST_F(Conversion, ASecondRunKeepsTheFirstResultAside) {
  Write("BRIEF.TXT", "Gr\x81\xE1" "e");
  ASSERT_EQ(Convert(Dos("BRIEF.TXT"), Direction::toAnsi).CopyError, dos::kOk);
  ASSERT_EQ(Convert(Dos("BRIEF.TXT"), Direction::toAnsi).CopyError, dos::kOk);
  EXPECT_EQ(Read("BRIEF.$$$"), "Gr\xFC\xDF" "e\r\n");
}

TEST_F(Conversion, AReadOnlyTextIsConvertedAndKeepsItsOtherPermissionBits) {
  const struct {
    unsigned Original, Rewritten;
  } cases[] = {{0444, 0644}, {0640, 0640}, {0600, 0600}, {0664, 0664}, {0755, 0755}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Original);
    Write("RO.TXT", "\x84");
    ASSERT_EQ(chmod(Host("RO.TXT").c_str(), c.Original), 0);
    const Outcome outcome = Convert(Dos("RO.TXT"), Direction::toAnsi);
    ASSERT_EQ(outcome.Prepared, PrepareResult::kReady);
    EXPECT_EQ(outcome.CopyError, dos::kOk);
    EXPECT_EQ(Read("RO.TXT"), "\xE4\r\n");
    EXPECT_EQ(Mode("RO.TXT"), c.Rewritten);
    std::uint8_t attribute = 0xFF;
    ASSERT_EQ(dos::GetAttributes(Dos("RO.TXT"), attribute), dos::kOk);
    EXPECT_EQ(attribute & dos::kAttrReadOnly, 0);
    fs::remove(Host("RO.$$$"));
  }
}

TEST_F(Conversion, ALinkedTextIsConvertedAtItsTargetAndStaysALink) {
  fs::create_directory(Host("real"));
  Write("real/ZIEL.TXT", "\x99");
  fs::create_symlink(Host("real/ZIEL.TXT"), Host("LINK.TXT"));
  const Outcome outcome = Convert(Dos("LINK.TXT"), Direction::toAnsi);
  ASSERT_EQ(outcome.Prepared, PrepareResult::kReady);
  EXPECT_EQ(outcome.CopyError, dos::kOk);
  EXPECT_TRUE(fs::is_symlink(Host("LINK.TXT")));
  EXPECT_EQ(fs::read_symlink(Host("LINK.TXT")), Host("real/ZIEL.TXT"));
  EXPECT_EQ(Read("real/ZIEL.TXT"), "\xD6\r\n");
  EXPECT_EQ(Read("real/ZIEL.$$$"), "\x99");
  EXPECT_FALSE(Exists("LINK.$$$"));
}

TEST_F(Conversion, ALinkPlantedAtTheTextsNameIsNotFollowed) {
  Write("VICTIM", "keep");
  Write("TEXT.$$$", "\x84");
  fs::create_symlink(Host("VICTIM"), Host("TEXT.TXT"));
  converter::ConversionFiles files;
  files.Text = Dos("TEXT.TXT");
  files.Temporary = Dos("TEXT.$$$");
  Counts counts;
  EXPECT_NE(converter::RunCopy(files, Direction::toAnsi, counts), dos::kOk);
  EXPECT_EQ(Read("VICTIM"), "keep");
}

// Someone who may write into the text's directory plants a symbolic link at its temporary name.
// The conversion (often run as root) refuses without opening what the link leads to: opening alone
// can act (a device starts or rewinds, a file system of the planter's blocks), and a lock taken
// there belongs to another program's file.
TEST_F(Conversion, ALinkPlantedAtTheTemporaryNameIsNeverFollowed) {
  const struct {
    const char* What;
    unsigned Mode;
  } targets[] = {{"writable file", 0600}, {"read-only file", 0444}};
  for (const auto& t : targets) {
    SCOPED_TRACE(t.What);
    fs::remove_all(HostPath);
    fs::create_directory(HostPath);
    Write("TEXT.TXT", "\x84");
    Write("GEHEIM", "geheim");
    ASSERT_EQ(chmod(Host("GEHEIM").c_str(), t.Mode), 0);
    fs::create_symlink(Host("GEHEIM"), Host("TEXT.$$$"));
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, Host("GEHEIM").c_str(), IN_OPEN | IN_MODIFY | IN_ATTRIB), 0);
    EXPECT_EQ(Convert(Dos("TEXT.TXT"), Direction::toAnsi).Prepared, PrepareResult::kTemporaryInUse);
    char events[4096];
    EXPECT_LE(read(watch, events, sizeof events), 0) << "the link's target was opened or changed";
    close(watch);
    EXPECT_EQ(Read("TEXT.TXT"), "\x84");
    EXPECT_TRUE(fs::is_symlink(Host("TEXT.$$$")));
    EXPECT_EQ(Read("GEHEIM"), "geheim");
    EXPECT_EQ(Mode("GEHEIM"), t.Mode);
  }
}

// Each of these would have cost a file: the text itself (deleted as its own "old temporary
// file"), or the old temporary file, perhaps the only copy of an earlier original.
TEST_F(Conversion, RefusesBeforeTouchingAnythingWhenTheTextCannotBeMovedAside) {
  const std::string longBase(converter::TextName::kMaximum - DosPath.size() - 1, 'L');
  Write(longBase, "long text");
  Write("BRIEF.$$$", "chosen itself");
  Write("OLD.$$$", "earlier original");
  fs::create_directory(Host("OLD.TXT"));
  Write("GONE.$$$", "earlier original");
  fs::create_symlink(Host("nowhere"), Host("DANGLING.TXT"));
  ASSERT_EQ(Dos(longBase).size(), converter::TextName::kMaximum);
  for (const std::string& chosen :
       {Dos(longBase), Dos("BRIEF.$$$"), Dos("OLD.TXT"), Dos("GONE.TXT"), Dos("DANGLING.TXT")}) {
    SCOPED_TRACE(chosen);
    EXPECT_EQ(Convert(chosen, Direction::toAnsi).Prepared, PrepareResult::kTemporaryFailed);
  }
  EXPECT_EQ(Read(longBase), "long text");
  EXPECT_EQ(Read("BRIEF.$$$"), "chosen itself");
  EXPECT_EQ(Read("OLD.$$$"), "earlier original");
  EXPECT_EQ(Read("GONE.$$$"), "earlier original");
  EXPECT_FALSE(Exists(longBase + ".$$$"));
}

TEST_F(Conversion, AnOldTemporaryFileThatCannotBeDeletedStopsIt) {
  Write("TEXT.TXT", "\x84");
  Write("TEXT.$$$", "old");
  ASSERT_EQ(chmod(Host("TEXT.$$$").c_str(), 0444), 0);  // read-only: DOS will not delete it
  EXPECT_EQ(Convert(Dos("TEXT.TXT"), Direction::toAnsi).Prepared, PrepareResult::kTemporaryInUse);
  EXPECT_EQ(Read("TEXT.TXT"), "\x84");
  EXPECT_EQ(Read("TEXT.$$$"), "old");
}

// The partial copy goes and the original is the text again, read-only bit and all, so that a
// retry starts from it (and does not move the partial copy over the only whole original).
TEST_F(Conversion, AFailedWriteDiscardsThePartialCopyAndARetryStartsFromTheOriginal) {
  std::string original;
  for (int i = 0; i < 2000; ++i) original += "Zeile \x84\x94\x81 " + std::to_string(i) + "\r\n";
  Write("TEXT.TXT", original);
  ASSERT_EQ(chmod(Host("TEXT.TXT").c_str(), 0444), 0);
  for (const long long allowed : {0LL, 1000LL, 30000LL}) {
    SCOPED_TRACE(allowed);
    dos::FailWritesAfter(allowed);
    converter::ConversionFiles files;
    ASSERT_EQ(converter::PrepareConversion(Dos("TEXT.TXT"), files), PrepareResult::kReady);
    Counts counts;
    EXPECT_EQ(converter::RunCopy(files, Direction::toAnsi, counts), dos::kWriteError);
    dos::FailWritesAfter(-1);
    EXPECT_TRUE(files.OriginalBack);
    EXPECT_TRUE(Read("TEXT.TXT") == original);
    EXPECT_EQ(Mode("TEXT.TXT"), 0444u);
    EXPECT_FALSE(Exists("TEXT.$$$"));
  }
  const Outcome retry = Convert(Dos("TEXT.TXT"), Direction::toAnsi);
  EXPECT_EQ(retry.CopyError, dos::kOk);
  EXPECT_TRUE(Read("TEXT.$$$") == original);
  EXPECT_EQ(retry.Counted.Lines, 2000u);
}

// A write beyond the file-size limit is refused like a full disk: the program lives on.
TEST_F(Conversion, AFileSizeLimitIsAWriteErrorNotTheEnd) {
  const std::string original(256 << 10, 'x');
  Write("GROSS.TXT", original);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dos::IgnoreFileSizeSignal();
    const struct rlimit limit = {64 << 10, 64 << 10};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    converter::ConversionFiles files;
    if (converter::PrepareConversion(Dos("GROSS.TXT"), files) != PrepareResult::kReady) _exit(3);
    Counts counts;
    const dos::ErrorNumber error = converter::RunCopy(files, Direction::toAnsi, counts);
    _exit(error == dos::kWriteError && files.OriginalBack ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(Read("GROSS.TXT") == original);
}

// Names that differ only in case are different files: converting one touches no other.
TEST_F(Conversion, CaseTwinsOfTheTextAndOfItsTemporaryFileAreNeverTouched) {
  const struct {
    const char* Chosen;
    std::vector<std::pair<std::string, std::string>> Others;
    bool Converted;
  } cases[] = {
      {"a.txt", {{"A.TXT", "WICHTIG"}}, true},
      {"a.txt", {{"A.TXT", "WICHTIG"}, {"A.$$$", "fremd"}}, false},
      {"Brief.txt", {{"BRIEF.TXT", "anderer Text"}, {"BRIEF.$$$", "dessen Original"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Chosen);
    fs::remove_all(HostPath);
    fs::create_directory(HostPath);
    Write(c.Chosen, "Gr\x81\xE1" "e");
    for (const auto& [name, content] : c.Others) Write(name, content);
    const Outcome outcome = Convert(Dos(c.Chosen), Direction::toAnsi);
    for (const auto& [name, content] : c.Others) EXPECT_EQ(Read(name), content) << name;
    const std::string temporary = converter::TemporaryName(c.Chosen);
    if (c.Converted) {
      EXPECT_EQ(outcome.CopyError, dos::kOk);
      EXPECT_EQ(Read(c.Chosen), "Gr\xFC\xDF" "e\r\n");
      EXPECT_EQ(Read(temporary), "Gr\x81\xE1" "e");
    } else {  // the temporary name is taken in another case: refused, nothing touched
      EXPECT_EQ(outcome.Prepared, PrepareResult::kNameTaken);
      EXPECT_EQ(Read(c.Chosen), "Gr\x81\xE1" "e");
      EXPECT_FALSE(Exists(temporary));
    }
  }
}

TEST_F(Conversion, ADotInADirectoryNeverPutsTheTemporaryFileBesideIt) {
  fs::create_directory(Host("v1.2"));
  Write("v1.2/AB", "\x84");
  Write("v1.$$$", "fremd");
  ASSERT_EQ(Convert(Dos("v1.2\\AB"), Direction::toAnsi).CopyError, dos::kOk);
  EXPECT_EQ(Read("v1.$$$"), "fremd");
  EXPECT_EQ(Read("v1.2/AB.$$$"), "\x84");
  EXPECT_EQ(Read("v1.2/AB"), "\xE4\r\n");
}

// Every refusal before the text is rewritten leaves its read-only bit, and all else, as it was.
TEST_F(Conversion, ARefusedConversionKeepsTheTextsAttributes) {
  const struct {
    const char* What;
    std::function<void()> Obstacle;
    PrepareResult Result;
  } cases[] = {
      {"old temporary file read-only",
       [&] {
         Write("x.$$$", "alt");
         chmod(Host("x.$$$").c_str(), 0444);
       },
       PrepareResult::kTemporaryInUse},
      {"temporary name taken in another case", [&] { Write("X.$$$", "fremd"); },
       PrepareResult::kNameTaken},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    fs::remove_all(HostPath);
    fs::create_directory(HostPath);
    Write("x.txt", "\x84");
    ASSERT_EQ(chmod(Host("x.txt").c_str(), 0444), 0);
    c.Obstacle();
    EXPECT_EQ(Convert(Dos("x.txt"), Direction::toAnsi).Prepared, c.Result);
    EXPECT_EQ(Mode("x.txt"), 0444u);
    EXPECT_EQ(Read("x.txt"), "\x84");
    EXPECT_LT(getxattr(Host("x.txt").c_str(), "user.DOSATTRIB", nullptr, 0), 0) << "a trace is left";
  }
}

// The user the tests act as when they need someone other than root.
constexpr uid_t kNobody = 65534;

// Runs `work` in a child process acting as nobody; `status` is the child's exit status as waitpid
// gives it (0 when `work` held, 1 when not, 2 when the child could not become nobody).
void AsNobody(const std::function<bool()>& work, int* status) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    _exit(work() ? 0 : 1);
  }
  ASSERT_EQ(waitpid(child, status, 0), child);
}

// A user whose directory refuses the rename: the read-only bit the conversion had removed for the
// move comes back.
TEST_F(Conversion, ARenameRefusedByTheDirectoryKeepsTheReadOnlyBit) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  fs::create_directory(Host("fest"));
  Write("fest/x.txt", "\x84");
  ASSERT_EQ(chown(Host("fest/x.txt").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(Host("fest/x.txt").c_str(), 0444), 0);
  ASSERT_EQ(chown(Host("fest").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(Host("fest").c_str(), 0555), 0);
  ASSERT_EQ(chmod(HostPath.c_str(), 0755), 0);
  int status = 0;
  ASSERT_NO_FATAL_FAILURE(AsNobody(
      [&] { return Convert(Dos("fest\\x.txt"), Direction::toAnsi).Prepared == PrepareResult::kTemporaryFailed; },
      &status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Mode("fest/x.txt"), 0444u);
  EXPECT_EQ(Read("fest/x.txt"), "\x84");
}

// Another user's text that this user may not write stays as it is, even in a directory anyone
// may write into: the directory would let its name be replaced, the file is not this user's to
// change (and the converted text would belong to this user).
TEST_F(Conversion, AnotherUsersTextThisUserMayNotWriteIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  fs::create_directory(Host("offen"));
  Write("offen/x.txt", "\x84");
  ASSERT_EQ(chmod(Host("offen/x.txt").c_str(), 0644), 0);  // root's, writable only by root
  ASSERT_EQ(chmod(Host("offen").c_str(), 0777), 0);
  ASSERT_EQ(chmod(HostPath.c_str(), 0755), 0);
  int status = 0;
  ASSERT_NO_FATAL_FAILURE(AsNobody(
      [&] { return Convert(Dos("offen\\x.txt"), Direction::toAnsi).Prepared == PrepareResult::kReadOnlyKept; },
      &status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Read("offen/x.txt"), "\x84");
  struct stat info {};
  ASSERT_EQ(stat(Host("offen/x.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0u);
  EXPECT_FALSE(fs::exists(Host("offen/x.$$$")));
}

// Root converting another user's text: the rewritten text keeps owner, group, extended
// attributes; a second name of the text (a hard link) keeps the original.
TEST_F(Conversion, TheRewrittenTextKeepsOwnerGroupAndExtendedAttributes) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may convert another user's text";
  Write("FREMD.TXT", "\x81");
  ASSERT_EQ(chown(Host("FREMD.TXT").c_str(), 1234, 4321), 0);
  ASSERT_EQ(chmod(Host("FREMD.TXT").c_str(), 0640), 0);
  const bool withXattr = setxattr(Host("FREMD.TXT").c_str(), "user.note", "n", 1, 0) == 0;
  ASSERT_EQ(link(Host("FREMD.TXT").c_str(), Host("ZWEIT.TXT").c_str()), 0);
  ASSERT_EQ(Convert(Dos("FREMD.TXT"), Direction::toAnsi).CopyError, dos::kOk);
  struct stat info {};
  ASSERT_EQ(stat(Host("FREMD.TXT").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 1234u);
  EXPECT_EQ(info.st_gid, 4321u);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  if (withXattr) {
    EXPECT_EQ(getxattr(Host("FREMD.TXT").c_str(), "user.note", nullptr, 0), 1);
  }
  EXPECT_EQ(Read("FREMD.TXT"), "\xFC\r\n");
  EXPECT_EQ(Read("ZWEIT.TXT"), "\x81");
}

// While one conversion holds the text (before or after it is moved aside), another is refused
// and touches nothing: not the read-only bit, not the old temporary file, not the new text.
TEST_F(Conversion, ASecondConversionOfATextBeingConvertedIsRefused) {
  Write("TEXT.TXT", "\x84");
  Write("TEXT.$$$", "alt");
  ASSERT_EQ(chmod(Host("TEXT.TXT").c_str(), 0444), 0);
  const auto holdLock = [&](const std::string& name) {
    // A write lock needs a handle open for writing, which only root gets on a read-only file.
    const unsigned mode = Mode(name);
    EXPECT_EQ(chmod(Host(name).c_str(), 0600), 0);
    const int fd = open(Host(name).c_str(), O_RDWR);
    EXPECT_EQ(chmod(Host(name).c_str(), mode), 0);
    EXPECT_GE(fd, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    EXPECT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);
    return fd;
  };
  for (const std::string held : {"TEXT.TXT", "TEXT.$$$"}) {
    SCOPED_TRACE(held);
    const int fd = holdLock(held);
    EXPECT_EQ(Convert(Dos("TEXT.TXT"), Direction::toAnsi).Prepared, PrepareResult::kTextBusy);
    close(fd);
    EXPECT_EQ(Mode("TEXT.TXT"), 0444u);
    EXPECT_EQ(Read("TEXT.TXT"), "\x84");
    EXPECT_EQ(Read("TEXT.$$$"), "alt");
  }
  // The first conversion holds the text and is about to write it anew.
  converter::ConversionFiles first;
  ASSERT_EQ(converter::PrepareConversion(Dos("TEXT.TXT"), first), PrepareResult::kReady);
  EXPECT_EQ(Convert(Dos("TEXT.TXT"), Direction::toAnsi).Prepared, PrepareResult::kTextBusy);
  EXPECT_EQ(Read("TEXT.$$$"), "alt");
  Counts counts;
  ASSERT_EQ(converter::RunCopy(first, Direction::toAnsi, counts), dos::kOk);
  EXPECT_EQ(Convert(Dos("TEXT.TXT"), Direction::toAnsi).Prepared, PrepareResult::kTextBusy);
  first = converter::ConversionFiles{};  // the conversion ends, its handles go
  const Outcome second = Convert(Dos("TEXT.TXT"), Direction::toAscii);
  EXPECT_EQ(second.CopyError, dos::kOk);
  EXPECT_EQ(Read("TEXT.TXT"), "\x84\r\n");
  EXPECT_EQ(Read("TEXT.$$$"), "\xE4\r\n");
}

// Putting the original back, as the other direction needs it: the text is what it was, and
// this run's text lies under the temporary name.
TEST_F(Conversion, PutOriginalBackUndoesAFinishedConversion) {
  Write("KOPF.TXT", "Kopf ohne Umlaute\r\n\x1a" "ANHANG \x84");
  ASSERT_EQ(chmod(Host("KOPF.TXT").c_str(), 0444), 0);
  converter::ConversionFiles files;
  ASSERT_EQ(converter::PrepareConversion(Dos("KOPF.TXT"), files), PrepareResult::kReady);
  Counts counts;
  ASSERT_EQ(converter::RunCopy(files, Direction::toAnsi, counts), dos::kOk);
  EXPECT_EQ(counts.Umlauts, 0u);
  ASSERT_EQ(converter::PutOriginalBack(files), converter::PutBackResult::kBack);
  EXPECT_EQ(Read("KOPF.TXT"), "Kopf ohne Umlaute\r\n\x1a" "ANHANG \x84");
  EXPECT_EQ(Mode("KOPF.TXT"), 0444u);
  EXPECT_EQ(Read("KOPF.$$$"), "Kopf ohne Umlaute\r\n");  // replaced by the next conversion
}

// While the question about the other direction waits, the text's name may get a new file (an
// editor saved it anew). Putting the original back then deletes nothing: the saved file stays,
// the original stays in the temporary file.
TEST_F(Conversion, PutOriginalBackNeverDeletesAFileSavedUnderTheTextsNameSince) {
  Write("KOPF.TXT", "Kopf ohne Umlaute\r\n");
  converter::ConversionFiles files;
  ASSERT_EQ(converter::PrepareConversion(Dos("KOPF.TXT"), files), PrepareResult::kReady);
  Counts counts;
  ASSERT_EQ(converter::RunCopy(files, Direction::toAnsi, counts), dos::kOk);
  ASSERT_EQ(unlink(Host("KOPF.TXT").c_str()), 0);
  Write("KOPF.TXT", "neu gespeichert");
  EXPECT_EQ(converter::PutOriginalBack(files), converter::PutBackResult::kTextChanged);
  EXPECT_EQ(Read("KOPF.TXT"), "neu gespeichert");
  EXPECT_EQ(Read("KOPF.$$$"), "Kopf ohne Umlaute\r\n");
}

TEST_F(Conversion, AgreesWithTheLineRulesWhereverTheSpecialBytesFall) {
  std::mt19937 random(29);
  const char special[] = {'\r', '\n', '\x84', '\xE4', '\xE1', '\xDF', '\x9A', 'a'};
  for (int run = 0; run < 12; ++run) {
    SCOPED_TRACE(run);
    const Direction direction = run % 2 ? Direction::toAscii : Direction::toAnsi;
    std::string text(converter::kCopyBlock + random() % 5000, 'x');
    for (char& c : text)
      if (random() % 9 == 0) c = special[random() % sizeof special];
    if (run >= 8) text[text.size() - 1 - random() % 3000] = '\x1A';
    Counts expected;
    const std::string wanted = conversion_test::ByTheRules(text, direction, expected);
    Write("MIX.TXT", text);
    const Outcome outcome = Convert(Dos("MIX.TXT"), direction);
    ASSERT_EQ(outcome.CopyError, dos::kOk);
    EXPECT_TRUE(Read("MIX.TXT") == wanted);
    EXPECT_EQ(outcome.Counted.Lines, expected.Lines);
    EXPECT_EQ(outcome.Counted.Umlauts, expected.Umlauts);
  }
}

TEST(ChosenText, RefusesANameLongerThanItsLimitAndKeepsTheOldOne) {
  converter::TextName name;
  ASSERT_TRUE(name.Set("C:\\BRIEF.TXT"));
  EXPECT_FALSE(name.Set("C:\\" + std::string(77, 'X')));
  EXPECT_EQ(name, "C:\\BRIEF.TXT");
  EXPECT_TRUE(name.Set("C:\\" + std::string(76, 'X')));
  EXPECT_EQ(name.size(), 79u);
}

// A large text with lines, umlauts and every other byte but Ctrl-Z, for the kill test.
std::string MixedText(std::size_t size) {
  std::mt19937 random(437);
  std::string text(size, ' ');
  for (char& c : text) {
    const unsigned pick = random() % 64;
    c = pick == 0 ? '\r' : pick == 1 ? '\n' : pick == 2 ? '\x84' : static_cast<char>(random() % 256);
    if (c == '\x1A') c = 'z';
  }
  return text;
}

// The conversion killed at random points: whatever the moment, the original is never lost, and
// once it has been moved aside the temporary file holds it byte for byte; the text's name holds
// either the original or the whole converted text, never a part of it. The user's retry then
// either converts a whole text or is refused, and never loses the original.
TEST_F(Conversion, KilledAtAnyPointTheOriginalSurvivesWhole) {
  const std::string original = MixedText(8 << 20);
  Write("BIG.TXT", original);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(Convert(Dos("BIG.TXT"), Direction::toAnsi).CopyError, dos::kOk);
  const auto copyTime = std::chrono::steady_clock::now() - started;
  const std::string converted = Read("BIG.TXT");

  std::mt19937 random(1252);
  int killedWhileCopying = 0;
  for (int run = 0; run < 6; ++run) {
    SCOPED_TRACE(run);
    fs::remove(Host("BIG.$$$"));
    Write("BIG.TXT", original);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      converter::ConversionFiles files;
      if (converter::PrepareConversion(Dos("BIG.TXT"), files) != PrepareResult::kReady) _exit(2);
      if (write(ready[1], "r", 1) != 1) _exit(3);
      Counts counts;
      _exit(converter::RunCopy(files, Direction::toAnsi, counts) == dos::kOk ? 0 : 4);
    }
    close(ready[1]);
    char signal = 0;
    if (run > 0) {  // run 0 is killed at once
      ASSERT_EQ(read(ready[0], &signal, 1), 1);
    }
    std::this_thread::sleep_for(copyTime * (random() % 100) / 100);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(ready[0]);

    // The name holds one whole text, and the original is whole under one of the two names.
    const std::string named = Read("BIG.TXT");
    EXPECT_TRUE(named == original || (named == converted && Read("BIG.$$$") == original));
    if (WIFSIGNALED(status) && named == original) ++killedWhileCopying;
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }

    const bool wasConverted = Exists("BIG.TXT") && Read("BIG.TXT") == converted;
    const Outcome retry = Convert(Dos("BIG.TXT"), Direction::toAnsi);
    ASSERT_EQ(retry.Prepared, PrepareResult::kReady);
    EXPECT_EQ(retry.CopyError, dos::kOk);
    EXPECT_TRUE(Read("BIG.$$$") == (wasConverted ? converted : original));
  }
  EXPECT_GT(killedWhileCopying, 0);
}

}  // namespace
