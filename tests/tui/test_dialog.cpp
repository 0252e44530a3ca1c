// The dialog runner: list keys as a table, then whole dialogs driven by scripted keys and clicks.
#include "tui/dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog_fixture.h"

namespace {

using tui::Control;
using tui::KeyString;
using tui::TextNode;
using tui_test::Palette;
using test_support::WholeScreen;
using test_support::SameScreen;

// Item numbers counted from 1: the selected one and the first and last ones shown. The defaulted
// comparison covers all three, so a test checks them together.
struct ListState {
  std::int32_t Selected, Top, Bottom;
  friend bool operator==(const ListState&, const ListState&) = default;
};

// KeyAfter is what the key variable holds after the call: MoveListKey may replace it, as when a
// PgDn that reaches the end becomes End.
struct ListKeyCase {
  const char* Name;
  std::int32_t Count;
  int Height;
  ListState From;
  KeyString Key;
  ListState To;
  KeyString KeyAfter;
};

TEST(ListKeys, KeepTheListInvariants) {
  using namespace tui;
  // A page moves selection and view by Height, and the view then stops at the ends of the list.
  // With 30 items in 10 rows, PgDn from {12, 12, 21} selects 22, but Top goes no further than 30 -
  // 10 + 1 = 21. PgUp from {15, 6, 15} selects 5, and Top stops at 1 instead of -4. A single step
  // scrolls by one line, and only when the selection would leave the view.
  const std::vector<ListKeyCase> cases = {
      {"PgDn from the first", 20, 10, {1, 1, 10}, kPgDnKey, {11, 11, 20}, kPgDnKey},
      {"PgDn near the end is End", 20, 10, {11, 11, 20}, kPgDnKey, {20, 11, 20}, kEndKey},
      {"PgUp from the last", 20, 10, {20, 11, 20}, kPgUpKey, {10, 1, 10}, kPgUpKey},
      {"PgUp on the first page is Home", 20, 10, {5, 1, 10}, kPgUpKey, {1, 1, 10}, kHomeKey},
      {"PgUp in the middle", 30, 10, {15, 6, 15}, kPgUpKey, {5, 1, 10}, kPgUpKey},
      {"PgDn clamps the view", 30, 10, {12, 12, 21}, kPgDnKey, {22, 21, 30}, kPgDnKey},
      {"Down stops at the last", 3, 10, {3, 1, 3}, kDownKey, {3, 1, 3}, kDownKey},
      {"Up stops at the first", 3, 10, {1, 1, 3}, kUpKey, {1, 1, 3}, kUpKey},
      {"Down scrolls", 20, 10, {10, 1, 10}, kDownKey, {11, 2, 11}, kDownKey},
      {"Up scrolls", 20, 10, {11, 11, 20}, kUpKey, {10, 10, 19}, kUpKey},
      {"End in a short list", 3, 10, {1, 1, 3}, kEndKey, {3, 1, 3}, kEndKey},
      {"Home", 20, 10, {15, 11, 20}, kHomeKey, {1, 1, 10}, kHomeKey},
      {"Left does nothing", 20, 10, {15, 11, 20}, kLeftKey, {15, 11, 20}, kLeftKey},
      {"Right does nothing", 20, 10, {15, 11, 20}, kRightKey, {15, 11, 20}, kRightKey},
      {"beyond 32767 items", 40000, 10, {1, 1, 10}, kEndKey, {40000, 39991, 40000}, kEndKey},
  };
  for (const auto& c : cases) {
    // The numbers are set by hand, without items or a set-up, so a case can begin in the middle of
    // a list.
    Control list;
    list.Kind = ckList;
    list.Count = c.Count;
    list.Height = c.Height;
    list.Selected = c.From.Selected;
    list.Top = c.From.Top;
    list.Bottom = c.From.Bottom;
    KeyString key = c.Key;
    MoveListKey(list, key);
    EXPECT_EQ((ListState{list.Selected, list.Top, list.Bottom}), c.To) << c.Name;
    EXPECT_EQ(key, c.KeyAfter) << c.Name;
  }
}

// Lines is positive downwards and negative upwards. Moved is the expected result of ScrollListBy,
// false when the view stays where it was.
struct WheelCase {
  const char* Name;
  std::int32_t Count;
  int Height;
  ListState From;
  std::int32_t Lines;
  ListState To;
  bool Moved;
};

TEST(ListWheel, MovesTheViewAndKeepsTheSelectionShown) {
  // The view moves first, and the selection follows only when it would fall outside. Down 3 from
  // {1, 1, 10} shows 4 to 13, so selection 1 is drawn to 4, while selection 8 stays. With 12 items
  // in 10 rows Top cannot pass 3, so a step of 3 moves just two lines. Upwards, {13, 4, 13} shows
  // 1 to 10 and the selection is drawn up to 10.
  const std::vector<WheelCase> cases = {
      {"down from the start drags the selection", 20, 10, {1, 1, 10}, 3, {4, 4, 13}, true},
      {"a selection still shown stays", 20, 10, {8, 1, 10}, 3, {8, 4, 13}, true},
      {"down stops at the end", 12, 10, {5, 1, 10}, 3, {5, 3, 12}, true},
      {"at the end nothing moves", 12, 10, {5, 3, 12}, 3, {5, 3, 12}, false},
      {"up drags the selection from the bottom", 20, 10, {13, 4, 13}, -3, {10, 1, 10}, true},
      {"up stops at the start", 20, 10, {3, 2, 11}, -3, {3, 1, 10}, true},
      {"a list that fits its rows", 3, 10, {2, 1, 3}, 3, {2, 1, 3}, false},
      {"beyond 32767 items", 40000, 10, {39995, 39991, 40000}, -3, {39995, 39988, 39997}, true},
  };
  tui::TextNode node;  // any items: only the numbers move
  node.Next = node.Prev = &node;
  for (const auto& c : cases) {
    Control list;
    list.Kind = tui::ckList;
    list.Items = &node;
    list.Count = c.Count;
    list.Height = c.Height;
    list.Selected = c.From.Selected;
    list.Top = c.From.Top;
    list.Bottom = c.From.Bottom;
    EXPECT_EQ(tui::ScrollListBy(list, c.Lines), c.Moved) << c.Name;
    EXPECT_EQ((ListState{list.Selected, list.Top, list.Bottom}), c.To) << c.Name;
  }
}

// Owns the item ring for a list box, which merely points to it. The constructor with a count makes
// "Zeile 1" to "Zeile N", the texts that ListPage expects on the screen.
struct Items {
  TextNode* First = nullptr;
  TextNode* Last = nullptr;
  explicit Items(const std::vector<std::string>& texts) {
    for (const auto& t : texts) tui::TextListAppend(First, Last, t);
  }
  explicit Items(int count) {
    for (int i = 1; i <= count; ++i) tui::TextListAppend(First, Last, "Zeile " + std::to_string(i));
  }
  ~Items() { tui::TextListFree(First, Last); }
};

// A dialog of one list box and two buttons, inside (21,5)-(40,17): the list's cells start at
// column 22, row 5 (X 2, Y 1 from the frame corner 20,4).
class DialogTest : public tui_test::DialogFixture {
 protected:
  static constexpr int kLeft = 21, kTop = 5, kRight = 40, kBottom = 17;
  static constexpr int kListColumn = 22, kListRow = 5, kListWidth = 12, kListHeight = 10;

