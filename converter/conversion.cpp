#include "converter/conversion.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "converter/convert_kernel.h"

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
  static std::size_t RoundUp(std::size_t size) { return (size + kPage - 1) / kPage * kPage; }
  std::uint8_t* bytes_;
};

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

namespace {

// The size and time of the last change of the text being read: when either differs at a later
// look, another program changed the text while it was converted.
struct Snapshot {
  off_t Size = 0;
  timespec Changed{};
};

bool TakeSnapshot(dos::Handle from, Snapshot& snapshot) {
  struct stat info {};
  if (fstat(from, &info) != 0) return false;
  snapshot.Size = info.st_size;
  snapshot.Changed = info.st_mtim;
  return S_ISREG(info.st_mode);
}

bool Unchanged(dos::Handle from, const Snapshot& before) {
  Snapshot now;
  return TakeSnapshot(from, now) && now.Size == before.Size &&
         now.Changed.tv_sec == before.Changed.tv_sec && now.Changed.tv_nsec == before.Changed.tv_nsec;
}

// Through reads into a buffer: for a small text, and wherever a map cannot be had.
ErrorNumber CopyRead(dos::Handle from, dos::Handle to, Direction direction, Counts& counts,
                     KernelState& state) {
  const PageBuffer input(kCopyBlock);
  const PageBuffer output(KernelOutputRoom(kCopyBlock));
  if (!input || !output) return dos::kNotEnoughMemory;
  const KernelPath path = BestKernelPath();
  while (!state.Ended) {
    std::size_t got = 0;
    if (const ErrorNumber error = dos::Read(from, input.Get(), kCopyBlock, got); error != dos::kOk)
      return error;
    if (got == 0) break;
    const std::size_t size =
        ConvertBlock(path, input.Get(), got, output.Get(), direction, state, counts);
    if (const ErrorNumber error = WriteAll(to, output.Get(), size); error != dos::kOk) return error;
  }
  return dos::kOk;
}

// The window of the text that is mapped now. A page of it that the file no longer holds (another
// program cut the file short) raises SIGBUS on access; the handler then leaves the conversion
// through `Jump` instead of ending the program. A SIGBUS anywhere else, or in another thread, goes
// to the handler that was there before.
struct MapGuard {
  const std::uint8_t* Begin = nullptr;
  const std::uint8_t* End = nullptr;
  sigjmp_buf Jump;
};
thread_local MapGuard* activeGuard = nullptr;
struct sigaction busBefore {};

void OnBusError(int, siginfo_t* info, void*) {
  MapGuard* guard = activeGuard;
  const auto* address = static_cast<const std::uint8_t*>(info->si_addr);
  if (guard != nullptr && address >= guard->Begin && address < guard->End) siglongjmp(guard->Jump, 1);
  // Not ours: the fault happens again on return, under the handler that was there before.
  sigaction(SIGBUS, &busBefore, nullptr);
}

// The handler for as long as a conversion reads through a map.
class BusErrorHandler {
 public:
  BusErrorHandler() {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    installed_ = sigaction(SIGBUS, &action, &busBefore) == 0;
  }
  ~BusErrorHandler() {
    if (installed_) sigaction(SIGBUS, &busBefore, nullptr);
  }
  BusErrorHandler(const BusErrorHandler&) = delete;
  BusErrorHandler& operator=(const BusErrorHandler&) = delete;
  bool Installed() const { return installed_; }

 private:
  bool installed_ = false;
};

// One window mapped, unmapped when it goes.
class MappedWindow {
 public:
  MappedWindow(dos::Handle from, off_t offset, std::size_t size) : size_(size) {
    // Populated at once: one call fills the page tables, instead of a fault per few pages.
    void* at = mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, from, offset);
    bytes_ = at == MAP_FAILED ? nullptr : static_cast<const std::uint8_t*>(at);
  }
  ~MappedWindow() {
    if (bytes_ != nullptr) munmap(const_cast<std::uint8_t*>(bytes_), size_);
  }
  MappedWindow(const MappedWindow&) = delete;
  MappedWindow& operator=(const MappedWindow&) = delete;
  const std::uint8_t* Get() const { return bytes_; }

