// Control rings, text lists and the unfocused drawing of controls.
#include "tui/controls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "dialog_fixture.h"

namespace {

using tui::Control;
using tui::TextNode;
using tui_test::Palette;
using test_support::WholeScreen;
using test_support::SameScreen;

// Walks the ring once from `first` and checks each back link on the way; a null `first` gives an
// empty result. The do-while is needed because the end of the walk is the node it began with.
std::vector<std::string> Texts(TextNode* first) {
  std::vector<std::string> texts;
  if (first == nullptr) return texts;
  TextNode* node = first;
  do {
    texts.push_back(node->Text);
    EXPECT_EQ(node->Next->Prev, node);
    node = node->Next;
  } while (node != first);
  return texts;
}

// Owns a ring for one test and frees it at the end of the scope. Append sets First and Last
// through references; with no texts both stay null.
struct TextList {
  TextNode* First = nullptr;
  TextNode* Last = nullptr;
  explicit TextList(const std::vector<std::string>& texts) {
    for (const auto& text : texts) tui::TextListAppend(First, Last, text);
  }
  // A test may free the list itself before this: both ends are null then, and this call has
  // nothing left to free.
  ~TextList() { tui::TextListFree(First, Last); }
};

// Count is the number of nodes to sort, counted from the first; nodes behind it keep their texts,
// so d c b a with Count 3 becomes b c d a.
struct SortCase {
  const char* Name;
  std::vector<std::string> Texts;
  int Count;
  std::vector<std::string> Sorted;
};

TEST(TextListSort, OrdersByBytes) {
  // Order is by unsigned byte value: as signed chars 81h and 8Eh would be negative and sort before
  // the ASCII letters. The literals are split after the escape because "\x81ber" would take b and
  // e as further hex digits.
  const std::vector<SortCase> cases = {
      {"capitals before small letters", {"Beta", "alpha", "Baum"}, 3, {"Baum", "Beta", "alpha"}},
      {"digits", {"4", "3", "0", "1"}, 4, {"0", "1", "3", "4"}},
      {"a prefix comes first", {"abc", "ab", "", "abd"}, 4, {"", "ab", "abc", "abd"}},
      {"bytes above 7Fh sort after ASCII", {"\x81" "ber", "zeta", "\x8E" "pfel", "Zeta"}, 4,
       {"Zeta", "zeta", "\x81" "ber", "\x8E" "pfel"}},
      {"only the first Count nodes", {"d", "c", "b", "a"}, 3, {"b", "c", "d", "a"}},
      {"Count beyond the ring sorts the ring", {"b", "a"}, 50, {"a", "b"}},
      {"duplicates", {"b", "a", "b", "a"}, 4, {"a", "a", "b", "b"}},
      {"in order within Count", {"a", "b", "c", "0"}, 3, {"a", "b", "c", "0"}},
      {"out of order only at the end", {"a", "b", "d", "c"}, 4, {"a", "b", "c", "d"}},
  };
  for (const auto& c : cases) {
    TextList list(c.Texts);
    TextNode* cursor = nullptr;
    tui::TextListSort(list.First, cursor, c.Count);
    EXPECT_EQ(Texts(list.First), c.Sorted) << c.Name;
  }
}

// The sort gets First but not Last, so it cannot correct the owner's Last. It therefore has to
// move texts between nodes that stay where they are: the last node held "a" and now holds "c", and
// the append after it still lands at the end of the ring.
TEST(TextListSort, KeepsTheNodesSoTheOwnersLastStaysLast) {
  TextList list({"c", "b", "a"});
  TextNode* const first = list.First;
  TextNode* const last = list.Last;
  TextNode* cursor = nullptr;
  tui::TextListSort(list.First, cursor, 3);
  EXPECT_EQ(list.First, first);
  EXPECT_EQ(first->Prev, last);
  EXPECT_EQ(last->Text, "c");
  tui::TextListAppend(list.First, list.Last, "0");
  EXPECT_EQ(Texts(list.First), (std::vector<std::string>{"a", "b", "c", "0"}));
}

TEST(TextListSort, SortsADirectoryOfAHundredThousandNames) {
  // Far beyond a signed 16-bit count; a quadratic sort would not finish in a test run.
  constexpr int kNames = 100'000;
  TextList list({});
  // Appended from the highest number down, so the input is far from sorted.
  for (int i = kNames; i > 0; --i) tui::TextListAppend(list.First, list.Last, "N" + std::to_string(i));
  TextNode* cursor = nullptr;
  tui::TextListSort(list.First, cursor, kNames);
  std::vector<std::string> texts = Texts(list.First);
  ASSERT_EQ(texts.size(), static_cast<std::size_t>(kNames));
  EXPECT_TRUE(std::is_sorted(texts.begin(), texts.end()));
  // Byte order, not number order: N1 is a prefix of N10 and N100000 and comes first, while N99999
  // beats N100000 at its first digit.
  EXPECT_EQ(texts.front(), "N1");
  EXPECT_EQ(texts.back(), "N99999");
}

// A list box reaches any node from its first, its last or its last reached node; whatever the order
// of the requests, and after its items change, it must name the node of that number.
TEST(ListNode, NamesTheNodeOfEachNumberFromWhereverTheListWasLast) {
  std::vector<std::string> texts;
  for (int i = 1; i <= 1000; ++i) texts.push_back("N" + std::to_string(i));
  TextList list(texts), other({"x", "y", "z"});
  Control box;
  box.Items = list.First;
  tui::SetUpListBox(box);
  // Items are numbered from 1, so 0 names no node.
  EXPECT_EQ(tui::ListNode(box, 0), nullptr);
  std::mt19937 random(7);
  // Both ends, their neighbours, steps around the middle and jumps from end to end come first. The
  // random numbers after them, 1 to 1000, are the same in each run because the seed is fixed.
  std::vector<std::int32_t> numbers = {1, 1000, 999, 2, 500, 501, 499, 1000, 1};
  for (int i = 0; i < 200; ++i) numbers.push_back(1 + static_cast<std::int32_t>(random() % 1000));
  for (const std::int32_t number : numbers) {
    const TextNode* node = tui::ListNode(box, number);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->Text, "N" + std::to_string(number));
  }
  box.Items = other.First;  // the place belongs to the old items and is not used for these
  tui::SetUpListBox(box);
  EXPECT_EQ(tui::ListNode(box, 2)->Text, "y");
  box.Items = list.First;
  box.Count = 1000;  // new items set without a set-up: still never a node of the other ring
  EXPECT_EQ(tui::ListNode(box, 2)->Text, "N2");
}

