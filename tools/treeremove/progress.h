// What pass 1 shows while it runs: the directory lines of a run without questions and the dots, one
// per ten plain files deleted in a directory.
//
//   HoldText          text for the console, written with what follows it a few milliseconds later
//   Holding           some text is held back (so the cursor is not where the console says)
//   CountDeletedFile  counts one file of the directory; every tenth gives a dot
//   FlushHeld         writes the text held back; called before anything else is written
//
// A write to the terminal per line or dot costs more than the deletions it reports (at ten files a
// directory the lines alone cost a tenth of the run), and no one can see the difference.
#pragma once

#include <string_view>

namespace treeremove {

void HoldText(std::string_view text);
bool Holding();
void CountDeletedFile(int& deletedInDirectory);
void FlushHeld();

}  // namespace treeremove
