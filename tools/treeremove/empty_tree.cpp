#include "tools/treeremove/empty_tree.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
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

WalkHook CurrentWalkHook = nullptr;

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
struct OpenedAhead {
  std::size_t Index = SIZE_MAX;
  bool Opened = false;
  dirs::DirHandle Handle;
  dirs::Listing Listing;
  bool Listed = false;
};

// One directory of the walk: a call of the recursive procedure, kept on an explicit stack.
struct Level {
  dirs::DirHandle Handle;
  std::string HostName;         // its name in the parent directory (the top's in its parent)
  std::size_t ShownLength = 0;  // how much of the walk's shown path is this directory's
  dirs::Listing Listing;        // pass 1's snapshot, which pass 2 goes through again
  std::vector<bool> Cleared;    // protected subdirectories whose attributes were cleared
  bool Listed = false;
  std::size_t Next = 0;         // pass 2: the next entry to look at
  int Deleted = 0;              // plain files since the last dot
  bool ReportedOnLine = false;  // a dot or a failed delete follows the directory's line
  bool Gone = false;            // its name held another entry after its question: left alone
  std::unique_ptr<OpenedAhead> Ahead;  // only while a sibling waits: a deep chain has none
};

// What the walk carries down instead of globals.
struct Walk {
  dirs::DirHandle TopParent;
  std::uint64_t Mount = 0;  // the top directory's mount: no other is entered
  std::string Shown;        // the deepest level's path in capitals, as the console shows it
  // What the tree's file system keeps of DOS attributes, asked at the first listing: every
  // directory the walk opens is on the top's mount.
  std::optional<dos::AttributeStore> Store;
  // A deque: a chain thousands deep grows without copying every level and holding both copies.
  std::deque<Level> Levels;
};

bool IsDriveRoot(const std::string& path) { return path.size() == 3 && path[1] == ':' && path[2] == '\\'; }

// The full path of the name the user gave; a longer one than DOS holds counts as not existing.
bool Expand(const std::string& name, std::string& full) {
  return dos::Truename(name, full) == dos::kOk && full.size() <= kMaximumPath;
}

std::string ShownOf(const Walk& walk, const Level& level) {
  return ShownPath(std::string_view(walk.Shown).substr(0, level.ShownLength));
}

void Hook(WalkEvent event, const std::string& dosPath) {
  if (CurrentWalkHook) CurrentWalkHook(event, dosPath);
}

// The directory question; true when this directory is to be emptied.
bool ShallEmpty(const std::string& shown) {
  if (State().DirectoryAnswer == AnswerMode::kAsk) Hook(WalkEvent::kDirectoryQuestion, shown);
  char key = 0;
  return ShallGo(State().DirectoryAnswer, texts::kAskDirectory, key);
}

void DeletePlainFile(Level& level, std::size_t index) {
  if (!dirs::DeleteName(level.Handle, level.Listing.Name(index))) {
    FlushHeld();
    // The first report after the path or the echoed answer stands apart from it; later ones
    // follow the blank of the one before, or a dot.
    if (!level.ReportedOnLine && console::CursorColumn() != 1) console::Write(" ");
    console::Write(texts::kNotDeleted);
    level.ReportedOnLine = true;
  }
  CountDeletedFile(level.Deleted);
  if (level.Deleted == 0) level.ReportedOnLine = true;  // a dot was made
}

void OfferProtected(const Walk& walk, Level& level, std::size_t index, std::uint8_t attribute) {
  FlushHeld();
  if (console::CursorColumn() != 1) {
    console::Write(texts::kMoreFollows);
    console::WriteLine();
  }
  ProtectedEntry entry;
  entry.Directory = &level.Handle;
  entry.HostName = level.Listing.Name(index);
  entry.ShownName = dirs::ShownName(entry.HostName);
  entry.ShownPath = ShownOf(walk, level) + "\\" + entry.ShownName;
  entry.Attribute = attribute;
  entry.IsDirectory = level.Listing.Kind(index) == dirs::EntryKind::kDirectory;
  entry.Inode = level.Listing.Inode(index);
  entry.TreeMount = walk.Mount;
  if (HandleProtectedEntry(entry) && entry.IsDirectory) level.Cleared[index] = true;
}

// Pass 1: the files of the directory; subdirectories wait for pass 2.
void DeleteFiles(const Walk& walk, Level& level) {
  for (std::size_t i = 0; i < level.Listing.Size() && !AbortRequested(); ++i) {
    const std::uint8_t attribute = level.Listing.Attribute(i);
    if (attribute == dirs::Listing::kVanished) continue;
    if (attribute & kProtectionBits) {
      OfferProtected(walk, level, i, attribute);
    } else if ((attribute & kNotPlainBits) == 0) {
      CheckAbortKey();
      if (!AbortRequested()) DeletePlainFile(level, i);
    }
  }
}

bool ParentOpen(Walk& walk);

