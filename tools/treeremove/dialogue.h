// The one-key questions and the abort keys at the console.
//
//   AskAllOrNone   J/N/A/K question (the letter is echoed in capitals); 0 when the run was aborted
//   AskYesNo       the final J/N question (the line is ended after the letter); 0 when aborted
//   DiscardTypeAhead  drops keys typed ahead, before the final question is shown
//   CheckAbortKey  between files: a waiting key is read, Esc or Ctrl+C abort the run
//   AbortRequested true once Esc, Ctrl+C or the loss of the terminal stopped the run
#pragma once

namespace treeremove {

char AskAllOrNone();
char AskYesNo();
void DiscardTypeAhead();
void CheckAbortKey();
bool AbortRequested();

}  // namespace treeremove
