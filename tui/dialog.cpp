// The dialog runner: focus, the list loop, keyboard and mouse dispatch, hotkeys and activation.
#include "tui/dialog.h"

#include <algorithm>

#include "platform/clock.h"
#include "tui/colours.h"
#include "tui/help_topic.h"
#include "tui/input.h"
#include "tui/line_editor.h"
#include "tui/menus.h"
#include "tui/screen.h"

namespace tui {

namespace {

constexpr std::size_t kDialogTopicLength = 80;
constexpr int kScrollRepeatMs = 35;  // a held button on a scroll mark scrolls at this pace
// DoubleClick pauses 1 ms between polls, so a second press counts for at least 120 ms after the
// release.
constexpr int kDoubleClickPolls = 120;
constexpr int kReleasePollMs = 5;

bool IsLabel(const Control* c) { return (c->Kind & ckLabel) != 0; }
// Lists and input fields are ruled out by their whole Kind value first; only then does the button
// bit mean a button.
bool IsButton(const Control* c) { return c->Kind != ckList && c->Kind != ckInput && (c->Kind & ckButton); }
bool EndsDialog(const Control* c) { return (c->Kind & (ckConfirm | ckClose)) != 0; }

// Returns `c` itself unless it is a label, otherwise the next control that is not one. In a ring
// of labels only it returns the label it started from, so callers may still get a label back.
Control* PassLabels(Control* c) {
  for (Control* start = c; IsLabel(c);) {
    c = c->Next;
    if (c == start) break;  // a ring of labels only: nothing can take the focus
  }
  return c;
}

Control* PassLabelsBackwards(Control* c) {
  for (Control* start = c; IsLabel(c);) {
    c = c->Prev;
    if (c == start) break;
  }
  return c;
}

// The control that really takes the focus when it is offered to `c`.
Control* Settle(Control* c) {
  c = PassLabels(c);
  // `first` marks the lap's start after labels are passed, so it is a control the walk can meet
  // again. If every candidate is a list without items, the focus stays on `first`.
  Control* const first = c;
  while (c->Kind == ckList && c->Items == nullptr) {
    c = PassLabels(c->Next);
    if (c == first) break;  // a lap without a control that can take the focus
  }
  return c;
}

void DrawFocus(Control* c, bool focused) {
  const int column = ControlColumn(*c);
  const int row = ControlRow(*c);
  if (c->Kind == ckList) {
    DrawListItems(*c, focused ? fieldFocused : field);
    // The scroll marks show only while the list has the focus; blanks wipe them when it leaves.
    DrawScrollMarks(*c, focused ? 0x19 : ' ', focused ? 0x18 : ' ');
  } else if (c->Kind == ckInput) {
    FillAttr(column, row, focused ? fieldFocused : field, c->Width + 2);
  } else if (!IsLabel(c)) {
    std::uint8_t normal = button, hot = buttonHotkey;
    if (focused) {
      normal = buttonFocused;
      hot = buttonFocusedHotkey;
    } else if (c->Kind & ckDefault) {
      normal = buttonDefault;
      hot = buttonDefaultHotkey;
    }
    FillHotAttr(column, row, normal, hot, VisibleLength(*c), HotPosition(c->Text));
  }
}

bool Under(int column, int row, int left, int top, int right, int bottom) {
  return column >= left && column <= right && row >= top && row <= bottom;
}

bool InItemArea(const Control& list, int column, int row) {
  const int c = ControlColumn(list), r = ControlRow(list);
  return Under(column, row, c, r, c + list.Width - 1, r + list.Height - 1);
}

bool Hit(const Control& control, int column, int row) {
  const int c = ControlColumn(control), r = ControlRow(control);
  if (control.Kind == ckList) {
    // The marks sit in the column just right of the items, on the first and last row. With c = 10
    // and Width = 13 the items take columns 10 to 22 and the marks column 23.
    const bool onMark = column == c + control.Width && (row == r || row == r + control.Height - 1);
    return onMark || InItemArea(control, column, row);
  }
  if (control.Kind == ckInput) return row == r && column >= c && column <= c + control.Width;
  return row == r && column >= c && column <= c + VisibleLength(control);
}

void ReadMouse() { MouseRead(MouseX, MouseY, MouseButtons); }

// Reads the mouse before the first test and after each pause, so on return MouseX and MouseY hold
// the place of the release. ListPress and MouseDispatch rely on that.
void WaitForLeftRelease() {
  for (ReadMouse(); MouseButtons & 1; ReadMouse()) platform::PauseMs(kReleasePollMs);
}

void WaitForAltRelease() {
  while (ShiftState() & kAltHeld) platform::PauseMs(kReleasePollMs);
}

bool IsAltLetterKey(const KeyString& key) {
  const std::uint8_t scan = ScanOf(key);
  return scan >= 0x10 && scan <= 0x32;
}

bool IsSearchLetter(std::uint8_t c) {
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  return c == 0x81 || c == 0x84 || c == 0x8E || c == 0x94 || c == 0x99 || c == 0x9A;
}

// Moves the shown range just far enough to include `chosen` and keeps its span. From Top 1, Bottom
// 12, choosing 20 gives Top 20 - 11 = 9, Bottom 20; choosing 3 from there gives Bottom 20 - 9 + 3
// = 14, Top 3. In each branch the edge computed from the old span must be set first.
void ScrollTo(Control& list, std::int32_t chosen) {
  if (chosen > list.Bottom) {
    list.Top = chosen - (list.Bottom - list.Top);
    list.Bottom = chosen;
  } else if (chosen < list.Top) {
    list.Bottom = list.Bottom - list.Top + chosen;
    list.Top = chosen;
  }
  list.Selected = chosen;
}

// Starts after the selected item and goes once round the ring, so typing the same letter again
// steps through the matches. `letter` must already be a capital, because only the item's first
// character is converted here.
void SearchLetter(Control& list, std::uint8_t letter) {
  TextNode* selected = ListNode(list, list.Selected);
  if (selected == nullptr) return;
  TextNode* node = selected->Next;
  // Positions count from 1 and wrap along with the ring: with Count 5, position 5 is followed by 5
  // % 5 + 1 = 1.
  std::int32_t number = list.Selected % list.Count + 1;
  for (; node != selected; node = node->Next, number = number % list.Count + 1) {
    if (!node->Text.empty() && UpperChar(static_cast<std::uint8_t>(node->Text[0])) == letter) {
      ScrollTo(list, number);
      return;
    }
  }
}

void ApplyEnd(Control& list) {
  if (list.Selected < list.Count) {
    list.Selected = list.Count;
    list.Top = list.Count - (list.Bottom - list.Top);
    list.Bottom = list.Count;
  }
}

}  // namespace

// The tests are separate ifs, not an else chain, because PgUp and PgDn may rewrite `key` to Home
// or End and leave the move to the tests further down. Those must therefore stay after the paging
// tests.
void MoveListKey(Control& list, std::string& key) {
  const std::int32_t height = list.Height;
  if (key == kUpKey && list.Selected > 1) {
    if (--list.Selected < list.Top) {
      --list.Top;
      --list.Bottom;
    }
  }
  if (key == kPgUpKey && list.Selected > 1) {
    if (list.Selected > height) {
      list.Selected -= height;
      // A full page up would pass the first item, so the range stops at 1 while the selection
      // still moves a full page. With Height 12, Top 5, Bottom 16, Selected 14, the result is
      // Selected 2, Top 1, Bottom 12.
      if (list.Top - height >= 1) {
        list.Top -= height;
        list.Bottom -= height;
      } else {
        list.Bottom = 1 + (list.Bottom - list.Top);
        list.Top = 1;
      }
    } else {
      key = kHomeKey;
    }
  }
  if (key == kDownKey && list.Selected < list.Count) {
    if (++list.Selected > list.Bottom) {
      ++list.Top;
      ++list.Bottom;
    }
  }
  if (key == kPgDnKey && list.Selected < list.Count) {
    // With Count 40, Height 12, Top 20, Bottom 31, Selected 25: 28 > 25, so Selected becomes 37.
    // Bottom would reach 43, so the range is set to 29 to 40 instead. From Selected 28 on, the key
    // turns into End.
    if (list.Count - height > list.Selected) {
      list.Selected += height;
      if (list.Bottom + height > list.Count) {
        list.Top = list.Count - (list.Bottom - list.Top);
        list.Bottom = list.Count;
      } else {
        list.Top += height;
        list.Bottom += height;
      }
    } else {
      key = kEndKey;
    }
  }
  if (key == kHomeKey && list.Selected > 1) {
    list.Selected = 1;
    list.Bottom = list.Bottom - list.Top + 1;
    list.Top = 1;
  }
  if (key == kEndKey) ApplyEnd(list);
  if (key.size() == 1 && IsSearchLetter(static_cast<std::uint8_t>(key[0]))) {
    key[0] = static_cast<char>(UpperChar(static_cast<std::uint8_t>(key[0])));
    SearchLetter(list, static_cast<std::uint8_t>(key[0]));
  }
  if (key == kEndKey) ApplyEnd(list);
}

namespace {

// State of one dialog run. `first_` and `current_` refer to the caller's own variables, so a
// button handler can change the first control while the dialog runs; the file dialog does this to
// choose which list gets the focus next.
class DialogRun {
 public:
  DialogRun(std::uint8_t menuMode, Control*& first, Control*& current)
      : menuMode_(menuMode), first_(first), current_(current) {}

