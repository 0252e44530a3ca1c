/*
 * Shows Frager's usage text or its terms of use and gives errorlevel 1 for either. Both screens
 * start by clearing the console, write their lines, then share one ending: a prompt that waits for
 * Enter and gives way to a closing message. The code returned there passes through `RunFrager` to
 * `main`. The usage lines are built apart from their display because --help needs them before the
 * console is opened, so building them must not touch the console.
 */
#include "tools/yesno/screens.h"

#include <initializer_list>
#include <string_view>

#include "platform/console.h"
#include "platform/cp437.h"

namespace yesno {

namespace {

namespace console = platform::console;
using platform::operator""_cp;

constexpr std::uint8_t kLightGrey = 0x07, kWhite = 0x0F;

void StartScreen() {
  console::ClearScreen();
  console::SetColour(kLightGrey);
}

void WriteLines(std::initializer_list<std::string_view> lines) {
  for (std::string_view line : lines) console::WriteLine(line);
}

// The prompt waits for a line ended by Enter; the echo moved the cursor below the prompt.
int WaitForEnterAndEnd() {
  console::Write(" -- Anzeige beenden: bitte [Eingabe]-Taste drücken -- "_cp);
  console::ReadLine();
  // The closing message takes over the prompt's row. It has 34 characters against the prompt's 54,
  // so without the clearing the end of the prompt would stay visible behind it.
  console::CursorToLineAbove();
  console::ClearToEndOfLine();
  console::WriteLine("\"Frager\" mit Errorlevel 1 beendet.");
  // The message above names the same number, so the two change together. It equals `kExitAborted`:
  // to a batch file a screen counts as an abort, not as yes (2) or no (0).
  return 1;
}

}  // namespace

// The example's call of Frager stands out in white.
constexpr std::size_t kExampleCallLine = 9;
// Must match the start of that line byte for byte: 15 blanks and the word, 21 bytes, which
// `ShowUsage` skips in the line itself.
constexpr std::string_view kExampleCall = "               frager";

// Plain ASCII lines can do without `_cp`, since CP437 has the same bytes for them; a line with an
// umlaut needs it. Adding or removing a line before the example's call means changing
// `kExampleCallLine`, which counts from 0.
std::vector<std::string> UsageLines() {
  std::vector<std::string> lines;
  for (std::string_view line : std::initializer_list<std::string_view>{
           "",
           "\"Frager\" ist ein Hilfsprogramm für Batch-Files, das Ja-Nein-Fragen stellt und"_cp,
           "auswertet. Diese Hilfe erscheint beim Aufruf von \"Frager\" ohne Frage (d.h."_cp,
           "ohne Parameter). Informationen zum Nutzungsrecht und Haftungsausschluß gibt's"_cp,
           "beim Aufruf mit den Parametern /? oder /h, als z.B. beim Aufruf \"Frager /?\"."_cp,
           "Die übliche Verwendung in Batch-Dateien sei an folgendem Beispiel erläutert:"_cp,
           "",
           "[Beisp.bat]:   @echo off"_cp,
           "               echo Dieses Batch-Programm grüßt den Rest der Welt!"_cp,
           "               frager Nochmal grüßen"_cp,
           "               if errorlevel==2 beisp.bat",
           "         {*}   if errorlevel==1 goto ende",
           "               echo Dann eben nicht!",
           "               :ende",
           "               echo Beispiel-Programm beendet.",
           "",
           "\"Beisp.bat\" grüßt. Dabei schreibt \"Frager\" den Fragetext (ergänzt um \" (J/N)?\")"_cp,
           "und wartet auf die Eingabe von 'J', 'N' (oder [Esc]). Es liefert entsprechend",
           "die Errorlevel 2 (Ja), 1 (bei Abbruch durch [Esc]) oder 0 (Nein). Die mit {*}",
           "markierte Zeile kann weggelassen werden, wenn bei [Esc] nicht anders reagiert",
           "werden soll als bei Nein.",
           "",
       })
    lines.emplace_back(line);
  return lines;
}

int ShowUsage() {
  StartScreen();
  const std::vector<std::string> lines = UsageLines();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i == kExampleCallLine) {
      console::SetColour(kWhite);
      console::Write(kExampleCall);
      console::SetColour(kLightGrey);
      // The rest of the line follows in grey, here " Nochmal grüßen". `substr` throws if the line
      // is shorter than the white part.
      console::WriteLine(std::string_view(lines[i]).substr(kExampleCall.size()));
    } else {
      console::WriteLine(lines[i]);
    }
  }
  return WaitForEnterAndEnd();
}

int ShowTerms() {
  StartScreen();
  // These are 23 lines, so the prompt comes on the 24th row and Enter still fits a screen of 25
  // rows without scrolling.
  WriteLines({
      "",
      "\"Frager\" ist Freeware. Alle Rechte beim Autor."_cp,
      "",
      "Der Autor überläßt \"Frager\" jedermann zur kostenlosen privaten Nutzung."_cp,
      "Alle übrigen Rechte an dem Programm, insbesondere das Recht zum Verkauf, zur"_cp,
      "Weitergabe gegen Entgelt und zur Aufnahme in kommerzielle Software-Pakete,"_cp,
      "behält sich der Autor vor."_cp,
      "",
      "Private Anwender dürfen das Programm zu Hause nach Belieben verwenden."_cp,
      "",
      "Weitergegeben werden darf nur die unveränderte Fassung des Programms, und nur"_cp,
      "kostenlos. Eine Weitergabe gegen Geld, als Teil eines verkauften Produkts oder"_cp,
      "in anderer Weise, die einem gewerblichen Gewinn dient, ist nicht gestattet."_cp,
      "Jede andere Form der Verbreitung bedarf der Zustimmung des Autors."_cp,
      "",
      "Für das Programm wird keinerlei Gewähr übernommen. Der Autor haftet nicht für"_cp,
      "Schäden, die durch die Benutzung oder durch die Unmöglichkeit der Benutzung"_cp,
      "entstehen, seien es Schäden an Daten, an Geräten oder andere. Jeder verwendet"_cp,
      "das Programm auf eigene Gefahr. Wer \"Frager\" benutzt, erkennt damit diese"_cp,
      "Bedingungen an."_cp,
      "",
      "Kontakt: Fragen und Hinweise an die Stelle, von der Sie \"Frager\" erhielten."_cp,
      "",
  });
  return WaitForEnterAndEnd();
}

}  // namespace yesno
