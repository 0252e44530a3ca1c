// The settings file beside the program (`ProgramDir` + "Umkodier.CFG", one record of 5 bytes: the
// colour letter, then 4 reserved bytes) and the colour dialog that changes it.
//
// Installed for the whole system, the program's directory belongs to root: there the settings live
// in the user's own configuration directory, ${XDG_CONFIG_HOME:-~/.config}/umkodier/, in the same
// format. A file beside the program still wins when it is there and may be written, and a
// program directory that may be written keeps its settings itself.
//
//   LoadSettings     read once at start-up; written anew when it cannot be read
//   SaveSettings     writes `ColourLetter`; reports a failure itself
//   ChooseColours    the command behind "^Farben wählen"
//   SettingsFileName the file's full name ("" when the program's directory is unknown)
//   UserSettingsDirectory  the user's directory for them, from the environment ("" when none)
//   StartupMode      set by the start-up around LoadSettings; picks the write-error wording
#pragma once

#include <string>

namespace converter {

inline constexpr int kSettingsRecordSize = 5;
extern bool StartupMode;
// Where the settings file lives: the program's own directory unless set (tests set it).
extern std::string SettingsDirectory;

std::string SettingsFileName();
std::string UserSettingsDirectory();
void LoadSettings();
void SaveSettings();
void ChooseColours();

}  // namespace converter
