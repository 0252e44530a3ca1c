#include "converter/conversion.h"

#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Ordinary line characters up to the first CR or Ctrl-Z, converted into `out`. Gives the number of
// bytes taken; `out` needs room for 16 bytes beyond them.
std::size_t ConvertRun(const std::uint8_t* in, std::size_t size, std::uint8_t* out,
                       const std::array<std::uint8_t, 256>& table, Direction direction,
                       std::uint64_t& umlauts) {
  std::size_t done = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time: all seven letters are above 7Fh, so a block without a high bit is
  // copied as it is; the others get the seven replacements as masks. A block holding a CR or a
  // Ctrl-Z is converted whole but taken only up to that byte.
  const auto& letters = LetterTable(direction);
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kCr));
  const __m128i ctrlZ = _mm_set1_epi8(static_cast<char>(kCtrlZ));
  while (done + 16 <= size) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done));
    const unsigned stops = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, ctrlZ))));
    __m128i converted = bytes;
    unsigned changed = 0;
    if (_mm_movemask_epi8(bytes) != 0) {
      __m128i any = _mm_setzero_si128();
      for (const LetterMapping& letter : letters) {
        const __m128i hit = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(letter.read)));
        converted = _mm_or_si128(_mm_andnot_si128(hit, converted),
                                 _mm_and_si128(hit, _mm_set1_epi8(static_cast<char>(letter.written))));
        any = _mm_or_si128(any, hit);
      }
      changed = static_cast<unsigned>(_mm_movemask_epi8(any));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done), converted);
    if (stops != 0) {
      const unsigned taken = static_cast<unsigned>(__builtin_ctz(stops));
      umlauts += static_cast<unsigned>(__builtin_popcount(changed & ((1u << taken) - 1)));
      return done + taken;
    }
    umlauts += static_cast<unsigned>(__builtin_popcount(changed));
    done += 16;
  }
#else
  (void)direction;
#endif
  for (; done < size && !kStops[in[done]]; ++done) {
    const std::uint8_t written = table[in[done]];
    umlauts += written != in[done];
    out[done] = written;
  }
  return done;
}

// Converts one block into `out` (room for twice the block and 16 bytes: every CR becomes CR LF)
// and gives the number of bytes written there.
std::size_t ConvertBlock(const std::uint8_t* in, std::size_t size, std::uint8_t* out,
                         Direction direction, LineState& state, Counts& counts) {
  const auto& table = ConversionTable(direction);
  std::size_t read = 0;
  std::uint8_t* o = out;
  while (read < size) {
    if (state.afterCr) {
      state.afterCr = false;
      if (in[read] == kLf) {
        ++read;
        continue;
      }
    }
    const std::size_t run = ConvertRun(in + read, size - read, o, table, direction, counts.umlauts);
    if (run > 0) state.lineOpen = true;
    read += run;
    o += run;
    if (read == size) break;
    if (in[read] == kCtrlZ) {
      state.textEnded = true;
      break;
    }
    *o++ = kCr;  // the CR of a line end
    *o++ = kLf;
    ++read;
    ++counts.lines;
    state.lineOpen = false;
    state.afterCr = true;
  }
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
  for (std::size_t i = n; i > first; --i) {
    // A dot of a directory would put the file beside that directory, on a name never chosen.
    if (text[i - 1] == '\\' || text[i - 1] == '/' || text[i - 1] == ':') break;
    if (text[i - 1] == '.') return std::string(text.substr(0, i - 1)) + ".$$$";
  }
  return std::string(text) + ".$$$";
}

ErrorNumber CopyConverted(dos::Handle from, dos::Handle to, Direction direction, Counts& counts) {
  const auto input = std::make_unique_for_overwrite<std::uint8_t[]>(kCopyBlock);
  const auto output = std::make_unique_for_overwrite<std::uint8_t[]>(2 * kCopyBlock + 16);
  LineState state;
  while (!state.textEnded) {
    std::size_t got = 0;
    if (const ErrorNumber error = dos::Read(from, input.get(), kCopyBlock, got); error != dos::kOk)
      return error;
    if (got == 0) break;
    const std::size_t size = ConvertBlock(input.get(), got, output.get(), direction, state, counts);
    if (const ErrorNumber error = WriteAll(to, output.get(), size); error != dos::kOk) return error;
  }
  if (!state.lineOpen) return dos::kOk;
  static constexpr std::uint8_t kLineEnd[] = {kCr, kLf};
  if (const ErrorNumber error = WriteAll(to, kLineEnd, 2); error != dos::kOk) return error;
  ++counts.lines;
  return dos::kOk;
}

}  // namespace converter
