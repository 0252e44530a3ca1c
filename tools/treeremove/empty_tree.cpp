#include "tools/treeremove/empty_tree.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/dir_handle.h"
#include "platform/dos_files.h"
#include "platform/dos_path.h"
#include "tools/treeremove/dialogue.h"
#include "tools/treeremove/progress.h"
#include "tools/treeremove/protected_file.h"
#include "tools/treeremove/run_state.h"
#include "tools/treeremove/texts.h"

namespace treeremove {

WalkHook walkHook = nullptr;

namespace {

namespace console = platform::console;
namespace dirs = platform::dirs;
namespace dos = platform::dos;

constexpr std::uint8_t kProtectionBits = dos::kAttrReadOnly | dos::kAttrHidden | dos::kAttrSystem;
constexpr std::uint8_t kNotPlainBits = 0x1F;
// Levels further up than this close their handle and find it again through ".." when the walk
// returns to them, so that no depth runs out of descriptors.
constexpr std::size_t kOpenLevels = 64;

// The next subdirectory of a level, opened and listed while the one before it is emptied, so that
// the read-ahead of its attributes overlaps with that work. It is opened exactly as it would be
// when its turn comes; only the moment is earlier.
struct Ahead {
  std::size_t index = SIZE_MAX;
  bool opened = false;
  dirs::DirHandle handle;
  dirs::Listing listing;
  bool listed = false;
};

// One directory of the walk: a call of the recursive procedure, kept on an explicit stack.
struct Level {
  dirs::DirHandle handle;
  std::string hostName;         // its name in the parent directory (the top's in its parent)
  std::size_t shownLength = 0;  // how much of the walk's shown path is this directory's
  dirs::Listing listing;        // pass 1's snapshot, which pass 2 goes through again
  std::vector<bool> cleared;    // protected subdirectories whose attributes were cleared
  bool listed = false;
  std::size_t next = 0;         // pass 2: the next entry to look at
  int deleted = 0;              // plain files since the last dot
  bool reportedOnLine = false;  // a dot or a failed delete follows the directory's line
  Ahead ahead;
};

// What the walk carries down instead of globals.
struct Walk {
  dirs::DirHandle topParent;
  std::uint64_t mount = 0;  // the top directory's mount: no other is entered
  std::string shown;        // the deepest level's path in capitals, as the console shows it
  std::vector<Level> levels;
};

bool IsDriveRoot(const std::string& path) { return path.size() == 3 && path[1] == ':' && path[2] == '\\'; }

// The full path of the name the user gave; a longer one than DOS holds counts as not existing.
bool Expand(const std::string& name, std::string& full) {
  return dos::Truename(name, full) == dos::kOk && full.size() <= kMaximumPath;
}

std::string ShownOf(const Walk& walk, const Level& level) {
  return ShownPath(std::string_view(walk.shown).substr(0, level.shownLength));
}

void Hook(WalkEvent event, const std::string& dosPath) {
  if (walkHook) walkHook(event, dosPath);
}

// The directory question; true when this directory is to be emptied.
bool ShallEmpty(const std::string& shown) {
  if (State().directoryAnswer == AnswerMode::kAsk) Hook(WalkEvent::kDirectoryQuestion, shown);
  char key = 0;
  return ShallGo(State().directoryAnswer, texts::kAskDirectory, key);
}

void DeletePlainFile(Level& level, std::size_t index) {
  if (!dirs::DeleteName(level.handle, level.listing.Name(index))) {
    FlushDots();
    // The first report after the path or the echoed answer stands apart from it; later ones
    // follow the blank of the one before, or a dot.
    if (!level.reportedOnLine && console::CursorColumn() != 1) console::Write(" ");
    console::Write(texts::kNotDeleted);
    level.reportedOnLine = true;
  }
  CountDeletedFile(level.deleted);
  if (level.deleted == 0) level.reportedOnLine = true;  // a dot was made
}

void OfferProtected(const Walk& walk, Level& level, std::size_t index, std::uint8_t attribute) {
  FlushDots();
  if (console::CursorColumn() != 1) {
    console::Write(texts::kMoreFollows);
    console::WriteLine();
  }
  ProtectedEntry entry;
  entry.directory = &level.handle;
  entry.hostName = level.listing.Name(index);
  entry.shownName = dirs::ShownName(entry.hostName);
  entry.shownPath = ShownOf(walk, level) + "\\" + entry.shownName;
  entry.attribute = attribute;
  entry.isDirectory = level.listing.Kind(index) == dirs::EntryKind::kDirectory;
  entry.inode = level.listing.Inode(index);
  entry.treeMount = walk.mount;
  if (HandleProtectedEntry(entry) && entry.isDirectory) level.cleared[index] = true;
}

// Pass 1: the files of the directory; subdirectories wait for pass 2.
void DeleteFiles(const Walk& walk, Level& level) {
  for (std::size_t i = 0; i < level.listing.Size() && !AbortRequested(); ++i) {
    const std::uint8_t attribute = level.listing.Attribute(i);
    if (attribute == dirs::Listing::kVanished) continue;
    if (attribute & kProtectionBits) {
      OfferProtected(walk, level, i, attribute);
    } else if ((attribute & kNotPlainBits) == 0) {
      CheckAbortKey();
      if (!AbortRequested()) DeletePlainFile(level, i);
    }
  }
}

// Prints the directory's line, asks, and runs pass 1; pass 2 runs in the walk's loop.
void Start(Walk& walk, Level& level) {
  const std::string shown = ShownOf(walk, level);
  // One write for the dots held back, the line end and the path: each write reaches the terminal.
  const std::string dots = TakeDots();
  console::Write(dots + (!dots.empty() || console::CursorColumn() != 1 ? "\r\n" : "") + shown);
  level.next = 0;
  const bool empty = ShallEmpty(shown) && !AbortRequested();
  if (empty && (level.listed || dirs::List(level.handle, level.listing))) {
    level.cleared.assign(level.listing.Size(), false);
    DeleteFiles(walk, level);
  }
  if (!empty) level.listing = dirs::Listing();
}

// Pass 2: the next subdirectory to empty and remove, attribute exactly 10h (or cleared in pass 1),
// from `from` on.
bool FindSubdirectory(const Level& level, std::size_t from, std::size_t& index) {
  for (std::size_t i = from; i < level.listing.Size(); ++i) {
    if (level.listing.Kind(i) != dirs::EntryKind::kDirectory) continue;
    const std::uint8_t attribute = level.listing.Attribute(i);
    if (attribute == dos::kAttrDirectory || (attribute != dirs::Listing::kVanished && level.cleared[i])) {
      index = i;
      return true;
    }
  }
  return false;
}

bool NextSubdirectory(Level& level, std::size_t& index) {
  if (!FindSubdirectory(level, level.next, index)) {
    level.next = level.listing.Size();
    return false;
  }
  level.next = index + 1;
  return true;
}

std::string ChildShown(const Walk& walk, const Level& parent, std::string_view name) {
  return std::string(std::string_view(walk.shown).substr(0, parent.shownLength)) + "\\" +
         platform::dos::UpperAscii(dirs::ShownName(name));
}

// Opens the subdirectory `index` of `parent` as the walk enters it; false when it is no longer the
// directory that was listed or lies on another mount.
bool OpenSubdirectory(const Walk& walk, const Level& parent, std::size_t index, dirs::DirHandle& child) {
  const std::string_view name = parent.listing.Name(index);
  Hook(WalkEvent::kEnterDirectory, ShownPath(ChildShown(walk, parent, name)));
  return dirs::OpenChild(parent.handle, name, parent.listing.Inode(index), walk.mount, child);
}

// Opens and lists the subdirectory after `index` while `index` is worked on.
void OpenNextAhead(const Walk& walk, Level& parent, std::size_t index) {
  std::size_t next = 0;
  if (walk.levels.size() >= kOpenLevels || !FindSubdirectory(parent, index + 1, next)) return;
  Ahead& ahead = parent.ahead;
  ahead = Ahead();
  ahead.index = next;
  ahead.opened = OpenSubdirectory(walk, parent, next, ahead.handle);
  ahead.listed = ahead.opened && dirs::List(ahead.handle, ahead.listing);
}

void ReportNotRemoved(const std::string& shown) {
  FlushDots();
  console::NewLineIfNeeded();
  console::WriteLine();
  console::Write(texts::kDirectory);
  console::Write(shown);
  console::Write(texts::kNotRemoved);
  console::WriteLine();
}

// Opens the subdirectory `index` of the deepest level and starts it, unless it is no longer the
// directory that was listed or lies on another mount: then it is reported as not there.
void Descend(Walk& walk, std::size_t index) {
  Level& parent = walk.levels.back();
  const std::string_view name = parent.listing.Name(index);
  Level child;
  bool opened = false;
  if (parent.ahead.index == index) {
    opened = parent.ahead.opened;
    child.handle = std::move(parent.ahead.handle);
    child.listing = std::move(parent.ahead.listing);
    child.listed = parent.ahead.listed;
    parent.ahead = Ahead();
  } else {
    opened = OpenSubdirectory(walk, parent, index, child.handle);
  }
  if (opened) OpenNextAhead(walk, parent, index);
  walk.shown = ChildShown(walk, parent, name);
  const std::size_t shownLength = walk.shown.size();
  if (!opened) return ReportInvalidDirectory(ShownPath(walk.shown));
  child.hostName = std::string(name);
  child.shownLength = shownLength;
  walk.levels.push_back(std::move(child));
  if (walk.levels.size() > kOpenLevels) walk.levels[walk.levels.size() - 1 - kOpenLevels].handle.Close();
  Start(walk, walk.levels.back());
}

// The handle of the level above the deepest, found again through ".." if it was closed.
bool ParentOpen(Walk& walk) {
  Level& level = walk.levels.back();
  Level& parent = walk.levels[walk.levels.size() - 2];
  if (parent.handle.IsOpen()) return true;
  dirs::DirHandle reopened;
  if (!level.handle.IsOpen() || !dirs::OpenParent(level.handle, parent.handle.identity(), reopened)) return false;
  parent.handle = std::move(reopened);
  return true;
}

void OfferTopRemoval(Walk& walk, Level& top) {
  const std::string shown = ShownOf(walk, top);
  // Dropped before the question shows, so that no key typed in answer to it is lost.
  DiscardTypeAhead();
  FlushDots();
  console::NewLineIfNeeded();
  console::WriteLine();
  console::Write(texts::kAskRemoveTop1);
  console::Write(shown);
  console::Write(texts::kAskRemoveTop2);
  Hook(WalkEvent::kFinalQuestion, shown);
  if (AskYesNo() != 'J') return;
  const dirs::Identity identity = top.handle.identity();
  top.handle.Close();
  if (!dirs::RemoveChild(walk.topParent, top.hostName, identity)) ReportNotRemoved(shown);
}

// Step 6 onwards for the deepest level: to the drive root, then its removal; the level goes.
void Finish(Walk& walk, const std::string& full) {
  // The walk never changes into a directory, so after the first time it is at the root already.
  const std::string root = full.substr(0, 2) + "\\";
  if (dos::CurrentPath() != root && dos::ChangeDir(root) != dos::kOk) {
    FlushDots();
    console::Write(texts::kRootChangeFailed);
    console::WriteLine();
  }
  Level& level = walk.levels.back();
  if (walk.levels.size() == 1) {
    if (!IsDriveRoot(full)) OfferTopRemoval(walk, level);
    walk.levels.pop_back();
    return;
  }
  const std::string shown = ShownOf(walk, level);
  const bool parentOpen = ParentOpen(walk);
  const dirs::Identity identity = level.handle.identity();
  level.handle.Close();
  Level& parent = walk.levels[walk.levels.size() - 2];
  if (!parentOpen || !dirs::RemoveChild(parent.handle, level.hostName, identity)) ReportNotRemoved(shown);
  // A parent that cannot be found again has no pass 2 left.
  if (!parentOpen) parent.next = parent.listing.Size();
  walk.levels.pop_back();
}

void Run(Walk& walk, const std::string& full) {
  Start(walk, walk.levels.back());
  while (!walk.levels.empty() && !AbortRequested()) {
    Level& level = walk.levels.back();
    std::size_t index = 0;
    if (level.handle.IsOpen() && NextSubdirectory(level, index)) {
      Descend(walk, index);
    } else {
      Finish(walk, full);
    }
  }
}

// The host root, also under another name (a bind mount of it): emptying it would wipe the machine.
void RefuseHostRoot(const std::string& shown) {
  console::NewLineIfNeeded();
  console::Write(shown);
  console::Write(texts::kHostRootRefused);
  console::WriteLine();
}

}  // namespace


std::string ShownPath(std::string_view path) {
  if (path.size() <= kMaximumPath) return std::string(path);
  // The drive, a visible gap, and as many whole names of the end as fit.
  const std::string_view gap = "...";
  std::string_view tail = path.substr(path.size() - (kMaximumPath - 3 - gap.size()));
  if (const auto separator = tail.find('\\'); separator != std::string_view::npos) tail.remove_prefix(separator);
  return std::string(path.substr(0, 3)) + std::string(gap) + std::string(tail);
}

void ReportInvalidDirectory(const std::string& shown) {
  FlushDots();
  console::NewLineIfNeeded();
  console::Write(shown);
  console::Write(texts::kInvalid);
}

void EmptyTree(const std::string& name) {
  std::string full, host;
  if (!Expand(name, full)) return ReportInvalidDirectory(platform::dos::UpperAscii(name));
  Walk walk;
  walk.shown = platform::dos::UpperAscii(full);
  Level top;
  top.shownLength = walk.shown.size();
  if (dos::HostPath(full, host) != dos::kOk || !dirs::OpenTop(host, walk.topParent, top.hostName, top.handle))
    return ReportInvalidDirectory(walk.shown);
  if (dirs::IsHostRoot(top.handle.identity())) return RefuseHostRoot(walk.shown);
  walk.mount = top.handle.identity().mount;
  walk.levels.push_back(std::move(top));
  Run(walk, full);
}

}  // namespace treeremove
