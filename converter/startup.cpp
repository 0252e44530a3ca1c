/*
 * Brings the converter up, reads its command line and ends it. RunConverter prepares screen and
 * menus, loads the stored colour letter, lets the parameters replace it, applies the scheme and
 * hands control to the main menu. `ColourLetter` is the state that carries the choice from one
 * step to the next, so the order of those steps decides which source wins. ExitProgram clears the
 * screen and passes the exit code and closing line to the replaceable `EndProcess` handler.
 */
#include "converter/startup.h"

#include <cstdlib>
#include <initializer_list>

#include "converter/app_state.h"
#include "converter/colour_schemes.h"
#include "converter/main_menu.h"
#include "converter/settings.h"
#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "tui/colours.h"
#include "tui/help_topic.h"
#include "tui/input.h"
#include "tui/menus.h"
#include "tui/screen.h"

namespace converter {

using platform::operator""_cp;

namespace {

[[noreturn]] void ExitQuietly(int exitCode, std::string_view) { std::exit(exitCode); }

bool IsSchemeLetter(char c) { return c == 'A' || c == 'F' || c == 'G' || c == 'M'; }

// A line typed at the cursor and ended by Enter, echoed as the DOS console echoes it.
void WaitForEnter() {
  std::string typed;
  for (;;) {
    const std::uint16_t word = platform::ReadKeyWord();
    // The low byte of the key word is the character; a key whose low byte is 0 has none and is
    // passed over below.
    const char character = static_cast<char>(word & 0xFF);
    if (character == '\r') break;
    if (character == '\b') {
      // Backspace on an empty line does nothing, so it cannot rub out the end of the message in
      // front of the cursor.
      if (!typed.empty()) {
        typed.pop_back();
        platform::WriteTeletype("\b \b");
      }
    } else if (character != 0 && static_cast<unsigned char>(character) >= 0x20) {
      // The test above compares unsigned because a CP437 umlaut such as 84h would be negative in a
      // signed char and get lost.
      typed += character;
      platform::WriteTeletype(std::string_view(&character, 1));
    }
  }
  platform::WriteTeletype("\r\n");
}

void Reject(const std::string& message) {
  platform::WriteTeletype(message);
  platform::WriteTeletype("\a");
  WaitForEnter();
}

}  // namespace

EndProcessHandler EndProcess = ExitQuietly;

Parameter ClassifyParameter(std::string_view parameter) {
  const std::string upper = tui::UpperText(parameter);
  if (upper == "/NODOS" || upper == "-NODOS") return {ParameterKind::kNoDos, 0};
  if (upper.size() == 1 && IsSchemeLetter(upper[0])) return {ParameterKind::kColour, upper[0]};
  // "-g" becomes "-G" and yields 'G'. A lone "-" or an empty parameter matches no test and ends as
  // unknown.
  if (upper.size() == 2 && (upper[0] == '-' || upper[0] == '/') && IsSchemeLetter(upper[1]))
    return {ParameterKind::kColour, upper[1]};
  return {ParameterKind::kUnknown, 0};
}

void ReadCommandLine(const std::vector<std::string>& parameters) {
  bool colourChosen = false;
  for (const std::string& parameter : parameters) {
    const Parameter kind = ClassifyParameter(parameter);
    if (kind.Kind == ParameterKind::kNoDos) continue;
    if (kind.Kind == ParameterKind::kColour && !colourChosen) {
      // The first letter wins: with "G F", G is stored and F is reported, naming G as the earlier
      // choice. Repeating the same letter is rejected too.
      colourChosen = true;
      ColourLetter = kind.Letter;
    } else if (kind.Kind == ParameterKind::kColour) {
      Reject("Farbe \""_cp.str() + ColourLetter + "\" zuerst gewählt -- Parameter \""_cp.str() + parameter +
             "\" wird ignoriert. [Eingabe]");
    } else {
      Reject("Unbekannter Parameter \"" + parameter + "\" wird ignoriert. [Eingabe]");
    }
  }
}

// A line with an umlaut or ß needs `_cp` to come out in CP437; pure ASCII reads the same without
// it.
std::vector<std::string> UsageLines() {
  std::vector<std::string> lines;
  for (std::string_view line : std::initializer_list<std::string_view>{
           "Umkodier -- wandelt die Umlaute und das ß einer Textdatei zwischen Dos (ASCII,"_cp,
           "Codepage 437) und Windows (ANSI, Windows-1252), im Terminal mit Menüs,"_cp,
           "Dateiauswahl, Textansicht und Hilfe."_cp,
           "",
           "Aufruf: Umkodier [A|F|G|M] [/NODOS]",
           "        Umkodier --help | --version",
           "",
           "  A, F, G, M  Farbwahl für diesen Lauf, auch als -g oder /g: A automatisch,"_cp,
           "              F Farbe, G Graustufen, M schwarz/weiß. Nur die erste zählt; sie"_cp,
           "              geht der gespeicherten vor, wird aber nicht gespeichert."_cp,
           "  /NODOS      (auch -NODOS) wird angenommen und ändert nichts."_cp,
           "  --help      diese Übersicht; --version: Name und Version."_cp,
           "",
           "Die im Menü Optionen gewählten Farben stehen in Umkodier.CFG neben dem Programm,"_cp,
           "wenn es dort schreiben darf, sonst in ~/.config/umkodier/Umkodier.CFG."_cp,
           "Im Programm: F1 Hilfe, F3 Text wählen, F6/F7 wandeln, Alt-X beenden."_cp,
       })
    lines.emplace_back(line);
  return lines;
}

void RunConverter(const std::vector<std::string>& parameters) {
  tui::SaveCursor();
  tui::InitScreen();
  tui::InitMenus();
  // Ctrl-Break never ends the program: the terminal delivers Ctrl-C as the key 03h, no signal.
  platform::WriteTeletype("Um-Kodier startet .. \r\n");
  ColourLetter = 'A';
  // An error box may be needed before any scheme is in force (the settings file at start-up).
  tui::errorBox = 0x70;
  tui::buttonFocused = 0x07;
  tui::buttonFocusedHotkey = 0x07;
  StartupMode = true;
  LoadSettings();
  StartupMode = false;
  // Must follow LoadSettings, or the stored letter would overwrite the one typed, and precede
  // ApplyColourScheme, which would otherwise miss it.
  ReadCommandLine(parameters);
  ApplyColourScheme();
  tui::HelpTopic = tui::kIdleHelpTopic;
  ChosenText.Clear();
  tui::HideCursor();
  // Must not return, since RunConverter is declared [[noreturn]].
  StartMainMenu();
}

void ExitProgram() {
  tui::HelpTopic = "Programmende";
  tui::MouseHide();
  platform::ScrollUp(1, 1, 80, 25, 0, 0x07);
  tui::RestoreCursor();
  platform::SetCursorPosition(1, 1);
  const std::string closingLine = "\"Umkodier\" beendet.";
  platform::WriteTeletype(closingLine + "\r\n");
  EndProcess(0, closingLine);
  // Reached only if a replaced handler returns; it keeps the [[noreturn]] promise.
  std::exit(0);
}

}  // namespace converter
