// Control rings, text lists and the unfocused drawing of every control kind.
#include "tui/controls.h"

#include <algorithm>
#include <functional>
#include <new>
#include <thread>
#include <vector>

#include "tui/colours.h"
#include "tui/input.h"
#include "tui/line_editor.h"
#include "tui/ring.h"
#include "tui/screen.h"

namespace tui {

// --- Text lists -------------------------------------------------------------------------------


void TextListAppend(TextNode*& first, TextNode*& last, std::string_view text) {
  // Allocated singly and in no block, which is how `TextListFree` knows to `delete` it.
  RingAppend(first, last, new TextNode{std::string(text.substr(0, kTextListMaxText)), nullptr, nullptr});
}

namespace {

// Blocks of nodes made by `TextListAppendMoved`: each node of a block is destroyed in place when
// its list is freed, and the block goes when its last node has gone.
struct NodeBlock {
  // Raw storage from `::operator new`, so it goes back through `::operator delete`, after the
  // nodes' destructors have run one by one.
  TextNode* Nodes;
  // Stays at the original number, since it marks the end of the address range that `BlockOf`
  // tests.
  std::size_t Count;
  std::size_t Alive;
};
// Shared by all lists and used without a lock, so lists are appended to and freed by one thread at
// a time. The helper threads below never touch it.
std::vector<NodeBlock> gNodeBlocks;

// The block holding `node`, or nullptr for a node of its own. The last block found is tried
// first: a list's nodes come block by block.
NodeBlock* BlockOf(const TextNode* node, std::size_t& hint) {
  // `std::less` orders pointers into different allocations reliably, which the built-in `<` does
  // not promise. The end of the range is exclusive.
  const auto holds = [node](const NodeBlock& block) {
    return std::less_equal<const TextNode*>()(block.Nodes, node) &&
           std::less<const TextNode*>()(node, block.Nodes + block.Count);
  };
  // The hint may be out of date after a block was erased, so both its bounds and its block are
  // checked again.
  if (hint < gNodeBlocks.size() && holds(gNodeBlocks[hint])) return &gNodeBlocks[hint];
  for (std::size_t i = 0; i < gNodeBlocks.size(); ++i) {
    if (holds(gNodeBlocks[i])) {
      hint = i;
      return &gNodeBlocks[i];
    }
  }
  return nullptr;
}

}  // namespace

// Builds the nodes in raw storage, several ranges at a time, then splices the finished chain in at
// the end of the ring. The pointers in `texts` must name different strings, as two threads could
// otherwise move from the same one.
void TextListAppendMoved(TextNode*& first, TextNode*& last, std::span<std::string* const> texts) {
  const std::size_t count = texts.size();
  // An empty block would have no node whose release could ever remove it.
  if (count == 0) return;
  auto* nodes = static_cast<TextNode*>(::operator new(count * sizeof(TextNode)));
  gNodeBlocks.push_back({nodes, count, count});
  // Node i links to its neighbours in the block; the block's ends are joined to the ring after.
  const auto fill = [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      std::string& text = *texts[i];
      if (text.size() > kTextListMaxText) text.resize(kTextListMaxText);
      // A neighbour may still be unbuilt in another thread's range; only its address is taken
      // here. The outer links stay nullptr until the splice.
      new (&nodes[i]) TextNode{std::move(text), i > 0 ? &nodes[i - 1] : nullptr, i + 1 < count ? &nodes[i + 1] : nullptr};
    }
  };
  // Below this many nodes a thread would cost more than it saves.
  constexpr std::size_t kNodesPerThread = 1 << 14;
  // 100000 nodes give 100000 / 16384 = 6 threads if the machine has at least 6; fewer than 32768
  // nodes stay on the calling thread. `hardware_concurrency` may return 0 when unknown, hence the
  // lower bound of 1.
  const std::size_t threads =
      std::min<std::size_t>({std::max<std::size_t>(count / kNodesPerThread, 1),
                             std::max(std::thread::hardware_concurrency(), 1u), 8});
  std::vector<std::thread> helpers;
  // Each range starts where the previous one ends, so rounding leaves no gap: with 100000 nodes
  // and 6 threads the caller fills 0 to 16665 and the first helper 16666 to 33332.
  for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(fill, count * t / threads, count * (t + 1) / threads);
  fill(0, count / threads);
  // `fill` refers to locals of this call, and the links written next need finished nodes, so every
  // helper must be done first.
  for (std::thread& helper : helpers) helper.join();
  TextNode* head = &nodes[0];
  TextNode* tail = &nodes[count - 1];
  if (first == nullptr) {
    first = head;
  } else {
    // The old end comes from the ring itself; `last` is only written here, not read.
    TextNode* end = first->Prev;
    end->Next = head;
    head->Prev = end;
  }
  // Closes the ring in both cases. A single node in an empty list ends up linked to itself.
  tail->Next = first;
  first->Prev = tail;
  last = tail;
}