TEST(TextList, AppendKeeps132CharactersAndFreeEmptiesBothEnds) {
  TextList list({std::string(200, 'x')});
  EXPECT_EQ(list.First, list.Last);
  // A single node is its own neighbour on both sides.
  EXPECT_EQ(list.First->Next, list.First);
  EXPECT_EQ(list.First->Prev, list.First);
  EXPECT_EQ(list.First->Text.size(), 132u);
  tui::TextListFree(list.First, list.Last);
  EXPECT_EQ(list.First, nullptr);
  EXPECT_EQ(list.Last, nullptr);
}

// Nodes made in one block (by several threads for a large list) sit in the ring like any
// others: linked both ways in order, between nodes of their own, sorted by moving texts across
// both kinds, and freed with the list, again and again (the sanitizers see a wrong or missing free).
TEST(TextList, NodesAppendedInABlockJoinTheRingAndGoWithIt) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    TextList list({"mitte"});
    std::vector<std::string> wanted = {"mitte"};
    // Takes the texts by value, since the append may move them out through the pointers; the copy
    // lives until the call returns. For the same reason `wanted` is filled before the call, with
    // the cut at 132 characters applied.
    const auto appendBlock = [&](std::vector<std::string> texts) {
      std::vector<std::string*> pointers;
      for (std::string& text : texts) pointers.push_back(&text);
      for (const std::string& text : texts) wanted.push_back(text.substr(0, 132));
      tui::TextListAppendMoved(list.First, list.Last, pointers);
    };
    appendBlock({"zeta", std::string(200, 'l'), "alpha"});
    tui::TextListAppend(list.First, list.Last, "einzeln");
    wanted.push_back("einzeln");
    std::vector<std::string> many(70'000);
    // 7919 shares no factor with 70,000, so the products modulo the size give each number from 0
    // to 69,999 once, in mixed order: n0, n7919, and at i = 9 n1271.
    for (std::size_t i = 0; i < many.size(); ++i) many[i] = "n" + std::to_string((i * 7919) % many.size());
    appendBlock(many);
    // An empty block must leave the ring and Last as they were, which the next two checks show.
    appendBlock({});
    EXPECT_EQ(list.Last->Text, wanted.back());
    EXPECT_TRUE(Texts(list.First) == wanted);
    TextNode* cursor = nullptr;
    tui::TextListSort(list.First, cursor, static_cast<std::int32_t>(wanted.size()));
    // std::string compares bytes as unsigned, the same order the list sort has to give.
    std::sort(wanted.begin(), wanted.end());
    EXPECT_TRUE(Texts(list.First) == wanted);
    tui::TextListFree(list.First, list.Last);
    EXPECT_EQ(list.First, nullptr);
    EXPECT_EQ(list.Last, nullptr);
  }
}

