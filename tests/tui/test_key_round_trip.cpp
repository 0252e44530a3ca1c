// One vocabulary of keys: what the shell window sends for a key, read by the key decoder, is that
// key again; and the toolkit's key strings name the same words as the platform's table.
#include <gtest/gtest.h>

#include <variant>
#include <vector>

#include "platform/key_decoder.h"
#include "platform/keys.h"
#include "tui/input.h"
#include "tui/terminal_keys.h"

namespace {

namespace keys = platform::keys;

// The key words the decoder makes of `bytes`, with the Esc timeout run out.
std::vector<std::uint16_t> Decoded(const std::string& bytes) {
  platform::KeyDecoder decoder;
  std::vector<platform::InputEvent> events;
  decoder.Feed(bytes, 0, events);
  decoder.Tick(1000, events);
  std::vector<std::uint16_t> words;
  for (const auto& event : events)
    if (const auto* key = std::get_if<platform::KeyEvent>(&event)) words.push_back(key->Word);
  return words;
}

TEST(KeyRoundTrip, EveryKeyTheShellWindowSendsDecodesToItself) {
  std::vector<std::uint16_t> words = {keys::kEnter, keys::kEsc, keys::kTab, keys::kShiftTab, keys::kBackspace};
  for (int key = 0; key < static_cast<int>(keys::KeyName::kCount); ++key) {
    const auto name = static_cast<keys::KeyName>(key);
    if (name == keys::KeyName::kTab || name == keys::KeyName::kEnter || name == keys::KeyName::kBackspace ||
        name == keys::KeyName::kEsc)
      continue;
    words.push_back(keys::WordOf(name));
  }
  for (const keys::KeyName arrow : {keys::KeyName::kUp, keys::KeyName::kDown, keys::KeyName::kLeft, keys::KeyName::kRight})
    words.push_back(keys::WordOf(arrow, keys::kCtrl));
  for (int c = 0x20; c < 0x7F; ++c) words.push_back(keys::CharacterKey(static_cast<std::uint8_t>(c)));
  for (const std::uint8_t umlaut : {0x84, 0x94, 0x81, 0x8E, 0x99, 0x9A, 0xE1}) words.push_back(keys::CharacterKey(umlaut));
  // Alt-ü is left out: the toolkit reads its key (scan code 1Ah) as ä, as the PC's letter table does.
  for (const char letter : std::string("abcdefghijklmnopqrstuvwxyz1234567890\x84\x94"))
    words.push_back(keys::AltKey(static_cast<std::uint8_t>(letter)));
  for (int c = 0x01; c <= 0x1A; ++c)
    if (c != 0x08 && c != 0x09 && c != 0x0D) words.push_back(keys::CharacterKey(static_cast<std::uint8_t>(c)));

  for (const std::uint16_t word : words) {
    const std::string bytes = tui::TerminalBytesOfKey(word);
    ASSERT_FALSE(bytes.empty()) << std::hex << word;
    EXPECT_EQ(Decoded(bytes), std::vector<std::uint16_t>{word}) << std::hex << "word " << word;
  }
}

// The PC's own numbers, written out: a key string is 0 and the scan code, or the character.
TEST(KeyRoundTrip, TheToolkitsKeyStringsAreThePcsKeys) {
  using std::string_literals::operator""s;
  const struct {
    const tui::KeyString& Key;
    std::string Pc;
  } cases[] = {
      {tui::kEnterKey, "\r"},          {tui::kEscKey, "\x1b"},          {tui::kTabKey, "\t"},
      {tui::kBackspaceKey, "\b"},      {tui::kShiftTabKey, "\0\x0F"s},  {tui::kUpKey, "\0\x48"s},
      {tui::kDownKey, "\0\x50"s},      {tui::kLeftKey, "\0\x4B"s},      {tui::kRightKey, "\0\x4D"s},
      {tui::kHomeKey, "\0\x47"s},      {tui::kEndKey, "\0\x4F"s},       {tui::kPgUpKey, "\0\x49"s},
      {tui::kPgDnKey, "\0\x51"s},      {tui::kInsKey, "\0\x52"s},       {tui::kDelKey, "\0\x53"s},
      {tui::kF10Key, "\0\x44"s},       {tui::FunctionKey(1), "\0\x3B"s}, {tui::FunctionKey(12), "\0\x86"s},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Key, c.Pc);
  EXPECT_EQ(tui::KeyOf(keys::ShiftF(1)), "\0\x54"s);
  EXPECT_EQ(tui::KeyOf(keys::CtrlF(1)), "\0\x5E"s);
  EXPECT_EQ(tui::KeyOf(keys::AltF(4)), "\0\x6B"s);
  EXPECT_EQ(tui::KeyOf(keys::kAltX), "\0\x2D"s);
}

}  // namespace
