// The one-key questions and the abort keys at the console.
//
//   AskAllOrNone   J/N/A/K question (the letter is echoed in capitals); 0 when the run was aborted
//   ShallGo        a J/N/A/K question under an answer mode that A and K set for the rest of the run
//   AskYesNo       the final J/N question (the line is ended after the letter); 0 when aborted
//   DiscardTypeAhead  drops keys typed ahead, before the final question is shown
//   CheckAbortKey  between files: a waiting key is read, Esc or Ctrl+C abort the run
//   AbortRequested true once Esc, Ctrl+C or the loss of the terminal stopped the run
#pragma once

#include <string_view>

#include "tools/treeremove/run_state.h"

namespace treeremove {

char AskAllOrNone();
// Asks `question` unless `answer` already holds for the rest of the run; true when the entry goes.
// `key` is the letter answered (0 when nothing was asked or the run was aborted).
bool ShallGo(AnswerMode& answer, std::string_view question, char& key);
char AskYesNo();
void DiscardTypeAhead();
void CheckAbortKey();
bool AbortRequested();

}  // namespace treeremove