void TextListFree(TextNode*& first, TextNode*& last) {
  if (first != nullptr) {
    std::size_t hint = 0;
    TextNode* node = first;
    do {
      // Read before the node is destroyed, as its links go with it.
      TextNode* next = node->Next;
      if (NodeBlock* block = BlockOf(node, hint)) {
        node->~TextNode();
        if (--block->Alive == 0) {
          ::operator delete(block->Nodes);
          // Erasing shifts the later blocks down, so `block` must not be used after this. The next
          // round looks its block up again.
          gNodeBlocks.erase(gNodeBlocks.begin() + (block - gNodeBlocks.data()));
        }
      } else {
        delete node;
      }
      node = next;
    } while (node != first);
  }
  first = last = nullptr;
}

std::int32_t TextListCount(const TextNode* first) { return RingCount(first); }

// Walks the ring without knowing its length: in a ring of three, number 4 gives the first node
// again. Numbers below 1 also give the first node.
TextNode* TextListNode(TextNode* first, std::int32_t number) {
  TextNode* node = first;
  for (std::int32_t i = 1; node != nullptr && i < number; ++i) node = node->Next;
  return node;
}

// The nodes keep their places in the ring, so an owner's last pointer still names the last node;
// the texts are moved, not copied, so the sort costs n log n comparisons and no string copies.
// std::string compares through char_traits<char>, which orders bytes as unsigned values.
void TextListSort(TextNode*& first, TextNode*& cursor, std::int32_t count) {
  // Set before the early returns, so the cursor names the first node even when there is nothing to
  // sort.
  cursor = first;
  if (first == nullptr || count < 2) return;
  // A list built in order (the file dialog sorts its names before it links them) costs one pass.
  {
    const TextNode* node = first;
    std::int32_t seen = 1;
    // Only a strictly smaller successor breaks the order, so equal neighbours pass. The test
    // against `first` ends the walk when `count` exceeds the ring.
    while (seen < count && node->Next != first && !(node->Next->Text < node->Text)) {
      node = node->Next;
      ++seen;
    }
    if (seen == count || node->Next == first) return;
  }
  std::vector<TextNode*> nodes;
  TextNode* node = first;
  do {
    nodes.push_back(node);
    node = node->Next;
  } while (node != first && static_cast<std::int32_t>(nodes.size()) < count);

  // Sorting the strings in a vector leaves all links alone. With texts c, a, b and a count of 2,
  // the first two nodes get a and c, and b stays in the third.
  std::vector<std::string> texts;
  texts.reserve(nodes.size());
  for (TextNode* each : nodes) texts.push_back(std::move(each->Text));
  std::stable_sort(texts.begin(), texts.end());
  for (std::size_t i = 0; i < nodes.size(); ++i) nodes[i]->Text = std::move(texts[i]);
}

// --- Building rings ---------------------------------------------------------------------------

namespace {

// Returns the linked control so that each Add can fill in the fields of its kind; the ring owns it
// from here on.
Control* Append(Control*& first, Control*& last, int x, int y, std::uint8_t kind) {
  auto* control = new Control;
  control->X = x;
  control->Y = y;
  control->Kind = kind;
  RingAppend(first, last, control);
  return control;
}

std::string CutText(std::string_view text) { return std::string(text.substr(0, kControlMaxText)); }
std::string CutTopic(std::string_view text) { return std::string(text.substr(0, kControlMaxTopic)); }

}  // namespace

void AddLabel(Control*& first, Control*& last, int x, int y, std::string_view text) {
  Append(first, last, x, y, ckLabel)->Text = CutText(text);
}

void AddActionButton(Control*& first, Control*& last, int x, int y, std::uint8_t role,
                     std::string_view text, ControlHandler handler) {
  // Adding works like a bitwise or as long as `role` holds only the default and escape bits: a
  // default button gets 04h + 01h = 05h.
  Control* control = Append(first, last, x, y, static_cast<std::uint8_t>(ckButton + role));
  control->Text = CutText(text);
  control->Handler = std::move(handler);
}

void AddCloseButton(Control*& first, Control*& last, int x, int y, std::uint8_t role,
                    std::string_view text) {
  Append(first, last, x, y, static_cast<std::uint8_t>(ckButton + ckClose + role))->Text = CutText(text);
}

