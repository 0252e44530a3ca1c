// Message, question and input boxes: their lines, their geometry on the screen, their answers.
#include "tui/message_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog_fixture.h"

namespace {

using platform::operator""_cp;
using tui_test::Palette;
using test_support::WholeScreen;
using test_support::SameScreen;

// Name is only streamed into the failure output, so a failing row of the table can be told apart.
struct SplitCase {
  const char* Name;
  std::string Text;
  std::vector<std::string> Lines;
};

TEST(SplitMessage, BreaksAtBarsAndAfter76Characters) {
  // The letter changes exactly where the cut belongs, so a cut one character early or late puts an
  // 'a' or 'b' on the wrong line.
  const std::string hundred = std::string(76, 'a') + std::string(24, 'b');
  // Empty parts are kept: a bar at either end yields an empty line, and empty text yields one
  // empty line, not none. A bar straight after 76 characters ends the line that is already full,
  // so no empty line comes between.
  const std::vector<SplitCase> cases = {
      {"100 characters", hundred, {std::string(76, 'a'), std::string(24, 'b')}},
      {"bars", "eins|zwei", {"eins", "zwei"}},
      {"a leading bar", "|abc", {"", "abc"}},
      {"a trailing bar", "abc|", {"abc", ""}},
      {"empty", "", {""}},
      {"exactly 76", std::string(76, 'c'), {std::string(76, 'c')}},
      {"a bar right after 76", std::string(76, 'c') + "|d", {std::string(76, 'c'), "d"}},
  };
  for (const auto& c : cases) EXPECT_EQ(tui::SplitMessage(c.Text), c.Lines) << c.Name;
}

class MessageBoxTest : public tui_test::DialogFixture {};

TEST_F(MessageBoxTest, AShortMessageIsTenColumnsWideAtColumn35) {
  // The picture taken before the box opens is the base for the expected one, so the cells around
  // the box are compared too.
  const platform::VideoFrame before = Desktop();
  // The answer is queued before the call, because ShowMessage comes back only after the box has
  // been closed.
  device.Key(platform::keys::kEnter);
  tui::ShowMessage("Hallo");
  // ASSERT ends the test here if there is no picture, before element 0 is read.
  ASSERT_EQ(tui_test::Snapshots().size(), 1u);

  WholeScreen expected(before);
  // Box takes the inside area, with the frame one cell further out: columns 35 to 44 are the ten
  // columns, rows 11 to 14 the four rows.
  expected.Box(35, 11, 44, 14, Palette::dialog, Palette::dialogTitle, "Meldung")
      .Text(35, 11, Palette::dialog, "Hallo")
      .Button(35, 13, Palette::buttonFocused, Palette::buttonFocusedHotkey, "  O^K   ", Palette::dialog);
  EXPECT_TRUE(SameScreen(expected, tui_test::Snapshots()[0]));
  EXPECT_TRUE(SameScreen(WholeScreen(before), Shown()));
}

TEST_F(MessageBoxTest, AHundredCharacterMessageTakesTwoLines) {
  const platform::VideoFrame before = Desktop();
  device.Key(platform::keys::kEsc);
  tui::ShowMessage(std::string(76, 'a') + std::string(24, 'b'));
  ASSERT_EQ(tui_test::Snapshots().size(), 1u);

  // W = 76: the inside is 77 columns (2..78) and 5 rows (11..15).
  WholeScreen expected(before);
  // The first line has 76 characters and needs one blank to fill the 77 columns; the second has 24
  // and is centred in the same width. The extra text line makes the box one row taller than that
  // for a one-line message.
  expected.Box(2, 11, 78, 15, Palette::dialog, Palette::dialogTitle, "Meldung")
      .Text(2, 11, Palette::dialog, std::string(76, 'a') + " ")
      .Text(2, 12, Palette::dialog, tui::CentreText(std::string(24, 'b'), ' ', 77))
      .Button(1 + 35, 14, Palette::buttonFocused, Palette::buttonFocusedHotkey, "  O^K   ", Palette::dialog);
  EXPECT_TRUE(SameScreen(expected, tui_test::Snapshots()[0]));
}

// The plain message has to come second: it shows on the screen that the error colours are gone
// once the error box has closed.
TEST_F(MessageBoxTest, AnErrorBoxBorrowsTheErrorColoursOnlyWhileShown) {
  const platform::VideoFrame before = Desktop();
  device.Key(platform::keys::kEnter);
  tui::ShowError("Hallo");
  device.Key(platform::keys::kEnter);
  tui::ShowMessage("Hallo");
  ASSERT_EQ(tui_test::Snapshots().size(), 2u);

  WholeScreen error(before);
  // Frame, title and text all take the error colour, while the focused button keeps its own and
  // only its surroundings change.
  error.Box(35, 11, 44, 14, Palette::errorBox, Palette::errorBox, "Fehler")
      .Text(35, 11, Palette::errorBox, "Hallo")
      .Button(35, 13, Palette::buttonFocused, Palette::buttonFocusedHotkey, "  O^K   ", Palette::errorBox);
  EXPECT_TRUE(SameScreen(error, tui_test::Snapshots()[0]));
  EXPECT_EQ(tui::dialog, Palette::dialog);
  EXPECT_EQ(tui::dialogTitle, Palette::dialogTitle);
  WholeScreen message(before);
  message.Box(35, 11, 44, 14, Palette::dialog, Palette::dialogTitle, "Meldung")
      .Text(35, 11, Palette::dialog, "Hallo")
      .Button(35, 13, Palette::buttonFocused, Palette::buttonFocusedHotkey, "  O^K   ", Palette::dialog);
  EXPECT_TRUE(SameScreen(message, tui_test::Snapshots()[1]));
}

// Alt applies to each word of a case, so one case cannot mix keys with and without it.
struct AnswerCase {
  const char* Name;
  std::vector<std::uint16_t> Words;
  bool Alt;
  bool AnswersYes;
};

TEST_F(MessageBoxTest, AskYesNoIsTrueOnlyForJa) {
  const std::vector<AnswerCase> cases = {
      {"Enter on the focused Ja", {platform::keys::kEnter}, false, true},
      {"j", {'j'}, false, true},
      {"Alt+J", {platform::keys::Word(0x24, 0)}, true, true},
      {"Esc", {platform::keys::kEsc}, false, false},
      {"n", {'n'}, false, false},
      {"Alt+N", {platform::keys::Word(0x31, 0)}, true, false},
      {"Tab, then Enter on Nein", {platform::keys::kTab, platform::keys::kEnter}, false, false},
  };
  for (const auto& c : cases) {
    // The whole key sequence must be waiting before the question opens. In the last case Tab moves
    // the focus from Ja to Nein, so the same Enter that means yes in the first case means no.
    for (auto word : c.Words) device.Key(word, c.Alt);
    EXPECT_EQ(tui::AskYesNo("Weiter?"), c.AnswersYes) << c.Name;
  }
}

TEST_F(MessageBoxTest, ClicksOnTheButtonsAnswer) {
  // W = 18: the inside spans 31..49 (frame corner 30,10); Ja at 32, Nein at 41, row 13.
  device.Click(43, 13);
  EXPECT_FALSE(tui::AskYesNo("Weiter?"));
  device.Click(33, 13);
  EXPECT_TRUE(tui::AskYesNo("Weiter?"));
}

TEST_F(MessageBoxTest, ClickOnALabelDoesNotCloseAMessage) {
  device.Click(38, 11);  // on the text: the press goes to the button, the release is off it
  device.Type("x");      // no control answers to x
  device.Key(platform::keys::kEnter);
  tui::ShowMessage("Hallo");
  EXPECT_EQ(tui_test::Snapshots().size(), 2u) << "the box was still open for the x";
}

// No Enter is queued, so the blank alone has to end the box. The longer second line sets the
// width, which is why "Hi" gets blanks in front.
TEST_F(MessageBoxTest, TypingTheBlankThatStartsALineClosesTheBox) {
  device.Type(" ");
  tui::ShowMessage("Hi|Hallo Welt");  // "Hi" is centred with blanks before it
  EXPECT_TRUE(device.ScriptEmpty());
  EXPECT_EQ(tui::TopWindow, nullptr);
}

TEST_F(MessageBoxTest, InputBoxRestoresTheTextOnEsc) {
  const platform::VideoFrame before = Desktop();
  std::string value = "abc";
  device.Type("xyz");
  device.Key(platform::keys::kEsc);
  EXPECT_FALSE(tui::InputBox("Eingabe", "Name:", value, 0, 10, 20, {}));
  EXPECT_EQ(value, "abc");
  EXPECT_TRUE(SameScreen(WholeScreen(before), Shown()));

  device.Type("xyz");
  device.Key(platform::keys::kEnter);
  // The second call starts from the restored "abc", and typing appends to it; had Esc kept the
  // first input, the result would be longer.
  EXPECT_TRUE(tui::InputBox("Eingabe", "Name:", value, 0, 10, 20, {}));
  EXPECT_EQ(value, "abcxyz");
}

TEST_F(MessageBoxTest, TheColourLetterBoxReplacesItsLetter) {
  std::string value = "F";
  tui::CharSet letters;
  // The cast keeps a char from turning into a negative index on platforms where char is signed.
  for (char c : std::string("AFGMafgm")) letters.set(static_cast<unsigned char>(c));
  // 'x' is not in the set and leaves no trace; 'g' is, replaces the "F" and is stored as a
  // capital.
  device.Type("xg");
  device.Key(platform::keys::kEnter);
  EXPECT_TRUE(tui::InputBox("Buchstabe für die Farbwahl"_cp, "Farbe?", value,
                            tui::emReplace | tui::emUpper, 1, 1, letters));
  EXPECT_EQ(value, "G");
}

TEST_F(MessageBoxTest, AFieldWiderThanTheTextStaysInsideTheBox) {
  const platform::VideoFrame before = Desktop();
  std::string value = "abc";
  device.Key(platform::keys::kEnter);
  tui::InputBox("Eingabe", "Name:", value, 0, 30, 0, {});
  ASSERT_EQ(tui_test::Snapshots().size(), 1u);
  // W becomes 31: the inside spans 24..55 on rows 11..15; the field's 32 cells fill it.
  WholeScreen expected(before);
  // The order of calls matters: the padded text puts a blank in the field's first cell, and Set
  // then overwrites it with the marker. The focus is on the field, so the O^K button appears in
  // the default colours, not the focused ones.
  expected.Box(24, 11, 55, 15, Palette::dialog, Palette::dialogTitle, "Eingabe")
      .Text(24, 11, Palette::dialog, "Name:")
      .Text(24, 12, Palette::fieldFocused, tui::PadText(" abc", ' ', 32))
      .Set(24, 12, Palette::fieldFocused, '\x1B')
      .Button(30, 14, Palette::buttonDefault, Palette::buttonDefaultHotkey, "  O^K   ", Palette::dialog)
      .Button(40, 14, Palette::button, Palette::buttonHotkey, "^Abbruch", Palette::dialog);
  EXPECT_TRUE(SameScreen(expected, tui_test::Snapshots()[0]));
}

}  // namespace
