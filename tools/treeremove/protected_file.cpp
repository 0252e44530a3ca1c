#include "tools/treeremove/protected_file.h"

#include "platform/console.h"
#include "platform/dos_files.h"
#include "tools/treeremove/containment.h"
#include "tools/treeremove/dialogue.h"
#include "tools/treeremove/run_state.h"
#include "tools/treeremove/texts.h"

namespace treeremove {

namespace {

namespace console = platform::console;
namespace dos = platform::dos;

constexpr std::uint8_t kLightRed = 12, kLightGrey = 7;

// False when the attributes must stay as they are; the entry is then not deleted.
bool ClearAttributes(const std::string& name, int directoryFd, dev_t treeDevice) {
  const std::string hostName = containment::HostName(name);
  // A link has no bits of its own to clear (its hidden bit is its name); chmod would follow it.
  if (containment::IsLink(directoryFd, hostName)) return true;
  if (containment::IsForeignDirectory(directoryFd, hostName, treeDevice)) return false;
  return dos::SetAttributes(name, 0) == dos::kOk;
}

void Delete(const std::string& name, int directoryFd, dev_t treeDevice) {
  if (!ClearAttributes(name, directoryFd, treeDevice)) {
    console::Write(texts::kDosError);
    console::Write(name);
    console::Write(texts::kNotDeletedEnd);
    console::WriteLine();
    return;
  }
  console::Write(texts::kDeleted);
  if (dos::Delete(name) != dos::kOk) console::Write(texts::kNotDeleted);
}

// Whether this entry goes: asked unless the file answer already holds for every entry.
bool ShallDelete(char& key) { return ShallGo(State().fileAnswer, texts::kAskFile, key); }

}  // namespace

std::string ProtectionWords(std::uint8_t attribute) {
  std::string words;
  if (attribute & dos::kAttrReadOnly) words += texts::kReadOnlyWord;
  if (attribute & dos::kAttrHidden) words += texts::kHiddenWord;
  if (attribute & dos::kAttrSystem) words += texts::kSystemWord;
  if (words.size() >= 2) words.resize(words.size() - 2);  // the last " &"
  return words;
}

void HandleProtectedEntry(const std::string& name, std::uint8_t attribute, int directoryFd, dev_t treeDevice) {
  console::Write(" ");
  console::Write(name);
  console::Write(texts::kProtectedIs);
  console::SetColour(kLightRed);
  console::Write(ProtectionWords(attribute));
  console::SetColour(kLightGrey);
  char key = 0;
  const bool remove = ShallDelete(key);
  if (AbortRequested()) return;
  if (remove) {
    Delete(name, directoryFd, treeDevice);
  } else {
    console::Write(texts::kKept);
  }
  console::WriteLine();
}

}  // namespace treeremove