// The deepest level is still the directory its name in its parent holds.
bool StillInPlace(Walk& walk) {
  const Level& level = walk.Levels.back();
  if (walk.Levels.size() == 1) return dirs::StillNamed(walk.TopParent, level.HostName, level.Handle.Id());
  return ParentOpen(walk) &&
         dirs::StillNamed(walk.Levels[walk.Levels.size() - 2].Handle, level.HostName, level.Handle.Id());
}

// Prints the directory's line, asks, and runs pass 1; pass 2 runs in the walk's loop.
void Start(Walk& walk, Level& level) {
  const std::string shown = ShownOf(walk, level);
  // The line goes with the dots and lines after it, unless a question about it follows.
  HoldText((Holding() || console::CursorColumn() != 1 ? "\r\n" : "") + shown);
  if (State().DirectoryAnswer == AnswerMode::kAsk) FlushHeld();
  level.Next = 0;
  const bool asked = State().DirectoryAnswer == AnswerMode::kAsk;
  const bool empty = ShallEmpty(shown) && !AbortRequested();
  if (!empty) {
    level.Listing = dirs::Listing();
    return;
  }
  // The answer is for the directory the question named: one moved away while it waited (and
  // perhaps something else put under its name) is not emptied where it now is. Its names are
  // read after the answer, not before it.
  if (asked && !StillInPlace(walk)) {
    level.Gone = true;
    level.Handle.Close();
    level.Listing = dirs::Listing();
    return ReportInvalidDirectory(shown);
  }
  if (asked) level.Listed = false;
  // A directory entered but not readable (its contents damaged, or taken away since) is reported
  // as one that cannot be entered: nothing of it is emptied.
  if (!level.Listed && !dirs::List(level.Handle, level.Listing, walk.Store)) {
    level.Listing = dirs::Listing();
    return ReportInvalidDirectory(shown);
  }
  level.Cleared.assign(level.Listing.Size(), false);
  DeleteFiles(walk, level);
}

// Pass 2: the next subdirectory to empty and remove, attribute exactly 10h (or cleared in pass 1),
// from `from` on.
bool FindSubdirectory(const Level& level, std::size_t from, std::size_t& index) {
  for (std::size_t i = from; i < level.Listing.Size(); ++i) {
    if (level.Listing.Kind(i) != dirs::EntryKind::kDirectory) continue;
    const std::uint8_t attribute = level.Listing.Attribute(i);
    if (attribute == dos::kAttrDirectory || (attribute != dirs::Listing::kVanished && level.Cleared[i])) {
      index = i;
      return true;
    }
  }
  return false;
}

bool NextSubdirectory(Level& level, std::size_t& index) {
  if (!FindSubdirectory(level, level.Next, index)) {
    level.Next = level.Listing.Size();
    return false;
  }
  level.Next = index + 1;
  return true;
}

std::string ChildShown(const Walk& walk, const Level& parent, std::string_view name) {
  return std::string(std::string_view(walk.Shown).substr(0, parent.ShownLength)) + "\\" +
         platform::dos::UpperAscii(dirs::ShownName(name));
}

// Opens the subdirectory `index` of `parent` as the walk enters it; false when it is no longer the
// directory that was listed or lies on another mount.
bool OpenSubdirectory(const Walk& walk, const Level& parent, std::size_t index, dirs::DirHandle& child) {
  const std::string_view name = parent.Listing.Name(index);
  if (CurrentWalkHook) Hook(WalkEvent::kEnterDirectory, ShownPath(ChildShown(walk, parent, name)));
  return dirs::OpenChild(parent.Handle, name, parent.Listing.Inode(index), walk.Mount, child);
}

// Opens and lists the subdirectory after `index` while `index` is worked on.
void OpenNextAhead(Walk& walk, Level& parent, std::size_t index) {
  std::size_t next = 0;
  if (walk.Levels.size() >= kOpenLevels || !FindSubdirectory(parent, index + 1, next)) return;
  parent.Ahead = std::make_unique<OpenedAhead>();
  OpenedAhead& ahead = *parent.Ahead;
  ahead.Index = next;
  ahead.Opened = OpenSubdirectory(walk, parent, next, ahead.Handle);
  ahead.Listed = ahead.Opened && dirs::List(ahead.Handle, ahead.Listing, walk.Store);
}

// A line of its own after a blank one, naming a directory: what held back goes out first.
void WriteApart(std::string_view before, const std::string& shown, std::string_view after) {
  FlushHeld();
  console::NewLineIfNeeded();
  console::WriteLine();
  console::Write(before);
  console::Write(shown);
  console::Write(after);
}

void ReportNotRemoved(const std::string& shown) {
  WriteApart(texts::kDirectory, shown, texts::kNotRemoved);
  console::WriteLine();
}