 private:
  const std::uint8_t* bytes_ = nullptr;
  std::size_t size_;
};

enum class MapOutcome { kDone, kCutShort, kNoMap };

// Converts the text from `start` to `before.Size` window by window, each straight from the page
// cache into `output` and written from there. Only resident while mapped: memory stays flat.
// kCutShort when the file was cut below a page being read; kNoMap when no window could be mapped
// (nothing was read then).
MapOutcome ConvertWindows(dos::Handle from, dos::Handle to, Direction direction, Counts& counts,
                          KernelState& state, off_t start, const Snapshot& before,
                          std::uint8_t* output, ErrorNumber& error, off_t& reached) {
  static const off_t kPage = sysconf(_SC_PAGESIZE);
  const KernelPath path = BestKernelPath();
  MapGuard guard;
  off_t at = start;
  for (;;) {
    if (state.Ended || at >= before.Size) return MapOutcome::kDone;
    // A size or time of change that moved since the start: the text changed under the copy.
    if (at != start && !Unchanged(from, before)) {
      error = dos::kReadError;
      return MapOutcome::kDone;
    }
    const off_t base = at / kPage * kPage;
    const auto size = static_cast<std::size_t>(std::min<off_t>(kMapWindow, before.Size - base));
    const MappedWindow window(from, base, size);
    if (window.Get() == nullptr) return at == start ? MapOutcome::kNoMap : MapOutcome::kCutShort;
    guard.Begin = window.Get();
    guard.End = window.Get() + size;
    if (sigsetjmp(guard.Jump, 1) != 0) {
      activeGuard = nullptr;
      return MapOutcome::kCutShort;
    }
    activeGuard = &guard;
    for (std::size_t done = static_cast<std::size_t>(at - base); done < size && !state.Ended;) {
      const std::size_t chunk = std::min(kCopyBlock, size - done);
      const std::size_t written =
          ConvertBlock(path, window.Get() + done, chunk, output, direction, state, counts);
      done += chunk;
      reached = base + static_cast<off_t>(done);
      if (error = WriteAll(to, output, written); error != dos::kOk) {
        activeGuard = nullptr;
        return MapOutcome::kDone;
      }
    }
    activeGuard = nullptr;
    at = base + static_cast<off_t>(size);
  }
}

// Reads the text through a map (a copy less than through a buffer); where no map can be had, it
// reads as CopyRead does.
ErrorNumber CopyMapped(dos::Handle from, dos::Handle to, Direction direction, Counts& counts,
                       KernelState& state, off_t start, const Snapshot& before) {
  const PageBuffer output(KernelOutputRoom(kCopyBlock));
  if (!output) return dos::kNotEnoughMemory;
  const BusErrorHandler handler;
  if (!handler.Installed()) return CopyRead(from, to, direction, counts, state);
  ErrorNumber error = dos::kOk;
  off_t reached = start;
  const MapOutcome outcome =
      ConvertWindows(from, to, direction, counts, state, start, before, output.Get(), error, reached);
  if (outcome == MapOutcome::kNoMap) return CopyRead(from, to, direction, counts, state);
  if (outcome == MapOutcome::kCutShort) return dos::kReadError;
  // The handle's position where reading it would have left it.
  (void)lseek(from, reached, SEEK_SET);
  return error;
}

}  // namespace

ErrorNumber CopyConverted(dos::Handle from, dos::Handle to, Direction direction, Counts& counts) {
  KernelState state;
  ErrorNumber error = dos::kOk;
  Snapshot before;
  const off_t start = lseek(from, 0, SEEK_CUR);
  const bool regular = start >= 0 && TakeSnapshot(from, before);
  if (regular && before.Size - start >= static_cast<off_t>(kMapAtLeast)) {
    error = CopyMapped(from, to, direction, counts, state, start, before);
  } else {
    error = CopyRead(from, to, direction, counts, state);
  }
  if (error != dos::kOk) return error;
  if (regular && !Unchanged(from, before)) return dos::kReadError;
  std::uint8_t ending[4];
  return WriteAll(to, ending, FinishText(state, ending, counts));
}

}  // namespace converter