  std::string Run(int x1, int y1, int x2, int y2, std::uint16_t style, std::string_view title);

 private:
  void DrawAll();
  void DrawFocusChange();
  void NextEvent();
  void ListLoop(Control& list);
  bool ListPress(Control& list, int& pressColumn, int& pressRow);
  void DoubleClick(int pressColumn, int pressRow);
  void MouseDispatch();
  void KeyboardDispatch();
  void Wheel(int column, int row, int steps);
  void HotkeySearch(std::uint8_t typed);
  bool Activate(std::string& result);
  void CloseWith(Control* closing, std::string& result);

  std::uint8_t menuMode_;
  Control*& first_;
  Control*& current_;
  // The control now shown as focused, which can lag behind `current_` until DrawFocusChange. Null
  // makes the next call draw the focus anew.
  Control* drawnFocus_ = nullptr;
  // Set by the mouse and keyboard dispatch, then taken and cleared by Activate.
  Control* chosen_ = nullptr;
  std::string topic_;
  int editPos_ = 0;
};

void DialogRun::DrawAll() {
  Control* c = first_;
  do {
    // Positions start at 1, so 0 marks a list that has not been set up; a list that already has a
    // selection keeps it.
    if (c->Kind == ckList && c->Selected == 0) SetUpListBox(*c);
    DrawControl(*c);
    c = c->Next;
  } while (c != first_);
}

void DialogRun::DrawFocusChange() {
  // The dispatchers only pass labels, so lists without items are skipped here, before the
  // comparison. If the focus ends up where it was, the early return also keeps the editing
  // position.
  current_ = Settle(current_);
  if (current_ == drawnFocus_) return;
  {
    PointerHidden hidden;
    if (drawnFocus_ != nullptr) DrawFocus(drawnFocus_, false);
    DrawFocus(current_, true);
  }
  drawnFocus_ = current_;
  editPos_ = 0;
}

void DialogRun::NextEvent() {
  Control& focused = *current_;
  if (focused.Kind == ckList) {
    ListLoop(focused);
  } else if (focused.Kind == ckInput) {
    if (!focused.Topic.empty()) HelpTopic = std::string_view(focused.Topic);
    EditLine(ControlColumn(focused), ControlRow(focused), fieldFocused, focused.Width, focused.Mode,
             focused.MaxLen, focused.Text, editPos_, focused.Accept, kDialogExitKeys,
             kDialogCancelKeys, menuMode_);
  } else {
    WaitEvent(menuMode_);
  }
}

// A left press on the list: a scroll mark turns into Up or Down; an item is selected by the row
// where the button is released, kept within the rows shown.
bool DialogRun::ListPress(Control& list, int& pressColumn, int& pressRow) {
  const int c = ControlColumn(list), r = ControlRow(list);
  if (MouseX == c + list.Width && MouseY == r + list.Height - 1) {
    platform::PauseMs(kScrollRepeatMs);
    // Clearing the button keeps ListLoop from treating this as a click outside the list; the key
    // set here is carried out by MoveListKey in the same pass.
    MouseButtons = 0;
    LastKey = kDownKey;
  } else if (MouseX == c + list.Width && MouseY == r) {
    platform::PauseMs(kScrollRepeatMs);
    MouseButtons = 0;
    LastKey = kUpKey;
  } else if (InItemArea(list, MouseX, MouseY)) {
    pressColumn = MouseX;
    pressRow = MouseY;
    WaitForLeftRelease();
    // With Top 9 and the list starting on row 5, a release on row 8 selects item 12. The cast to
    // int lets a release above the list give a negative offset, which the clamp turns into Top.
    const std::int32_t row = list.Top + (static_cast<int>(MouseY) - r);
    list.Selected = std::clamp(row, list.Top, list.Bottom);
    MouseButtons = 0;
    return true;
  }
  return false;
}

// Turns a second left press on the same cell into Enter, which makes ListLoop return and
// KeyboardDispatch act on it. A second left press elsewhere is swallowed. A key already waiting in
// LastKey takes precedence.
void DialogRun::DoubleClick(int pressColumn, int pressRow) {
  if (!LastKey.empty()) return;
  for (int poll = 0; poll < kDoubleClickPolls; ++poll) {
    ReadMouse();
    if (MouseButtons == 1) {
      if (MouseX == pressColumn && MouseY == pressRow) LastKey = kEnterKey;
      WaitForLeftRelease();
      MouseButtons = 0;
      return;
    }
    if (MouseButtons != 0) return;
    platform::PauseMs(1);
  }
}

void DialogRun::ListLoop(Control& list) {
  if (!list.Topic.empty()) HelpTopic = std::string_view(list.Topic);
  // No position is 0, so the first pass draws the selection even if the event did not move it.
  std::int32_t drawnSelection = 0;
  for (;;) {
    WaitEvent(menuMode_);
    if (!RunSelectedItem()) {
      int pressColumn = 0, pressRow = 0;
      // ListPress must run before MoveListKey, since it may put Up or Down into LastKey. A left
      // press outside the list leaves MouseButtons at 1, which ends the loop below and hands the
      // click to MouseDispatch.
      const bool pressed = MouseButtons == 1 && ListPress(list, pressColumn, pressRow);
      MoveListKey(list, LastKey);
      if (list.Selected != drawnSelection) {
        DrawListItems(list, fieldFocused);
        drawnSelection = list.Selected;
      }
      // Comes after the drawing, so the new selection is visible during the wait for a second
      // click.
      if (pressed) DoubleClick(pressColumn, pressRow);
    }
    if (MouseButtons == 1 || LastKey == kEnterKey || LastKey == kEscKey || LastKey == kTabKey ||
        LastKey == kShiftTabKey || IsAltLetterKey(LastKey)) {
      return;
    }
  }
}

void DialogRun::MouseDispatch() {
  const int column = MouseX, row = MouseY;
  Control* hit = nullptr;
  Control* c = current_;
  do {
    // The search begins after the focused control and tests that one last.
    c = c->Next;
    if (Hit(*c, column, row)) {
      hit = c;
      break;
    }
  } while (c != current_);
  if (hit != nullptr) {
    Control* before = current_;
    // A click on a label gives the focus to the control that follows it.
    current_ = PassLabels(hit);
    if (IsButton(current_)) {
      DrawFocusChange();
      WaitForLeftRelease();
      const int c0 = ControlColumn(*current_), r0 = ControlRow(*current_);
      // The button shows the focus while held and is chosen only if the release is still on it.
      // Otherwise the focus goes back to `before`, redrawn on the next round of Run.
      if (MouseY == r0 && MouseX >= c0 && MouseX <= c0 + VisibleLength(*current_)) {
        chosen_ = current_;
      } else {
        current_ = before;
      }
    }
  }
  MouseButtons = 0;
}

// The wheel scrolls the list under the pointer, focused or not; elsewhere it does nothing.
void DialogRun::Wheel(int column, int row, int steps) {
  Control* c = first_;
  do {
    if (c->Kind == ckList && c->Items != nullptr && Hit(*c, column, row)) {
      if (ScrollListBy(*c, steps * kWheelLines)) {
        PointerHidden hidden;
        // The colour follows the focus as drawn on the screen, not `current_`, which may already
        // have moved on.
        DrawListItems(*c, c == drawnFocus_ ? fieldFocused : field);
      }
      return;
    }
    c = c->Next;
  } while (c != first_);
}

void DialogRun::HotkeySearch(std::uint8_t typed) {
  const std::uint8_t wanted = LowerChar(typed);
  Control* c = current_;
  do {
    c = c->Next;
    // Input fields are left out because their Text is what the user edits, not a caption with a
    // hotkey. Starting after the focused control lets a shared hotkey step from one control to the
    // next.
    if (c->Kind != ckInput && LowerChar(HotkeyOf(c->Text)) == wanted) {
      current_ = PassLabels(c);
      if (IsButton(current_)) chosen_ = current_;
      return;
    }
  } while (c != current_);
}

void DialogRun::KeyboardDispatch() {
  const KeyString key = LastKey;
  if (key.empty()) return;
  // Up and Down reach this point from a focused list only in passing events it did not keep;
  // ListLoop normally uses them to move the selection.
  if (key == kTabKey || key == kRightKey || key == kDownKey) {
    current_ = PassLabels(current_->Next);
  } else if (key == kShiftTabKey || key == kLeftKey || key == kUpKey) {
    current_ = PassLabelsBackwards(current_->Prev);
  } else if (key == kEnterKey) {
    if (IsButton(current_)) {
      chosen_ = current_;
      return;
    }
    // Enter away from a button chooses the first default button after the focus; with none in the
    // ring it moves on like Tab.
    for (Control* c = current_->Next; c != current_; c = c->Next) {
      if (c->Kind != ckList && (c->Kind & ckDefault)) {
        current_ = chosen_ = c;
        return;
      }
    }
    current_ = PassLabels(current_->Next);
  } else if (key == kEscKey) {
    Control* escape = nullptr;
    Control* c = first_;
    do {
      // The last escape button in ring order from `first_` wins; without one, Esc does nothing.
      if (IsButton(c) && (c->Kind & ckEscape)) escape = c;
      c = c->Next;
    } while (c != first_);
    if (escape != nullptr) current_ = chosen_ = escape;
  } else if (IsExtended(key)) {
    const std::uint8_t scan = ScanOf(key);
    const std::uint8_t letter = scan >= 0x10 && scan <= 0x32 ? AltLetter(scan) : 0;
    if (letter != 0) HotkeySearch(letter);
  } else if (key.size() == 1) {
    HotkeySearch(static_cast<std::uint8_t>(key[0]));
  }
}

void DialogRun::CloseWith(Control* closing, std::string& result) {
  // The text is returned with its hotkey mark, so callers compare against the full caption, as the
  // file dialog does with kOkText.
  result = closing->Text.substr(0, kDialogMaxTitle);
  {
    PointerHidden hidden;
    CloseWindow();
  }
  // Only a confirming button stores the selected nodes in the lists' Cursor; any other closing
  // button leaves Cursor as it was.
  if (closing->Kind & ckConfirm) {
    Control* c = first_;
    do {
      if (c->Kind == ckList && c->Items != nullptr) c->Cursor = ListNode(*c, c->Selected);
      c = c->Next;
    } while (c != first_);
  }
  WaitForAltRelease();
  current_ = closing;
}

// True when the activation ended the dialog.
bool DialogRun::Activate(std::string& result) {
  Control* chosen = chosen_;
  chosen_ = nullptr;
  if (!EndsDialog(chosen)) {
    if (chosen->Handler) chosen->Handler();
    // Kind is tested again because the handler may have changed it: the file dialog's OkPressed
    // sets its button to ckConfirm once a name is accepted, and that same press then closes the
    // dialog.
    if (!EndsDialog(chosen)) {
      // A handler may redraw any control, the focused one too (a list filled anew), so the
      // focus is drawn afresh wherever it lands.
      if (drawnFocus_ != nullptr) DrawFocus(drawnFocus_, false);
      drawnFocus_ = nullptr;
      // Read after the handler has run, so a handler that moved the caller's first control decides
      // where the focus lands.
      current_ = first_;
      return false;
    }
  }
  CloseWith(chosen, result);
  return true;
}

std::string DialogRun::Run(int x1, int y1, int x2, int y2, std::uint16_t style,
                           std::string_view title) {
  // Copied because a focused list or input field replaces HelpTopic with its own topic; the copy
  // is put back between events and at the end.
  topic_ = HelpTopic.str().substr(0, kDialogTopicLength);
  {
    PointerHidden hidden;
    if (OpenWindow(x1, y1, x2, y2, 1, 1, style, dialog, dialogTitle, title.substr(0, kDialogMaxTitle)) < 0)
      return "";
    DrawAll();
  }
  current_ = first_;
  // This dialog's lists take the wheel while it runs; the one below gets it back however it ends.
  struct WheelTaken {
    WheelProcedure Kept = WheelHook;
    ~WheelTaken() { WheelHook = Kept; }
  } wheel;
  // The hook captures `this`, so it must not outlive the run; `wheel` restores the former hook
  // when Run is left.
  WheelHook = [this](int column, int row, int steps) { Wheel(column, row, steps); };
  std::string result;
  for (;;) {
    // Must come before NextEvent, which picks the kind of wait from `current_` and expects it to
    // be settled and drawn.
    DrawFocusChange();
    NextEvent();
    if (!RunSelectedItem()) HelpTopic = std::string_view(topic_);
    if (MouseButtons == 1) {
      MouseDispatch();
    } else {
      KeyboardDispatch();
    }
    if (chosen_ != nullptr && Activate(result)) break;
  }
  HelpTopic = std::string_view(topic_);
  return result;
}

}  // namespace

std::string RunDialog(std::uint8_t menuMode, int x1, int y1, int x2, int y2, std::uint16_t style,
                      std::string_view title, Control*& first, Control*& current) {
  // An empty ring gives the same empty text as a window that cannot be opened, and leaves
  // `current` untouched.
  if (first == nullptr) return "";
  DialogRun run(menuMode, first, current);
  return run.Run(x1, y1, x2, y2, style, title);
}

}  // namespace tui
