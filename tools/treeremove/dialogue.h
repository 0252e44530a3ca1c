// The one-key questions and the abort keys at the console.
//
//   AskAllOrNone   J/N/A/K question (the letter is echoed in capitals); 0 when the run was aborted
//   AskYesNo       the final J/N question; keys typed ahead are dropped first; 0 when aborted
//   CheckAbortKey  between files: a waiting key is read, Esc or Ctrl+C abort the run
//   AbortRequested true once Esc, Ctrl+C or the loss of the terminal stopped the run
#pragma once

namespace treeremove {

char AskAllOrNone();
char AskYesNo();
void CheckAbortKey();
bool AbortRequested();

}  // namespace treeremove
