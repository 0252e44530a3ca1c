#include "tui/file_helpers.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <thread>
#include <type_traits>
#include <utility>

#include "platform/counted.h"
#include "platform/cp437.h"
#include "platform/dos_files.h"
#include "platform/dos_path.h"
#include "platform/wildcard.h"

namespace tui {

namespace dos = platform::dos;
using platform::operator""_cp;

namespace {

struct KnownError {
  ErrorNumber Number;
  std::string_view Text;
};

// Numbers 2 and 0 are composed in ErrorText; every other number the file layer reports is here.
// The texts after 16 that the dialogs never met before (8, 11, 18, 103, 106, the critical codes
// beyond 158) are worded in the same manner.
constexpr KnownError kErrorTexts[] = {
    {3, "Pfad nicht gefunden."_cp},
    {4, "Zu viele Dateien geöffnet."_cp},
    {5, "Dateizugriff verweigert."_cp},
    {6, "Interner Fehler"_cp},
    {8, "Nicht genug Arbeitsspeicher."_cp},
    {11, "Ungültiges Dateiformat."_cp},
    {12, "Interner Fehler"_cp},
    {15, "Pfad nicht gefunden."_cp},
    {16, "Als Standard gesetztes Verzeichnis kann nicht gelöscht werden."_cp},
    {17, "Interner Fehler"_cp},
    {18, "Keine (weiteren) Dateien gefunden."_cp},
    {100, "Disk-Lesefehler"_cp},
    {101, "Disk-Schreibfehler"_cp},
    {102, "Interner Fehler"_cp},
    {103, "Interner Fehler"_cp},
    {104, "Interner Fehler"_cp},
    {105, "Interner Fehler"_cp},
    {106, "Interner Fehler"_cp},
    {150, "Disk schreibgeschützt."_cp},
    {152, "Laufwerk nicht bereit|(oder lange Datei-/Pfad-Namen)"_cp},
    {154, "Disk-Lesefehler"_cp},
    {155, "Disk-Fehler"_cp},
    {156, "Disk-Fehler"_cp},
    {157, "Disk-Fehler"_cp},
    {158, "Disk-Fehler"_cp},
    {160, "Disk-Schreibfehler"_cp},
    {161, "Disk-Lesefehler"_cp},
    {162, "Disk-Fehler"_cp},
};

bool HasPathRoom(std::string_view name) { return name.size() <= kMaxPathLength; }

std::string WithoutFinalBackslash(std::string path) {
  if (!path.empty() && path.back() == '\\') path.pop_back();
  return path;
}

DirEntry EntryOf(const dos::FindData& found) {
  DirEntry entry;
  entry.Attribute = found.Attribute;
  entry.Time = (static_cast<std::uint32_t>(found.Date) << 16) | found.Time;
  entry.Size = found.Size;
  entry.Name = found.Name;
  return entry;
}


// What the recursive walk shares across its depths.
struct Walk {
  std::string Start;
  std::string_view Mask;
  std::uint8_t Flags;
  const WalkCallback& Callback;
  ErrorNumber Result = dos::kOk;
  bool Lost = false;  // the way back up failed: the walk stops rather than list where it stands
};

// Back to the directory the walk came from. If that cannot be entered again (it was removed or
// renamed meanwhile), the whole walk ends, or it would go on listing wherever it stands.
void ReturnToParent(Walk& walk) {
  if (dos::ChangeDir("..") == dos::kOk) return;
  walk.Result = dos::kDriveNotReady;
  walk.Lost = true;
}

void WalkCurrentDirectory(Walk& walk);

void EnterAndWalk(Walk& walk, const std::string& name) {
  // A directory that cannot be entered counts as one that cannot be listed; staying put here
  // keeps the walk from listing the parent a second time and then leaving it.
  if (dos::ChangeDir(name) != dos::kOk) {
    walk.Result = dos::kDriveNotReady;
    return;
  }
  WalkCurrentDirectory(walk);
}

void ReportEntry(Walk& walk, const DirEntry& entry) {
  if (entry.Attribute == dos::kAttrDirectory) {
    if (walk.Flags & wkDirs) {
      if (entry.Name != ".") walk.Callback(DirEntry{}, entry, true);
    } else if ((walk.Flags & wkRecurse) && !entry.Name.starts_with('.')) {
      walk.Callback(DirEntry{}, entry, true);
      EnterAndWalk(walk, entry.Name);
    }
  } else if (walk.Flags & wkFiles) {
    walk.Callback(entry, DirEntry{}, true);
  }
}

void WalkCurrentDirectory(Walk& walk) {
  const std::string here = WithoutFinalBackslash(dos::CurrentPath());
  const bool atStart = here == walk.Start;
  dos::FindData found;
  ErrorNumber error = dos::FindFirst(here + "\\" + std::string(walk.Mask), dos::kAttrDirectory, found);
  if (error != dos::kOk && error != dos::kNoMoreFiles) {
    walk.Result = dos::kDriveNotReady;
    if (!atStart) ReturnToParent(walk);
    return;
  }
  DirEntry listed;
  while (error == dos::kOk && !walk.Lost) {
    listed = EntryOf(found);
    ReportEntry(walk, listed);
    error = dos::FindNext(found);
  }
  if (walk.Lost || (atStart && walk.Start.size() <= 2)) return;  // a drive root has no parent
  ReturnToParent(walk);
  if (walk.Lost) return;
  listed.Name = dos::LastName(here);
  walk.Callback(DirEntry{}, listed, false);
}


// The display form of a long name: its beginning and its end around "...", one box line wide.
std::string ShortenedForDisplay(std::string_view name, std::size_t width) {
  if (name.size() <= width) return std::string(name);
  const std::size_t head = 6;
  const std::size_t tail = width - head - 3;
  return std::string(name.substr(0, head)) + "..." + std::string(name.substr(name.size() - tail));
}

}  // namespace

std::string ErrorText(ErrorNumber error, std::string_view name) {
  if (error == dos::kOk) return {};
  std::string text;
  if (error == dos::kFileNotFound) {
    text = "Datei " + std::string(name.substr(0, kMaxErrorTextLength)) + " nicht vorhanden.";
  } else {
    text = "Dos-Fehler " + std::to_string(error);
    for (const KnownError& known : kErrorTexts)
      if (known.Number == error) text = std::string(known.Text);
  }
  return platform::CutTo(text, kMaxErrorTextLength);
}

bool PathTooLong(std::string_view name) { return !HasPathRoom(name); }

std::string PathTooLongText(std::string_view name) {
  return "Der Name|"_cp.str() + ShortenedForDisplay(name, 76) +
         "|ist zu lang (mehr als "_cp.str() + std::to_string(kMaxPathLength) +
         " Zeichen) und kann nicht benutzt werden."_cp.str();
}

bool FileExists(std::string_view name) {
  if (!HasPathRoom(name) || platform::HasWildcard(name)) return false;
  dos::FindData found;
  return dos::FindFirst(name, dos::kAttrReadOnly | dos::kAttrHidden | dos::kAttrSystem, found) ==
         dos::kOk;
}

bool DirExists(std::string_view name) {
  if (!HasPathRoom(name) || platform::HasWildcard(name)) return false;
  dos::FindData found;
  return dos::FindFirst(name, dos::kAttrDirectory, found) == dos::kOk &&
         found.Attribute == dos::kAttrDirectory;
}

std::string CurrentDir() { return WithoutFinalBackslash(dos::CurrentPath()); }

std::string ProgramDir() {
  std::string path;
  if (dos::ProgramPath(path) != dos::kOk) return {};
  return std::string(dos::DirectoryPart(path));
}

ErrorNumber RenameFile(std::string_view oldName, std::string_view newName) {
  if (!HasPathRoom(oldName) || !HasPathRoom(newName)) return dos::kPathNotFound;
  return dos::Rename(oldName, newName);
}

ErrorNumber DeleteFile(std::string_view name) {
  if (!HasPathRoom(name)) return dos::kPathNotFound;
  return dos::Delete(name);
}

ErrorNumber WalkDir(std::string& directory, std::string_view mask, std::uint8_t flags,
                    const WalkCallback& callback) {
  if (!HasPathRoom(directory) || !HasPathRoom(mask)) return dos::kPathNotFound;
  const std::string remembered = dos::CurrentPath();
  if (const ErrorNumber error = dos::ChangeDriveAndDir(directory); error != dos::kOk) return error;
  std::string reached = WithoutFinalBackslash(dos::CurrentPath());
  // A short relative name may reach a full path beyond the limit; the caller could not use it.
  // The caller's directory may be gone meanwhile; then the walk's own answer is all there is.
  if (reached.empty() || !HasPathRoom(reached)) {
    (void)dos::ChangeDir(remembered);
    return dos::kPathNotFound;
  }
  directory = reached;
  Walk walk{std::move(reached), mask, flags, callback};
  WalkCurrentDirectory(walk);
  (void)dos::ChangeDir(remembered);
  return walk.Result;
}

namespace {

template <typename Output>
ErrorNumber ListInto(std::string_view directory, Output& output, std::string_view files) {
  if (!HasPathRoom(directory)) return dos::kPathNotFound;
  std::string pattern(directory);
  if (pattern.empty() || pattern.back() != '\\') pattern += '\\';
  pattern += "*.*";
  ErrorNumber error;
  if constexpr (std::is_same_v<Output, std::vector<dos::ListedEntry>>) {
    error = dos::ListEntries(pattern, dos::kAttrDirectory, output, files);
  } else {
    error = dos::ListEntryBatches(pattern, dos::kAttrDirectory, output, files);
  }
  if (error == dos::kOk || error == dos::kPathNotFound) return error;
  return dos::kDriveNotReady;
}

}  // namespace

ErrorNumber ListDir(std::string_view directory, std::vector<dos::ListedEntry>& entries, std::string_view files) {
  return ListInto(directory, entries, files);
}

ErrorNumber ListDir(std::string_view directory, std::vector<std::vector<dos::ListedEntry>>& batches,
                    std::string_view files) {
  return ListInto(directory, batches, files);
}

namespace {

// A name's first eight bytes as a number that orders like the bytes (shorter names padded with
// zero bytes): most comparisons of a sort then compare two numbers, and only names whose first
// eight bytes agree are compared as strings.
std::uint64_t OrderPrefix(const std::string& name) {
  const std::size_t length = std::min<std::size_t>(name.size(), 8);
  if (length == 8) {
    std::uint64_t bytes;
    std::memcpy(&bytes, name.data(), 8);
    return std::endian::native == std::endian::little ? __builtin_bswap64(bytes) : bytes;
  }
  std::uint64_t prefix = 0;
  for (std::size_t i = 0; i < 8; ++i)
    prefix = prefix << 8 | (i < length ? static_cast<std::uint8_t>(name[i]) : 0u);
  return prefix;
}

struct PrefixedName {
  std::uint64_t Prefix;
  std::string* Name;
};

bool Before(const PrefixedName& a, const PrefixedName& b) {
  if (a.Prefix != b.Prefix) return a.Prefix < b.Prefix;
  return *a.Name < *b.Name;
}

}  // namespace

void SortNames(std::span<std::string*> names) {
  // Below this a single thread sorts faster than threads can be started and the slices merged.
  constexpr std::size_t kNamesPerSlice = 1 << 13;
  const std::size_t slices = std::min<std::size_t>(
      {std::bit_floor(std::max<std::size_t>(names.size() / kNamesPerSlice, 1)),
       std::bit_floor(std::max(std::thread::hardware_concurrency(), 1u)), 8});
  // Only the keys move while sorting and merging: 16 bytes each, never a string. Everything is
  // allocated here, so that nothing stays with a worker thread's heap after the dialog.
  std::vector<PrefixedName> keys(names.size()), other(slices > 1 ? names.size() : 0);
  const auto at = [&](std::size_t slice) { return names.size() * slice / slices; };
  const auto inParallel = [&](std::size_t step, auto work) {
    std::vector<std::thread> workers;
    for (std::size_t s = step; s < slices; s += step) workers.emplace_back(work, s);
    work(0);
    for (std::thread& worker : workers) worker.join();
  };
  inParallel(1, [&](std::size_t s) {
    for (std::size_t i = at(s); i < at(s + 1); ++i) keys[i] = {OrderPrefix(*names[i]), names[i]};
    std::sort(keys.begin() + static_cast<std::ptrdiff_t>(at(s)), keys.begin() + static_cast<std::ptrdiff_t>(at(s + 1)),
              Before);
  });
  // The sorted slices are merged pairwise from one key vector into the other and back.
  std::vector<PrefixedName>* from = &keys;
  std::vector<PrefixedName>* to = &other;
  for (std::size_t width = 1; width < slices; width *= 2) {
    inParallel(2 * width, [&](std::size_t s) {
      const auto in = [&](std::size_t slice) { return from->begin() + static_cast<std::ptrdiff_t>(at(slice)); };
      std::merge(in(s), in(s + width), in(s + width), in(s + 2 * width),
                 to->begin() + static_cast<std::ptrdiff_t>(at(s)), Before);
    });
    std::swap(from, to);
  }
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = (*from)[i].Name;
}

void SortNames(std::vector<std::string>& names) {
  std::vector<std::string*> order(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) order[i] = &names[i];
  SortNames(order);
  std::vector<std::string> sorted;
  sorted.reserve(names.size());
  for (std::string* name : order) sorted.push_back(std::move(*name));
  names.swap(sorted);
}

}  // namespace tui
