/*
 * Keeps the colour letter between runs in a small file and lets the user change it. Loading and
 * saving both work on the global ColourLetter and count only a full record as success. Loading
 * falls back to saving, so a missing or short file is replaced by one with the current letter;
 * ColourLetter therefore needs a usable value before LoadSettings is called.
 */
#include "converter/settings.h"

#include <array>

#include "converter/app_state.h"
#include "converter/colour_schemes.h"
#include "converter/main_menu.h"
#include "platform/cp437.h"
#include "platform/dos_files.h"
#include "tui/file_helpers.h"
#include "tui/help_topic.h"
#include "tui/input.h"
#include "tui/line_editor.h"
#include "tui/message_box.h"

namespace converter {

using namespace platform::dos;
using platform::operator""_cp;

bool StartupMode = false;
std::string SettingsDirectory;

namespace {

bool IsColourLetter(char c) { return c == 'A' || c == 'F' || c == 'G' || c == 'M'; }

// One whole record or nothing: a short file counts as unreadable.
bool ReadRecord(const std::string& name, std::array<char, kSettingsRecordSize>& record) {
  Handle handle = -1;
  if (Open(name, OpenMode::kRead, handle) != kOk) return false;
  std::size_t got = 0;
  const ErrorNumber readError = Read(handle, record.data(), record.size(), got);
  // The file is closed after a failed read as well, so that the handle does not stay open; the
  // errors are judged together afterwards.
  const ErrorNumber closeError = Close(handle);
  return readError == kOk && closeError == kOk && got == record.size();
}

// The reserved bytes carry a fixed mark, so that a later version can tell its own files apart.
bool WriteRecord(const std::string& name) {
  if (name.empty()) return false;  // without the program's directory there is nowhere to write
  const std::array<char, kSettingsRecordSize> record = {ColourLetter, 'U', 'M', 'K', '1'};
  Handle handle = -1;
  // Never through a symbolic link planted at the name: it could point at any file of the user's.
  if (CreateNoFollow(name, 0644, handle) != kOk) return false;
  std::size_t written = 0;
  const ErrorNumber writeError = Write(handle, record.data(), record.size(), written);
  const ErrorNumber closeError = Close(handle);
  // A full disk can show as a short count without an error code, so the count is checked as well.
  return writeError == kOk && closeError == kOk && written == record.size();
}

}  // namespace

static std::string SettingsDirectoryName() { return SettingsDirectory.empty() ? tui::ProgramDir() : SettingsDirectory; }

std::string SettingsFileName() {
  const std::string directory = SettingsDirectoryName();
  // No separator is added, so the directory has to end in one: "/opt/umk/" gives
  // "/opt/umk/Umkodier.CFG".
  return directory.empty() ? std::string() : directory + "Umkodier.CFG";
}

void LoadSettings() {
  std::array<char, kSettingsRecordSize> record{};
  if (!ReadRecord(SettingsFileName(), record)) {
    SaveSettings();
    return;
  }
  // An unknown letter, even a lower-case 'g', leaves ColourLetter as it was. The other four bytes
  // are not looked at.
  if (IsColourLetter(record[0])) ColourLetter = record[0];
}

void SaveSettings() {
  if (WriteRecord(SettingsFileName())) return;
  if (StartupMode) {
    tui::ShowError(
        "Kein Platz für temporäre Dateien.| Umkodier arbeitet u.U. nur eingeschränkt!|"
        "(Disk voll oder schreibgeschützt?)"_cp);
  } else {
    tui::ShowError(std::string("... beim Diskzugriff auf "_cp) + SettingsDirectoryName() +
                   "Umkodier.CFG||Option(en) nicht dauerhaft gespeichert!|"
                   "(Disk voll, schreibgeschützt oder defekt?)"_cp.str());
  }
}

void ChooseColours() {
  tui::HelpTopic = "Farben";
  tui::CharSet accepted;
  for (const char c : std::string_view("AFGMafgm")) accepted.set(static_cast<unsigned char>(c));
  std::string value(1, ColourLetter);
  const bool confirmed = tui::InputBox(
      "Buchstabe für die Farbwahl"_cp,
      "| A = automatische Farbwahl (Farbe oder mono)   | G = Graustufen (Vorsicht: Hilfe <F1> "
      "beachten)| M = mono (kontrastreiches schwarz/weiß)       | F = Farbe                    "
      "                 |"_cp,
      value, tui::emReplace, 1, 1, accepted);
  if (confirmed) {
    // The box accepts small letters too, but LoadSettings takes only capitals, so the letter is
    // raised before it is stored. A confirmed empty entry keeps the present letter.
    if (!value.empty()) ColourLetter = static_cast<char>(tui::UpperChar(value[0]));
    // The scheme has to be in force before the redraw, or the desktop would appear in the old
    // colours. Saving comes last, so a write error does not undo the choice for this run.
    ApplyColourScheme();
    RefreshScreen();
    tui::ShowMessage(std::string("In Zukunft arbeitet \"Umkodier\" mit der Farbwahl "_cp) +
                     ColourLetter +
                     "|Kommandozeilen-Parameter A, G, M oder F beim nächsten Start|des "
                     "Programms werden allerdings vorrangig behandelt!"_cp.str());
    SaveSettings();
  }
  tui::HelpTopic = tui::kIdleHelpTopic;
}

}  // namespace converter
