// The block-wise copy of a large text: the same bytes as the line rules give across blocks and from
// any position of the handle, and a text that another program changes while it is read gives a
// read error, not a report of a converted text.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "converter/conversion.h"
#include "line_rules.h"
#include "platform/dos_files.h"
#include "text_files.h"

namespace {

namespace dos = platform::dos;
using converter::Counts;
using converter::Direction;

class CopyConverted : public conversion_test::TextFiles {
 protected:
  // Converts `name` from `position` into OUT.TXT.
  dos::ErrorNumber Copy(const std::string& name, std::uint64_t position, Direction direction,
                        Counts& counts, const std::function<void(dos::Handle)>& during = {}) {
    dos::Handle from = -1, to = -1;
    EXPECT_EQ(dos::Open(Dos(name), dos::OpenMode::kRead, from), dos::kOk);
    EXPECT_EQ(dos::Create(Dos("OUT.TXT"), to), dos::kOk);
    std::uint64_t at = 0;
    EXPECT_EQ(dos::Seek(from, static_cast<std::int64_t>(position), dos::SeekFrom::kStart, at), dos::kOk);
    std::thread other;
    if (during) other = std::thread(during, to);
    const dos::ErrorNumber error = converter::CopyConverted(from, to, direction, counts);
    if (other.joinable()) other.join();
    EXPECT_EQ(dos::Close(from), dos::kOk);
    EXPECT_EQ(dos::Close(to), dos::kOk);
    return error;
  }
};

// Lines of both kinds, letters of both directions, lone CRs and LF CR pairs; the special bytes
// also sit right at, before and after each block boundary.
std::string BigText(std::mt19937& random, std::size_t size, bool ctrlZ) {
  const char special[] = {'\r', '\n', '\x84', '\xE4', '\xE1', '\xDF', '\x9A', 'a', '\r', '\n'};
  std::string text(size, 'x');
  for (char& c : text)
    if (random() % 11 == 0) c = special[random() % sizeof special];
  for (std::size_t edge = converter::kCopyBlock; edge + 1 < size; edge += converter::kCopyBlock)
    for (std::size_t at = edge - 1; at <= edge + 1; ++at) text[at] = special[random() % sizeof special];
  if (ctrlZ) text[size - 1 - random() % 3000] = '\x1A';
  return text;
}

TEST_F(CopyConverted, AgreesWithTheLineRulesAcrossBlocksFromAnyPosition) {
  std::mt19937 random(850);
  const struct {
    std::size_t Size;
    std::uint64_t Position;
    bool CtrlZ;
    Direction Towards;
  } cases[] = {
      {3 * converter::kCopyBlock + 12345, 0, false, Direction::toAnsi},
      {2 * converter::kCopyBlock + 1, 4097, true, Direction::toAscii},  // a position off the page
      {converter::kCopyBlock, 1, false, Direction::toAnsi},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Size);
    const std::string text = BigText(random, c.Size, c.CtrlZ);
    Write("BIG.TXT", text);
    Counts expected, counts;
    const std::string wanted = conversion_test::ByTheRules(text.substr(c.Position), c.Towards, expected);
    ASSERT_EQ(Copy("BIG.TXT", c.Position, c.Towards, counts), dos::kOk);
    EXPECT_TRUE(Read("OUT.TXT") == wanted);
    EXPECT_EQ(counts.Lines, expected.Lines);
    EXPECT_EQ(counts.Umlauts, expected.Umlauts);
  }
}

// The first failing write ends the copy with its error, whether the blocks are written by the
// reading thread (a small text) or by a thread of their own (a large one): nothing more is written
// after it, and the copy returns only once no write is under way.
TEST_F(CopyConverted, AFailedWriteEndsTheCopyWithItsErrorWhateverTheSize) {
  std::mt19937 random(1);
  const std::size_t large = 4 * converter::kWriteAheadAtLeast;
  const struct {
    std::size_t Size;
    long long Allowed;
  } cases[] = {{100'000, 0}, {100'000, 5000}, {large, 0}, {large, 1000}, {large, 3 * converter::kCopyBlock + 7},
               {large, static_cast<long long>(large / 2)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Size);
    SCOPED_TRACE(c.Allowed);
    Write("BIG.TXT", BigText(random, c.Size, false));
    dos::FailWritesAfter(c.Allowed);
    Counts counts;
    const dos::ErrorNumber error = Copy("BIG.TXT", 0, Direction::toAnsi, counts);
    dos::FailWritesAfter(-1);
    EXPECT_EQ(error, dos::kWriteError);
    EXPECT_EQ(Read("OUT.TXT").size(), static_cast<std::size_t>(c.Allowed));
  }
}

// Another program acts on the text once the copy has written a few MiB: cuts it behind or ahead
// of the reading, empties it, extends it, writes into it. Each is a read error, which the caller
// turns into a box; reading alone would have taken the bytes it found for the whole text.
TEST_F(CopyConverted, ATextChangedWhileItIsReadGivesAReadError) {
  constexpr std::size_t kMiB = 1 << 20;
  const std::size_t size = 48 * kMiB;
  std::mt19937 random(437);
  const std::string text = BigText(random, size, false);
  const struct {
    const char* What;
    std::function<void(int fd, off_t reached)> Act;
  } cases[] = {
      {"cut right behind the reading", [](int fd, off_t reached) { EXPECT_EQ(ftruncate(fd, reached), 0); }},
      {"emptied", [](int fd, off_t) { EXPECT_EQ(ftruncate(fd, 0), 0); }},
      {"cut ahead of the reading", [size](int fd, off_t) { EXPECT_EQ(ftruncate(fd, static_cast<off_t>(size) - 100), 0); }},
      {"extended", [size](int fd, off_t) { EXPECT_EQ(pwrite(fd, "mehr", 4, static_cast<off_t>(size)), 4); }},
      {"its end written anew", [size](int fd, off_t) { EXPECT_EQ(pwrite(fd, "neu", 3, static_cast<off_t>(size) - 3), 3); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    Write("BIG.TXT", text);
    std::atomic<bool> acted = false;
    const auto during = [&](dos::Handle to) {
      const int fd = open(Host("BIG.TXT").c_str(), O_WRONLY | O_CLOEXEC);
      struct stat out {};
      while (fstat(to, &out) == 0 && out.st_size < static_cast<off_t>(4 * kMiB)) std::this_thread::yield();
      c.Act(fd, out.st_size);
      acted = true;
      close(fd);
    };
    Counts counts;
    EXPECT_EQ(Copy("BIG.TXT", 0, Direction::toAnsi, counts, during), dos::kReadError);
    EXPECT_TRUE(acted);
  }
}

}  // namespace
