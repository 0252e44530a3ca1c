// The program-wide state of one run: where it started and the answers that hold for the rest of it.
//
//   RunState / State()   start directory, directory and file answer modes, the abort flag
//   ResetRunState()      everything back to zero, as at program start
#pragma once

#include <string>

namespace treeremove {

// An answer mode starts at "ask" and, once set to all or none, holds until the program ends.
enum class AnswerMode { kAsk = 0, kAll = 1, kNone = 2 };

struct RunState {
  std::string StartDirectory;  // "C:\TEXTE", drive and directory current at start
  AnswerMode DirectoryAnswer = AnswerMode::kAsk;
  AnswerMode FileAnswer = AnswerMode::kAsk;
  // Set by Esc or Ctrl+C: every level of the walk then returns at once, touching nothing more.
  bool Aborted = false;
};

RunState& State();
void ResetRunState();

}  // namespace treeremove
