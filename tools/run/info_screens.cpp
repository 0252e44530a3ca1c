/*
 * Holds the German texts of run's manual and licence terms and puts them on the console. Both
 * screens go through one writer that clears the screen first, so the number of lines in a text
 * decides where the cursor, and with it the menu's next prompt, ends up. The manual is built
 * separately from its display, because the answer to --help needs the same lines without a
 * console. Neither screen waits for a key; the menu loop asks again after each.
 */
#include "tools/run/info_screens.h"

#include <string_view>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/program_info.h"

namespace run {

namespace {

using platform::operator""_cp;

// Takes the manual's vector of strings as well as a list of views. A bare braced list would not
// deduce `Lines`, which is why ShowTerms spells out its type.
template <typename Lines>
void WriteLines(const Lines& lines) {
  // The line counts below only work from the top row: without the clearing, the text would start
  // wherever the menu's prompt stood.
  platform::console::ClearScreen();
  for (std::string_view line : lines) platform::console::WriteLine(line);
}

}  // namespace

void ShowManual() { WriteLines(ManualLines()); }

// Returns owning strings, since the version line is put together at run time and a view of it
// would not outlive this call.
std::vector<std::string> ManualLines() {
  // A named variable, because the list in the loop holds only a view of it. Its fixed text is
  // plain ASCII, the same bytes in CP437, so it needs no `_cp`.
  const std::string version =
      "\"run\" Version " + std::string(platform::kProgramVersion) + " -- Freeware, alle Rechte beim Autor.";
  std::vector<std::string> lines;
  // These are 24 entries, blank ones included: on 25 rows the cursor then stands on row 25. A line
  // added here scrolls the heading off the top.
  for (std::string_view line : std::initializer_list<std::string_view>{
           "--------------------------- 1 = Anleitung zu \"run\" ----------------------------"_cp,
           "",
           version,
           "",
           "Viele Dos-Programme müssen aus einem bestimmten Verzeichnis gestartet werden,"_cp,
           "damit sie ihre Programmteile, Datendateien oder Hilfetexte finden. Von Hand"_cp,
           "heißt das: hinwechseln, starten, zurückwechseln; in Batch-Dateien, die selbst"_cp,
           "aus verschiedenen Verzeichnissen aufgerufen werden, ist es kaum zu machen."_cp,
           "\"run\" erledigt diese Schritte in einem Aufruf: es wechselt ins Verzeichnis des"_cp,
           "Programms (oder in ein angegebenes Arbeitsverzeichnis), startet es mit den"_cp,
           "übrigen Parametern und kehrt danach zurück. Ein Aufruf, der mit \"/\" beginnt"_cp,
           "(run /opt/bin/p.sh), ist ein ganzer Programmpfad: \"run\" wechselt nach /opt/bin."_cp,
           "Beispiele:"_cp,
           "",
           "  run d:\\spiele\\skat.exe /l1"_cp,
           "wechselt aus dem aktuellen Verzeichnis zunächst ins Verzeichnis d:\\spiele,"_cp,
           "startet dort skat.exe mit dem Parameter /l1 und kehrt nach Ende von Skat mit"_cp,
           "dem Dos-Errorcode 0 wieder ins vorher aktuelle Verzeichnis zurück."_cp,
           "",
           "  run d:\\spiele\\daten/c:\\progr~1\\dosprogs\\skat.exe"_cp,
           "wechselt ins Arbeitsverzeichnis d:\\spiele\\daten, ruft von dort c:\\progra~1\\dos-"_cp,
           "progs\\skat.exe auf und kehrt nach Ende wieder ins Ausgangsverzeichnis zurück."_cp,
           "Das Zeichen \"/\" (ohne Leerzeichen) trennt dabei Arbeitsverzeichnis und Aufruf."_cp,
           "",
       })
    lines.emplace_back(line);
  return lines;
}

void ShowTerms() {
  // With 25 entries, the last line end scrolls a 25-row screen by one; the blank first entry is
  // what gets lost, not the heading.
  WriteLines(std::initializer_list<std::string_view>{
      "",
      "--------------------- 2 = Lizenzbedingungen von \"run\" -----------------------"_cp,
      "",
      "\"run\" ist Freeware. Alle Rechte beim Autor."_cp,
      "",
      "Der Autor überläßt \"run\" jedermann zur kostenlosen privaten Nutzung. Alle"_cp,
      "übrigen Rechte bleiben beim Autor. Untersagt sind insbesondere der Verkauf,"_cp,
      "die Weitergabe gegen Entgelt, die Aufnahme in kommerzielle Software-Pakete"_cp,
      "und die Nutzung in Firmen, Behörden und anderen Einrichtungen."_cp,
      "",
      "Private Anwender dürfen das Programm zu Hause nach Belieben verwenden."_cp,
      "",
      "Weitergegeben werden darf nur das unveränderte Programm, und nur kostenlos."_cp,
      "Eine Weitergabe als Teil eines verkauften Produkts, auf Datenträgern, die"_cp,
      "gegen Entgelt abgegeben werden, oder in anderer Weise, die einem Gewinn"_cp,
      "dient, ist nicht gestattet."_cp,
      "",
      "Für das Programm wird keinerlei Gewähr übernommen. Der Autor haftet nicht für"_cp,
      "Schäden, die durch die Benutzung oder durch die Unmöglichkeit der Benutzung"_cp,
      "entstehen, seien es Schäden an Daten, an Geräten oder andere. Jeder verwendet"_cp,
      "das Programm auf eigene Gefahr. Wer \"run\" benutzt, erkennt damit diese"_cp,
      "Bedingungen an."_cp,
      "",
      "Kontakt: Fragen und Hinweise bitte an die Stelle, von der Sie \"run\" erhielten."_cp,
      "",
  });
}

}  // namespace run
