#include "converter/settings.h"

#include <unistd.h>

#include <array>
#include <cstdlib>

#include "converter/app_state.h"
#include "converter/colour_schemes.h"
#include "converter/main_menu.h"
#include "platform/cp437.h"
#include "platform/dos_files.h"
#include "platform/dos_path.h"
#include "platform/name_swap.h"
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

// Writes the record through `handle`, on the disk; false when it did not go whole.
bool WriteThrough(Handle handle, const std::array<char, kSettingsRecordSize>& record) {
  std::size_t written = 0;
  const ErrorNumber writeError = Write(handle, record.data(), record.size(), written);
  return writeError == kOk && written == record.size() && FlushFile(handle) == kOk;
}

// Writes the record to `name`; false when it did not go whole.
bool WriteWhole(const std::string& name, const std::array<char, kSettingsRecordSize>& record) {
  Handle handle = -1;
  // Never through a symbolic link planted at the name: it could point at any file of the user's.
  if (CreateNoFollow(name, 0644, handle) != kOk) return false;
  const bool whole = WriteThrough(handle, record);
  return Close(handle) == kOk && whole;
}

// The record whole under `part`. Where the file system can, the part is written without a name
// and named only when whole, so that a run killed meanwhile leaves nothing behind; FAT and exFAT
// through FUSE cannot, there it is written under its name.
bool WritePart(const std::string& part, const std::array<char, kSettingsRecordSize>& record) {
  Handle handle = -1;
  const ErrorNumber unnamed = CreateUnnamed(part, 0644, handle);
  if (unnamed == kInvalidFunction) return WriteWhole(part, record);
  if (unnamed != kOk) return false;
  bool named = WriteThrough(handle, record);
  if (named && LinkHandle(handle, part) != kOk) {
    // A part left by a killed run that had this run's process number: no live run owns it.
    named = Delete(part) == kOk && LinkHandle(handle, part) == kOk;
  }
  return Close(handle) == kOk && named;
}

bool WriteRecord(const std::string& name) {
  if (name.empty()) return false;  // without the program's directory there is nowhere to write
  // The reserved bytes carry a fixed mark, so that a later version can tell its own files apart.
  const std::array<char, kSettingsRecordSize> record = {ColourLetter, 'U', 'M', 'K', '1'};
  // Whole under a name of its own first, then moved over the settings file: a full disk leaves the
  // old choice in place, never an empty file. The part's name carries the process number, so
  // that two runs saving at the same moment (two terminals opened together) never write into one
  // part or move the other's away. Where the directory takes no new name but the file may be
  // written (a settings file made writable for the user in a directory that is not), the record
  // goes straight into it as before.
  const std::string part = name.substr(0, name.size() - 1) + "$" + std::to_string(getpid());  // Umkodier.CF$<pid>
  std::string partHost, nameHost;
  if (HostPath(part, partHost) != kOk || HostPath(name, nameHost) != kOk) return false;
  const std::string directory = nameHost.substr(0, nameHost.rfind('/') + 1);
  if (access(directory.c_str(), W_OK | X_OK) != 0) return WriteWhole(name, record);
  if (!WritePart(part, record)) {
    (void)Delete(part);  // the part written, if any: the settings file itself is untouched
    return false;
  }
  if (MoveReplacing(partHost, nameHost) != kOk) {
    (void)Delete(part);
    return false;
  }
  (void)FlushDirectory(nameHost);  // the choice is made; a lost flush costs only this choice
  return true;
}

}  // namespace

namespace {

std::string ProgramSettingsDirectory() {
  return SettingsDirectory.empty() ? tui::ProgramDir() : SettingsDirectory;
}

// The directory whose Umkodier.CFG this run reads and writes, chosen once at start-up for the
// program directory it then had.
std::string ChosenDirectory, ChosenFor;

// The DOS path names a file or directory this run may use in the way `mode` asks (access(2)).
bool Accessible(const std::string& dosPath, int mode) {
  std::string host;
  return HostPath(dosPath, host) == kOk && access(host.c_str(), mode) == 0;
}

bool Exists(const std::string& dosPath) { return Accessible(dosPath, F_OK); }

// Each missing directory of a DOS path ending in a backslash, made from the top down.
void MakeDirectories(const std::string& directory) {
  for (std::size_t at = directory.find('\\', 3); at != std::string::npos; at = directory.find('\\', at + 1)) {
    const std::string part = directory.substr(0, at);
    if (!Exists(part)) (void)MakeDir(part);  // a failure shows when the file is written
  }
}

// A new settings file is made beside the program only where its user may write and where the
// system lets programs keep files: never in the distribution's /usr (outside /usr/local), which
// is root's to write and its package manager's to clean, so a file made there by root would
// outlive the package.
bool MayMakeFileIn(const std::string& directory) {
  std::string host;
  return HostPath(directory, host) == kOk && !IsDistributionDirectory(host) && access(host.c_str(), W_OK) == 0;
}

std::string ChooseDirectory() {
  const std::string beside = ProgramSettingsDirectory();
  if (beside.empty()) return beside;
  const std::string file = beside + "Umkodier.CFG";
  if (Exists(file) ? Accessible(file, W_OK) : MayMakeFileIn(beside)) return beside;
  const std::string user = UserSettingsDirectory();
  if (user.empty()) return beside;  // nowhere else: the write error is told as before
  MakeDirectories(user);
  return user;
}

std::string SettingsDirectoryName() {
  const std::string beside = ProgramSettingsDirectory();
  return ChosenFor == beside && !ChosenDirectory.empty() ? ChosenDirectory : beside;
}

}  // namespace

bool IsDistributionDirectory(std::string_view hostPath) {
  const auto below = [&](std::string_view top) {
    return hostPath.starts_with(top) && (hostPath.size() == top.size() || hostPath[top.size()] == '/');
  };
  return below("/usr") && !below("/usr/local");
}

std::string UserSettingsDirectory() {
  // Only an absolute path counts; a relative one would depend on where the program was started.
  std::string base;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
    base = config;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    base = std::string(home) + "/.config";
  } else {
    return {};
  }
  std::string dos;
  if (!DosPathOfHost(base + "/umkodier", dos)) return {};
  return dos + "\\";
}

std::string SettingsFileName() {
  const std::string directory = SettingsDirectoryName();
  // No separator is added, so the directory has to end in one: "/opt/umk/" gives
  // "/opt/umk/Umkodier.CFG".
  return directory.empty() ? std::string() : directory + "Umkodier.CFG";
}

void LoadSettings() {
  ChosenFor = ProgramSettingsDirectory();
  ChosenDirectory = ChooseDirectory();
  std::array<char, kSettingsRecordSize> record{};
  if (!ReadRecord(SettingsFileName(), record)) {
    SaveSettings();
    return;
  }
  if (IsColourLetter(record[0])) ColourLetter = record[0];
}

bool StoreSettings() { return WriteRecord(SettingsFileName()); }

void SaveSettings() {
  if (StoreSettings()) return;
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
