// The converter's main screen and command dispatch: the menu tree, the keys that act everywhere,
// the title line, and the small commands that live here.
//
//   StartMainMenu            builds the menus, installs the key hook, runs the main loop
//   MenuCommands / BuildMenus   the menu tree, with the converter's commands or a caller's own
//   OnGlobalKey              the toolkit's KeyHook: F1, Shift-F1, Ctrl-F1, the end keys, F3-F7
//   OpenText / RefreshScreen / HelpIndex / ContextHelp / DosShellCommand   commands
//   ShortenName / TitleLine / StartTitleLine   the title line on row 1
//   ShortTitleLine           its short form, for a terminal of 24 rows
//   kStatusText              the status line while no menu item is highlighted
#pragma once

#include <string>
#include <string_view>

#include "platform/counted.h"
#include "tui/menus.h"

namespace converter {

extern const std::string kStatusText;

[[noreturn]] void StartMainMenu();

// What the menu items run, in the order they stand. The converter builds its tree with
// `ConverterCommands()`; tests and benchmarks build the same tree with commands of their own.
struct MenuCommands {
  tui::Procedure OpenText, DosShell, Exit, ViewText, ToAnsi, ToAscii, Refresh, Colours, About, Author, Licence,
      ContextHelp, HelpIndex;
};
MenuCommands ConverterCommands();
void BuildMenus(const MenuCommands& commands);
void OnGlobalKey();

void OpenText();
void RefreshScreen();
void HelpIndex();
void ContextHelp();
void DosShellCommand();

// A name longer than `width` keeps its first 5 and last width - 8 characters around "...".
std::string ShortenName(std::string_view name, int width);
// "\"Umkodier\"  Laut-Wandler  [name]" centred in 80 columns.
std::string TitleLine();
std::string StartTitleLine();
// What stands in for the title line where the terminal cannot show row 1 and the line is too long
// for the menu bar's free room: the bracketed name, or the program's name before a text is chosen.
std::string ShortTitleLine();

}  // namespace converter