void AddConfirmButton(Control*& first, Control*& last, int x, int y, std::uint8_t role,
                      std::string_view text) {
  Append(first, last, x, y, static_cast<std::uint8_t>(ckButton + ckConfirm + role))->Text =
      CutText(text);
}

void AddInputField(Control*& first, Control*& last, Control*& field, int x, int y,
                   std::uint8_t mode, int width, int maxLen, const CharSet& accept,
                   std::string_view topic) {
  // `field` points into the ring, so it is valid only until `FreeControls`.
  field = Append(first, last, x, y, ckInput);
  field->Mode = mode;
  field->Width = width;
  field->MaxLen = maxLen;
  field->Accept = accept;
  field->Topic = CutTopic(topic);
}

void AddListBox(Control*& first, Control*& last, int x, int y, int height, int width,
                ControlHandler handler, TextNode* items, TextNode* cursor, std::string_view topic) {
  // Count, Top, Bottom and Selected are still 0 here; `SetUpListBox` must run before the first
  // drawing, since `ListNode` has no node for a Top of 0.
  Control* list = Append(first, last, x, y, ckList);
  list->Height = height;
  list->Width = width;
  list->Handler = std::move(handler);
  list->Items = items;
  list->Cursor = cursor;
  list->Topic = CutTopic(topic);
}

void FreeControls(Control*& first, Control*& last) { RingFree(first, last); }

// --- Geometry ---------------------------------------------------------------------------------

int ControlColumn(const Control& control) {
  // The position follows whichever window is on top at the moment of the call, so a control is to
  // be drawn while its own window is there. Without a window, X counts as the column itself.
  return (TopWindow != nullptr ? TopWindow->Left : 0) + control.X;
}

int ControlRow(const Control& control) {
  return (TopWindow != nullptr ? TopWindow->Top : 0) + control.Y;
}

int VisibleLength(const Control& control) {
  // Just one marker is taken off, however many the text has: "^Ja" takes 2 cells.
  const bool marked = control.Text.find('^') != std::string::npos;
  return static_cast<int>(control.Text.size()) - (marked ? 1 : 0);
}

void SetUpListBox(Control& list) {
  list.Count = TextListCount(list.Items);
  // An empty list gets Bottom 0 below Top 1, which tells `DrawListItems` that there is nothing but
  // blank rows to draw.
  list.Bottom = std::min<std::int32_t>(list.Height, list.Count);
  list.Selected = 1;
  list.Top = 1;
  // Makes `ListNode` start afresh. Comparing Items alone would not notice a ring that was changed
  // but kept its first node.
  list.PlaceItems = nullptr;
}

// Only moves the numbers; drawing is left to the caller. With 10 items in 4 rows, 3 lines down
// from the start shows 4 to 7 and pulls the selection from 1 to 4; another 3 shows 7 to 10, and
// then the result is false.
bool ScrollListBy(Control& list, std::int32_t lines) {
  if (list.Items == nullptr || list.Selected == 0) return false;
  const std::int32_t shown = list.Bottom - list.Top + 1;
  const std::int32_t lastTop = std::max(std::int32_t{1}, list.Count - shown + 1);
  const std::int32_t top = std::clamp(list.Top + lines, std::int32_t{1}, lastTop);
  if (top == list.Top) return false;
  list.Top = top;
  list.Bottom = top + shown - 1;
  list.Selected = std::clamp(list.Selected, list.Top, list.Bottom);
  return true;
}

TextNode* ListNode(Control& list, std::int32_t number) {
  if (list.Items == nullptr || number < 1) return nullptr;
  // The remembered place counts only for the ring it was taken from.
  if (list.PlaceItems != list.Items || list.PlaceNode == nullptr) {
    list.PlaceItems = list.Items;
    list.PlaceNode = list.Items;
    list.PlaceNumber = 1;
  }
  // Three starting points: the first node (1), the last (Count) and the place.
  TextNode* node = list.PlaceNode;
  std::int32_t at = list.PlaceNumber;
  const auto distance = [number](std::int32_t from) { return from > number ? from - number : number - from; };
  if (distance(1) < distance(at)) {
    node = list.Items;
    at = 1;
  }
  // For item 990 of 1000 with the place at 10, this replaces 980 steps forward by 10 steps back.
  // `Count` must match the ring, or the wrong node gets the number.
  if (list.Count > 0 && distance(list.Count) < distance(at)) {
    node = list.Items->Prev;
    at = list.Count;
  }
  // At most one of the two loops runs.
  for (; at < number; ++at) node = node->Next;
  for (; at > number; --at) node = node->Prev;
  list.PlaceNode = node;
  list.PlaceNumber = number;
  return node;
}

