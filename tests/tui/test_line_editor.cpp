// The line editor: the editing rules as a table, then the field on the screen, the end keys and
// the mouse through the headless device.
#include "tui/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog_fixture.h"

namespace {

using tui::CharSet;
using tui::KeyString;
using tui_test::Palette;
using test_support::WholeScreen;
using test_support::SameScreen;

// One key string per byte, so a code page letter such as \x84 is a single key. Keys that begin
// with a zero byte, such as the cursor keys, cannot be made this way and are listed by their
// constants.
std::vector<KeyString> Typed(const std::string& characters) {
  std::vector<KeyString> keys;
  for (char c : characters) keys.emplace_back(1, c);
  return keys;
}

// Joins typed characters and special keys into one sequence, in the order EditKey gets them; the
// left list is taken by value, so the caller's stays unchanged.
std::vector<KeyString> operator+(std::vector<KeyString> a, const std::vector<KeyString>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The cast keeps bytes above 0x7F from becoming negative indexes where char is signed.
CharSet Only(const std::string& characters) {
  CharSet set;
  for (char c : characters) set.set(static_cast<unsigned char>(c));
  return set;
}

struct EditCase {
  const char* Name;
  std::string Text;
  // Counted from 1; 0 asks for the place after the text. "abcdef" started with 0 stands at 7, so
  // two Lefts end at 5.
  int Pos;
  int Width;
  std::uint8_t Mode;
  // 0 leaves the limit to StartLineEdit; the loop checks the cursor against the limit in the edit,
  // not against this number.
  int MaxLen;
  std::vector<KeyString> Keys;
  std::string Result;  // without trailing blanks
  int WantPos;
  // The first character in view, counted from 1. In a view of 20, the 20th letter leaves the
  // cursor at 21 with offset 1, one column past the view; the 21st moves the offset by half the
  // width, to 11. On a full field the cursor stays on the last character: 30 letters in a view of
  // 10 give 30 - 10 + 1 = 21.
  int WantOffset;
  // Left empty, it restricts nothing: the cases without it accept whatever their mode allows.
  CharSet Accept = {};
};

const KeyString kCtrlU = "\x15";
const KeyString kCtrlY = "\x19";

TEST(LineEditRules, KeysAndTyping) {
  const std::string letters = "abcdefghijklmnopqrstuvwxyz";
  const std::vector<EditCase> cases = {
      {"date mask writes its dots", "", 0, 8, tui::emDate, 0, Typed("24x1299"), "24.12.99", 8, 1},
      {"date mask with replace", "01.01.00", 0, 8, tui::emDate | tui::emReplace, 0, Typed("241299"),
       "24.12.99", 8, 1},
      {"time mask", "", 0, 8, tui::emTime | tui::emDate, 0, Typed("123456"), "12:34:56", 8, 1},
      {"one-letter replace field", "F", 0, 1, tui::emReplace, 1, Typed("gh"), "h", 1, 1},
      {"twenty letters fill the view", "", 0, 20, 0, 79, Typed(letters.substr(0, 20)),
       letters.substr(0, 20), 21, 1},
      {"the next one jumps half a view", "", 0, 20, 0, 79, Typed(letters.substr(0, 21)),
       letters.substr(0, 21), 22, 11},
      {"insert at column Width keeps the text", letters, 20, 20, 0, 79, Typed("X"),
       "abcdefghijklmnopqrsXtuvwxyz", 21, 1},
      {"insert on the last position", "abcde", 5, 5, 0, 5, Typed("x"), "abcdx", 5, 1},
      {"End on a full field stays on the field", "abcde", 1, 5, 0, 5, {tui::kEndKey}, "abcde", 5, 1},
      {"End on a full long field shows the last letter", std::string(30, 'n'), 1, 10, 0, 30,
       {tui::kEndKey}, std::string(30, 'n'), 30, 21},
      {"typing into 255 characters", std::string(255, 'a'), 0, 40, 0, 255, Typed("b"),
       std::string(254, 'a') + "b", 255, 216},
      {"Backspace at the first position", "abc", 1, 10, 0, 0, {tui::kBackspaceKey}, "abc", 1, 1},
      {"Backspace", "abc", 3, 10, 0, 0, {tui::kBackspaceKey}, "ac", 2, 1},
      {"Del at the end", "abc", 4, 10, 0, 0, {tui::kDelKey}, "abc", 4, 1},
      {"Del", "abc", 1, 10, 0, 0, {tui::kDelKey}, "bc", 1, 1},
      {"Ctrl-U brings the entry text back", "abc", 0, 10, 0, 0, Typed("xy") + std::vector{kCtrlU},
       "abc", 4, 1},
      {"Ctrl-Y empties", "abc", 0, 10, 0, 0, {kCtrlY}, "", 1, 1},
      {"Right stops after the text", "ab", 1, 10, 0, 0, std::vector<KeyString>(5, tui::kRightKey),
       "ab", 3, 1},
      {"Left and Home", "abcdef", 0, 10, 0, 0, {tui::kLeftKey, tui::kLeftKey}, "abcdef", 5, 1},
      {"upper case, umlauts too", "", 0, 10, tui::emUpper, 0, Typed("a\x84"), "A\x8E", 3, 1},
      {"accepted characters only", "", 0, 10, 0, 0, Typed("abcab"), "abab", 5, 1, Only("ab")},
      {"Ins switches to overwrite", "abc", 1, 10, 0, 0, std::vector{tui::kInsKey} + Typed("x"),
       "xbc", 2, 1},
  };
  for (const auto& c : cases) {
    // Insert mode is global to the toolkit. A masked field switches it off and Ins toggles it, so
    // each case must set it before StartLineEdit or it would depend on the case before.
    tui::InsertMode = true;
    tui::LineEdit edit = tui::StartLineEdit(c.Text, c.Pos, c.Width, c.Mode, c.MaxLen, c.Accept);
    tui::FitLineEdit(edit);
    for (const auto& key : c.Keys) tui::EditKey(edit, key);
    EXPECT_EQ(tui::TrimRightChar(edit.Text, ' '), c.Result) << c.Name;
    EXPECT_EQ(edit.Pos, c.WantPos) << c.Name;
    EXPECT_EQ(edit.Offset, c.WantOffset) << c.Name;
    // Holds for every case beyond its own numbers: the cursor never leaves 1..MaxLen, even when
    // Backspace is pressed at the start or the field is full.
    EXPECT_GE(edit.Pos, 1) << c.Name;
    EXPECT_LE(edit.Pos, edit.MaxLen) << c.Name;
  }
  // The last case ends in overwrite mode; tests that insert in the same process need it back on.
  tui::InsertMode = true;
}

TEST(LineEditRules, AMaskedFieldLeavesInsertModeOffForLaterFields) {
  tui::InsertMode = true;
  tui::LineEdit date = tui::StartLineEdit("", 0, 8, tui::emDate, 0, {});
  // Starting the masked field is enough to switch the mode off; no key has been handled yet.
  EXPECT_FALSE(tui::InsertMode);
  tui::EditKey(date, tui::kInsKey);  // ignored in a masked field
  EXPECT_FALSE(tui::InsertMode);
  tui::LineEdit plain = tui::StartLineEdit("abc", 1, 8, 0, 0, {});
  tui::FitLineEdit(plain);
  tui::EditKey(plain, "x");
  // Overwritten: with insert mode still on, the result would be "xabc".
  EXPECT_EQ(tui::TrimRightChar(plain.Text, ' '), "xbc");
  tui::InsertMode = true;
}

class LineEditorScreen : public tui_test::DialogFixture {
 protected:
  // Runs a whole edit and returns the key that ended it; text and pos are updated in place. The
  // input must be queued on the device before the call, and has to include something that ends the
  // field.
  KeyString Edit(std::string& text, int width, std::uint8_t mode, int maxLen, int& pos) {
    return tui::EditLine(kX, kY, Palette::fieldFocused, width, mode, maxLen, text, pos, {},
                         tui::kDialogExitKeys, tui::kDialogCancelKeys, 0);
  }
  // The cell of the left mark. The text starts at kX + 1 and the right mark stands at kX + width +
  // 1: with width 5, marks at 10 and 16, text from 11 to 15.
  static constexpr int kX = 10, kY = 5;
};

TEST_F(LineEditorScreen, ScrollMarksFollowTheCursor) {
  const platform::VideoFrame before = Desktop();
  std::string text = "abcdefghij";
  int pos = 0;
  device.Key(platform::keys::kHome);
  device.Key(platform::keys::kEnter);
  EXPECT_EQ(Edit(text, 5, 0, 20, pos), tui::kEnterKey);
  // One snapshot per key, taken before the key acts: the first shows the field as opened, the
  // second the effect of Home. The assertion also guards the indexing below.
  ASSERT_EQ(tui_test::Snapshots().size(), 2u);

  const std::uint8_t a = Palette::fieldFocused;
  WholeScreen atEnd(before);  // after the text: the view shows its end, only the left mark
  atEnd.Set(kX, kY, a, '\x1B').Text(kX + 1, kY, a, "fghij").Set(kX + 6, kY, a, ' ');
  EXPECT_TRUE(SameScreen(atEnd, tui_test::Snapshots()[0]));
  WholeScreen atHome(before);  // at the first character: only the right mark
  atHome.Set(kX, kY, a, ' ').Text(kX + 1, kY, a, "abcde").Set(kX + 6, kY, a, '\x1A');
  EXPECT_TRUE(SameScreen(atHome, tui_test::Snapshots()[1]));
  EXPECT_EQ(pos, 1);
  EXPECT_EQ(text, "abcdefghij");
}

TEST_F(LineEditorScreen, APasteTypesItsFirstLineAndNeverEndsTheField) {
  // In the last case the literal is split before the "e", because a hex escape takes every hex
  // digit that follows and would swallow the letter. The three bytes of the euro sign give one
  // mark, the tab another.
  const struct {
    const char* Pasted;
    const char* Text;
  } cases[] = {
      {"ab\rcd\r", "ab"},                  // the Enter of a pasted line is no Enter
      {"\x1bx", "\xA8x"},                   // ESC x pasted is no Alt-X
      {"\x1b[B\tz", "\xA8[B\xA8z"},          // nor a cursor key, nor a Tab
      // What the code page lacks, and a tab, show as the mark: the words never join into a
      // name that was not pasted ("GrüßeX.txt").
      {"Gr\xC3\xBC\xC3\x9F" "e\xE2\x82\xAC\tX.txt", "Gr\x81\xE1" "e\xA8\xA8X.txt"},
  };
  for (const auto& c : cases) {
    std::string text;
    int pos = 0;
    // Raw terminal bytes in the bracketed paste markers, so the decoder can tell pasted characters
    // from keys; the Enter queued after them is a real key.
    device.Bytes(std::string("\x1b[200~") + c.Pasted + "\x1b[201~");
    device.Key(platform::keys::kEnter);
    EXPECT_EQ(Edit(text, 10, 0, 20, pos), tui::kEnterKey) << c.Pasted;
    EXPECT_EQ(text, c.Text);
  }
}

TEST_F(LineEditorScreen, HiddenTextShowsStarsAndReplaceShowsReversed) {
  const std::uint8_t a = Palette::fieldFocused;
  platform::VideoFrame before = Desktop();
  std::string secret = "secret";
  int pos = 0;
  device.Key(platform::keys::kEnter);
  Edit(secret, 8, tui::emHidden, 0, pos);
  ASSERT_EQ(tui_test::Snapshots().size(), 1u);
  WholeScreen hidden(before);
  // The left mark shows although all six characters are in view: it depends on the cursor, which
  // stands after the text, and not on scrolling.
  hidden.Set(kX, kY, a, '\x1B').Text(kX + 1, kY, a, "******  ").Set(kX + 9, kY, a, ' ');
  EXPECT_TRUE(SameScreen(hidden, tui_test::Snapshots()[0]));
  EXPECT_EQ(secret, "secret");

  // A new baseline, as the first edit has drawn on the same cells. Snapshots are not reset in
  // between, so the second edit's picture has index 1.
  before = Desktop();
  std::string letter = "F";
  int letterPos = 0;
  device.Key(platform::keys::kEnter);
  Edit(letter, 1, tui::emReplace, 1, letterPos);
  ASSERT_EQ(tui_test::Snapshots().size(), 2u);
  WholeScreen reversed(before);
  reversed.Set(kX, kY, a, ' ').Text(kX + 1, kY, tui::SwapAttr(a), "F").Set(kX + 2, kY, a, ' ');
  EXPECT_TRUE(SameScreen(reversed, tui_test::Snapshots()[1]));
}

TEST_F(LineEditorScreen, AViewReachingPastMaxLenShowsBlanksThere) {
  // Width 20, MaxLen 22: the 21st letter moves the view to character 11, so only twelve
  // characters of the text are left to show; the rest of the field must not keep old letters.
  const platform::VideoFrame before = Desktop();
  std::string text;
  int pos = 0;
  device.Type("abcdefghijklmnopqrstu");
  device.Key(platform::keys::kEnter);
  Edit(text, 20, 0, 22, pos);
  // 21 letters and Enter; the last snapshot is taken before Enter acts, with all letters in place.
  ASSERT_EQ(tui_test::Snapshots().size(), 22u);
  const std::uint8_t a = Palette::fieldFocused;
  WholeScreen jumped(before);
  // The view covers characters 11 to 30: eleven letters up to the 21st, then nine blanks, of which
  // the last eight lie past MaxLen.
  jumped.Set(kX, kY, a, '\x1B').Text(kX + 1, kY, a, "klmnopqrstu         ").Set(kX + 21, kY, a, ' ');
  EXPECT_TRUE(SameScreen(jumped, tui_test::Snapshots().back()));
  EXPECT_EQ(text, "abcdefghijklmnopqrstu");
}

// Words are queued as scan code in the high byte and character in the low byte, while Ending is
// the toolkit's key string: Word(0x2D, 0) comes back as Extended(0x2D). Alt applies to every word
// of the case.
struct EndCase {
  const char* Name;
  std::vector<std::uint16_t> Words;
  bool Alt;
  KeyString Ending;
  std::string Text;
};

TEST_F(LineEditorScreen, EndKeysKeepOrRestoreTheText) {
  const std::vector<EndCase> cases = {
      {"Esc restores", {'x', 'y', platform::keys::kEsc}, false, tui::kEscKey, "ab  "},
      {"Ctrl-U restores without ending", {'x', 0x1615, 'z', platform::keys::kTab}, false,
       tui::kTabKey, "ab  z"},
      {"Enter keeps, without trailing blanks", {'x', platform::keys::kEnter}, false, tui::kEnterKey,
       "ab  x"},
      {"Alt+letter exits", {platform::keys::Word(0x2D, 0)}, true, tui::Extended(0x2D), "ab"},
      {"Down exits", {platform::keys::kDown}, false, tui::kDownKey, "ab"},
  };
  for (const auto& c : cases) {
    for (auto word : c.Words) device.Key(word, c.Alt);
    // The two blanks tell the endings apart. While editing they count as text, so "x" lands in
    // column 5; Esc gives them back untouched, and an ending that keeps the text trims them, so
    // Down returns "ab".
    std::string text = "ab  ";
    int pos = 0;
    EXPECT_EQ(Edit(text, 10, 0, 0, pos), c.Ending) << c.Name;
    EXPECT_EQ(tui::LastKey, c.Ending) << c.Name;
    EXPECT_EQ(text, c.Text) << c.Name;
  }
}

TEST_F(LineEditorScreen, AClickInTheTextPlacesTheCursor) {
  Desktop();
  std::string text = "abcdef";
  int pos = 0;
  // kX + 1 holds "a", so this cell is "c", the third character; the X is inserted in front of it.
  device.Click(kX + 3, kY);
  device.Type("X");
  device.Key(platform::keys::kEnter);
  Edit(text, 10, 0, 0, pos);
  EXPECT_EQ(text, "abXcdef");
}

struct PressCase {
  const char* Name;
  int Column;
  int Row;
  KeyString Ending;
};

// Left of or above the field ends like Up, right of or below it like Down. With width 10 the right
// mark stands at kX + 11, so kX + 12 is the first column outside.
TEST_F(LineEditorScreen, APressOutsideTheFieldEndsWithTheDirection) {
  const std::vector<PressCase> cases = {
      {"left of the field", kX - 1, kY, tui::kUpKey},
      {"right of the right mark", kX + 10 + 2, kY, tui::kDownKey},
      {"the row above", kX + 3, kY - 1, tui::kUpKey},
      {"the row below", kX + 3, kY + 2, tui::kDownKey},
  };
  for (const auto& c : cases) {
    // The press of the previous case is deliberately left in MouseButtons, so both the platform's
    // and the toolkit's mouse state are cleared before the next one.
    platform::ResetMouse();
    tui::MouseButtons = 0;
    device.Mouse(c.Column, c.Row, 1);
    std::string text = "abc";
    int pos = 0;
    EXPECT_EQ(Edit(text, 10, 0, 0, pos), c.Ending) << c.Name;
    EXPECT_EQ(tui::MouseButtons, 1) << c.Name << ": the press stays for the caller";
    // Released only after Edit has returned, so the button is still down while the field handles
    // the press and MouseButtons is checked.
    device.Mouse(c.Column, c.Row, 0);
  }
}

}  // namespace
