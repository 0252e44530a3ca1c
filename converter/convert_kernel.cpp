#include "converter/convert_kernel.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define UMK_X86 1
// The C library has asked the processor at its own start; its answer costs no second round of
// CPUID (each one a trap to the hypervisor on a virtual machine, and a round of them at every
// program start).
#if __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define UMK_LIBC_CPU 1
#endif
#endif

namespace converter {

namespace {

constexpr std::uint8_t kCr = 0x0D, kLf = 0x0A, kCtrlZ = 0x1A;

// What a vector loop found in its run of ordinary bytes; added to the counts once per run.
struct RunCounts {
  std::uint64_t Lines = 0;
  std::uint64_t Umlauts = 0;
  bool SawCr = false;
  bool SawLf = false;
};

#if defined(UMK_X86)

// The seven letters as the vector loops use them: the byte read, and the XOR that turns it into
// the byte written (the letters are distinct, so the XORs of the hits can be ORed together).
struct LetterMasks {
  std::uint8_t Read[7];
  std::uint8_t Flip[7];
};

LetterMasks MasksOf(Direction direction) {
  LetterMasks masks{};
  const auto& letters = LetterTable(direction);
  for (std::size_t i = 0; i < letters.size(); ++i) {
    masks.Read[i] = letters[i].Read;
    masks.Flip[i] = static_cast<std::uint8_t>(letters[i].Read ^ letters[i].Written);
  }
  return masks;
}

// Byte counters of a vector hold at most 255; a run adds at most one per lane and vector.
constexpr std::size_t kVectorsPerTally = 255;

// Converts whole 32-byte vectors of in[0, size) 1:1 into `out` while a vector holds no Ctrl-Z and
// each of its CRs is followed by LF (the byte after the vector is looked at, so the loop needs
// size > done + 32). Gives the number of bytes done; counts only those. Lines are counted at
// their LF: in such a run every line end has one.
__attribute__((target("avx2"))) std::size_t OrdinaryRunAvx2(const std::uint8_t* in,
                                                             std::size_t size, std::uint8_t* out,
                                                             const LetterMasks& masks,
                                                             RunCounts& counts) {
  const __m256i cr = _mm256_set1_epi8(static_cast<char>(kCr));
  const __m256i lf = _mm256_set1_epi8(static_cast<char>(kLf));
  const __m256i ctrlZ = _mm256_set1_epi8(static_cast<char>(kCtrlZ));
  const __m256i one = _mm256_set1_epi8(1);
  const __m256i zero = _mm256_setzero_si256();
  __m256i read[7], flip[7];
  for (int i = 0; i < 7; ++i) {
    read[i] = _mm256_set1_epi8(static_cast<char>(masks.Read[i]));
    flip[i] = _mm256_set1_epi8(static_cast<char>(masks.Flip[i]));
  }
  std::size_t done = 0;
  bool stopped = false;
  __m256i anyCr = zero, anyLf = zero;
  while (!stopped && done + 32 < size) {
    __m256i lines = zero, letters = zero;
    for (std::size_t k = 0; k < kVectorsPerTally && done + 32 < size; ++k, done += 32) {
      const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + done));
      const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + done + 1));
      const __m256i isCr = _mm256_cmpeq_epi8(bytes, cr);
      const __m256i isLf = _mm256_cmpeq_epi8(bytes, lf);
      const __m256i trouble = _mm256_or_si256(_mm256_andnot_si256(_mm256_cmpeq_epi8(next, lf), isCr),
                                              _mm256_cmpeq_epi8(bytes, ctrlZ));
      if (!_mm256_testz_si256(trouble, trouble)) {
        stopped = true;
        break;
      }
      __m256i change = zero;
      if (_mm256_movemask_epi8(bytes) != 0) {  // every letter has its high bit
        for (int i = 0; i < 7; ++i)
          change = _mm256_or_si256(change, _mm256_and_si256(_mm256_cmpeq_epi8(bytes, read[i]), flip[i]));
        letters = _mm256_add_epi8(letters, _mm256_min_epu8(change, one));
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + done), _mm256_xor_si256(bytes, change));
      lines = _mm256_sub_epi8(lines, isLf);
      anyCr = _mm256_or_si256(anyCr, isCr);
      anyLf = _mm256_or_si256(anyLf, isLf);
    }
    const __m256i lineSums = _mm256_sad_epu8(lines, zero);
    const __m256i letterSums = _mm256_sad_epu8(letters, zero);
    alignas(32) std::uint64_t sums[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(sums), lineSums);
    _mm256_store_si256(reinterpret_cast<__m256i*>(sums + 4), letterSums);
    counts.Lines += sums[0] + sums[1] + sums[2] + sums[3];
    counts.Umlauts += sums[4] + sums[5] + sums[6] + sums[7];
  }
  counts.SawCr = !_mm256_testz_si256(anyCr, anyCr);
  counts.SawLf = !_mm256_testz_si256(anyLf, anyLf);
  return done;
}

