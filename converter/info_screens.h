// The three information screens of the Hilfe menu.
//
//   ShowAbout     a short box about the program (also first after start-up, and on Ctrl-F1)
//   ShowAuthor    the maker's window
//   ShowLicence   the terms of use (drawn by ShowTerms)
//   kMakerNotice  the maker's line in the title line and the about box
#pragma once

namespace converter {

extern const char* const kMakerNotice;

void ShowAbout();
void ShowAuthor();
void ShowLicence();
void ShowTerms();

}  // namespace converter
