// The key decoder against random bytes with random arrival times (fixed seeds, so every run is
// the same): it never crashes or hangs, a string control hidden anywhere in a stream of keys
// yields exactly the keys around it, and the keys never depend on how the bytes were split.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/key_decoder.h"

namespace platform {
namespace {

using Events = std::vector<InputEvent>;

// Bytes that matter to the decoder come often, so that random input reaches every state.
std::string RandomBytes(std::mt19937& random, std::size_t length) {
  static const std::string kInteresting =
      "\x1b\x1b\x1b[[[OPX]^_\\;;:?<>$~uMm0123456789\x07\x18\x1a\x8f\x90\x98\x9b\x9c\x9d\x9e\x9f\xc2\xc3\xe2\x7f\r";
  std::string bytes;
  for (std::size_t i = 0; i < length; ++i) {
    if (random() % 3 == 0) {
      bytes += static_cast<char>(random() % 256);
    } else {
      bytes += kInteresting[random() % kInteresting.size()];
    }
  }
  return bytes;
}

Events DecodeWhole(const std::string& bytes) {
  KeyDecoder decoder;
  Events out;
  decoder.Feed(bytes, 0, out);
  decoder.Tick(100'000, out);
  return out;
}

// Cut into chunks of 1 to `maxChunk` bytes, each arriving up to `maxGapMs` after the one before.
Events DecodeSplit(const std::string& bytes, std::mt19937& random, std::size_t maxChunk, int maxGapMs,
                   KeyDecoder& decoder) {
  Events out;
  std::uint64_t now = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = 1 + random() % maxChunk;
    decoder.Feed(std::string_view(bytes).substr(at, length), now, out);
    at += length;
    now += random() % static_cast<unsigned>(maxGapMs + 1);
    if (random() % 4 == 0) decoder.Tick(now, out);  // the caller's poll timing out
  }
  decoder.Tick(now + 100'000, out);
  return out;
}

std::size_t KeyCount(const Events& events) {
  std::size_t keys = 0;
  for (const InputEvent& event : events) keys += std::holds_alternative<KeyEvent>(event);
  return keys;
}

TEST(KeyDecoderFuzz, RandomBytesAtRandomTimesNeverCrashOrHang) {
  std::mt19937 random(12);
  for (int round = 0; round < 3000; ++round) {
    const std::string bytes = RandomBytes(random, 1 + random() % 300);
    KeyDecoder decoder;
    const Events out = DecodeSplit(bytes, random, 16, 700, decoder);
    // Every key took at least one byte; once time has run out nothing is left waiting.
    ASSERT_LE(KeyCount(out), bytes.size()) << "round " << round;
    ASSERT_FALSE(decoder.Pending()) << "round " << round;
    ASSERT_EQ(decoder.MsUntilTimeout(0), -1) << "round " << round;
  }
}

TEST(KeyDecoderFuzz, SplittingNeverChangesTheKeys) {
  std::mt19937 random(1036);
  for (int round = 0; round < 3000; ++round) {
    std::string bytes = RandomBytes(random, 1 + random() % 400);
    if (round % 10 == 0) bytes += "\x1b[" + std::string(60 + random() % 20, '1') + "~x";  // around the bound
    const Events whole = DecodeWhole(bytes);
    KeyDecoder decoder;
    // Gaps shorter than the Esc timeout: the same bytes, only read in other pieces.
    const Events split = DecodeSplit(bytes, random, 1 + random() % 24, kEscTimeoutMs - 1, decoder);
    ASSERT_EQ(split, whole) << "round " << round;
  }
}

// A key and what the decoder makes of it; none of them depends on what follows it.
struct TypedKey {
  std::string Bytes;
  InputEvent Event;
};
const std::vector<TypedKey>& KeyTable() {
  static const std::vector<TypedKey> table = {
      {"a", KeyEvent{0x1E61}},          {"Z", KeyEvent{0x2C5A}},         {"7", KeyEvent{0x0837}},
      {"\r", KeyEvent{0x1C0D}},         {"\x7f", KeyEvent{0x0E08}},      {"\x03", KeyEvent{0x2E03}},
      {"\xc3\xa4", KeyEvent{0x0084}},   {"\xc3\x9c", KeyEvent{0x009A}},  {"\x1bx", KeyEvent{0x2D00, true}},
      {"\x1b\xc3\xb6", KeyEvent{0x2700, true}}, {"\x1b[A", KeyEvent{0x4800}}, {"\x1bOP", KeyEvent{0x3B00}},
      {"\x1b[21~", KeyEvent{0x4400}},   {"\x1b[1;5P", KeyEvent{0x5E00}}, {"\x1b[1;3S", KeyEvent{0x6B00, true}},
      {"\x1b[100;3u", KeyEvent{0x2000, true}}, {"\x1b[27;5;120~", KeyEvent{0x2D18}},
      {"\x1b[<0;10;5M", MouseEvent{10, 5, 1}}, {"\x1b[<0;10;5m", MouseEvent{10, 5, 0}},
  };
  return table;
}

// A string control with random content that holds none of its possible ends.
std::string RandomStringControl(std::mt19937& random) {
  static const std::vector<std::string> kIntroducers = {
      "\x1bP", "\x1bX", "\x1b]", "\x1b^", "\x1b_", "\x90", "\x98", "\x9d", "\x9e", "\x9f", "\xc2\x90", "\xc2\x9d"};
  static const std::vector<std::string> kContent = {"a", "Z", "0", ";", "|", "$", "[", "\\", " ", "\xc3\x9c",
                                                    "\xe2\x82\xac", "\xc3\xa9", "\x7f"};
  static const std::vector<std::string> kEnds = {"\x1b\\", "\x9c", "\xc2\x9c", "\x18"};
  const std::string& introducer = kIntroducers[random() % kIntroducers.size()];
  std::string control = introducer;
  for (std::size_t n = random() % 80; n > 0; --n) control += kContent[random() % kContent.size()];
  const bool osc = introducer == "\x1b]" || introducer == "\x9d" || introducer == "\xc2\x9d";
  control += osc && random() % 2 ? std::string("\a") : kEnds[random() % kEnds.size()];
  return control;
}

TEST(KeyDecoderFuzz, AStringControlAnywhereLeavesExactlyTheKeysAroundIt) {
  std::mt19937 random(90);
  const auto& table = KeyTable();
  for (int round = 0; round < 3000; ++round) {
    std::string bytes;
    Events expected;
    const std::size_t keys = random() % 30;
    for (std::size_t i = 0; i <= keys; ++i) {
      for (std::size_t n = random() % 3 == 0 ? 1 + random() % 2 : 0; n > 0; --n) bytes += RandomStringControl(random);
      if (i == keys) break;
      const TypedKey& key = table[random() % table.size()];
      bytes += key.Bytes;
      expected.push_back(key.Event);
    }
    ASSERT_EQ(DecodeWhole(bytes), expected) << "round " << round;
    KeyDecoder decoder;
    ASSERT_EQ(DecodeSplit(bytes, random, 1 + random() % 12, kEscTimeoutMs - 1, decoder), expected)
        << "round " << round << ", split";
  }
}

}  // namespace
}  // namespace platform
