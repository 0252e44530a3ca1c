// The dots of pass 1: one per ten plain files deleted in a directory.
//
//   CountDeletedFile  counts one file of the directory; every tenth gives a dot
//   FlushDots         writes the dots still held back; called before anything else is written
//   TakeDots          the dots held back, for a caller that writes them with its own text
//
// Dots are held back for a few milliseconds and written together: a write per dot costs more than
// the deletions it reports, and no one can see the difference.
#pragma once

#include <string>

namespace treeremove {

void CountDeletedFile(int& deletedInDirectory);
void FlushDots();
std::string TakeDots();

}  // namespace treeremove