// The same with 64-byte vectors, the letters looked up in one permute of a 128-byte table of
// XORs (for the bytes from 80h up) and the counts taken from the compare masks.
__attribute__((target("avx512bw,avx512vbmi"))) std::size_t OrdinaryRunAvx512(
    const std::uint8_t* in, std::size_t size, std::uint8_t* out, const LetterMasks& masks,
    RunCounts& counts) {
  alignas(64) std::uint8_t flips[128] = {};
  for (int i = 0; i < 7; ++i) flips[masks.Read[i] & 0x7F] = masks.Flip[i];
  const __m512i flipLow = _mm512_load_si512(flips);        // 80h..BFh
  const __m512i flipHigh = _mm512_load_si512(flips + 64);  // C0h..FFh
  const __m512i cr = _mm512_set1_epi8(static_cast<char>(kCr));
  const __m512i lf = _mm512_set1_epi8(static_cast<char>(kLf));
  const __m512i ctrlZ = _mm512_set1_epi8(static_cast<char>(kCtrlZ));
  std::size_t done = 0;
  std::uint64_t anyCr = 0, anyLf = 0;
  for (; done + 64 < size; done += 64) {
    const __m512i bytes = _mm512_loadu_si512(in + done);
    const __m512i next = _mm512_loadu_si512(in + done + 1);
    const __mmask64 isCr = _mm512_cmpeq_epi8_mask(bytes, cr);
    const __mmask64 isLf = _mm512_cmpeq_epi8_mask(bytes, lf);
    const __mmask64 trouble = (isCr & ~_mm512_cmpeq_epi8_mask(next, lf)) | _mm512_cmpeq_epi8_mask(bytes, ctrlZ);
    if (trouble != 0) break;
    const __mmask64 high = _mm512_movepi8_mask(bytes);
    const __m512i change = _mm512_maskz_permutex2var_epi8(high, flipLow, bytes, flipHigh);
    _mm512_storeu_si512(out + done, _mm512_xor_si512(bytes, change));
    counts.Umlauts += static_cast<std::uint64_t>(__builtin_popcountll(_mm512_test_epi8_mask(change, change)));
    counts.Lines += static_cast<std::uint64_t>(__builtin_popcountll(isLf));
    anyCr |= isCr;
    anyLf |= isLf;
  }
  counts.SawCr = anyCr != 0;
  counts.SawLf = anyLf != 0;
  return done;
}

// The same with 16-byte vectors and SSE2 only, the x86-64 baseline.
std::size_t OrdinaryRunSse2(const std::uint8_t* in, std::size_t size, std::uint8_t* out,
                            const LetterMasks& masks, RunCounts& counts) {
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kCr));
  const __m128i lf = _mm_set1_epi8(static_cast<char>(kLf));
  const __m128i ctrlZ = _mm_set1_epi8(static_cast<char>(kCtrlZ));
  const __m128i one = _mm_set1_epi8(1);
  const __m128i zero = _mm_setzero_si128();
  __m128i read[7], flip[7];
  for (int i = 0; i < 7; ++i) {
    read[i] = _mm_set1_epi8(static_cast<char>(masks.Read[i]));
    flip[i] = _mm_set1_epi8(static_cast<char>(masks.Flip[i]));
  }
  std::size_t done = 0;
  bool stopped = false;
  __m128i anyCr = zero, anyLf = zero;
  while (!stopped && done + 16 < size) {
    __m128i lines = zero, letters = zero;
    for (std::size_t k = 0; k < kVectorsPerTally && done + 16 < size; ++k, done += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done + 1));
      const __m128i isCr = _mm_cmpeq_epi8(bytes, cr);
      const __m128i isLf = _mm_cmpeq_epi8(bytes, lf);
      const __m128i trouble = _mm_or_si128(_mm_andnot_si128(_mm_cmpeq_epi8(next, lf), isCr),
                                           _mm_cmpeq_epi8(bytes, ctrlZ));
      if (_mm_movemask_epi8(trouble) != 0) {
        stopped = true;
        break;
      }
      __m128i change = zero;
      if (_mm_movemask_epi8(bytes) != 0) {
        for (int i = 0; i < 7; ++i)
          change = _mm_or_si128(change, _mm_and_si128(_mm_cmpeq_epi8(bytes, read[i]), flip[i]));
        letters = _mm_add_epi8(letters, _mm_min_epu8(change, one));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done), _mm_xor_si128(bytes, change));
      lines = _mm_sub_epi8(lines, isLf);
      anyCr = _mm_or_si128(anyCr, isCr);
      anyLf = _mm_or_si128(anyLf, isLf);
    }
    const __m128i lineSums = _mm_sad_epu8(lines, zero);
    const __m128i letterSums = _mm_sad_epu8(letters, zero);
    counts.Lines += static_cast<std::uint64_t>(_mm_cvtsi128_si64(lineSums)) +
                    static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(lineSums, lineSums)));
    counts.Umlauts += static_cast<std::uint64_t>(_mm_cvtsi128_si64(letterSums)) +
                      static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(letterSums, letterSums)));
  }
  counts.SawCr = _mm_movemask_epi8(anyCr) != 0;
  counts.SawLf = _mm_movemask_epi8(anyLf) != 0;
  return done;
}