  // Runs after the test body, when its local Items are already gone, so nothing here may follow a
  // list's item pointer. The base call must stay: it closes windows left open and detaches the
  // device, which is a member of the fixture and is destroyed next.
  void TearDown() override {
    tui::FreeControls(first, last);
    DialogFixture::TearDown();
  }
  Control* AddList(TextNode* items, std::vector<std::int32_t>* told = nullptr) {
    tui::AddListBox(first, last, 2, 1, kListHeight, kListWidth, nullptr, items, nullptr, "");
    Control* list = last;
    // Set after the box is added because the handler needs the pointer to it. `told` collects the
    // selection at each run and must outlive the dialog.
    if (told != nullptr) list->Handler = [list, told] { told->push_back(list->Selected); };
    return list;
  }
  void AddButtons() {
    tui::AddConfirmButton(first, last, 2, 12, tui::roleDefault, "  O^K   ");
    tui::AddCloseButton(first, last, 12, 12, tui::roleEscape, "^Abbruch");
  }
  // Returns the full text of the button that ended the dialog, blanks and caret included, or an
  // empty string if the window cannot open. Keys and clicks have to be queued on the device
  // beforehand, since the call returns only once the dialog is over. It hands over `last` itself,
  // which afterwards names the control that was current, so a test keeps its own pointer to a
  // control it needs later.
  std::string Run() {
    return tui::RunDialog(0, kLeft, kTop, kRight, kBottom, tui::wfShadow | tui::wfClear |
                          tui::wfCentreTitle | tui::wfAllDouble, "Liste", first, last);
  }
  // The dialog over `below` with the focused list of "Zeile N" items showing `firstShown` on, the
  // item `highlighted` selected, both scroll marks and the two buttons.
  static WholeScreen ListPage(const platform::VideoFrame& below, int firstShown, int highlighted) {
    // Starts from the screen below and paints the dialog over it, so every cell outside the box
    // and its shadow must be unchanged.
    WholeScreen expected(below);
    expected.Box(kLeft, kTop, kRight, kBottom, Palette::dialog, Palette::dialogTitle, "Liste");
    for (int i = firstShown; i < firstShown + kListHeight; ++i) {
      const std::string text = tui::PadText("Zeile " + std::to_string(i), ' ', kListWidth);
      const std::uint8_t attribute =
          i == highlighted ? tui::SwapAttr(Palette::fieldFocused) : Palette::fieldFocused;
      expected.Text(kListColumn, kListRow + i - firstShown, attribute, text);
    }
    // The marks stand right of the list, in column 34 at rows 5 and 14. Both are expected even on
    // the last page, such as 11 to 20 of 20.
    expected.Set(kListColumn + kListWidth, kListRow, Palette::dialog, '\x18')
        .Set(kListColumn + kListWidth, kListRow + kListHeight - 1, Palette::dialog, '\x19');
    expected.Button(22, 16, Palette::buttonDefault, Palette::buttonDefaultHotkey, "  O^K   ", Palette::dialog)
        .Button(32, 16, Palette::button, Palette::buttonHotkey, "^Abbruch", Palette::dialog);
    return expected;
  }