// Opens the subdirectory `index` of the deepest level and starts it, unless it is no longer the
// directory that was listed or lies on another mount: then it is reported as not there.
void Descend(Walk& walk, std::size_t index) {
  Level& parent = walk.Levels.back();
  const std::string_view name = parent.Listing.Name(index);
  Level child;
  bool opened = false;
  if (parent.Ahead && parent.Ahead->Index == index) {
    opened = parent.Ahead->Opened;
    child.Handle = std::move(parent.Ahead->Handle);
    child.Listing = std::move(parent.Ahead->Listing);
    child.Listed = parent.Ahead->Listed;
    parent.Ahead.reset();
  } else {
    opened = OpenSubdirectory(walk, parent, index, child.Handle);
  }
  if (opened) OpenNextAhead(walk, parent, index);
  // In place: a copy of the whole path per level would make a deep chain cost its depth squared.
  walk.Shown.resize(parent.ShownLength);
  walk.Shown += '\\';
  walk.Shown += platform::dos::UpperAscii(dirs::ShownName(name));
  const std::size_t shownLength = walk.Shown.size();
  child.HostName = std::string(name);
  // The last subdirectory of its parent: pass 2 needs the parent's listing no more, and a deep
  // chain keeps none of the levels above.
  std::size_t next = 0;
  if (!parent.Ahead && !FindSubdirectory(parent, index + 1, next)) {
    parent.Listing = dirs::Listing();
    parent.Cleared = std::vector<bool>();
    parent.Next = 0;
  }
  if (!opened) return ReportInvalidDirectory(ShownPath(walk.Shown));
  child.ShownLength = shownLength;
  walk.Levels.push_back(std::move(child));
  if (walk.Levels.size() > kOpenLevels) walk.Levels[walk.Levels.size() - 1 - kOpenLevels].Handle.Close();
  Start(walk, walk.Levels.back());
}

// The handle of the level above the deepest, found again through ".." if it was closed.
bool ParentOpen(Walk& walk) {
  Level& level = walk.Levels.back();
  Level& parent = walk.Levels[walk.Levels.size() - 2];
  if (parent.Handle.IsOpen()) return true;
  dirs::DirHandle reopened;
  if (!level.Handle.IsOpen() || !dirs::OpenParent(level.Handle, parent.Handle.Id(), reopened)) return false;
  parent.Handle = std::move(reopened);
  return true;
}

void OfferTopRemoval(Walk& walk, Level& top) {
  const std::string shown = ShownOf(walk, top);
  // Dropped before the question shows, so that no key typed in answer to it is lost.
  DiscardTypeAhead();
  WriteApart(texts::kAskRemoveTop1, shown, texts::kAskRemoveTop2);
  Hook(WalkEvent::kFinalQuestion, shown);
  if (AskYesNo() != 'J') return;
  const dirs::Identity identity = top.Handle.Id();
  top.Handle.Close();
  if (!dirs::RemoveChild(walk.TopParent, top.HostName, identity)) ReportNotRemoved(shown);
}

// Step 6 onwards for the deepest level: to the drive root, then its removal; the level goes.
void Finish(Walk& walk, const std::string& full) {
  // The walk never changes into a directory, so after the first time it is at the root already.
  const std::string root = full.substr(0, 2) + "\\";
  if (dos::CurrentPath() != root && dos::ChangeDir(root) != dos::kOk) {
    FlushHeld();
    console::Write(texts::kRootChangeFailed);
    console::WriteLine();
  }
  Level& level = walk.Levels.back();
  if (level.Gone) {
    walk.Levels.pop_back();
    return;
  }
  if (walk.Levels.size() == 1) {
    if (!IsDriveRoot(full)) OfferTopRemoval(walk, level);
    walk.Levels.pop_back();
    return;
  }
  const std::string shown = ShownOf(walk, level);
  const bool parentOpen = ParentOpen(walk);
  const dirs::Identity identity = level.Handle.Id();
  level.Handle.Close();
  Level& parent = walk.Levels[walk.Levels.size() - 2];
  if (!parentOpen || !dirs::RemoveChild(parent.Handle, level.HostName, identity)) ReportNotRemoved(shown);
  // A parent that cannot be found again has no pass 2 left.
  if (!parentOpen) parent.Next = parent.Listing.Size();
  walk.Levels.pop_back();
}

void Run(Walk& walk, const std::string& full) {
  Start(walk, walk.Levels.back());
  while (!walk.Levels.empty() && !AbortRequested()) {
    Level& level = walk.Levels.back();
    std::size_t index = 0;
    if (level.Handle.IsOpen() && NextSubdirectory(level, index)) {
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
  FlushHeld();
  console::NewLineIfNeeded();
  console::Write(shown);
  console::Write(texts::kInvalid);
}

void EmptyTree(const std::string& name) {
  std::string full, host;
  if (!Expand(name, full)) return ReportInvalidDirectory(platform::dos::UpperAscii(name));
  Walk walk;
  walk.Shown = platform::dos::UpperAscii(full);
  Level top;
  top.ShownLength = walk.Shown.size();
  if (dos::HostPath(full, host) != dos::kOk || !dirs::OpenTop(host, walk.TopParent, top.HostName, top.Handle))
    return ReportInvalidDirectory(walk.Shown);
  if (dirs::IsHostRoot(top.Handle.Id())) return RefuseHostRoot(walk.Shown);
  walk.Mount = top.Handle.Id().Mount;
  walk.Levels.push_back(std::move(top));
  Run(walk, full);
}

}  // namespace treeremove
