// The help file reader: positions are tracked here, so that the end-marker rule needs no system
// call per text, and a block of bytes reads exactly like the file it was taken from.
#include "tui/help_file.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tui {

namespace dos = platform::dos;

namespace {

constexpr std::uint64_t kLargestPosition = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t kBlockSize = 64 * 1024;
constexpr std::uint32_t kSmallestBase = kHelpDirectoryStart + 1 + kHelpDirectoryEnd.size();

std::uint32_t Clamped(std::uint64_t value) {
  return static_cast<std::uint32_t>(std::min(value, kLargestPosition));
}

bool IsOpen(const BinFile& file) { return file.InMemory || file.Handle >= 0; }

// Passes over an entry's position and count; never wraps round to the start of the file.
void SkipEntryTail(BinFile& file) {
  BinSeek(file, Clamped(std::uint64_t{file.Position} + kHelpEntryTail));
}

// Copies what the file holds at `position` (up to `count` bytes) from the block, reading the block
// afresh when the position lies outside it; the bytes copied, or an error of the file layer.
ErrorNumber ReadFromDisk(BinFile& file, char* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  while (got < count) {
    const std::uint64_t at = std::uint64_t{file.Position} + got;
    if (at < file.BlockStart || at >= std::uint64_t{file.BlockStart} + file.Block.size()) {
      std::uint64_t reached = 0;
      if (const ErrorNumber error = dos::Seek(file.Handle, static_cast<std::int64_t>(at), dos::SeekFrom::kStart, reached);
          error != dos::kOk)
        return error;
      file.Block.resize(kBlockSize);
      std::size_t filled = 0;
      const ErrorNumber error = dos::Read(file.Handle, file.Block.data(), file.Block.size(), filled);
      file.Block.resize(error == dos::kOk ? filled : 0);
      file.BlockStart = static_cast<std::uint32_t>(at);
      if (error != dos::kOk) return error;
      if (filled == 0) return dos::kOk;  // the end of the file
    }
    const std::size_t offset = static_cast<std::size_t>(at - file.BlockStart);
    const std::size_t take = std::min(count - got, file.Block.size() - offset);
    std::memcpy(buffer + got, file.Block.data() + offset, take);
    got += take;
  }
  return dos::kOk;
}

}  // namespace

bool ReadHelpBase(BinFile& file, std::uint32_t& base) {
  BinSeek(file, 0);
  if (BinReadLong(file, base) != dos::kOk || base < kSmallestBase) return false;
  std::string first;
  BinReadText(file, first);
  BinSeek(file, kHelpDirectoryStart);
  return first != kHelpEndMarker;
}

ErrorNumber BinOpen(BinFile& file, std::string_view name) {
  BinClose(file);
  dos::Handle handle = -1;
  if (const ErrorNumber error = dos::Open(name, dos::OpenMode::kRead, handle); error != dos::kOk)
    return error;
  std::uint64_t end = 0, start = 0;
  ErrorNumber error = dos::Seek(handle, 0, dos::SeekFrom::kEnd, end);
  if (error == dos::kOk) error = dos::Seek(handle, 0, dos::SeekFrom::kStart, start);
  if (error != dos::kOk) {
    (void)dos::Close(handle);  // only read from
    return error;
  }
  file.Handle = handle;
  file.Size = Clamped(end);
  return dos::kOk;
}

void BinOpenBytes(BinFile& file, std::string_view bytes) {
  BinClose(file);
  file.InMemory = true;
  file.Bytes = bytes;
  file.Size = Clamped(bytes.size());
}

void BinClose(BinFile& file) {
  if (file.Handle >= 0) (void)dos::Close(file.Handle);  // a read-only file has nothing to flush
  file = BinFile{};
}

std::uint32_t BinPos(const BinFile& file) { return file.Position; }

ErrorNumber BinSeek(BinFile& file, std::uint32_t position) {
  if (!IsOpen(file)) return dos::kInvalidHandle;
  file.Position = position;  // the next read fetches the block it needs
  return dos::kOk;
}

ErrorNumber BinRead(BinFile& file, void* buffer, std::size_t count) {
  if (!IsOpen(file)) return dos::kInvalidHandle;
  std::size_t got = 0;
  if (file.InMemory) {
    if (file.Position < file.Bytes.size()) {
      got = std::min(count, file.Bytes.size() - file.Position);
      std::memcpy(buffer, file.Bytes.data() + file.Position, got);
    }
  } else if (const ErrorNumber error = ReadFromDisk(file, static_cast<char*>(buffer), count, got);
             error != dos::kOk) {
    return error;
  }
  file.Position = Clamped(std::uint64_t{file.Position} + got);
  return got == count ? dos::kOk : dos::kReadError;
}

ErrorNumber BinReadLong(BinFile& file, std::uint32_t& value) {
  std::uint8_t bytes[4] = {0, 0, 0, 0};
  const ErrorNumber error = BinRead(file, bytes, sizeof bytes);
  value = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  return error;
}

ErrorNumber BinReadText(BinFile& file, std::string& text) {
  text.clear();
  std::uint8_t length = 0;
  ErrorNumber error = BinRead(file, &length, 1);
  if (error == dos::kOk && length > 0) {
    char buffer[255];
    const std::uint32_t before = file.Position;
    error = BinRead(file, buffer, length);
    text.assign(buffer, file.Position - before);
  }
  if (file.Position >= file.Size) text = kHelpEndMarker;
  return error;
}

std::optional<HelpEntry> FindHelpTopic(BinFile& file, std::string_view topic) {
  BinSeek(file, kHelpDirectoryStart);
  std::string name;
  for (std::size_t entries = 0; entries < kHelpMaxTopics; ++entries) {
    BinReadText(file, name);
    if (name == kHelpDirectoryEnd || name == kHelpEndMarker) return std::nullopt;
    if (name != topic) {
      SkipEntryTail(file);
      continue;
    }
    std::uint32_t position = 0, count = 0;
    BinReadLong(file, position);
    BinReadLong(file, count);
    // Only the low 16 bits count; an entry without lines is as good as absent.
    if (static_cast<std::uint16_t>(count) != 0) return HelpEntry{position, static_cast<std::uint16_t>(count)};
  }
  return std::nullopt;
}

std::vector<std::string> HelpTopicNames(BinFile& file) {
  std::vector<std::string> names;
  BinSeek(file, kHelpDirectoryStart);
  std::string name;
  while (names.size() < kHelpMaxTopics) {
    BinReadText(file, name);
    SkipEntryTail(file);
    if (name == kHelpDirectoryEnd || name == kHelpEndMarker) break;
    names.push_back(name);
  }
  return names;
}

std::vector<std::string> ReadHelpLines(BinFile& file, std::uint32_t base, const HelpEntry& entry) {
  std::vector<std::string> lines;
  lines.reserve(entry.Count);
  BinSeek(file, Clamped(std::uint64_t{base} + entry.Position));
  std::string line;
  for (int i = 0; i < entry.Count; ++i) {
    BinReadText(file, line);
    lines.push_back(line);
  }
  return lines;
}

}  // namespace tui
