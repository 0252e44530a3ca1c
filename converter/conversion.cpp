#include "converter/conversion.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "converter/convert_kernel.h"
#include "platform/name_swap.h"

namespace converter {

namespace dos = platform::dos;

namespace {

constexpr std::array<LetterMapping, 7> kToAnsi = {{
    {0x84, 0xE4}, {0x94, 0xF6}, {0x81, 0xFC}, {0x8E, 0xC4}, {0x99, 0xD6}, {0x9A, 0xDC}, {0xE1, 0xDF},
}};

constexpr std::array<LetterMapping, 7> kToAscii = {{
    {0xE4, 0x84}, {0xF6, 0x94}, {0xFC, 0x81}, {0xC4, 0x8E}, {0xD6, 0x99}, {0xDC, 0x9A}, {0xDF, 0xE1},
}};

// Starts as the identity, then overwrites the seven letters, so for kToAnsi entry 0x84 becomes
// 0xE4 while 0x41 stays 0x41.
constexpr std::array<std::uint8_t, 256> MakeTable(const std::array<LetterMapping, 7>& letters) {
  std::array<std::uint8_t, 256> table{};
  for (int b = 0; b < 256; ++b) table[b] = static_cast<std::uint8_t>(b);
  for (const LetterMapping& letter : letters) table[letter.Read] = letter.Written;
  return table;
}

constexpr auto kToAnsiTable = MakeTable(kToAnsi);
constexpr auto kToAsciiTable = MakeTable(kToAscii);

// A buffer that starts at a page boundary: the kernel copies from and to such buffers much faster
// than from ones a few bytes off (read and write copy whole pages then).
class PageBuffer {
 public:
  explicit PageBuffer(std::size_t size)
      : bytes_(static_cast<std::uint8_t*>(std::aligned_alloc(kPage, RoundUp(size)))) {}
  ~PageBuffer() { std::free(bytes_); }
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;
  std::uint8_t* Get() const { return bytes_; }
  explicit operator bool() const { return bytes_ != nullptr; }

 private:
  static constexpr std::size_t kPage = 4096;
  // aligned_alloc wants a multiple of the alignment: the output room of 524352 bytes becomes
  // 528384, which is 129 pages.
  static std::size_t RoundUp(std::size_t size) { return (size + kPage - 1) / kPage * kPage; }
  std::uint8_t* bytes_;
};

ErrorNumber WriteAll(dos::Handle to, const std::uint8_t* data, std::size_t size) {
  // A block can convert to nothing, for instance when it begins with Ctrl-Z and no CR is pending.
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
    // Plain char may be signed; without the cast a letter such as 0x84 could index the table
    // negatively.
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
  // Only the last five characters are searched: "A.HTML" gives "A.$$$", but "A.HTMLX" gives
  // "A.HTMLX.$$$".
  const std::size_t first = n < 5 ? 0 : n - 5;
  for (std::size_t i = n; i > first; --i) {
    // A dot of a directory would put the file beside that directory, on a name never chosen.
    if (text[i - 1] == '\\' || text[i - 1] == '/' || text[i - 1] == ':') break;
    if (text[i - 1] == '.') return std::string(text.substr(0, i - 1)) + ".$$$";
  }
  return std::string(text) + ".$$$";
}

namespace {

bool IsRegularFile(dos::Handle from) {
  struct stat info {};
  return fstat(from, &info) == 0 && S_ISREG(info.st_mode);
}

// When the size or the modification time of the text being read differs at a later look, another
// program changed the text while it was converted (cut it short, extended it or wrote into it),
// and what was read is no whole text.
bool Unchanged(dos::Handle from, const dos::FileState& before) {
  dos::FileState now;
  return dos::StateOfOpen(from, now) == dos::kOk && now.SameContent(before);
}

// Writes the converted blocks. For a large text a second thread writes each block while the
// next one is read and converted, so that the conversion costs no time beside the writing: the
// reading thread converts into one of a few buffers while the writing thread empties the others,
// in order. A failed write stops both; its error is the copy's. For a small text, or where no
// thread can be started, each block is written at once.
class BlockWriter {
 public:
  // Each buffer takes what `ConvertBlock` makes of a block of `block` bytes.
  BlockWriter(dos::Handle to, bool ahead, std::size_t block) : to_(to) {
    // Written at once, the blocks need one buffer only (slot 0, which Free then always gives).
    const std::size_t used = ahead ? kSlots : 1;
    for (std::size_t k = 0; k < used; ++k) slots_[k] = std::make_unique<PageBuffer>(KernelOutputRoom(block));
    ready_ = std::all_of(slots_, slots_ + used, [](const auto& slot) { return bool(*slot); });
    if (!ready_ || !ahead) return;
    try {
      thread_ = std::thread([this] { WriteQueued(); });
    } catch (const std::system_error&) {
      // No thread to be had: every block is written by the reading thread itself, from slot 0.
    }
  }
  ~BlockWriter() { (void)Finish(); }
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  bool Ready() const { return ready_; }