TEST(Controls, AddOperationsLinkInOrderWithTheirKinds) {
  Control* first = nullptr;
  Control* last = nullptr;
  Control* input = nullptr;
  tui::AddLabel(first, last, 1, 1, "^Name");
  // `input` receives the new field, which the checks below use to reach it directly.
  tui::AddInputField(first, last, input, 1, 2, tui::emUpper, 12, 0, {}, std::string(90, 't'));
  tui::AddListBox(first, last, 1, 3, 5, 10, nullptr, nullptr, nullptr, "Liste");
  tui::AddActionButton(first, last, 1, 4, tui::rolePlain, "^Mehr", [] {});
  tui::AddCloseButton(first, last, 1, 5, tui::roleEscape, "^Abbruch");
  tui::AddConfirmButton(first, last, 1, 6, tui::roleDefault, std::string(140, 'k'));

  // One Kind for each add call above, in call order. Y was given as 1 to 6 in that order too, so a
  // control linked in the wrong place fails on both.
  const std::vector<std::uint8_t> kinds = {0x40, 0x20, 0x80, 0x04, 0x0E, 0x15};
  Control* c = first;
  for (std::size_t i = 0; i < kinds.size(); ++i, c = c->Next) {
    EXPECT_EQ(c->Kind, kinds[i]) << "control " << i;
    EXPECT_EQ(c->Y, static_cast<int>(i) + 1);
    EXPECT_EQ(c->Next->Prev, c);
  }
  // Six steps lead back to the first control, so the ring holds exactly the six.
  EXPECT_EQ(c, first);
  EXPECT_EQ(last->Text.size(), 132u);
  // The topic of 90 characters is cut at 80, unlike a button's text, which is cut at 132; the
  // field's own text starts empty.
  EXPECT_EQ(input->Topic.size(), 80u);
  EXPECT_TRUE(input->Text.empty());
  // The third control is the list box; without items it has no selection.
  EXPECT_EQ(first->Next->Next->Selected, 0);
  tui::FreeControls(first, last);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(last, nullptr);
}

class ControlDrawing : public tui_test::DialogFixture {};

