/*
 * Handles one protected entry on one console line: its name, its attributes in red, the question
 * and the outcome. HandleProtectedEntry leads, ShallDelete gets the answer through the shared
 * State().FileAnswer, and Delete rechecks a directory before it touches the name.
 */
#include "tools/treeremove/protected_file.h"

#include "platform/console.h"
#include "platform/dos_files.h"
#include "tools/treeremove/dialogue.h"
#include "tools/treeremove/empty_tree.h"
#include "tools/treeremove/run_state.h"
#include "tools/treeremove/texts.h"

namespace treeremove {

namespace {

namespace console = platform::console;
namespace dirs = platform::dirs;
namespace dos = platform::dos;

constexpr std::uint8_t kLightRed = 12, kLightGrey = 7;

bool ClearAttributes(const ProtectedEntry& entry) {
  if (!entry.IsDirectory) return true;
  return dirs::StillListedDirectory(*entry.Directory, entry.HostName, entry.Inode, entry.TreeMount);
}

bool Delete(const ProtectedEntry& entry) {
  if (!ClearAttributes(entry)) {
    // Apart from the echoed answer or the last attribute word, as " nicht gelöscht!" below is.
    console::Write(" ");
    console::Write(texts::kDosError);
    console::Write(entry.ShownName);
    console::Write(texts::kNotDeletedEnd);
    console::WriteLine();
    return false;
  }
  // Written before the attempt; a failure adds to it, so the line then reads " - gelöscht nicht
  // gelöscht! ".
  console::Write(texts::kDeleted);
  if (!dirs::DeleteName(*entry.Directory, entry.HostName)) {
    console::Write(" ");
    console::Write(texts::kNotDeleted);
  }
  // True even when DeleteName failed, because the result speaks of the attributes and not of the
  // name.
  return true;
}

// Whether this entry goes: asked unless the file answer already holds for every entry.
bool ShallDelete(const ProtectedEntry& entry, char& key) {
  // The hook runs only when a question is really due, not once "all" or "none" holds.
  if (State().FileAnswer == AnswerMode::kAsk && CurrentWalkHook)
    CurrentWalkHook(WalkEvent::kFileQuestion, entry.ShownPath);
  return ShallGo(State().FileAnswer, texts::kAskFile, key);
}

}  // namespace

std::string ProtectionWords(std::uint8_t attribute) {
  std::string words;
  if (attribute & dos::kAttrReadOnly) words += texts::kReadOnlyWord;
  if (attribute & dos::kAttrHidden) words += texts::kHiddenWord;
  if (attribute & dos::kAttrSystem) words += texts::kSystemWord;
  // Bits 03h build " schreibgeschützt & verborgen &", and the cut drops the last two characters.
  // With no bit set the string is empty, and size() - 2 would wrap round.
  if (words.size() >= 2) words.resize(words.size() - 2);  // the last " &"
  return words;
}

bool HandleProtectedEntry(const ProtectedEntry& entry) {
  console::Write(" ");
  console::Write(entry.ShownName);
  console::Write(texts::kProtectedIs);
  console::SetColour(kLightRed);
  console::Write(ProtectionWords(entry.Attribute));
  console::SetColour(kLightGrey);
  char key = 0;
  const bool remove = ShallDelete(entry, key);
  // Tested before the answer is used, so an abort leaves the entry untouched and the line without
  // an outcome.
  if (AbortRequested()) return false;
  bool cleared = false;
  if (remove) {
    cleared = Delete(entry);
  } else {
    console::Write(texts::kKept);
  }
  console::WriteLine();
  return cleared;
}

}  // namespace treeremove
