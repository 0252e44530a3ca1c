#include "converter/text_encoding.h"

#include <cstring>
#include <vector>

#include "platform/dos_files.h"

namespace converter {

namespace dos = platform::dos;

namespace {

constexpr std::uint8_t kCtrlZ = 0x1A;
constexpr std::size_t kBlock = 256 * 1024;

// Whether eight bytes are all ASCII and none is a Ctrl-Z: then the scanner has nothing to do.
bool PlainWord(const std::uint8_t* at) {
  std::uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
  constexpr std::uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
  const std::uint64_t ctrlZ = word ^ (kOnes * kCtrlZ);
  const bool hasCtrlZ = ((ctrlZ - kOnes) & ~ctrlZ & kHigh) != 0;
  return (word & kHigh) == 0 && !hasCtrlZ;
}

}  // namespace

bool Utf8Scanner::Feed(std::span<const std::uint8_t> bytes) {
  if (broken_ || ended_) return false;
  const std::uint8_t* at = bytes.data();
  const std::uint8_t* const end = at + bytes.size();
  while (at < end) {
    if (owed_ == 0) {
      while (end - at >= 8 && PlainWord(at)) at += 8;
      if (at == end) break;
    }
    const std::uint8_t byte = *at++;
    if (owed_ > 0) {
      if (byte < lower_ || byte > upper_) {
        broken_ = true;
        return false;
      }
      --owed_;
      lower_ = 0x80;
      upper_ = 0xBF;
      continue;
    }
    if (byte == kCtrlZ) {
      ended_ = true;
      return false;
    }
    if (byte < 0x80) continue;
    // The lead bytes and the ranges of their first continuation byte, as well-formed UTF-8 has them.
    if (byte >= 0xC2 && byte <= 0xDF) {
      owed_ = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      owed_ = 2;
      if (byte == 0xE0) lower_ = 0xA0;   // no overlong form
      if (byte == 0xED) upper_ = 0x9F;   // no surrogate
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      owed_ = 3;
      if (byte == 0xF0) lower_ = 0x90;   // no overlong form
      if (byte == 0xF4) upper_ = 0x8F;   // nothing past U+10FFFF
    } else {
      broken_ = true;  // a continuation byte without a lead, C0, C1 or F5..FF
      return false;
    }
    beyondAscii_ = true;
  }
  return true;
}

TextEncoding Utf8Scanner::Result() const {
  if (broken_ || owed_ > 0) return TextEncoding::kOther;
  return beyondAscii_ ? TextEncoding::kUtf8 : TextEncoding::kAscii;
}

TextEncoding ClassifyText(std::span<const std::uint8_t> text) {
  Utf8Scanner scanner;
  scanner.Feed(text);
  return scanner.Result();
}

TextEncoding ClassifyText(std::string_view text) {
  return ClassifyText(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

dos::ErrorNumber ExamineEncoding(std::string_view name, TextEncoding& encoding) {
  encoding = TextEncoding::kOther;
  dos::Handle handle = -1;
  if (const dos::ErrorNumber error = dos::Open(name, dos::OpenMode::kRead, handle); error != dos::kOk)
    return error;
  std::vector<std::uint8_t> block(kBlock);
  Utf8Scanner scanner;
  dos::ErrorNumber error = dos::kOk;
  for (;;) {
    std::size_t got = 0;
    error = dos::Read(handle, block.data(), block.size(), got);
    if (error != dos::kOk || got == 0) break;
    if (!scanner.Feed(std::span(block.data(), got))) break;
  }
  // Only read: closing loses nothing.
  (void)dos::Close(handle);
  if (error == dos::kOk) encoding = scanner.Result();
  return error;
}

}  // namespace converter
