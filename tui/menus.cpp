#include "tui/menus.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/video.h"
#include "tui/colours.h"
#include "tui/ring.h"
#include "tui/screen.h"

namespace tui {

namespace {
void DoNothing() {}
}  // namespace

KeyString LastKey;
std::uint16_t MouseX = 0, MouseY = 0, MouseButtons = 0;
MenuRecord* SelectedItem = nullptr;
Procedure KeyHook = DoNothing;
WheelProcedure WheelHook;
MenuText StatusText;
MenuText ShortTitle;
// Row 0 means not placed yet; DrawDesktop then chooses a row, while a row set beforehand is kept.
std::uint8_t MenuBarRow = 0, StatusRow = 0;
MenuRecord* FirstMenu = nullptr;
MenuRecord* LastMenu = nullptr;
MenuRecord* CurrentMenu = nullptr;

// --- Building -----------------------------------------------------------------------------------

namespace {

MenuText Blank(std::string_view text) { return MenuText(" " + std::string(text)); }

// An item or separator added before any menu gets a menu of its own first, so LastMenu is never
// null when a record is appended.
void EnsureMenu(std::string_view label, std::string_view hint) {
  if (!FirstMenu) AddMenu(label, hint);
}

void AppendToLastMenu(MenuRecord* record) {
  record->Link = LastMenu;
  RingAppend(LastMenu->Link, record);
}

}  // namespace

// Frees the item rings before the menu ring, because the menu records hold the pointers to them.
// The rows go back to 0 so that the next DrawDesktop places them anew.
void InitMenus() {
  for (MenuRecord* m : RingOf(FirstMenu)) {
    // A menu stores only its first item; in a ring the record before the first is the last.
    MenuRecord* lastItem = m->Link ? m->Link->Prev : nullptr;
    RingFree(m->Link, lastItem);
  }
  RingFree(FirstMenu, LastMenu);
  CurrentMenu = SelectedItem = nullptr;
  MenuBarRow = StatusRow = 0;
  LastKey.clear();
}

void AddMenu(std::string_view label, std::string_view hint) {
  auto* record = new MenuRecord;
  record->Kind = mkMenu;
  record->Label = label;
  record->Hint = hint;
  // The title is drawn with a blank on either side and its `^` takes no cell, so it covers label
  // size + 1 cells. "^File" (5 characters) at column 1 fills columns 1 to 6, and the next title
  // starts at 1 + 5 + 1 = 7. This holds for labels with exactly one `^`.
  record->Column = LastMenu ? static_cast<std::uint8_t>(LastMenu->Column + LastMenu->Label.size() + 1) : 1;
  RingAppend(FirstMenu, LastMenu, record);
}

void AddItem(std::string_view label, std::string_view hint, std::string_view alternative,
             Procedure handler) {
  EnsureMenu(label, hint);
  auto* record = new MenuRecord;
  record->Kind = mkItem;
  record->Label = Blank(label);
  record->Hint = hint;
  record->Alternative = Blank(alternative);
  record->Handler = handler;
  AppendToLastMenu(record);
}

void AddSeparator() {
  EnsureMenu(" ", " ");
  auto* record = new MenuRecord;
  record->Kind = mkSeparator;
  record->Label = std::string_view(" ");
  record->Hint = std::string_view(" ");
  record->Alternative = std::string_view(" ");
  AppendToLastMenu(record);
}

// --- The main screen ----------------------------------------------------------------------------

void DrawStatus(std::string_view text) {
  WriteText(1, StatusRow, menu, PadText(text, ' ', platform::kScreenColumns));
}

namespace {

int MenuCount() { return RingCount(FirstMenu); }

void DrawMenuBar() {
  std::string bar;
  for (MenuRecord* m : RingOf(FirstMenu))
    bar += " " + m->Label.str() + " ";
  // Each title's `^` takes no cell, so one more character per menu fills the row exactly.
  bar = PadText(bar, ' ', platform::kScreenColumns + MenuCount());
  WriteHotText(1, MenuBarRow, menu, menuHotkey, bar);
}

// The bar's last column that a title's slot takes (its blank, its letters, its blank).
int TitlesEnd() { return LastMenu ? LastMenu->Column + static_cast<int>(LastMenu->Label.size()) : 0; }

std::string_view WithoutOuterBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// What a terminal without row 1 shows of the title line: in the title's colour, right-aligned in
// the room right of the bar's titles, with a blank on either side.
void SetTitleBrief(std::string_view title) {
  const int room = platform::kScreenColumns - TitlesEnd();
  std::string text(WithoutOuterBlanks(title));
  if (static_cast<int>(text.size()) + 2 > room) text = WithoutOuterBlanks(ShortTitle.str());
  if (title.empty() || MenuBarRow != 2 || text.empty() || room < 3) {
    platform::SetTopLineBrief(0, {});
    return;
  }
  text = " " + text.substr(0, static_cast<std::size_t>(room - 2)) + " ";
  std::vector<platform::Cell> cells;
  for (const char c : text) cells.push_back({static_cast<std::uint8_t>(c), titleLine});
  platform::SetTopLineBrief(platform::kScreenColumns + 1 - static_cast<int>(cells.size()), cells);
}

}  // namespace

void DrawDesktop(std::string_view title, std::string_view footer) {
  PointerHidden hidden;
  for (int row = 1; row <= platform::kScreenRows; ++row)
    for (int column = 1; column <= platform::kScreenColumns; ++column) PutCell(column, row, desktop, ' ');
  if (!title.empty()) WriteText(1, 1, titleLine, title);
  if (MenuBarRow == 0) MenuBarRow = title.empty() ? 1 : 2;
  DrawMenuBar();
  SetTitleBrief(title);
  if (!footer.empty()) WriteText(1, platform::kScreenRows, titleLine, footer);
  if (StatusRow == 0) StatusRow = footer.empty() ? 25 : 24;
  DrawStatus(StatusText);
}

// --- Shared pieces of the menu bar and the pull-downs -------------------------------------------

namespace {

void Poll() {
  PollKey(LastKey);
  if (KeyHook) KeyHook();
}

void ReadMouse() { MouseRead(MouseX, MouseY, MouseButtons); }

// The wheel's steps since the last look, as the driver reports them beside the buttons.
int ReadWheel() { return NoMouse ? 0 : platform::MouseWheelSteps(); }

constexpr int kDragPauseMs = 10;

bool AltHeld() { return (ShiftState() & kAltHeld) != 0; }

// While a button is held nothing else is expected, so wait in the device for the next event
// rather than asking the driver in a tight loop.
void AwaitMouseChange() {
  if (platform::KeyWaiting()) platform::PauseMs(kDragPauseMs);  // keys wait until the drag ends
  ReadMouse();
}

// The hotkey position is one further than in the label because the bar draws a blank before it: in
// "^File" the `^` is at 1, so the second cell gets the hotkey colour.
void HighlightTitle(const MenuRecord* m, bool on) {
  FillHotAttr(m->Column, MenuBarRow, on ? SwapAttr(menu) : menu, on ? CrossAttr(menu, menuHotkey) : menuHotkey,
              static_cast<int>(m->Label.size()) + 1, HotPosition(m->Label) + 1);
}

// Goes through the titles from left to right and takes the first that ends beyond the column; null
// means the column lies right of the last title.
MenuRecord* MenuAt(int column) {
  for (MenuRecord* m : RingOf(FirstMenu))
    if (column < m->Column + static_cast<int>(m->Label.size()) + 1) return m;
  return nullptr;
}

MenuRecord* MenuWithHotkey(std::uint8_t typed) {
  for (MenuRecord* m : RingOf(FirstMenu))
    if (MatchesHotkey(typed, m->Label)) return m;
  return nullptr;
}

// CurrentMenu is the title shown highlighted, so the old one must be reset before the pointer
// changes. It is null when the bar has just been entered.
void MakeCurrent(MenuRecord* m) {
  if (CurrentMenu) HighlightTitle(CurrentMenu, false);
  CurrentMenu = m;
  HighlightTitle(m, true);
}

// --- The pull-down ------------------------------------------------------------------------------

struct PullDown {
  MenuRecord* Menu;
  int Count = 0;          // records in the ring
  int Width = 1;          // the widest stored label
  int Left = 0, Top = 0;  // the inside's first column and row
  MenuRecord* Highlighted = nullptr;
};

// The frame takes the menu's own column and the row below the bar, so the inside starts one cell
// further: with the bar on row 2 the first record is on row 4.
PullDown Measure(MenuRecord* m) {
  PullDown p{m};
  for (MenuRecord* r : RingOf(m->Link)) {
    ++p.Count;
    p.Width = std::max(p.Width, static_cast<int>(r->Label.size()));
  }
  p.Left = m->Column + 1;
  p.Top = MenuBarRow + 2;
  return p;
}

// The record must belong to this menu; the ring has no end at which a search for a foreign one
// would stop.
int RowOf(const PullDown& p, const MenuRecord* record) {
  int row = p.Top;
  for (MenuRecord* r = p.Menu->Link; r != record; r = r->Next) ++row;
  return row;
}

// The row must lie inside the pull-down, which callers check with Inside first; a row below it
// would wrap round to the first records.
MenuRecord* RecordAtRow(const PullDown& p, int row) {
  MenuRecord* r = p.Menu->Link;
  for (int i = p.Top; i < row; ++i) r = r->Next;
  return r;
}

bool Inside(const PullDown& p, int column, int row) {
  return column >= p.Left && column < p.Left + p.Width && row >= p.Top && row < p.Top + p.Count;
}

void DrawRecord(const PullDown& p, const MenuRecord* r) {
  const int row = RowOf(p, r);
  if (r->Kind == mkSeparator)
    WriteText(p.Left, row, menu, std::string(static_cast<std::size_t>(p.Width), '\xC4'));
  else
    WriteHotText(p.Left, row, menu, menuHotkey, r->Label);
}

// Unlike in HighlightTitle the hotkey position needs no correction, since the stored label of an
// item already begins with its blank.
void Highlight(const PullDown& p, const MenuRecord* r, bool on) {
  FillHotAttr(p.Left, RowOf(p, r), on ? SwapAttr(menu) : menu, on ? CrossAttr(menu, menuHotkey) : menuHotkey,
              p.Width, HotPosition(r->Label));
}

// The old record is reset before the new one is lit, so moving to the record already highlighted
// leaves it lit.
void MoveHighlight(PullDown& p, MenuRecord* to) {
  PointerHidden hidden;
  Highlight(p, p.Highlighted, false);
  p.Highlighted = to;
  Highlight(p, to, true);
  DrawStatus(to->Hint);
}

// Opens the window and draws the records; false when the window cannot be had.
bool ShowPullDown(PullDown& p) {
  {
    PointerHidden hidden;
    if (OpenWindow(p.Left, p.Top, p.Left + p.Width - 1, p.Top + p.Count - 1, 1, 1, wfShadow | wfClear, menu,
                   menu, "") < 0)
      return false;
    for (MenuRecord* r : RingOf(p.Menu->Link)) DrawRecord(p, r);
    p.Highlighted = p.Menu->Link;
    Highlight(p, p.Highlighted, true);
    DrawStatus(p.Highlighted->Hint);
  }
  // One keystroke typed ahead, already in the keyboard buffer, is not meant for the pull-down. A
  // key that arrives once the pull-down shows is, so the check must not wait for the terminal.
  const platform::KeyBuffer& buffer = platform::BiosKeyBuffer();
  if (buffer.Head != buffer.Tail) {
    KeyString dropped;
    PollKey(dropped);
  }
  return true;
}

void HidePullDown() {
  PointerHidden hidden;
  CloseWindow();
}

// The ring makes Down on the last record lead to the first, and Up on the first to the last.
MenuRecord* StepOverSeparator(MenuRecord* r, bool forwards) {
  r = forwards ? r->Next : r->Prev;
  if (r->Kind == mkSeparator) r = forwards ? r->Next : r->Prev;
  return r;
}

MenuRecord* ItemWithHotkey(const PullDown& p, std::uint8_t typed) {
  for (MenuRecord* r : RingOf(p.Menu->Link))
    if (r->Kind == mkItem && MatchesHotkey(typed, r->Label)) return r;
  return nullptr;
}

// Swaps the two labels of a two-state item while the pull-down stays open. The handler runs after
// the swap, and clearing LastKey keeps the Enter that led here from ending the pull-down.
void Toggle(PullDown& p) {
  MenuRecord* item = p.Highlighted;
  std::swap(item->Label, item->Alternative);
  const int row = RowOf(p, item);
  {
    PointerHidden hidden;
    // The whole row is blanked first because the new label may be shorter than the old one.
    WriteText(p.Left, row, SwapAttr(menu), std::string(static_cast<std::size_t>(p.Width), ' '));
    WriteHotText(p.Left, row, SwapAttr(menu), CrossAttr(menu, menuHotkey), item->Label);
  }
  if (item->Handler) item->Handler();
  LastKey.clear();
}

enum class DragResult { kReleased, kSwitchedMenu };

// A left press inside a pull-down: follow the pointer until the buttons are up.
DragResult Drag(PullDown& p, MenuRecord*& switchTo) {
  while (MouseButtons != 0) {
    if (MouseY == MenuBarRow) {
      MenuRecord* hit = MenuAt(MouseX);
      if (hit && hit != p.Menu) {
        // The button is still down here, so the next pull-down goes straight into Drag again and
        // the pointer can slide along the bar.
        switchTo = hit;
        return DragResult::kSwitchedMenu;
      }
    } else if (Inside(p, MouseX, MouseY)) {
      MenuRecord* under = RecordAtRow(p, MouseY);
      if (under->Kind != mkSeparator && under != p.Highlighted) MoveHighlight(p, under);
    }
    AwaitMouseChange();
  }
  const MenuRecord* last = LastMenu;
  // Release on the highlighted record chooses it, and release away from both titles and records
  // closes the pull-down. Release on a title sets no key, so a plain click on a title leaves its
  // pull-down open, unless a separator is highlighted. With the last title at column 7 and a
  // 5-character label, column 12 still counts as a title and 13 does not.
  if (Inside(p, MouseX, MouseY) && RecordAtRow(p, MouseY) == p.Highlighted)
    LastKey = kEnterKey;
  else if (MouseX > last->Column + static_cast<int>(last->Label.size()) || MouseY != MenuBarRow ||
           p.Highlighted->Kind == mkSeparator)
    LastKey = kEscKey;
  return DragResult::kReleased;
}

bool EndsPullDown(const KeyString& key) {
  return key == kEscKey || key == kLeftKey || key == kRightKey || key == kEnterKey;
}

// Runs menu m's pull-down and, by Left and Right, its neighbours'. Returns the key that ended it:
// Esc or Enter (with `SelectedItem` set).
KeyString RunPullDown(MenuRecord* m) {
  for (;;) {
    // Left and Right below change the highlight without MakeCurrent, so this keeps CurrentMenu on
    // the title that RunMenuBar has to reset at the end.
    CurrentMenu = m;
    PullDown p = Measure(m);
    if (p.Count == 0 || !ShowPullDown(p)) return kEscKey;
    MenuRecord* switchTo = nullptr;
    for (;;) {
      Poll();
      ReadMouse();
      if (MouseButtons == 1 && Drag(p, switchTo) == DragResult::kSwitchedMenu) break;
      if (LastKey == kUpKey || LastKey == kDownKey) {
        MoveHighlight(p, StepOverSeparator(p.Highlighted, LastKey == kDownKey));
      } else if (LastKey.size() == 1 && LastKey != kEnterKey) {
        if (MenuRecord* found = ItemWithHotkey(p, static_cast<std::uint8_t>(LastKey[0]))) {
          // A hotkey moves the highlight and then counts as Enter, so the next step toggles or
          // chooses the item just as for a real Enter.
          MoveHighlight(p, found);
          LastKey = kEnterKey;
        }
      }
      if (LastKey == kEnterKey) {
        if (p.Highlighted->Kind == mkSeparator)
          LastKey.clear();  // a separator cannot be chosen
        else if (p.Highlighted->Alternative != " ")
          Toggle(p);
      }
      if (EndsPullDown(LastKey)) break;
    }
    HidePullDown();
    if (switchTo) {
      MakeCurrent(switchTo);
      if (switchTo->Link) DrawStatus(switchTo->Link->Hint);
      m = switchTo;
      continue;
    }
    const KeyString key = LastKey;
    // After Esc the title stays lit, and RunMenuBar resets it through CurrentMenu.
    if (key != kEscKey) HighlightTitle(m, false);
    if (key == kLeftKey || key == kRightKey) {
      m = key == kLeftKey ? m->Prev : m->Next;
      HighlightTitle(m, true);
      continue;
    }
    // Only noted here, with the window already closed; the handler runs once WaitEvent has
    // returned to its caller.
    if (key == kEnterKey) SelectedItem = p.Highlighted;
    return key;
  }
}

// --- The menu bar -------------------------------------------------------------------------------

void OpenMenu(MenuRecord* m) {
  MakeCurrent(m);
  RunPullDown(m);
}

// Alt held: the key that comes with it picks the menu. False when Alt came alone.
bool RunAltLetter() {
  while (AltHeld()) {
    Poll();
    if (LastKey.empty()) continue;
    const std::uint8_t letter = AltLetter(ScanOf(LastKey));
    if (MenuRecord* m = letter ? MenuWithHotkey(letter) : nullptr) OpenMenu(m);
    // Any key pressed with Alt counts, even one that picks no menu, so that releasing Alt
    // afterwards does not activate the bar.
    return true;
  }
  return false;
}

void RunActiveBar() {
  MakeCurrent(FirstMenu);
  DrawStatus(FirstMenu->Hint);
  for (;;) {
    ReadMouse();
    if (MouseButtons == 1) {
      // A click on a title opens that menu; anywhere else it closes the bar.
      MenuRecord* hit = MouseY == MenuBarRow ? MenuAt(MouseX) : nullptr;
      if (hit) OpenMenu(hit);
      return;
    }
    Poll();
    // Pressing Alt again leaves the bar, but only after its release; otherwise WaitEvent would
    // find Alt still held and enter the menus once more.
    if (AltHeld()) {
      while (AltHeld()) Poll();
      return;
    }
    if (LastKey.empty()) continue;
    if (LastKey == kLeftKey || LastKey == kRightKey) {
      MakeCurrent(LastKey == kLeftKey ? CurrentMenu->Prev : CurrentMenu->Next);
      DrawStatus(CurrentMenu->Hint);
    } else if (LastKey == kDownKey || LastKey == kEnterKey) {
      RunPullDown(CurrentMenu);
      return;
    } else if (LastKey == kEscKey) {
      return;
    } else if (LastKey.size() == 1) {
      if (MenuRecord* m = MenuWithHotkey(static_cast<std::uint8_t>(LastKey[0]))) {
        OpenMenu(m);
        return;
      }
    }
  }
}

// `clicked`: the title a click on the bar hit, opened directly.
void RunMenuBar(std::uint8_t mode, MenuRecord* clicked) {
  std::uint8_t cursorStart = 0, cursorEnd = 0;
  if (mode == kMenusHideCursor) {
    GetCursorShape(cursorStart, cursorEnd);
    HideCursor();
  }
  CurrentMenu = nullptr;
  const bool pasteWasAccepted = platform::AcceptPastedText(false);  // a paste picks no menu item
  if (clicked) {
    OpenMenu(clicked);
  } else if (!AltHeld() || !RunAltLetter()) {
    RunActiveBar();  // F10, or Alt pressed and released alone
  }
  if (CurrentMenu) HighlightTitle(CurrentMenu, false);
  DrawStatus(StatusText);
  LastKey.clear();
  MouseButtons = 0;
  ReadWheel();  // turned over a menu: meant for nothing below it
  if (mode == kMenusHideCursor && !SelectedItem) SetCursorShape(cursorStart, cursorEnd);
  platform::AcceptPastedText(pasteWasAccepted);
}

}  // namespace

// --- Waiting ------------------------------------------------------------------------------------

void WaitEvent(std::uint8_t mode) {
  SelectedItem = nullptr;
  for (;;) {
    Poll();
    ReadMouse();
    if (const int steps = ReadWheel(); steps != 0 && WheelHook) WheelHook(MouseX, MouseY, steps);
    const bool menusReachable = mode > 0 && FirstMenu;
    if (menusReachable && MouseButtons == 1 && MouseY == MenuBarRow) {
      if (MenuRecord* hit = MenuAt(MouseX)) RunMenuBar(mode, hit);
    }
    if (menusReachable && (AltHeld() || LastKey == kF10Key)) RunMenuBar(mode, nullptr);
    if ((MouseButtons == 1 && MouseY != MenuBarRow) || MouseButtons == 2 || !LastKey.empty() || SelectedItem)
      return;
  }
}

// The loop has no exit of its own. Keys and presses that reach no menu are dropped here, though
// KeyHook has seen the keys.
void MainLoop(Procedure start, std::string_view title, std::string_view footer) {
  DrawDesktop(title, footer);
  if (start) start();
  for (;;) {
    WaitEvent(kMenusOn);
    RunSelectedItem();
  }
}

// True also for an item without a handler, so that EditLine knows the wait ended in a menu choice
// and goes on editing. A handler may itself call WaitEvent, which resets SelectedItem, so the
// pointer is not read again after the call.
bool RunSelectedItem() {
  if (SelectedItem == nullptr) return false;
  if (SelectedItem->Handler != nullptr) SelectedItem->Handler();
  return true;
}

void ResetMenus() {
  InitMenus();
  MouseX = MouseY = MouseButtons = 0;
  KeyHook = DoNothing;
  StatusText = MenuText{};
}

}  // namespace tui
