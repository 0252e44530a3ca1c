// The context help: the topic named by `HelpTopic` looked up in the help file (help_file.h) and
// shown in a scrollable window, or, for "Index", a page with one button per topic of the file.
// An index of more topics than the window holds shows them page by page ("Weiter", from the last
// page back to the first); a name too long for a row is cut on its button, never on its topic.
// A file whose base cannot be a help file's is told like a missing one.
//
//   ShowHelp          the whole viewer; F1 and Shift-F1 call it from inside any dialog
//   HelpFileName      the file it reads; the application sets it at start-up
//   LastHelpTopic     the page shown last (one step of history, kept for the whole run)
//   HelpActive        true while ShowHelp runs: F1 inside the help window does nothing
//   kIndexHelpTopic   the topic that asks for the index page
//
// The help window borrows `helpWindow` for `dialog`, `field` and (nibble-swapped) `dialogTitle`
// while it is shown. When ShowHelp returns, `HelpTopic` has its old value again.
#pragma once

#include "platform/counted.h"

namespace tui {

inline constexpr char kIndexHelpTopic[] = "Index";

extern platform::Counted<255> HelpFileName;   // empty until the application sets it
extern platform::Counted<255> LastHelpTopic;  // empty: the first page offers no "Zurück"
extern bool HelpActive;
void ResetHelpViewer();  // the three above as at start (tests)

void ShowHelp();

}  // namespace tui
