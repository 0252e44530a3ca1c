/*
 * Runs the main screen: it fills the menu tree, hands the toolkit a key hook and enters the main
 * loop. A command is reached either through its menu item or through the key table, and both call
 * the same functions. They share tui::HelpTopic, which selects the help page and also tells
 * whether the screen is idle, and ChosenText, from which the title lines are made. A command that
 * sets the topic has to put it back, or the function keys for the text stay dead.
 */
#include "converter/main_menu.h"

#include "converter/app_state.h"
#include "converter/conversion.h"
#include "converter/info_screens.h"
#include "converter/settings.h"
#include "converter/startup.h"
#include "converter/viewer.h"
#include "converter/open_text.h"
#include "platform/cp437.h"
#include "tui/file_helpers.h"
#include "tui/help_topic.h"
#include "tui/help_viewer.h"
#include "tui/input.h"
#include "tui/menus.h"
#include "tui/screen.h"

namespace converter {

using platform::operator""_cp;
namespace keys = platform::keys;

// Only a text: the keys named here act through GlobalKeys, so a change there has to be repeated
// here and in the menu captions.
const std::string kStatusText =
    " F1 Hilfe  F3 Text wählen  F5 Ansicht  F6 ASCII->ANSI  F7 ANSI->ASCII  F10 Menü"_cp.str();

namespace {

// The fixed part of the title with its brackets takes 28 columns, so 36 for the name makes at most
// 64 of the 80.
constexpr int kTitleNameWidth = 36;


// F3, F5, F6 and F7 start a command only from the idle main screen: the topic alone is not
// enough, since several boxes run with "Bedienung" and a command started inside one of them
// would redraw the desktop over its window.
bool Idle() { return tui::HelpTopic == tui::kIdleHelpTopic && tui::OpenWindowCount() == 0; }

struct GlobalKey {
  tui::KeyString Key;
  bool OnlyWhenIdle;
  tui::Procedure Command;
};

// Built at the first call and kept. False in the second column lets a key act inside dialogs too,
// as help and program end must.
const std::vector<GlobalKey>& GlobalKeys() {
  static const std::vector<GlobalKey> table = {
      {tui::KeyOf(keys::F(1)), false, ContextHelp},
      {tui::KeyOf(keys::ShiftF(1)), false, HelpIndex},
      {tui::KeyOf(keys::CtrlF(1)), false, ShowAbout},
      {tui::KeyOf(keys::kAltX), false, ExitProgram},
      {tui::KeyOf(keys::CharacterKey(0x18)), false, ExitProgram},  // Ctrl-X
      {tui::KeyOf(keys::AltF(4)), false, ExitProgram},
      {tui::KeyOf(keys::CtrlF(4)), false, ExitProgram},
      {tui::KeyOf(keys::F(3)), true, OpenText},
      {tui::KeyOf(keys::F(5)), true, ViewText},
      {tui::KeyOf(keys::F(6)), true, ConvertToAnsi},
      {tui::KeyOf(keys::F(7)), true, ConvertToAscii},
  };
  return table;
}

}  // namespace

void OnGlobalKey() {
  for (const GlobalKey& entry : GlobalKeys()) {
    if (tui::LastKey != entry.Key) continue;
    // LastKey stays as it is here, so the box that is open still receives the key.
    if (entry.OnlyWhenIdle && !Idle()) return;
    // Emptied before the command starts, so that its dialogs do not find the key that called it.
    tui::LastKey.clear();
    entry.Command();
    // The command's own dialogs read keys too; the one that closed them is used up, or the
    // dialog the key was pressed in would take it as its own.
    tui::LastKey.clear();
    return;
  }
}

std::string ShortenName(std::string_view name, int width) {
  if (static_cast<int>(name.size()) <= width) return std::string(name);
  // For width 36 the tail is 28, and 5 + 3 + 28 fills the width exactly. At 8 or less the tail is
  // empty and the result is 8 characters, even if width is smaller. The name is longer than width
  // here, so the subtraction below cannot wrap.
  const std::size_t tail = width > 8 ? static_cast<std::size_t>(width - 8) : 0;
  return std::string(name.substr(0, 5)) + "..." + std::string(name.substr(name.size() - tail));
}

std::string TitleLine() {
  return tui::CentreText("\"Umkodier\"  Laut-Wandler  [" + ShortenName(ChosenText, kTitleNameWidth) + "]",
                         ' ', 80);
}

// Stands on row 1 until the first RefreshScreen replaces it with the line naming the text.
std::string StartTitleLine() {
  return tui::CentreText(std::string("\"Umkodier\"  Laut-Wandler  ") + kMakerNotice, ' ', 80);
}

// Where the terminal lacks row 1, the name in brackets shows at the right of the menu bar.
std::string ShortTitleLine() {
  if (ChosenText.empty()) return "\"Umkodier\"  Laut-Wandler";
  return "[" + ShortenName(ChosenText, kTitleNameWidth) + "]";
}

void RefreshScreen() {
  // DrawDesktop is given only the long title, so the short one must be current before it draws.
  tui::ShortTitle = ShortTitleLine();
  tui::DrawDesktop(TitleLine(), "");
}

void OpenText() {
  // Any topic but the idle one makes Idle() false, which keeps F3 and F5 to F7 from starting a
  // second command while the file dialog is open.
  tui::HelpTopic = "Datei";
  const std::string chosen = ChooseTextFile();
  // The cancel answer is one character of code 0, built by length because a plain "\0" literal
  // would compare as empty. Set is reached only with a real name, and the screen is redrawn only
  // if it accepts that name.
  if (!chosen.empty() && chosen != std::string(1, '\0') && ChosenText.Set(chosen)) RefreshScreen();
  tui::HelpTopic = tui::kIdleHelpTopic;
}

void HelpIndex() {
  // Shift-F1 also works inside a dialog, so the topic found is restored, not the idle one.
  const std::string kept = tui::HelpTopic.str();
  tui::HelpTopic = tui::kIndexHelpTopic;
  tui::ShowHelp();
  tui::HelpTopic = kept;
}

void ContextHelp() { tui::ShowHelp(); }

MenuCommands ConverterCommands() {
  // Filled by position: all members have the same type, so two swapped entries would compile and
  // run the wrong command.
  return {OpenText,    DosShellCommand, ExitProgram, ViewText, ConvertToAnsi, ConvertToAscii, RefreshScreen,
          ChooseColours, ShowAbout,     ShowAuthor,  ShowLicence, ContextHelp, HelpIndex};
}

// No handle links an item to its menu; the order of the calls alone places it. Items run their
// command directly, without the Idle() test the keys go through.
void BuildMenus(const MenuCommands& commands) {
  tui::AddMenu("^Datei", "Text auswählen oder Programmende"_cp);
  tui::AddItem("^Öffnen/Auswählen  F3"_cp, "Text zum Konvertieren auswählen"_cp, "", commands.OpenText);
  tui::AddSeparator();
  tui::AddItem("DOS-^Shell", "Öffnet vorübergehend ein DOS-Fenster für Betriebssystembefehle"_cp, "",
               commands.DosShell);
  tui::AddSeparator();
  tui::AddItem("^Ende   Alt-X, Strg-X", "Programm beenden", "", commands.Exit);

  tui::AddMenu("^Konvertieren", "Umlaute im ausgewählten Text ändern"_cp);
  tui::AddItem("F^5  Text ansehen", "Text zur Kontrolle einsehen", "", commands.ViewText);
  tui::AddSeparator();
  tui::AddItem("F^6  Wandeln ASCII -> ANSI", "Text/Umlaute für Windows umwandeln"_cp, "", commands.ToAnsi);
  tui::AddItem("F^7  Wandeln ANSI -> ASCII", "Text/Umlaute für Dos umwandeln"_cp, "", commands.ToAscii);

  tui::AddMenu("^Optionen", "Einstellungen ändern"_cp);
  tui::AddItem("^Bild erneuern", "Bildschirm auffrischen", "", commands.Refresh);
  tui::AddItem("^Farben wählen"_cp, "Bildschirmfarben des Programms festlegen", "", commands.Colours);

  tui::AddMenu("^Hilfe", "Information und Hilfe");
  tui::AddItem("über ^Umkodier.."_cp, "zeigt Kurz-Info über dieses Programm"_cp, "", commands.About);
  tui::AddItem("^Autor", "zeigt die Anschrift des Autors und Copyright-Inhabers", "", commands.Author);
  tui::AddItem("^Lizenz-Info", "Nutzungsrecht für dieses Programm"_cp, "", commands.Licence);
  tui::AddSeparator();
  tui::AddItem("Hilfe zum ^Kontext F1", "gibt Hilfe zum aktuellen Thema bzw. zur gegenwärtigen Situation"_cp,
               "", commands.ContextHelp);
  tui::AddItem("Hilfe-^Index    Um-F1", "zeigt Hilfeindex / Inhaltsverzeichnis aller Hilfethemen", "",
               commands.HelpIndex);
}

// The menus and the hook must be in place before MainLoop, which does not come back. A text
// already chosen at start shows in the short title at once.
void StartMainMenu() {
  tui::HelpFileName = tui::ProgramDir() + "Umkodier.Hlf";
  tui::MouseInit();
  BuildMenus(ConverterCommands());
  tui::MouseShow();
  tui::KeyHook = OnGlobalKey;
  tui::StatusText = kStatusText;
  tui::ShortTitle = ShortTitleLine();
  tui::MainLoop(ShowAbout, StartTitleLine(), "");
}

}  // namespace converter
