#include "converter/conversion.h"

#include <memory>

namespace converter {

namespace dos = platform::dos;

namespace {

constexpr std::array<LetterMapping, 7> kToAnsi = {{
    {0x84, 0xE4}, {0x94, 0xF6}, {0x81, 0xFC}, {0x8E, 0xC4}, {0x99, 0xD6}, {0x9A, 0xDC}, {0xE1, 0xDF},
}};

constexpr std::array<LetterMapping, 7> kToAscii = {{
    {0xE4, 0x84}, {0xF6, 0x94}, {0xFC, 0x81}, {0xC4, 0x8E}, {0xD6, 0x99}, {0xDC, 0x9A}, {0xDF, 0xE1},
}};

constexpr std::array<std::uint8_t, 256> MakeTable(const std::array<LetterMapping, 7>& letters) {
  std::array<std::uint8_t, 256> table{};
  for (int b = 0; b < 256; ++b) table[b] = static_cast<std::uint8_t>(b);
  for (const LetterMapping& letter : letters) table[letter.read] = letter.written;
  return table;
}

constexpr auto kToAnsiTable = MakeTable(kToAnsi);
constexpr auto kToAsciiTable = MakeTable(kToAscii);

constexpr std::uint8_t kCr = 0x0D, kLf = 0x0A, kCtrlZ = 0x1A;

// 1 for the bytes that end a run of ordinary line characters.
constexpr std::array<std::uint8_t, 256> MakeStopTable() {
  std::array<std::uint8_t, 256> stops{};
  stops[kCr] = 1;
  stops[kCtrlZ] = 1;
  return stops;
}
constexpr auto kStops = MakeStopTable();

// The line state carried from one block of the file to the next.
struct LineState {
  bool afterCr = false;      // the last byte ended a line at a CR: an LF now belongs to it
  bool lineOpen = false;     // characters were copied since the last line end
  bool textEnded = false;    // a Ctrl-Z was met
};

// Converts one block into `out` (room for twice the block: every CR becomes CR LF) and gives the
// number of bytes written there.
std::size_t ConvertBlock(const std::uint8_t* in, std::size_t size, std::uint8_t* out,
                         const std::array<std::uint8_t, 256>& table, LineState& state,
                         Counts& counts) {
  const std::uint8_t* p = in;
  const std::uint8_t* const end = in + size;
  std::uint8_t* o = out;
  std::uint64_t umlauts = 0;
  while (p < end) {
    if (state.afterCr) {
      state.afterCr = false;
      if (*p == kLf) {
        ++p;
        continue;
      }
    }
    const std::uint8_t* const run = p;
    while (p < end && !kStops[*p]) {
      const std::uint8_t written = table[*p++];
      umlauts += written != p[-1];
      *o++ = written;
    }
    if (p != run) state.lineOpen = true;
    if (p == end) break;
    if (*p == kCtrlZ) {
      state.textEnded = true;
      break;
    }
    *o++ = kCr;  // the CR of a line end
    *o++ = kLf;
    ++p;
    ++counts.lines;
    state.lineOpen = false;
    state.afterCr = true;
  }
  counts.umlauts += umlauts;
  return static_cast<std::size_t>(o - out);
}

ErrorNumber WriteAll(dos::Handle to, const std::uint8_t* data, std::size_t size) {
  if (size == 0) return dos::kOk;
  std::size_t written = 0;
  const ErrorNumber error = dos::Write(to, data, size, written);
  if (error != dos::kOk) return error;
  return written == size ? dos::kOk : dos::kWriteError;
}

}  // namespace

Direction Opposite(Direction direction) {
  return direction == Direction::toAnsi ? Direction::toAscii : Direction::toAnsi;
}

const std::array<LetterMapping, 7>& LetterTable(Direction direction) {
  return direction == Direction::toAnsi ? kToAnsi : kToAscii;
}

const std::array<std::uint8_t, 256>& ConversionTable(Direction direction) {
  return direction == Direction::toAnsi ? kToAnsiTable : kToAsciiTable;
}

void ConvertLine(Direction direction, std::span<char> line, std::uint64_t& umlauts) {
  const auto& table = ConversionTable(direction);
  for (char& c : line) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (table[byte] != byte) {
      c = static_cast<char>(table[byte]);
      ++umlauts;
    }
  }
}

void ConvertLine(Direction direction, std::string& line, std::uint64_t& umlauts) {
  ConvertLine(direction, std::span<char>(line.data(), line.size()), umlauts);
}

std::string TemporaryName(std::string_view text) {
  const std::size_t n = text.size();
  const std::size_t first = n < 5 ? 0 : n - 5;
  for (std::size_t i = n; i > first; --i)
    if (text[i - 1] == '.') return std::string(text.substr(0, i - 1)) + ".$$$";
  return std::string(text) + ".$$$";
}

ErrorNumber CopyConverted(dos::Handle from, dos::Handle to, Direction direction, Counts& counts) {
  const auto& table = ConversionTable(direction);
  const auto input = std::make_unique_for_overwrite<std::uint8_t[]>(kCopyBlock);
  const auto output = std::make_unique_for_overwrite<std::uint8_t[]>(2 * kCopyBlock + 2);
  LineState state;
  while (!state.textEnded) {
    std::size_t got = 0;
    if (const ErrorNumber error = dos::Read(from, input.get(), kCopyBlock, got); error != dos::kOk)
      return error;
    if (got == 0) break;
    const std::size_t size = ConvertBlock(input.get(), got, output.get(), table, state, counts);
    if (const ErrorNumber error = WriteAll(to, output.get(), size); error != dos::kOk) return error;
  }
  if (!state.lineOpen) return dos::kOk;
  static constexpr std::uint8_t kLineEnd[] = {kCr, kLf};
  if (const ErrorNumber error = WriteAll(to, kLineEnd, 2); error != dos::kOk) return error;
  ++counts.lines;
  return dos::kOk;
}

}  // namespace converter