#endif  // UMK_X86

// Byte by byte over in[from, to), with every rule; the path for what the vector loops leave.
// Gives the output position after it; stops at a Ctrl-Z.
std::size_t ScalarSpan(const std::uint8_t* in, std::size_t& from, std::size_t to, std::uint8_t* out,
                       std::size_t o, const std::array<std::uint8_t, 256>& table, KernelState& state,
                       Counts& counts) {
  std::size_t i = from;
  for (; i < to; ++i) {
    const std::uint8_t byte = in[i];
    if (state.PendingCr) {
      state.PendingCr = false;
      if (byte != kLf) {  // a lone CR: its line ends here
        out[o++] = kLf;
        ++counts.Lines;
      }
    }
    if (byte == kCtrlZ) {
      state.Ended = true;
      break;
    }
    const std::uint8_t written = table[byte];
    counts.Umlauts += written != byte;
    out[o++] = written;
    if (byte == kCr) {
      state.PendingCr = true;
      state.SawCr = true;
    } else if (byte == kLf) {
      ++counts.Lines;
      state.SawLf = true;
    }
  }
  from = i;
  return o;
}

}  // namespace

bool KernelPathRuns(KernelPath path) {
  switch (path) {
    case KernelPath::kScalar:
      return true;
#if defined(UMK_X86)
#if defined(UMK_LIBC_CPU)
    // "Active": the processor has it and the system saves its registers.
    case KernelPath::kSse2:
      return CPU_FEATURE_ACTIVE(SSE2);
    case KernelPath::kAvx2:
      return CPU_FEATURE_ACTIVE(AVX2);
    case KernelPath::kAvx512:
      return CPU_FEATURE_ACTIVE(AVX512BW) && CPU_FEATURE_ACTIVE(AVX512_VBMI);
#else
    case KernelPath::kSse2:
      return __builtin_cpu_supports("sse2");
    case KernelPath::kAvx2:
      return __builtin_cpu_supports("avx2");
    case KernelPath::kAvx512:
      return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
#endif
#endif
    default:
      return false;
  }
}

KernelPath BestKernelPath() {
  static const KernelPath best = KernelPathRuns(KernelPath::kAvx512) ? KernelPath::kAvx512
                                 : KernelPathRuns(KernelPath::kAvx2)   ? KernelPath::kAvx2
                                 : KernelPathRuns(KernelPath::kSse2) ? KernelPath::kSse2
                                                                     : KernelPath::kScalar;
  return best;
}

std::size_t ConvertBlock(KernelPath path, const std::uint8_t* in, std::size_t size,
                         std::uint8_t* out, Direction direction, KernelState& state, Counts& counts) {
  const auto& table = ConversionTable(direction);
#if defined(UMK_X86)
  const LetterMasks masks = MasksOf(direction);
#endif
  // A vector loop leaves at a Ctrl-Z or a CR without LF; the scalar span then takes the next
  // bytes, past the vector that held them, and the loop goes on.
  constexpr std::size_t kScalarStretch = 64;
  std::size_t i = 0, o = 0;
  while (i < size && !state.Ended) {
    if (!state.PendingCr) {
      RunCounts run;
      std::size_t done = 0;
#if defined(UMK_X86)
      if (path == KernelPath::kAvx512) done = OrdinaryRunAvx512(in + i, size - i, out + o, masks, run);
      else if (path == KernelPath::kAvx2) done = OrdinaryRunAvx2(in + i, size - i, out + o, masks, run);
      else if (path == KernelPath::kSse2) done = OrdinaryRunSse2(in + i, size - i, out + o, masks, run);
#else
      (void)path;
#endif
      counts.Lines += run.Lines;
      counts.Umlauts += run.Umlauts;
      state.SawCr = state.SawCr || run.SawCr;
      state.SawLf = state.SawLf || run.SawLf;
      i += done;
      o += done;
    }
    const std::size_t to = path == KernelPath::kScalar ? size : std::min(size, i + kScalarStretch);
    o = ScalarSpan(in, i, to, out, o, table, state, counts);
  }
  // The last byte taken tells at the end whether the last line is still open.
  if (i > 0) state.LineOpen = in[i - 1] != kCr && in[i - 1] != kLf;
  return o;
}

std::size_t FinishText(KernelState& state, std::uint8_t* out, Counts& counts) {
  std::size_t o = 0;
  if (state.PendingCr) {
    state.PendingCr = false;
    out[o++] = kLf;
    ++counts.Lines;
  }
  if (state.LineOpen) {
    // A Linux text keeps its kind of line end; a DOS text, or one of a single line, gets CR LF.
    if (state.SawCr || !state.SawLf) out[o++] = kCr;
    out[o++] = kLf;
    ++counts.Lines;
  }
  state.LineOpen = false;
  return o;
}

}  // namespace converter