  Control* first = nullptr;
  Control* last = nullptr;
};

TEST_F(DialogTest, PgDnShowsTheSecondPageWithTheScrollMarks) {
  const platform::VideoFrame before = Desktop();
  Items items(20);
  Control* list = AddList(items.First);
  AddButtons();
  device.Key(platform::keys::kPgDn);
  device.Key(platform::keys::kEnter);
  EXPECT_EQ(Run(), "  O^K   ");
  // The hook takes a screen as each key arrives, before the key acts: the first shows the list as
  // opened, the second, taken at Enter, shows what PgDn did.
  ASSERT_EQ(tui_test::Snapshots().size(), 2u);

  EXPECT_TRUE(SameScreen(ListPage(before, 11, 11), tui_test::Snapshots()[1]));
  EXPECT_EQ(list->Cursor, tui::TextListNode(items.First, 11));
  EXPECT_TRUE(SameScreen(WholeScreen(before), Shown())) << "the dialog leaves the screen as it found it";
}

TEST_F(DialogTest, LetterSearchWrapsAndIgnoresCase) {
  Items items({"Beta", "alpha", "Baum"});
  std::vector<std::int32_t> told;
  Control* list = AddList(items.First, &told);
  AddButtons();
  tui::SetUpListBox(*list);
  // Run keeps this selection instead of going back to the first item, as the first number told
  // shows.
  list->Selected = 3;
  list->Bottom = 3;
  device.Type("baz");
  device.Key(platform::keys::kEsc);
  EXPECT_EQ(Run(), "^Abbruch");
  // The 3 comes from the list as it opens with the focus. The search starts behind the selected
  // item: b passes the end and finds Beta (1), although Baum is selected and fits too; a finds
  // alpha (2); z finds nothing, so the selection stays and the handler does not run.
  EXPECT_EQ(told, (std::vector<std::int32_t>{3, 1, 2}));
  EXPECT_EQ(list->Selected, 2);
}

TEST_F(DialogTest, DoubleClickOnAnItemIsEnter) {
  Items items(8);
  Control* list = AddList(items.First);
  AddButtons();
  // The fourth row shows item 4. Besides selecting it, the double click ends the dialog through
  // the default button, so no Enter is queued.
  device.DoubleClick(kListColumn + 3, kListRow + 3);
  EXPECT_EQ(Run(), "  O^K   ");
  EXPECT_EQ(list->Selected, 4);
  EXPECT_EQ(list->Cursor, tui::TextListNode(items.First, 4));
}

// The press is on the first item in each case; only the row of the release differs.
struct ReleaseCase {
  const char* Name;
  int ReleaseRow;
  std::int32_t Selected;
};

TEST_F(DialogTest, AReleaseOutsideTheItemsSelectsAShownItem) {
  // Row kListRow + 8 still lies in the box of ten rows but below its three items, so the last one
  // is taken. Row kListRow - 3 is above the dialog, so the first one is.
  const std::vector<ReleaseCase> cases = {
      {"below the last item", kListRow + 8, 3},
      {"above the list", kListRow - 3, 1},
      {"on an item", kListRow + 1, 2},
  };
  Items items(3);
  Control* list = AddList(items.First);
  AddButtons();
  for (const auto& c : cases) {
    // The same controls serve all three runs; without this a round would start with the selection
    // of the one before.
    list->Selected = 0;
    device.Mouse(kListColumn, kListRow, 1);
    device.Mouse(kListColumn, c.ReleaseRow, 0);
    device.Wait(200);  // no second press: not a double click
    device.Key(platform::keys::kEnter);
    EXPECT_EQ(Run(), "  O^K   ") << c.Name;
    EXPECT_EQ(list->Selected, c.Selected) << c.Name;
    EXPECT_GE(list->Selected, list->Top) << c.Name;
    EXPECT_LE(list->Selected, list->Bottom) << c.Name;
  }
}

TEST_F(DialogTest, AClickOnAnUnfocusedListOnlyFocusesIt) {
  Items items(5);
  Control* input = nullptr;
  // First in the ring, so the field has the focus when the dialog opens and the list has not.
  tui::AddInputField(first, last, input, 2, 14, 0, 10, 0, {}, "");
  Control* list = AddList(items.First);
  AddButtons();
  device.Click(kListColumn, kListRow + 2);  // focuses the list
  // Keeps the two clicks on the same cell from counting as a double click, which would end the
  // dialog.
  device.Wait(200);
  device.Click(kListColumn, kListRow + 2);  // selects item 3
  device.Wait(200);
  device.Key(platform::keys::kEnter);
  EXPECT_EQ(Run(), "  O^K   ");
  EXPECT_EQ(list->Selected, 3);
}

TEST_F(DialogTest, FocusPassesLabelsAndEmptyLists) {
  Control* input = nullptr;
  tui::AddLabel(first, last, 2, 1, "^Name:");
  // A list without items cannot take the focus. It and the label stand before the field, so the
  // opening focus must pass both for "ab" to reach the field.
  AddList(nullptr);
  tui::AddInputField(first, last, input, 2, 11, 0, 10, 0, {}, "");
  AddButtons();
  device.Type("ab");
  device.Key(platform::keys::kTab);  // OK
  device.Key(platform::keys::kTab);  // Abbruch
  device.Key(platform::keys::kTab);  // past the label and the empty list, back to the field
  device.Type("c");
  device.Key(platform::keys::kEnter);  // from the field: the default button
  EXPECT_EQ(Run(), "  O^K   ");
  EXPECT_EQ(input->Text, "abc");
}

TEST_F(DialogTest, AltWithALabelsHotkeyFocusesTheControlAfterIt) {
  Control* input = nullptr;
  tui::AddConfirmButton(first, last, 2, 1, tui::roleDefault, "^Start");
  tui::AddLabel(first, last, 2, 3, "^Name:");
  tui::AddInputField(first, last, input, 2, 4, 0, 10, 0, {}, "");
  tui::AddCloseButton(first, last, 12, 12, tui::roleEscape, "^Abbruch");
  // The focus starts on the button. A label cannot hold it, so the hotkey passes it to the field
  // behind the label, where x arrives.
  device.Key(platform::keys::Word(0x31, 0), true);  // Alt+N
  device.Type("x");
  // A hotkey without an owner must leave the focus alone, or y would not follow x in the field.
  device.Key(platform::keys::Word(0x2C, 0), true);  // Alt+Z: no control has it
  device.Type("y");
  device.Key(platform::keys::kEnter);  // from the field: the default button
  EXPECT_EQ(Run(), "^Start");
  EXPECT_EQ(input->Text, "xy");
}

TEST_F(DialogTest, AnActionHandlerMayConfirmItsButton) {
  Control* input = nullptr;
  tui::AddInputField(first, last, input, 2, 1, 0, 10, 0, {}, "");
  int runs = 0;
  tui::AddActionButton(first, last, 2, 4, tui::rolePlain, "^Mehr", [this, &runs] {
    // While the dialog runs, it keeps `last` on the current control, so here it is the button just
    // pressed and not the close button added after it. The dialog looks at Kind again once the
    // handler is done: as an action button it stays open, as a confirm button it ends with that
    // button's text.
    if (++runs == 2) last->Kind = tui::ckConfirm;  // the owner's Current names the button
  });
  tui::AddCloseButton(first, last, 12, 4, tui::roleEscape, "^Abbruch");
  device.Key(platform::keys::Word(0x32, 0), true);  // Alt+M: runs, the focus goes to the field
  device.Type("z");
  device.Key(platform::keys::Word(0x32, 0), true);  // runs again and ends the dialog
  EXPECT_EQ(Run(), "^Mehr");
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(input->Text, "z");
  // The close button was added last, yet `last` is left on the button that ended the dialog.
  EXPECT_EQ(last->Text, "^Mehr");
}

// CursorOnSelection tells whether the list's Cursor must be at the selected item once the dialog
// has ended.
struct CloseCase {
  const char* Name;
  std::uint16_t Word;
  bool Alt;
  std::string Result;
  bool CursorOnSelection;
};

TEST_F(DialogTest, OnlyAConfirmSetsTheListsCursor) {
  // Both keys are pressed while the list has the focus: with Alt a letter goes to the button that
  // has it as its hotkey and does not search the list.
  const std::vector<CloseCase> cases = {
      {"confirm", platform::keys::Word(0x25, 0), true, "  O^K   ", true},   // Alt+K
      {"close", platform::keys::Word(0x1E, 0), true, "^Abbruch", false},  // Alt+A
  };
  for (const auto& c : cases) {
    Items items(5);
    tui::AddListBox(first, last, 2, 1, 5, kListWidth, nullptr, items.First, nullptr, "");
    Control* list = last;
    AddButtons();
    device.Key(platform::keys::kDown);
    device.Key(c.Word, c.Alt);
    EXPECT_EQ(Run(), c.Result) << c.Name;
    // Selected follows the Down key in both cases; what a close leaves out is carrying it over to
    // Cursor, which is what an owner can read as the confirmed choice.
    EXPECT_EQ(list->Selected, 2) << c.Name;
    EXPECT_EQ(list->Cursor == tui::TextListNode(items.First, 2), c.CursorOnSelection) << c.Name;
    // Must come before the end of the round, which frees the items. It also empties the ring;
    // otherwise the next round would append to these controls, whose list would point to freed
    // nodes.
    tui::FreeControls(first, last);
  }
}

TEST_F(DialogTest, AWindowThatCannotOpenEndsWithAnEmptyText) {
  const platform::VideoFrame before = Desktop();
  AddButtons();
  const tui::FreeBlockQuery saved = tui::LargestFreeBlock;
  // Reports no free memory, so the window is refused.
  tui::LargestFreeBlock = [] { return std::size_t{0}; };
  const std::string result = Run();
  // Put back before the checks: the query is global, and later tests in the same process need
  // windows that open.
  tui::LargestFreeBlock = saved;
  EXPECT_EQ(result, "");
  EXPECT_TRUE(SameScreen(WholeScreen(before), Shown()));
}

// The wheel as a terminal reports it (SGR mouse button 64 up, 65 down) at a cell of the screen.
std::string WheelAt(int column, int row, bool down) {
  const std::string button = down ? "65" : "64";
  // Column and row count from 1: a turn down at column 24, row 9 is ESC [<65;24;9M.
  return "\x1b[<" + button + ";" + std::to_string(column) + ";" + std::to_string(row) + "M";
}

// Each turn a moment after the last, as a hand turns it.
void Turn(platform::HeadlessDevice& device, int column, int row, bool down) {
  device.Bytes(WheelAt(column, row, down));
  device.Wait(50);
}

TEST_F(DialogTest, TheWheelScrollsTheListUnderThePointerThreeLinesAStep) {
  const platform::VideoFrame before = Desktop();
  Items items(20);
  Control* list = AddList(items.First);
  AddButtons();
  // The view starts at 1 to 10 with item 1 selected. The first turn shows 4 to 13 and draws the
  // selection to 4, the second shows 7 to 16 with 7, and the turn up goes back to 4 to 13.
  Turn(device, kListColumn + 2, kListRow + 4, true);
  Turn(device, kListColumn + 2, kListRow + 4, true);
  Turn(device, kListColumn + 2, kListRow + 4, false);
  Turn(device, 25, 16, true);   // on the OK button: nothing
  Turn(device, 60, 10, false);  // outside the dialog: nothing
  device.Key(platform::keys::kEnter);
  EXPECT_EQ(Run(), "  O^K   ");
  // Just the Enter: wheel turns do not reach the key hook as keys.
  ASSERT_EQ(tui_test::Snapshots().size(), 1u);

  EXPECT_TRUE(SameScreen(ListPage(before, 4, 7), tui_test::Snapshots()[0]));
  // Down twice dragged the selection to 7; up again left it there, as it is still shown.
  EXPECT_EQ(list->Cursor, tui::TextListNode(items.First, 7));
  EXPECT_FALSE(tui::WheelHook) << "the wheel belongs to no dialog once it ended";
}

// A list that has not the focus scrolls too and keeps it where it was: typed text goes on into
// the field.
TEST_F(DialogTest, TheWheelScrollsAListWithoutTheFocusAndLeavesTheFocus) {
  Items items(20);
  Control* input = nullptr;
  tui::AddInputField(first, last, input, 2, 14, 0, 10, 0, {}, "");
  Control* list = AddList(items.First);
  AddButtons();
  device.Type("a");
  // Between the two letters, so that a focus moved by the wheel would send b to the list and leave
  // "a" in the field.
  Turn(device, kListColumn, kListRow, true);
  device.Type("b");
  device.Key(platform::keys::kEnter);
  EXPECT_EQ(Run(), "  O^K   ");
  EXPECT_EQ(input->Text, "ab");
  // One turn moves the view from 1 to 4 and draws the selection along, as in a list with the
  // focus.
  EXPECT_EQ((ListState{list->Selected, list->Top, list->Bottom}), (ListState{4, 4, 13}));
}

}  // namespace
