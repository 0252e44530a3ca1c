/*
 * Checks the toolkit's text helpers, hotkey matching, key buffer and mouse reading against tables
 * of inputs and expected results. The first two groups are plain calls without a device. The later
 * ones attach a headless device, put keys in by StuffKeys, StuffKey or the device itself, and read
 * them back raw with BufferedWords or as key strings with PollKey. Key buffer, mouse state and
 * tui::NoMouse are global, so the fixture resets them before and after a test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/headless.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "tui/input.h"

namespace {

using platform::operator""_cp;

// --- String helpers -----------------------------------------------------------------------------

struct FillCase {
  // CentreText and PadText share this signature, which lets one table drive both.
  std::string (*Function)(std::string_view, char, int);
  const char* Name;
  std::string Text;
  char Fill;
  int Width;
  std::string Expected;
};

TEST(StringHelpers, CentreAndPadGiveExactlyTheWidth) {
  const std::string rule = "\xC4";  // ─
  // Centring "abc" in 6 leaves 3 blanks, one on the left and two on the right. Cutting follows the
  // same rule: "abcdefg" to 4 loses 3 characters, one on the left and two on the right, which
  // gives "bcde". The quoted title has 10 characters, so 70 blanks split into 35 and 35.
  const FillCase cases[] = {
      {tui::CentreText, "odd remainder on the right", "abc", ' ', 6, " abc  "},
      {tui::CentreText, "middle of a longer text", "abcdefgh", ' ', 4, "cdef"},
      {tui::CentreText, "middle, odd difference", "abcdefg", ' ', 4, "bcde"},
      {tui::CentreText, "exact width", "abcd", '.', 4, "abcd"},
      {tui::CentreText, "empty text", "", '*', 3, "***"},
      {tui::CentreText, "title line of 80", "\"Umkodier\"", ' ', 80, std::string(35, ' ') + "\"Umkodier\"" + std::string(35, ' ')},
      {tui::PadText, "cut", "abcdef", ' ', 4, "abcd"},
      {tui::PadText, "filled", "ab", '_', 5, "ab___"},
      {tui::PadText, "empty text with rule", "", rule[0], 3, rule + rule + rule},
      {tui::PadText, "zero width", "abc", ' ', 0, ""},
  };
  for (const FillCase& c : cases) EXPECT_EQ(c.Function(c.Text, c.Fill, c.Width), c.Expected) << c.Name;
}

TEST(StringHelpers, TrimRightCharDropsOnlyTrailingCopies) {
  EXPECT_EQ(tui::TrimRightChar("ab__", '_'), "ab");
  EXPECT_EQ(tui::TrimRightChar("___", '_'), "");
  EXPECT_EQ(tui::TrimRightChar("", '_'), "");
  EXPECT_EQ(tui::TrimRightChar("_a_b", '_'), "_a_b");
}

TEST(StringHelpers, CaseChangesCoverTheUmlautsButNotSharpS) {
  EXPECT_EQ(tui::UpperText("größe"_cp.str()), "GRÖßE"_cp.str());
  EXPECT_EQ(tui::UpperText("äöü az"_cp.str()), "ÄÖÜ AZ"_cp.str());
  EXPECT_EQ(tui::LowerText("ÄÖÜ AZ ß @[`{"_cp.str()), "äöü az ß @[`{"_cp.str());
  EXPECT_EQ(tui::UpperText(std::string(300, 'a')), std::string(255, 'A'));  // counted: at most 255
}

TEST(StringHelpers, MoveBytesHandlesOverlapBothWays) {
  // The source comes first and the destination second, the reverse of memmove. Five bytes go from
  // offset 0 to offset 2; a plain forward copy would read bytes it had already overwritten and
  // give "abababah".
  char up[] = "abcdefgh";
  tui::MoveBytes(up, up + 2, 5);
  EXPECT_STREQ(up, "ababcdeh");
  char down[] = "abcdefgh";
  // Here the destination lies below the source, so a copy running from the end would spoil it.
  tui::MoveBytes(down + 2, down, 5);
  EXPECT_STREQ(down, "cdefgfgh");
}

// --- Hotkeys ------------------------------------------------------------------------------------

TEST(Hotkeys, LabelHotkeyAndTypedMatches) {
  struct Case {
    std::string Label;
    std::string Typed;
    bool Matches;
  };
  // The character after ^ decides, not the first one: "F^5" answers to 5 and not to f. A marker at
  // the end has no character after it, so "ab^" matches nothing here, not even its first letter.
  const Case cases[] = {
      {"^Öffnen"_cp.str(), "Ö"_cp.str(), true}, {"^Öffnen"_cp.str(), "ö"_cp.str(), true},
      {"^Öffnen"_cp.str(), "o", false},         {"^Datei", "d", true},
      {"^Datei", "D", true},                    {"F^5  Text ansehen", "5", true},
      {"F^5  Text ansehen", "f", false},        {"Datei", "d", true},  // no marker: first character
      {"ab^", "a", false},                      {"", "a", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tui::MatchesHotkey(static_cast<std::uint8_t>(c.Typed[0]), c.Label), c.Matches)
        << platform::Cp437ToUtf8(c.Label) << " / " << platform::Cp437ToUtf8(c.Typed);
  // A marker in third place gives 3, and 0 stands for a label without a marker.
  EXPECT_EQ(tui::HotPosition("Da^tei"), 3);
  EXPECT_EQ(tui::HotPosition("Datei"), 0);
}

TEST(Hotkeys, AltLetterTable) {
  // The scan codes probe the ends of the three letter rows and codes just outside them, which give
  // 0. Codes 26 and 40 both yield 84h, the ä.
  const std::pair<int, int> cases[] = {{16, 'q'}, {25, 'p'}, {26, 0x84}, {27, 0}, {29, 0}, {30, 'a'},
                                       {32, 'd'}, {38, 'l'}, {39, 0x94}, {40, 0x84}, {41, 0}, {43, 0},
                                       {44, 'z'}, {50, 'm'}, {15, 0},    {51, 0},    {0, 0}};
  for (const auto& [scan, letter] : cases) EXPECT_EQ(tui::AltLetter(static_cast<std::uint8_t>(scan)), letter) << scan;
}

// --- Keyboard and mouse -------------------------------------------------------------------------

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::AttachDevice(&device_);
    platform::ResetKeyboard();
    platform::ResetMouse();
    // True is the state before MouseInit, so a test starts as if no driver had been found.
    tui::NoMouse = true;
  }
  void TearDown() override {
    platform::ResetKeyboard();
    platform::AttachDevice(nullptr);
    tui::NoMouse = true;
  }
  // Walks the ring from Head to Tail without removing anything. kKeyBufferEnd is the last slot,
  // not one past it, so its word is read before the walk wraps to the start.
  static std::vector<std::uint16_t> BufferedWords() {
    std::vector<std::uint16_t> words;
    platform::KeyBuffer& buffer = platform::BiosKeyBuffer();
    for (std::uint16_t at = buffer.Head; at != buffer.Tail;
         at = at == platform::kKeyBufferEnd ? platform::kKeyBufferStart : static_cast<std::uint16_t>(at + 2))
      words.push_back(buffer.WordAt(at));
    return words;
  }
  platform::HeadlessDevice device_;
};

TEST_F(KeyboardTest, StuffKeysPushesTheKeysItDescribes) {
  struct Case {
    const char* Keys;
    std::vector<std::uint16_t> Words;
  };
  // A # and a decimal number give one key code, and #0 makes the next number a scan code: 68 is
  // 44h, stored in the high byte as 4400h.
  const Case cases[] = {
      {"#0#68d", {0x4400, 'd'}},   // F10, then the letter d
      {"#27", {27}},
      {"#0#59#13", {0x3B00, 13}},
      {"ab", {'a', 'b'}},
      {"#", {}},                   // ends before the number: nothing, and no read past the end
      {"#0#", {}},
      {"#0", {}},
      {"x#", {'x'}},
      {"#65#", {65}},
  };
  for (const Case& c : cases) {
    platform::ResetKeyboard();
    tui::StuffKeys(c.Keys);
    EXPECT_EQ(BufferedWords(), c.Words) << c.Keys;
  }
}

TEST_F(KeyboardTest, AFullBufferDropsFurtherKeys) {
  tui::StuffKeys(std::string(20, 'k'));
  EXPECT_EQ(BufferedWords().size(), 15u);  // 16 words, one always free to tell full from empty
  // Wrapping: with the head moved on, the tail runs round from 3Ch to 1Eh.
  tui::KeyString key;
  // Five polls free five slots and leave ten k; the five digits fill the ring to 15 again.
  for (int i = 0; i < 5; ++i) tui::PollKey(key);
  tui::StuffKeys("12345");
  const std::vector<std::uint16_t> words = BufferedWords();
  ASSERT_EQ(words.size(), 15u);
  EXPECT_EQ(words.back(), '5');
}

TEST_F(KeyboardTest, PollKeyGivesKeyStringsAndNeverWaits) {
  // The old content shows that an empty buffer clears the string instead of leaving it as it was.
  tui::KeyString key = "stale";
  tui::PollKey(key);
  EXPECT_EQ(key, "");
  device_.Key(platform::keys::F(1));
  device_.Type("#");
  tui::PollKey(key);
  EXPECT_EQ(key, tui::FunctionKey(1));
  tui::PollKey(key);
  EXPECT_EQ(key, "#");
}

TEST_F(KeyboardTest, StuffKeyPutsAKeyBackAsItCame) {
  // StuffKeys would take # as the start of a number; StuffKey must take it literally. The second
  // poll shows that an extended key is one word, not a 0 and a scan code.
  for (const tui::KeyString& key : {tui::kF10Key, tui::KeyString("#"), tui::kEscKey, tui::Extended(0x2D)}) {
    ASSERT_TRUE(tui::StuffKey(key));
    tui::KeyString read;
    tui::PollKey(read);
    EXPECT_EQ(read, key);
    tui::PollKey(read);
    EXPECT_EQ(read, "") << "one key, not two";
  }
}

TEST_F(KeyboardTest, MouseReadCountsInCellsAndLeavesVariablesAloneWithoutMouse) {
  device_.Mouse(10, 5, 1);
  // Odd starting values reveal any write made while NoMouse is still true.
  std::uint16_t column = 77, row = 88, buttons = 99;
  tui::MouseRead(column, row, buttons);  // no driver yet
  EXPECT_EQ(column, 77);
  EXPECT_EQ(row, 88);
  EXPECT_EQ(buttons, 99);

  device_.SetMousePresent(false);
  tui::MouseInit();
  EXPECT_TRUE(tui::NoMouse);
  device_.SetMousePresent(true);
  tui::MouseInit();
  EXPECT_FALSE(tui::NoMouse);
  tui::MouseRead(column, row, buttons);
  EXPECT_EQ(column, 10);
  EXPECT_EQ(row, 5);
  EXPECT_EQ(buttons, 1);
}

}  // namespace