// --- Drawing ----------------------------------------------------------------------------------

namespace {

void DrawInputField(const Control& input) {
  std::string shown = " ";
  // One star for each character, so the length of a hidden text shows but not its content.
  if (input.Mode & emHidden) {
    shown.append(input.Text.size(), '*');
  } else {
    shown += input.Text;
  }
  // The field is two cells wider than Width, for a blank on either side; the text starts one cell
  // right of the control's column.
  WriteText(ControlColumn(input), ControlRow(input), field, PadText(shown, ' ', input.Width + 2));
}

void DrawButtonUnfocused(const Control& control) {
  if (control.Kind & ckDefault) {
    DrawButton(control, buttonDefault, buttonDefaultHotkey);
  } else {
    DrawButton(control, button, buttonHotkey);
  }
}

}  // namespace

void DrawButton(const Control& control, std::uint8_t attribute, std::uint8_t hotkeyAttribute) {
  PointerHidden hidden;
  const int column = ControlColumn(control);
  const int row = ControlRow(control);
  const int length = VisibleLength(control);
  WriteHotText(column, row, attribute, hotkeyAttribute, control.Text);
  // The shadow lies on the dialog's own background, drawn in black half blocks.
  const std::uint8_t shadow = static_cast<std::uint8_t>(dialog & 0xF0);
  // The shadow is shifted one cell to the right: a 2-cell text in columns 10 and 11 has it under
  // columns 11 and 12, with the closing half block beside the text in column 12.
  for (int i = 1; i <= length; ++i) PutCell(column + i, row + 1, shadow, 0xDF);
  PutCell(column + length, row, shadow, 0xDC);
}

void DrawListItems(Control& list, std::uint8_t attribute) {
  PointerHidden hidden;
  const int column = ControlColumn(list);
  const int row = ControlRow(list);
  const std::string blanks(static_cast<std::size_t>(std::max(list.Width, 0)), ' ');
  int usedRows = 0;
  if (list.Items != nullptr && list.Bottom >= list.Top) {
    TextNode* node = ListNode(list, list.Top);
    // The handler runs inside this loop and `node->Next` is read afterwards, so it must not free
    // or relink the items. Cursor passes through every row shown and is left on the last one, not
    // on the selected one.
    for (std::int32_t i = list.Top; i <= list.Bottom; ++i, node = node->Next) {
      list.Cursor = node;
      const bool selected = i == list.Selected;
      WriteText(column, row + (i - list.Top), selected ? SwapAttr(attribute) : attribute,
                PadText(list.Cursor->Text, ' ', list.Width));
      ++usedRows;
      // The owner learns the selection while the dialog runs: Cursor names it right now.
      if (selected && attribute == fieldFocused && list.Handler) list.Handler();
    }
  }
  // Clears rows that a longer list may have filled before: 3 items in 10 rows leave 7 to blank.
  for (int j = usedRows; j < list.Height; ++j) WriteText(column, row + j, attribute, blanks);
}

void DrawScrollMarks(const Control& list, char bottomCharacter, char topCharacter) {
  PointerHidden hidden;
  const int column = ControlColumn(list) + list.Width;
  const int row = ControlRow(list);
  // The marks stand in the column just right of the items. With a height of 1 both fall on the
  // same cell and the top one, written last, remains.
  PutCell(column, row + list.Height - 1, dialog, static_cast<std::uint8_t>(bottomCharacter));
  PutCell(column, row, dialog, static_cast<std::uint8_t>(topCharacter));
}

void DrawControl(Control& control) {
  PointerHidden hidden;
  // List boxes and input fields are compared as whole kinds, labels by their bit; what is left is
  // drawn as a button.
  if (control.Kind == ckList) {
    DrawListItems(control, field);
    // Blanks erase marks that an earlier drawing may have left.
    DrawScrollMarks(control, ' ', ' ');
  } else if (control.Kind == ckInput) {
    DrawInputField(control);
  } else if (control.Kind & ckLabel) {
    WriteHotText(ControlColumn(control), ControlRow(control), dialog, dialogHotkey, control.Text);
  } else {
    DrawButtonUnfocused(control);
  }
}

void RedrawControl(Control* control) {
  if (control == nullptr) return;
  // The set-up takes the count from the current Items, so the owner changes those first. The
  // selection goes back to the first item.
  if (control->Kind == ckList) SetUpListBox(*control);
  DrawControl(*control);
}

}  // namespace tui
