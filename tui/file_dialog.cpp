// The file selection dialog: the two lists and their handlers, and the Ok handler that either
// ends the dialog with a file name or moves to another directory or mask and lists it.
#include "tui/file_dialog.h"

#include <malloc.h>

#include <cstdint>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos_path.h"
#include "platform/wildcard.h"
#include "tui/colours.h"
#include "tui/controls.h"
#include "tui/dialog.h"
#include "tui/file_helpers.h"
#include "tui/input.h"
#include "tui/line_editor.h"
#include "tui/listed_names.h"
#include "tui/message_box.h"
#include "tui/screen.h"

namespace tui {

platform::Counted<kFileMaskLength> FileMask = "*.*";

namespace {

namespace dos = platform::dos;

constexpr std::string_view kOkText = "  ^Ok   ";
constexpr std::string_view kCancelText = "^Abbruch";
constexpr std::uint16_t kDialogStyle = wfAllDouble | wfShadow | wfClear;  // 030Fh
constexpr int kLeft = 8, kTop = 6, kRight = 45, kBottom = 19;
constexpr int kNameWidth = 20;
constexpr std::uint8_t kNameMode = emReplace | 0x01;  // bit 01h means nothing to the editor
constexpr int kDriveCount = 26;
// Drive entries start with code 0 so that they sort before every name; it is removed afterwards.
constexpr char kDriveMark = '\0';

// One dialog at a time: the handlers reach its lists and controls here.
struct OpenDialog {
  TextNode* Files = nullptr;
  TextNode* FilesLast = nullptr;
  TextNode* Dirs = nullptr;
  TextNode* DirsLast = nullptr;
  std::int32_t FileCount = 0;
  std::int32_t DirCount = 0;
  std::string LastDirChoice;    // the name-field text the directory list produced last
  Control* First = nullptr;     // the runner's first control; the handlers move it to a list
  Control* Current = nullptr;
  Control* Ring = nullptr;      // the ring's real first control, for freeing it
  Control* Last = nullptr;
  Control* NameField = nullptr;
  Control* FileList = nullptr;
  Control* DirList = nullptr;
  Control* OkButton = nullptr;
};
OpenDialog gState;

// --- Paths --------------------------------------------------------------------------------------

// "\" and "C:\": a root keeps its backslash, since "C:" alone means the drive's current directory.
bool IsRoot(std::string_view directory) {
  return directory == "\\" || (directory.size() == 3 && directory[1] == ':' && directory[2] == '\\');
}

std::string Join(std::string_view directory, std::string_view name) {
  std::string joined(directory);
  if (!joined.empty() && joined.back() != '\\') joined += '\\';
  return joined + std::string(name);
}

// The directory part of a path: without its final backslash, except at a root.
std::string DirectoryOf(std::string_view path) {
  std::string directory(dos::DirectoryPart(path));
  if (!directory.empty() && directory.back() != ':' && !IsRoot(directory)) directory.pop_back();
  return directory;
}

// A typed text ending in a separator names a directory to list, even one that does not exist.
bool EndsWithSeparator(std::string_view text) {
  return !text.empty() && (text.back() == '\\' || text.back() == '/');
}



// --- Lists --------------------------------------------------------------------------------------

// Only drives that DOS would not ask a diskette for: the second floppy drive of a one-floppy
// machine is a phantom. Selecting a drive touches no disk, so an empty floppy drive counts.
bool DriveValid(int drive) {
  const bool tried = drive >= 2 || (dos::EquipmentByte() & 0xC0) != 0 ||
                     drive == dos::SingleFloppyByte();
  if (!tried) return false;
  // DOS's probe: select the drive and see whether it became current, then go back.
  const int was = dos::CurrentDrive();
  (void)dos::SetCurrentDrive(drive);
  const bool valid = dos::CurrentDrive() == drive;
  (void)dos::SetCurrentDrive(was);
  return valid;
}

int AddDrives() {
  int drives = 0;
  for (int drive = 0; drive < kDriveCount; ++drive) {
    if (!DriveValid(drive)) continue;
    TextListAppend(gState.Dirs, gState.DirsLast,
                   std::string{kDriveMark, static_cast<char>('A' + drive), ':'});
    ++drives;
  }
  gState.DirCount = drives;
  return drives;
}

// One listing of the directory gives both lists' names, unsorted, as pointers into `batches`:
// the files that match `mask`, then the subdirectories ("." left out), in their listed form
// (`ShowNamesApart`: small letters, except where two names differ only in case). `fileCount` is
// the number of files. A large listing is looked through by several threads, a run of batches
// each.
void CollectNames(std::vector<std::vector<dos::ListedEntry>>& batches, std::string_view mask,
                  std::vector<std::string*>& names, std::size_t& fileCount) {
  std::size_t total = 0;
  for (const auto& batch : batches) total += batch.size();
  constexpr std::size_t kNamesPerThread = 1 << 15;  // below this a thread costs more than it saves
  const std::size_t threads = std::min<std::size_t>(
      {std::max<std::size_t>(total / kNamesPerThread, 1), std::max(std::thread::hardware_concurrency(), 1u), 8});
  struct Found {
    std::vector<std::string*> Files, Dirs;
  };
  std::vector<Found> found(threads);
  // Thread t takes the batches that begin in the t-th part of all names.
  std::vector<std::size_t> firstBatch(threads + 1, batches.size());
  for (std::size_t b = 0, seen = 0, t = 0; b < batches.size() && t < threads; seen += batches[b++].size())
    while (t < threads && seen >= total * t / threads) firstBatch[t++] = b;
  // Their room is allocated here: what a thread allocated would stay with its heap.
  for (std::size_t t = 0; t < threads; ++t) {
    std::size_t most = 0;
    for (std::size_t b = firstBatch[t]; b < firstBatch[t + 1]; ++b) most += batches[b].size();
    found[t].Files.reserve(most);
    found[t].Dirs.reserve(most);
  }
  const auto look = [&](std::size_t t) {
    Found& mine = found[t];
    for (std::size_t b = firstBatch[t]; b < firstBatch[t + 1]; ++b) {
      for (dos::ListedEntry& entry : batches[b]) {
        if (entry.Attribute == dos::kAttrDirectory) {
          if (entry.Name != ".") mine.Dirs.push_back(&entry.Name);
        } else if (!entry.Name.empty() && platform::WildcardMatch(mask, entry.Name)) {
          mine.Files.push_back(&entry.Name);
        }
      }
    }
  };
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(look, t);
  look(0);
  for (std::thread& helper : helpers) helper.join();
  names.reserve(total);
  for (const Found& part : found) names.insert(names.end(), part.Files.begin(), part.Files.end());
  fileCount = names.size();
  for (const Found& part : found) names.insert(names.end(), part.Dirs.begin(), part.Dirs.end());
  ShowNamesApart(names);
}

void FreeLists() {
  TextListFree(gState.Files, gState.FilesLast);
  TextListFree(gState.Dirs, gState.DirsLast);
  if (gState.FileList != nullptr) gState.FileList->Items = nullptr;
  if (gState.DirList != nullptr) gState.DirList->Items = nullptr;
}

// Both lists for `directory` (a full path) and `mask`, sorted, the drives first. A directory that
// cannot be listed is reported; the lists then hold at least the drives.
void FillLists(const std::string& directory, std::string_view mask) {
  FreeLists();
  gState.FileCount = 0;
  const int drives = AddDrives();
  std::vector<std::vector<dos::ListedEntry>> entries;
  std::vector<std::string*> names;
  std::size_t fileCount = 0;
  if (PathTooLong(directory)) {
    ShowError(PathTooLongText(directory));
  } else {
    const ErrorNumber error = ListDir(directory, entries, mask);
    CollectNames(entries, mask, names, fileCount);
    if (error != dos::kOk) ShowError(ErrorText(error, ""));
  }
  // One sort per list; the drive entries are already in order and sort before every name.
  const std::span<std::string*> files = std::span(names).first(fileCount);
  const std::span<std::string*> dirs = std::span(names).subspan(fileCount);
  SortNames(files);
  SortNames(dirs);
  TextListAppendMoved(gState.Files, gState.FilesLast, files);
  TextListAppendMoved(gState.Dirs, gState.DirsLast, dirs);
  gState.FileCount += static_cast<std::int32_t>(files.size());
  gState.DirCount += static_cast<std::int32_t>(dirs.size());
  std::vector<std::string*>().swap(names);
  std::vector<std::vector<dos::ListedEntry>>().swap(entries);
  TextNode* cursor = nullptr;
  TextListSort(gState.Files, cursor, gState.FileCount);  // finds them in order: one pass
  TextListSort(gState.Dirs, cursor, gState.DirCount);
  TextNode* node = gState.Dirs;
  for (int i = 0; i < drives; ++i, node = node->Next) node->Text.erase(0, 1);
}

// Changes to `directory` (the current one when it cannot be entered) and lists it anew.
void MoveTo(std::string directory, std::string_view mask) {
  if (dos::ChangeDriveAndDir(directory) != dos::kOk) directory = dos::CurrentPath();
  FillLists(directory, mask);
  gState.FileList->Items = gState.Files;
  gState.DirList->Items = gState.Dirs;
  RedrawControl(gState.FileList);
  RedrawControl(gState.DirList);
}

// --- Handlers -----------------------------------------------------------------------------------

void FileListChanged() {
  gState.NameField->Text = gState.FileList->Cursor->Text;
  RedrawControl(gState.NameField);
}

void DirListChanged() {
  gState.First = gState.DirList;
  gState.NameField->Text = gState.DirList->Cursor->Text + "\\" + FileMask.str();
  gState.LastDirChoice = gState.NameField->Text;
  RedrawControl(gState.NameField);
}

// The text names a file: it ends the dialog, unless its full path is too long to be handed on.
void ChooseFile(std::string full) {
  if (full.find('.') == std::string::npos) full += MaskExtension(FileMask);
  if (PathTooLong(full)) {
    ShowError(PathTooLongText(full));
    return;
  }
  gState.NameField->Text = full;
  gState.OkButton->Kind = ckConfirm;
}

void OkPressed() {
  Control& field = *gState.NameField;
  if (field.Text != gState.LastDirChoice) gState.First = gState.FileList;
  if (field.Text.empty()) {
    gState.OkButton->Kind = ckConfirm;
    return;
  }
  std::string full;
  if (const ErrorNumber error = dos::Truename(field.Text, full); error != dos::kOk) {
    // A directory or mask on a drive that cannot be reached lists the current directory; a name
    // that cannot be expanded is never handed on as a file.
    const bool listing = EndsWithSeparator(field.Text) || platform::HasWildcard(field.Text);
    if (!listing) {
      ShowError(ErrorText(error, field.Text));
      return;
    }
    full = field.Text;
  }
  // The expansion drops a final backslash below a root; the typed one still asks for a listing.
  if (EndsWithSeparator(field.Text)) {
    if (EndsWithSeparator(full)) full.pop_back();
    full += '\\';
  }
  if (full.back() == '\\') {
    full += FileMask.str();
  } else if (platform::HasWildcard(full)) {
    FileMask = std::string(dos::LastName(full));
  } else if (DirExists(full)) {
    full = Join(full, FileMask);
  } else {
    ChooseFile(full);
    return;
  }
  field.Text = full;
  RedrawControl(gState.NameField);
  const std::string directory = DirectoryOf(full);
  if (PathTooLong(directory)) {
    ShowError(PathTooLongText(directory));
    return;
  }
  MoveTo(directory, std::string(dos::LastName(full)));
}

void BuildControls() {
  Control*& first = gState.First;
  Control*& last = gState.Last;
  AddLabel(first, last, 16, 1, "^Name:");
  AddInputField(first, last, gState.NameField, 16, 2, kNameMode, kNameWidth,
                static_cast<int>(kMaxPathLength), CharSet{}, "");
  AddLabel(first, last, 2, 1, "^Dateien:");
  AddListBox(first, last, 2, 2, 13, 12, FileListChanged, gState.Files, nullptr, "");
  gState.FileList = last;
  AddLabel(first, last, 16, 3, "^Verzeichnisse:");
  AddListBox(first, last, 16, 4, 8, 12, DirListChanged, gState.Dirs, nullptr, "");
  gState.DirList = last;
  AddActionButton(first, last, 16, 13, roleDefault, kOkText, OkPressed);
  gState.OkButton = last;
  AddCloseButton(first, last, 30, 13, roleEscape, kCancelText);
  gState.Ring = first;
}

// The start directory as a full path; a final backslash goes, except at a root.
std::string StartDirectory(std::string_view given) {
  std::string start = given.empty() ? dos::CurrentPath() : std::string(given);
  if (std::string full; dos::Truename(start, full) == dos::kOk) start = full;
  if (start.size() > 1 && start.back() == '\\' && !IsRoot(start)) start.pop_back();
  return start;
}

}  // namespace

std::string MaskExtension(std::string_view mask) {
  const auto dot = mask.find('.');
  if (dot == std::string_view::npos || dot + 1 == mask.size()) return {};
  const std::string_view extension = mask.substr(dot);
  if (platform::HasWildcard(extension)) return {};
  return std::string(extension);
}

std::string FileDialog(std::string_view title, std::string_view startDirectory) {
  gState = OpenDialog{};
  const platform::Counted<kFileMaskLength> keptMask = FileMask;
  const std::string remembered = dos::CurrentPath();

  const std::string start = StartDirectory(startDirectory);
  (void)dos::ChangeDriveAndDir(start);  // a failure shows in the listing
  FillLists(start, FileMask);
  BuildControls();
  gState.NameField->Text = Join(start, FileMask);

  const std::string closedBy =
      RunDialog(0, kLeft, kTop, kRight, kBottom, kDialogStyle, title, gState.First, gState.Current);
  const std::string result = closedBy == kOkText ? gState.NameField->Text : kFileDialogCancelled;

  FreeLists();
  FreeControls(gState.Ring, gState.Last);
  gState = OpenDialog{};
  malloc_trim(0);  // a large listing's memory goes back to the system, not only to the heap
  // The directory the dialog started in may be gone meanwhile; then the current one stays.
  if (!remembered.empty()) (void)dos::ChangeDriveAndDir(remembered);
  FileMask = keptMask;
  return result;
}

void ResetFileMask() { FileMask = "*.*"; }

}  // namespace tui
