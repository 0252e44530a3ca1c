#include "converter/convert_kernel.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "line_rules.h"

namespace {

using converter::Counts;
using converter::Direction;
using converter::KernelPath;

struct Result {
  std::string Out;
  Counts Counted;
};

// The text fed to one path in blocks of the given sizes (cycled), as the copy feeds it.
Result RunPath(KernelPath path, const std::string& text, Direction direction,
               const std::vector<std::size_t>& blockSizes) {
  Result result;
  converter::KernelState state;
  std::vector<std::uint8_t> in, out;
  std::size_t at = 0;
  for (std::size_t b = 0; at < text.size() && !state.Ended; ++b) {
    const std::size_t size = std::min(blockSizes[b % blockSizes.size()], text.size() - at);
    in.assign(text.begin() + static_cast<std::ptrdiff_t>(at),
              text.begin() + static_cast<std::ptrdiff_t>(at + size));
    out.assign(converter::KernelOutputRoom(size), 0);
    const std::size_t written =
        converter::ConvertBlock(path, in.data(), size, out.data(), direction, state, result.Counted);
    result.Out.append(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(written));
    at += size;
  }
  std::uint8_t ending[4];
  const std::size_t written = converter::FinishText(state, ending, result.Counted);
  result.Out.append(ending, ending + written);
  return result;
}

std::vector<KernelPath> PathsHere() {
  std::vector<KernelPath> paths;
  for (const KernelPath path : {KernelPath::kScalar, KernelPath::kSse2, KernelPath::kAvx2, KernelPath::kAvx512})
    if (converter::KernelPathRuns(path)) paths.push_back(path);
  return paths;
}

// German text with CR LF or LF line ends, then single special bytes dropped in where the vector
// loops cut: at, before and after each multiple of 16 near the chosen places, and at the block ends.
std::string TextWithSpecials(std::mt19937& random, std::size_t size, const std::string& specials,
                             int count, const char* lineEnd) {
  const std::string line = "Gr\x81\xE1" "e aus M\x81nchen, \xE4pfel und \xDF" + std::string(lineEnd);
  std::string text;
  while (text.size() < size) text += line;
  text.resize(size);
  for (int i = 0; i < count; ++i) {
    const std::size_t boundary = (random() % (size / 16)) * 16;
    const std::size_t at = std::min(size - 1, boundary + random() % 3 - (boundary > 0 ? 1 : 0));
    text[at] = specials[random() % specials.size()];
  }
  return text;
}

// The line rules said case by case, for the model and every path, fed whole and byte by byte.
TEST(ConvertKernel, KeepsEachLinesOwnEndAndCountsEveryKind) {
  const struct {
    const char* What;
    std::string Text, Written;
    std::uint64_t Lines;
  } cases[] = {
      {"CR LF stays", "a\r\nb\r\n", "a\r\nb\r\n", 2},
      {"LF stays", "a\nb\nc\n", "a\nb\nc\n", 3},
      {"lone CR gets its LF", "a\rb\r", "a\r\nb\r\n", 2},
      {"LF CR: two line ends", "a\n\rb\r\n", "a\n\r\nb\r\n", 3},
      {"CR CR LF", "\r\r\n", "\r\n\r\n", 2},
      {"open last line of a DOS text", "a\r\nb", "a\r\nb\r\n", 2},
      {"open last line of a Linux text", "a\nb", "a\nb\n", 2},
      {"open last line of a mixed text", "a\nb\rc", "a\nb\r\nc\r\n", 3},
      {"one open line", "abc", "abc\r\n", 1},
      {"Ctrl-Z after an LF", "a\n\x1A" "b", "a\n", 1},
      {"Ctrl-Z after a CR", "a\r\x1A\n", "a\r\n", 1},
      {"Ctrl-Z in an open Linux line", "a\nb\x1A", "a\nb\n", 2},
      {"nothing before Ctrl-Z", "\x1A\n", "", 0},
      {"empty lines", "\n\r\n\n", "\n\r\n\n", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    Counts modelled;
    EXPECT_EQ(conversion_test::ByTheRules(c.Text, Direction::toAnsi, modelled), c.Written);
    EXPECT_EQ(modelled.Lines, c.Lines);
    for (const KernelPath path : PathsHere()) {
      for (const std::size_t block : {std::size_t{1}, std::size_t{1} << 20}) {
        const Result result = RunPath(path, c.Text, Direction::toAnsi, {block});
        EXPECT_EQ(result.Out, c.Written) << static_cast<int>(path) << " " << block;
        EXPECT_EQ(result.Counted.Lines, c.Lines) << static_cast<int>(path) << " " << block;
      }
    }
  }
}

// Every vector path against the byte-by-byte model, for texts that put CR, LF, Ctrl-Z and the
// letters of both directions at vector and block boundaries, fed in blocks of many sizes.
TEST(ConvertKernel, EveryPathAgreesWithTheLineRulesWhereverTheBlocksAndVectorsCut) {
  const std::vector<KernelPath> paths = PathsHere();
#if defined(__x86_64__)
  ASSERT_GE(paths.size(), 2u) << "SSE2 is part of every x86-64 processor";
#endif
  std::mt19937 random(1252);
  const std::string noCtrlZ = "\r\n\x84\xE4\xE1\xDF\x9A\xDC" "a";
  const std::string withCtrlZ = noCtrlZ + "\x1A";
  const std::vector<std::vector<std::size_t>> splits = {
      {1 << 20}, {1}, {15, 16, 17}, {31, 32, 33}, {63, 64, 65}, {127, 128, 129}, {4096}, {7, 1000, 3, 333}};
  for (int run = 0; run < 40; ++run) {
    SCOPED_TRACE(run);
    const Direction direction = run % 2 ? Direction::toAscii : Direction::toAnsi;
    std::string text;
    if (run % 4 == 0) {  // random bytes with many specials
      text.resize(3000 + random() % 3000);
      for (char& c : text) c = random() % 3 ? withCtrlZ[random() % withCtrlZ.size()] : char(random());
      for (std::size_t i = 0; i < text.size(); ++i)  // Ctrl-Z seldom, so most of the text counts
        if (text[i] == '\x1A' && random() % 50) text[i] = 'z';
    } else {
      text = TextWithSpecials(random, 4000 + random() % 4000, run % 4 == 3 ? withCtrlZ : noCtrlZ,
                              1 + static_cast<int>(random() % 12), run % 3 ? "\r\n" : "\n");
    }
    if (run == 1) text.back() = '\r';    // a CR as the very last byte
    if (run == 2) text = "\r";           // a text of one CR
    if (run == 5) text.append(64, '\r'); // lone CRs filling whole vectors
    if (run == 6) text.append(64, '\n'); // LF line ends filling whole vectors
    if (run == 9) text += "\x84";         // a Linux text's last line without its LF
    Counts expected;
    const std::string wanted = conversion_test::ByTheRules(text, direction, expected);
    for (const KernelPath path : paths) {
      for (const auto& split : splits) {
        SCOPED_TRACE(static_cast<int>(path));
        SCOPED_TRACE(split.front());
        const Result result = RunPath(path, text, direction, split);
        ASSERT_TRUE(result.Out == wanted);
        ASSERT_EQ(result.Counted.Lines, expected.Lines);
        ASSERT_EQ(result.Counted.Umlauts, expected.Umlauts);
      }
    }
  }
}

// The vector loops tally in byte counters that must be emptied before they overflow: a text far
// longer than 255 vectors of nothing but line ends and letters counts every one.
TEST(ConvertKernel, LongRunsOfLineEndsAndLettersAreCountedInFull) {
  for (const std::string& unit : {std::string("\r\n"), std::string("\x84\x94\x81\xE1"),
                                 std::string("\x84\r\n\x81"), std::string("\n"),
                                 std::string("\x84\n")}) {
    std::string text;
    while (text.size() < 100'000) text += unit;
    Counts expected;
    const std::string wanted = conversion_test::ByTheRules(text, Direction::toAnsi, expected);
    for (const KernelPath path : PathsHere()) {
      SCOPED_TRACE(static_cast<int>(path));
      const Result result = RunPath(path, text, Direction::toAnsi, {1 << 18});
      EXPECT_TRUE(result.Out == wanted);
      EXPECT_EQ(result.Counted.Lines, expected.Lines);
      EXPECT_EQ(result.Counted.Umlauts, expected.Umlauts);
    }
  }
}

TEST(ConvertKernel, TheBestPathIsOneThatRunsHere) {
  EXPECT_TRUE(converter::KernelPathRuns(converter::BestKernelPath()));
}

}  // namespace
