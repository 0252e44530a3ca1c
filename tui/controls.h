// Dialog controls and text lists.
//
//   TextNode, TextListAppend / TextListAppendMoved /
//   TextListFree / TextListSort                              rings of text lines (list items, names)
//   Control, ck... kinds, role...                            one record type for every control
//   AddLabel / AddActionButton / AddCloseButton /
//   AddConfirmButton / AddInputField / AddListBox            build a ring in the order added
//   FreeControls                                             free a ring
//   ControlColumn / ControlRow, VisibleLength                where a control is, how wide a button is
//   DrawControl, DrawButton, DrawListItems, DrawScrollMarks,
//   SetUpListBox, ListNode, RedrawControl                    the drawing of controls
//   ScrollListBy / kWheelLines                               a list moved by the mouse wheel
//
// A dialog's owner builds the ring, hands it to `RunDialog` (dialog.h), reads the controls back and
// frees the ring; the text list behind a list box belongs to the owner, the list box only points
// into it. Positions and counts of list boxes are 32-bit: a directory may hold more than 32767 names.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace tui {

// --- Text lists -------------------------------------------------------------------------------

struct TextNode {
  std::string Text;  // at most kTextListMaxText characters
  TextNode* Prev = nullptr;
  TextNode* Next = nullptr;
};

inline constexpr std::size_t kTextListMaxText = 132;  // what TextListAppend keeps of a text

// A new node after `last` holding the first 132 characters of `text`; an empty list (first ==
// nullptr) becomes a ring of one. `last` names the new node.
void TextListAppend(TextNode*& first, TextNode*& last, std::string_view text);
// Appends one node for each of `texts` in their order, moving each text into its node (cut to
// 132 characters). The nodes lie in one block, filled by several threads when there are many;
// `TextListFree` frees them as any others.
void TextListAppendMoved(TextNode*& first, TextNode*& last, std::span<std::string* const> texts);
// Frees every node of the ring; both pointers become nullptr.
void TextListFree(TextNode*& first, TextNode*& last);
// Brings the texts of the first `count` nodes into ascending byte order; equal texts keep their
// order. The nodes stay where they are (so the owner's last pointer stays valid); only their texts
// move. `cursor` is left naming the first node.
void TextListSort(TextNode*& first, TextNode*& cursor, std::int32_t count);
// The number of nodes of the ring (0 for nullptr), and node `number` counted from 1.
std::int32_t TextListCount(const TextNode* first);
TextNode* TextListNode(TextNode* first, std::int32_t number);

// --- Controls ---------------------------------------------------------------------------------

// The bits of a control's kind.
inline constexpr std::uint8_t ckDefault = 0x01;  // Enter outside a button activates it
inline constexpr std::uint8_t ckEscape = 0x02;   // Esc activates it
inline constexpr std::uint8_t ckButton = 0x04;   // can be activated
inline constexpr std::uint8_t ckClose = 0x08;    // activating it ends the dialog
inline constexpr std::uint8_t ckConfirm = 0x10;  // ends the dialog and fixes every list's Cursor
inline constexpr std::uint8_t ckInput = 0x20;    // input field (the whole kind)
inline constexpr std::uint8_t ckLabel = 0x40;    // static text, never focused
inline constexpr std::uint8_t ckList = 0x80;     // list box (the whole kind)

// The role of a button: added to its kind.
inline constexpr std::uint8_t rolePlain = 0;
inline constexpr std::uint8_t roleDefault = ckDefault;
inline constexpr std::uint8_t roleEscape = ckEscape;

// The characters an input field takes; an empty set takes every character.
using CharSet = std::bitset<256>;

// An action button's or a list box's handler: a procedure without arguments. The owner reaches
// the control through its own variables (the ring's Current for the button being activated).
using ControlHandler = std::function<void()>;

inline constexpr std::size_t kControlMaxText = 132;  // what the Add operations keep of a label
inline constexpr std::size_t kControlMaxTopic = 80;

