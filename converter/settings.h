// The settings file beside the program (`ProgramDir` + "Umkodier.CFG", one record of 5 bytes: the
// colour letter, then 4 reserved bytes) and the colour dialog that changes it.
//
// Installed for the whole system, the program's directory belongs to root: there the settings live
// in the user's own configuration directory, ${XDG_CONFIG_HOME:-~/.config}/umkodier/, in the same
// format. A file beside the program still wins when it is there and may be written, and a
// program directory that may be written keeps its settings itself, except in the distribution's
// /usr (a package's directory), where even root's settings go to root's own directory.
//
//   LoadSettings     read once at start-up; written anew when it cannot be read
//   SaveSettings     writes `ColourLetter`; reports a failure itself
//   StoreSettings    writes `ColourLetter`; false when it could not, without a box
//   ChooseColours    the command behind "^Farben wählen"
//   SettingsFileName the file's full name ("" when the program's directory is unknown)
//   UserSettingsDirectory  the user's directory for them, from the environment ("" when none)
//   IsDistributionDirectory  a host path in /usr outside /usr/local, where no settings are made
//   StartupMode      set by the start-up around LoadSettings; picks the write-error wording
#pragma once

#include <string>
#include <string_view>

namespace converter {

inline constexpr int kSettingsRecordSize = 5;
extern bool StartupMode;
// Where the settings file lives: the program's own directory unless set (tests set it).
extern std::string SettingsDirectory;

std::string SettingsFileName();
std::string UserSettingsDirectory();
bool IsDistributionDirectory(std::string_view hostPath);
void LoadSettings();
void SaveSettings();
bool StoreSettings();
void ChooseColours();

}  // namespace converter