// Without a window open the frame corner is (0, 0), so X and Y are screen cells.
TEST_F(ControlDrawing, EachKindUnfocusedOnAWholeScreen) {
  const platform::VideoFrame before = Desktop();
  TextList items({"eins", "zwei", "drei"});
  Control* first = nullptr;
  Control* last = nullptr;
  Control* input = nullptr;
  tui::AddLabel(first, last, 3, 2, "^Datei:");
  tui::AddConfirmButton(first, last, 3, 4, tui::roleDefault, "  O^K   ");
  tui::AddCloseButton(first, last, 14, 4, tui::roleEscape, "^Abbruch");
  tui::AddInputField(first, last, input, 3, 7, tui::emHidden, 6, 0, {}, "");
  input->Text = "abc";
  tui::AddListBox(first, last, 30, 2, 10, 8, nullptr, items.First, nullptr, "");
  Control* list = last;
  tui::SetUpListBox(*list);
  // Has to follow the set-up, which selects the first item.
  list->Selected = 2;
  Control* c = first;
  do {
    tui::DrawControl(*c);
    c = c->Next;
  } while (c != first);

  WholeScreen expected(before);
  // The caret marks the next letter as the hotkey and is not drawn, so "^Datei:" takes six cells.
  expected.Text(3, 2, Palette::dialog, "Datei:").Text(3, 2, Palette::dialogHotkey, "D");
  expected.Button(3, 4, Palette::buttonDefault, Palette::buttonDefaultHotkey, "  O^K   ", Palette::dialog);
  expected.Button(14, 4, Palette::button, Palette::buttonHotkey, "^Abbruch", Palette::dialog);
  // A hidden field shows a star for each character. Width 6 takes eight cells, with a blank on
  // either side: one blank, three stars, three unused cells, one blank.
  expected.Text(3, 7, Palette::field, " ***    ");
  // The selected item shows in swapped colours even without the focus. The box covers columns 30
  // to 37 and rows 2 to 11; the cells beside its first and last row stay blank, as three items fit
  // ten rows and need no scroll marks.
  expected.Text(30, 2, Palette::field, "eins    ")
      .Text(30, 3, tui::SwapAttr(Palette::field), "zwei    ")
      .Text(30, 4, Palette::field, "drei    ")
      .Fill(30, 5, 37, 11, Palette::field)
      .Set(38, 2, Palette::dialog, ' ')
      .Set(38, 11, Palette::dialog, ' ');
  EXPECT_TRUE(SameScreen(expected, Shown()));
  EXPECT_EQ(list->Count, 3);
  // Bottom is the last item shown, not the last row of the box.
  EXPECT_EQ(list->Bottom, 3);
  tui::FreeControls(first, last);
}

TEST_F(ControlDrawing, RedrawSetsAListUpAfreshAndRunsNoHandler) {
  Desktop();
  TextList items({"a", "b", "c", "d"});
  int handlerRuns = 0;
  TextNode* told = nullptr;
  Control* first = nullptr;
  Control* last = nullptr;
  // The handler reads `last` when it runs, not when it is made; by then it points to the new list
  // box.
  tui::AddListBox(first, last, 2, 2, 2, 4, [&] {
    ++handlerRuns;
    told = last->Cursor;
  }, items.First, nullptr, "");
  // As if scrolled to the end: items 3 and 4 fill the two rows, with 4 selected.
  last->Selected = 4;
  last->Top = 3;
  last->Bottom = 4;
  tui::RedrawControl(last);
  EXPECT_EQ(last->Count, 4);
  EXPECT_EQ(last->Selected, 1);
  EXPECT_EQ(last->Top, 1);
  EXPECT_EQ(last->Bottom, 2);
  EXPECT_EQ(handlerRuns, 0);  // only a focused list tells its owner the selection
  Shown();
  // The row is a string counted from 0, so screen column 2 is at index 1.
  EXPECT_EQ(device.Row(2).substr(1, 4), "a   ");
  // Drawing in the focused colour counts as having the focus, so the handler runs; what it told
  // shows that Cursor was set before the call.
  tui::DrawListItems(*last, tui::fieldFocused);
  EXPECT_EQ(handlerRuns, 1);
  EXPECT_EQ(told, items.First);
  tui::FreeControls(first, last);
}

}  // namespace
