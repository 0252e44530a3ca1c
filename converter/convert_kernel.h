// The conversion kernel: one block of a text converted into an output buffer, with the line rules
// and both counters, carried from block to block by a small state.
//
//   KernelPath / BestKernelPath   the processor paths (scalar, SSE2, AVX2, AVX-512) and the fastest here
//   KernelState                   what one block leaves for the next
//   ConvertBlock                  one block; gives the bytes written
//   FinishText                    the line end a text still owes at its end
//
// The rules, said the way the kernel uses them: every byte before the first Ctrl-Z is written
// through the table; a CR not directly followed by an LF gets one after it; a last line without a
// line end gets LF when every line end before it was an LF alone, else CR LF. Each LF ends a line,
// and so does a CR not followed by LF and the end of an unfinished last line; CR LF and LF are
// written as they were. The vector paths take 64, 32 or 16 bytes at a time and stay in their loop while
// the bytes hold no Ctrl-Z and every CR is followed by LF, which is all of a DOS or Linux text; the
// rare rest goes byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "converter/conversion.h"

namespace converter {

enum class KernelPath { kScalar, kSse2, kAvx2, kAvx512 };
// The fastest path this processor runs (AVX-512 with byte permutes where present, else AVX2, SSE2
// on every x86-64, else scalar).
KernelPath BestKernelPath();
bool KernelPathRuns(KernelPath path);

struct KernelState {
  bool PendingCr = false;  // the last byte was a CR and the next block tells whether LF follows
  bool Ended = false;      // a Ctrl-Z was met: nothing more is read
  bool LineOpen = false;   // bytes were taken after the last line end
  bool SawCr = false;      // the text so far holds a CR: an unfinished last line gets CR LF
  bool SawLf = false;      // ... and an LF: without a CR, the unfinished last line gets LF
};

// Room `ConvertBlock` needs in `out` for `size` input bytes: a lone CR becomes two bytes.
constexpr std::size_t KernelOutputRoom(std::size_t size) { return 2 * size + 64; }

// Converts in[0, size) into `out` and gives the number of bytes written. Stops at a Ctrl-Z
// (state.ended). `path` must run on this processor.
std::size_t ConvertBlock(KernelPath path, const std::uint8_t* in, std::size_t size,
                         std::uint8_t* out, Direction direction, KernelState& state, Counts& counts);
inline std::size_t ConvertBlock(const std::uint8_t* in, std::size_t size, std::uint8_t* out,
                                Direction direction, KernelState& state, Counts& counts) {
  return ConvertBlock(BestKernelPath(), in, size, out, direction, state, counts);
}

// At the end of the text (end of file or Ctrl-Z): the LF of a CR at the very end, and the line end
// of a last line without one. Writes at most 3 bytes into `out` and gives their number.
std::size_t FinishText(KernelState& state, std::uint8_t* out, Counts& counts);

}  // namespace converter