  // The buffer to convert the next block into, once the writing thread has emptied it; nullptr
  // after a failed write.
  std::uint8_t* Free() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queued_ < kSlots || error_ != dos::kOk; });
    return error_ != dos::kOk ? nullptr : slots_[head_]->Get();
  }

  // The buffer from Free holds `size` bytes to be written.
  void Submit(std::size_t size) {
    if (!thread_.joinable()) {
      const ErrorNumber error = WriteAll(to_, slots_[head_]->Get(), size);
      const std::lock_guard lock(mutex_);
      error_ = error;
      return;
    }
    const std::lock_guard lock(mutex_);
    sizes_[head_] = size;
    head_ = (head_ + 1) % kSlots;
    ++queued_;
    changed_.notify_all();
  }

  // Every block submitted is written (or a write failed); the first error.
  ErrorNumber Finish() {
    if (thread_.joinable()) {
      {
        const std::lock_guard lock(mutex_);
        finished_ = true;
        changed_.notify_all();
      }
      thread_.join();
    }
    const std::lock_guard lock(mutex_);
    return error_;
  }

 private:
  static constexpr std::size_t kSlots = 8;

  void WriteQueued() {
    for (;;) {
      std::size_t slot = 0;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return queued_ > 0 || finished_; });
        if (queued_ == 0) return;
        slot = tail_;
      }
      const ErrorNumber error = WriteAll(to_, slots_[slot]->Get(), sizes_[slot]);
      const std::lock_guard lock(mutex_);
      tail_ = (tail_ + 1) % kSlots;
      --queued_;
      if (error != dos::kOk) error_ = error;
      changed_.notify_all();
      if (error != dos::kOk) return;
    }
  }

  dos::Handle to_;
  std::unique_ptr<PageBuffer> slots_[kSlots];
  std::size_t sizes_[kSlots] = {};
  bool ready_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t head_ = 0;    // the slot the reading thread fills next
  std::size_t tail_ = 0;    // the slot the writing thread writes next
  std::size_t queued_ = 0;  // slots filled and not yet written
  bool finished_ = false;
  ErrorNumber error_ = dos::kOk;
  std::thread thread_;
};

// How many blocks are read between two looks at the text's size and time of change: a change is
// found within 8 MiB of reading (1 MiB in small blocks), for a look that costs less than a microsecond.
constexpr int kBlocksPerLook = 32;

}  // namespace

ErrorNumber CopyConverted(dos::Handle from, dos::Handle to, Direction direction, Counts& counts) {
  dos::FileState before;
  const bool regular = IsRegularFile(from) && dos::StateOfOpen(from, before) == dos::kOk;
  const off_t at = regular ? lseek(from, 0, SEEK_CUR) : -1;
  const bool large =
      regular && at >= 0 && static_cast<off_t>(before.Size) - at >= static_cast<off_t>(kWriteAheadAtLeast);
  // A text that is not a regular file has no size to go by: it gets the large blocks.
  const std::size_t blockSize = large || !regular ? kCopyBlock : kSmallCopyBlock;
  const PageBuffer input(blockSize);
  if (!input) return dos::kNotEnoughMemory;
  BlockWriter writer(to, large, blockSize);
  if (!writer.Ready()) return dos::kNotEnoughMemory;
  const KernelPath path = BestKernelPath();
  KernelState state;
  ErrorNumber error = dos::kOk;
  for (int block = 1; !state.Ended && error == dos::kOk; ++block) {
    std::uint8_t* const output = writer.Free();
    if (output == nullptr) break;  // a write failed: nothing more is read
    std::size_t got = 0;
    if (error = dos::Read(from, input.Get(), blockSize, got); error != dos::kOk || got == 0) break;
    writer.Submit(ConvertBlock(path, input.Get(), got, output, direction, state, counts));
    if (regular && block % kBlocksPerLook == 0 && !Unchanged(from, before)) error = dos::kReadError;
  }
  const ErrorNumber written = writer.Finish();
  if (error != dos::kOk) return error;
  if (written != dos::kOk) return written;
  if (regular && !Unchanged(from, before)) return dos::kReadError;
  std::uint8_t ending[4];
  return WriteAll(to, ending, FinishText(state, ending, counts));
}

}  // namespace converter
