// The main screen (title line, menu bar, desktop, status line), the menus built by the
// application, and `WaitEvent`, the one place where the whole toolkit waits for input.
//
//   MenuRecord / mk...                    menus, items and separators as rings of heap records
//   InitMenus / AddMenu / AddItem / AddSeparator   building the bar
//   DrawDesktop / DrawStatus              the whole main screen; the status row
//   WaitEvent(mode)                       a key, a click or a menu choice
//   RunSelectedItem                       runs the handler of the item WaitEvent chose
//   MainLoop                              runs menu choices forever
//   LastKey, MouseX/Y, MouseButtons, SelectedItem, KeyHook, StatusText, MenuBarRow, StatusRow
//   WheelHook                             what the mouse wheel does while WaitEvent waits
//   ShortTitle                            the title line's short form for a terminal without row 1
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/counted.h"
#include "tui/input.h"

namespace tui {

using Procedure = void (*)();  // handlers and hooks: procedures without arguments

inline constexpr std::uint8_t mkMenu = 1, mkItem = 2, mkSeparator = 3;
inline constexpr std::size_t kMaxMenuText = 132;
using MenuText = platform::Counted<kMaxMenuText>;

struct MenuRecord {
  MenuRecord* Next = nullptr;      // the bar's ring of menus, or one menu's ring of items
  MenuRecord* Prev = nullptr;
  MenuRecord* Link = nullptr;      // menu: its first item; item/separator: its menu
  MenuText Label;                  // menu: the title; item: blank + label; separator: one blank
  MenuText Hint;                   // shown on the status row while highlighted
  std::uint8_t Kind = mkMenu;
  std::uint8_t Column = 0;         // menu: its column in the bar
  Procedure Handler = nullptr;     // item: what choosing it runs
  MenuText Alternative;            // item: blank + alternative label (a lone blank: no toggle)
};

// Menu modes of `WaitEvent`.
inline constexpr std::uint8_t kMenusOff = 0;         // only waits
inline constexpr std::uint8_t kMenusOn = 1;          // F10, Alt and clicks on the bar run the menus
inline constexpr std::uint8_t kMenusHideCursor = 2;  // as 1; the cursor is hidden while they run

extern KeyString LastKey;             // the key of the last poll; cleared when consumed
extern std::uint16_t MouseX, MouseY;  // text cells, from the last MouseRead
extern std::uint16_t MouseButtons;    // 1 left, 2 right
extern MenuRecord* SelectedItem;      // the item the last WaitEvent chose, or none
extern Procedure KeyHook;             // called after every key poll; does nothing at first
// Called by WaitEvent when the mouse wheel turned, with the pointer's cell and the steps (negative
// up); the wait goes on. Where none is set the wheel means nothing. The dialog runner sets it to
// scroll the list under the pointer.
using WheelProcedure = std::function<void(int column, int row, int steps)>;
extern WheelProcedure WheelHook;
extern MenuText StatusText;           // the fixed status-line text
// A terminal of 24 rows cannot show row 1: there the title line, without its outer blanks, stands
// at the right of the menu bar, or this short form of it when the whole does not fit in the room
// the titles leave. Set by the application before it draws the desktop.
extern MenuText ShortTitle;
extern std::uint8_t MenuBarRow;       // 0 until the first DrawDesktop
extern std::uint8_t StatusRow;
extern MenuRecord* FirstMenu;         // the bar's ring, none before the first AddMenu
extern MenuRecord* LastMenu;
extern MenuRecord* CurrentMenu;       // after a pull-down: the menu whose pull-down was shown

// Forgets every menu (freeing the records of an earlier build).
void InitMenus();
// InitMenus, and the key hook, the mouse fields and the status text as at start (tests).
void ResetMenus();
void AddMenu(std::string_view label, std::string_view hint);
void AddItem(std::string_view label, std::string_view hint, std::string_view alternative,
             Procedure handler);
void AddSeparator();

void DrawDesktop(std::string_view title, std::string_view footer);
void DrawStatus(std::string_view text);

void WaitEvent(std::uint8_t mode);
// Runs `SelectedItem`'s handler, if it has one; false when WaitEvent chose no item.
bool RunSelectedItem();
[[noreturn]] void MainLoop(Procedure start, std::string_view title, std::string_view footer);

}  // namespace tui
