#include "tools/treeremove/empty_tree.h"

#include <unistd.h>

#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/dos_path.h"
#include "tools/treeremove/containment.h"
#include "tools/treeremove/dialogue.h"
#include "tools/treeremove/protected_file.h"
#include "tools/treeremove/run_state.h"
#include "tools/treeremove/texts.h"

namespace treeremove {

EnterHook beforeEnterDirectory = nullptr;

namespace {

namespace console = platform::console;
namespace dos = platform::dos;
using containment::Directory;

constexpr std::uint8_t kAllKinds = 0x3F;
constexpr std::uint8_t kProtectionBits = dos::kAttrReadOnly | dos::kAttrHidden | dos::kAttrSystem;
constexpr std::uint8_t kNotPlainBits = 0x1F;
constexpr int kFilesPerDot = 10;

// A subdirectory as its parent's second pass found it.
struct Listing {
  int parentFd = -1;
  std::string hostName;
};

// The device of the top directory: the walk never enters another one.
dev_t treeDevice = 0;

bool IsDriveRoot(const std::string& path) { return path.size() == 3 && path[1] == ':' && path[2] == '\\'; }

std::string Join(const std::string& directory, const std::string& name) {
  return directory.back() == '\\' ? directory + name : directory + "\\" + name;
}

// The full path, never cut: a longer one counts as a directory that does not exist.
bool Expand(const std::string& name, std::string& full) {
  return dos::Truename(name, full) == dos::kOk && full.size() <= kMaximumPath;
}

bool IsDot(const std::string& name) { return name == "." || name == ".."; }

// Opens `full` and makes it current, but only when it is still the real directory that was
// listed (no link, not swapped) and lies on the tree's device.
Directory Enter(const std::string& full, const Listing* listing) {
  Directory directory;
  int parentFd = listing ? listing->parentFd : -1;
  std::string hostName = listing ? listing->hostName : std::string();
  if (!listing) {
    std::string host, parent;
    if (dos::HostPath(full, host) != dos::kOk) return directory;
    containment::SplitHostPath(host, parent, hostName);
    parentFd = containment::OpenPath(parent);
    if (parentFd < 0) return directory;
  }
  containment::Identity listed;
  if (containment::IdentifyListed(parentFd, hostName, listed)) {
    if (beforeEnterDirectory) beforeEnterDirectory(full);
    directory = containment::OpenListed(parentFd, hostName, listed);
  }
  if (!listing) {
    close(parentFd);
    treeDevice = directory.identity.device;
  }
  const bool inTree = directory.fd >= 0 && directory.identity.device == treeDevice;
  if (!inTree || dos::ChangeDir(full) != dos::kOk || !containment::IsCurrentDirectory(directory.identity))
    containment::CloseDirectory(directory);
  return directory;
}

// The directory question; true when this directory is to be emptied.
bool ShallEmpty() {
  char key = 0;
  return ShallGo(State().directoryAnswer, texts::kAskDirectory, key);
}

void DeletePlainFile(const Directory& directory, const std::string& name, int& deleted) {
  if (!containment::DeleteListedFile(directory.fd, name)) console::Write(texts::kNotDeleted);
  if (++deleted == kFilesPerDot) {
    console::Write(".");
    deleted = 0;
  }
}

// Pass 1: the files of the current directory; subdirectories wait for pass 2.
void DeleteFiles(const std::string& full, const Directory& directory) {
  int deleted = 0;
  dos::FindData found;
  for (auto error = dos::FindFirst(Join(full, "*.*"), kAllKinds, found); error == dos::kOk && !AbortRequested();
       error = dos::FindNext(found)) {
    if (IsDot(found.name)) continue;
    if (found.attribute & kProtectionBits) {
      if (console::CursorColumn() != 1) {
        console::Write(texts::kMoreFollows);
        console::WriteLine();
      }
      HandleProtectedEntry(found.name, found.attribute, directory.fd, treeDevice);
    } else if ((found.attribute & kNotPlainBits) == 0) {
      CheckAbortKey();
      if (!AbortRequested()) DeletePlainFile(directory, found.name, deleted);
    }
  }
}

void Empty(const std::string& full, int depth, const Listing* listing);

// Pass 2: every plain subdirectory (attribute exactly 10h), each emptied and removed in turn.
void EmptySubdirectories(const std::string& full, int depth, const Directory& directory) {
  dos::FindData found;
  for (auto error = dos::FindFirst(Join(full, "*.*"), dos::kAttrDirectory, found);
       error == dos::kOk && !AbortRequested(); error = dos::FindNext(found)) {
    if (IsDot(found.name) || found.attribute != dos::kAttrDirectory) continue;
    const Listing listing{directory.fd, containment::HostName(found.name)};
    Empty(Join(full, found.name), depth + 1, &listing);
  }
}

void RemoveDirectory(const std::string& full, const std::string& shown) {
  if (dos::RemoveDir(full) == dos::kOk) return;
  console::NewLineIfNeeded();
  console::WriteLine();
  console::Write(texts::kDirectory);
  console::Write(shown);
  console::Write(texts::kNotRemoved);
  console::WriteLine();
}

void OfferTopRemoval(const std::string& full, const std::string& shown) {
  // Dropped before the question shows, so that no key typed in answer to it is lost.
  DiscardTypeAhead();
  console::NewLineIfNeeded();
  console::WriteLine();
  console::Write(texts::kAskRemoveTop1);
  console::Write(shown);
  console::Write(texts::kAskRemoveTop2);
  if (AskYesNo() == 'J') RemoveDirectory(full, shown);
}

// The host root is drive C:'s root: emptying it would wipe the machine.
bool RefuseHostRoot(const std::string& full, const std::string& shown) {
  if (!IsDriveRoot(full) || full[0] - 'A' != dos::kDriveC) return false;
  console::NewLineIfNeeded();
  console::Write(shown);
  console::Write(texts::kHostRootRefused);
  console::WriteLine();
  return true;
}

void Empty(const std::string& name, int depth, const Listing* listing) {
  std::string full;
  if (!Expand(name, full)) return ReportInvalidDirectory(Capitals(name));
  const std::string shown = Capitals(full);
  if (depth == 0 && RefuseHostRoot(full, shown)) return;
  Directory directory = Enter(full, listing);
  if (directory.fd < 0) return ReportInvalidDirectory(shown);
  console::NewLineIfNeeded();
  console::Write(shown);
  if (ShallEmpty() && !AbortRequested()) {
    DeleteFiles(full, directory);
    if (!AbortRequested()) EmptySubdirectories(full, depth, directory);
  }
  if (!AbortRequested()) {
    if (dos::ChangeDir(full.substr(0, 2) + "\\") != dos::kOk) {
      console::Write(texts::kRootChangeFailed);
      console::WriteLine();
    }
    if (depth > 0) {
      RemoveDirectory(full, shown);
    } else if (!IsDriveRoot(full)) {
      OfferTopRemoval(full, shown);
    }
  }
  containment::CloseDirectory(directory);
}

}  // namespace

std::string Capitals(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

void ReportInvalidDirectory(const std::string& shown) {
  console::NewLineIfNeeded();
  console::Write(shown);
  console::Write(texts::kInvalid);
}

void EmptyTree(const std::string& name) { Empty(name, 0, nullptr); }

}  // namespace treeremove
