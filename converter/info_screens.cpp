/*
 * Puts up the information screens behind the help menu. The three menu commands each hold a
 * ScreenTopic, which swaps in the screen's own help topic and restores the caller's when the
 * command returns. The about text goes through the ordinary message box. The author and terms
 * screens open a window of their own, fill it, wait for a key or click, discard that key and close
 * the window again.
 */
#include "converter/info_screens.h"

#include <array>
#include <string>
#include <string_view>

#include "platform/cp437.h"
#include "tui/colours.h"
#include "tui/help_topic.h"
#include "tui/input.h"
#include "tui/menus.h"
#include "tui/message_box.h"
#include "tui/screen.h"

namespace converter {

using platform::operator""_cp;

const char* const kMakerNotice = "Freeware der Umkodier-Entwickler";

namespace {

constexpr auto kCloseHint = "(Ende mit Mausklick oder Tastendruck)"_cp;

// Both windows stay until a key or a click; the menus are not reachable meanwhile.
void WaitForKeyOrClick() {
  tui::WaitEvent(tui::kMenusOff);
  tui::LastKey.clear();  // the key that closed the window is used up
}

void CloseInformationWindow() {
  tui::PointerHidden hidden;
  tui::CloseWindow();
}

// Each screen can be called from inside a dialog (Ctrl-F1 and the menus work everywhere): it
// gives the caller's topic back, "Bedienung" when no command runs, so F1 keeps its meaning there.
class ScreenTopic {
 public:
  // The old topic is copied in the initialiser list, before the body overwrites it.
  explicit ScreenTopic(std::string_view topic) : kept_(tui::HelpTopic.str()) { tui::HelpTopic = topic; }
  ~ScreenTopic() { tui::HelpTopic = kept_; }
  ScreenTopic(const ScreenTopic&) = delete;
  ScreenTopic& operator=(const ScreenTopic&) = delete;

 private:
  std::string kept_;
};

}  // namespace

void ShowAbout() {
  const ScreenTopic topic("Zum Programm");
  tui::HideCursor();
  tui::ShowMessage(std::string("\"Umkodier\" -- Laut-Wandler||"
                               "Wandelt die Umlaute und das ß eines Textes|"
                               "zwischen Dos (ASCII) und Windows (ANSI).||"_cp) +
                   kMakerNotice);
}

void ShowAuthor() {
  const ScreenTopic topic("Und..");
  {
    tui::PointerHidden hidden;
    tui::OpenWindow(13, 7, 68, 19, 1, 1, tui::wfShadow | tui::wfClear, tui::menu, tui::SwapAttr(tui::menu),
                    "Autor");
    tui::TextAttr = tui::menu;
    // Confines the line output to columns 17 to 67 and rows 8 to 18. Nine lines follow, each with
    // its line end, which leaves the cursor on row 17; a tenth would still fit, an eleventh would
    // scroll the first one away.
    tui::TextWindow(17, 8, 67, 18);
    tui::TextWriteLine("Autor und Alleininhaber sämtlicher Rechte ist"_cp);
    tui::TextWriteLine();
    tui::TextAttr = tui::menuHotkey;
    tui::TextWriteLine("Die Umkodier-Entwickler");
    tui::TextAttr = tui::menu;
    tui::TextWriteLine();
    tui::TextWriteLine("Homepage: (keine angegeben)");
    tui::TextWriteLine("e-Mail: (keine angegeben)");
    tui::TextWriteLine();
    tui::TextWriteLine("Quelltext und Fehlerberichte beim Projekt selbst.");
    tui::TextWriteLine("Ihre (schriftliche) Rückmeldung ist willkommen!"_cp);
    // Gives line output the whole 80 by 25 screen again; otherwise the narrow area would stay in
    // force for whatever is written next.
    tui::TextWindow(1, 1, 80, 25);
    tui::WriteText(28, 20, tui::menu, kCloseHint);
  }
  WaitForKeyOrClick();
  CloseInformationWindow();
}

void ShowLicence() {
  const ScreenTopic topic("Freeware");
  ShowTerms();
}

void ShowTerms() {
  // The longest line has 65 characters. Starting at column 9 it ends at column 73, the right edge
  // passed to OpenWindow below, so a longer line would run into the frame.
  static const std::array<std::string, 12> terms = {
      "Nutzungsbedingungen"_cp.str(),
      "",
      "Dieses Programm darf kostenlos benutzt, kopiert und weitergegeben"_cp.str(),
      "werden, solange es unverändert und vollständig bleibt."_cp.str(),
      "",
      "Eine Weitergabe gegen Entgelt ist nicht gestattet."_cp.str(),
      "",
      "Das Programm wird ohne jede Gewähr geliefert. Für Schäden, die"_cp.str(),
      "aus seiner Benutzung entstehen, wird keine Haftung übernommen."_cp.str(),
      "Vor dem Wandeln wichtiger Texte empfiehlt sich eine Sicherung;"_cp.str(),
      "die unveränderte Fassung bleibt zudem als .$$$-Datei erhalten."_cp.str(),
      "Mit der Benutzung gelten diese Bedingungen als anerkannt."_cp.str(),
  };
  tui::TextAttr = tui::desktop;
  {
    tui::PointerHidden hidden;
    tui::OpenWindow(7, 7, 73, 20, 1, 1, tui::wfShadow | tui::wfClear | tui::wfCentreTitle, tui::errorBox,
                    tui::menu, "\"Laut-Wandler\"");
  }
  tui::TextAttr = tui::errorBox;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    // Entry 0 lands on row 8 and entry 11 on row 19, within the window's rows 7 to 20. The hint
    // that follows goes to row 21, on the frame.
    tui::WriteText(9, 8 + static_cast<int>(i), tui::errorBox, terms[i]);
  }
  tui::WriteText(35, 21, tui::errorBox, kCloseHint);
  tui::WaitEvent(tui::kMenusOff);
  tui::LastKey.clear();
  CloseInformationWindow();
}

}  // namespace converter