struct Control {
  std::string Text;   // label, button text with ^ marker, or the content of an input field
  std::string Topic;  // help topic while focused; empty: the dialog's own
  int X = 0;          // relative to the frame corner of the dialog window (1 = first inside column)
  int Y = 0;
  Control* Next = nullptr;
  Control* Prev = nullptr;
  ControlHandler Handler;  // action buttons and list boxes only
  std::uint8_t Kind = 0;

  // Input field (ckInput) and list box (ckList).
  int Width = 0;  // visible characters, or the columns of the item area

  // Input field.
  std::uint8_t Mode = 0;  // edit mode bits (line_editor.h)
  int MaxLen = 0;         // longest content; 0 means Width
  CharSet Accept;

  // List box.
  int Height = 0;              // rows of the item area
  std::int32_t Count = 0;      // number of items
  std::int32_t Selected = 0;   // selected item from 1; 0: not set up yet
  std::int32_t Top = 0;        // item on the first row
  std::int32_t Bottom = 0;     // item on the last used row
  TextNode* Cursor = nullptr;  // the selected node while the handler runs and after a confirm
  TextNode* Items = nullptr;   // first node of the list shown; nullptr: no items

  // The node last reached in Items, and its number: drawing and moving go on from there, so a
  // key costs the same at the end of a long list as at its start. Reset by SetUpListBox.
  TextNode* PlaceNode = nullptr;
  std::int32_t PlaceNumber = 0;
  TextNode* PlaceItems = nullptr;  // the Items the place belongs to
};

// Each Add links the new control at the end of the ring (first == nullptr: a ring of one).
void AddLabel(Control*& first, Control*& last, int x, int y, std::string_view text);
void AddActionButton(Control*& first, Control*& last, int x, int y, std::uint8_t role,
                     std::string_view text, ControlHandler handler);
void AddCloseButton(Control*& first, Control*& last, int x, int y, std::uint8_t role,
                    std::string_view text);
void AddConfirmButton(Control*& first, Control*& last, int x, int y, std::uint8_t role,
                      std::string_view text);
// `field` names the new input field, so the owner can fill its Text and read it back.
void AddInputField(Control*& first, Control*& last, Control*& field, int x, int y,
                   std::uint8_t mode, int width, int maxLen, const CharSet& accept,
                   std::string_view topic);
void AddListBox(Control*& first, Control*& last, int x, int y, int height, int width,
                ControlHandler handler, TextNode* items, TextNode* cursor, std::string_view topic);
void FreeControls(Control*& first, Control*& last);

// The control's screen cell: the top window's frame corner plus X and Y.
int ControlColumn(const Control& control);
int ControlRow(const Control& control);
// The cells a button's text takes: its length without the first ^.
int VisibleLength(const Control& control);
// Hotkeys: HotkeyOf(control.Text) and HotPosition(control.Text) of input.h.

// Count from the items, Selected := 1, Top := 1, Bottom := min(Height, Count).
void SetUpListBox(Control& list);
// Node `number` (from 1 to Count) of a list box's items, reached from the nearest of the first
// node, the last node and the list's place, which then names it.
TextNode* ListNode(Control& list, std::int32_t number);
// The mouse wheel moves a list by this many rows a step, as text-mode programs with a mouse do.
inline constexpr std::int32_t kWheelLines = 3;
// Moves the rows a set-up list box shows by `lines` (negative: towards its start), as far as the
// list reaches; the selection stays while it is shown, else it moves to the nearest row shown.
// False when nothing moved (a list that fits its rows, or one already at that end).
bool ScrollListBy(Control& list, std::int32_t lines);

// Drawing; each hides the mouse pointer around its work.
void DrawButton(const Control& control, std::uint8_t attribute, std::uint8_t hotkeyAttribute);
void DrawListItems(Control& list, std::uint8_t attribute);  // runs the Handler when focused
void DrawScrollMarks(const Control& list, char bottomCharacter, char topCharacter);
void DrawControl(Control& control);    // unfocused, as the dialog first shows it
void RedrawControl(Control* control);  // after its data changed; a list box is set up afresh

}  // namespace tui
