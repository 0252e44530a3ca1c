// The file steps of a conversion: which file is rewritten, locking it, moving it aside, the copy
// back, and putting the original back when the copy cannot be finished.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <memory>

#include "converter/conversion.h"
#include "platform/dos_path.h"
#include "platform/wildcard.h"
#include "tui/file_helpers.h"

namespace converter {

namespace dos = platform::dos;

HeldHandle& HeldHandle::operator=(HeldHandle&& other) noexcept {
  if (this != &other) Reset(other.Release());
  return *this;
}

void HeldHandle::Reset(dos::Handle handle) {
  // Only read and locked through it: closing gives the lock back, and there is nothing to lose.
  if (handle_ >= 0) (void)dos::Close(handle_);
  handle_ = handle;
}

dos::Handle HeldHandle::Release() {
  const dos::Handle handle = handle_;
  handle_ = -1;
  return handle;
}

namespace {

constexpr unsigned kOwnerWrite = 0200;

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (platform::FoldCase(static_cast<unsigned char>(a[i])) !=
        platform::FoldCase(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The DOS name of the regular file the text stands for: the text itself, or the file a symbolic
// link leads to, so that rewriting replaces the target and leaves the link in place.
bool ResolveRegularFile(std::string_view chosen, std::string& text) {
  std::string host;
  if (dos::HostPath(chosen, host) != dos::kOk) return false;
  struct stat info {};
  if (lstat(host.c_str(), &info) != 0) return false;
  if (S_ISREG(info.st_mode))  // in its on-disk spelling, which the rewritten file must keep
    return dos::Truename(chosen, text) == dos::kOk && !tui::PathTooLong(text);
  if (!S_ISLNK(info.st_mode)) return false;
  const std::unique_ptr<char, decltype(&free)> target(realpath(host.c_str(), nullptr), &free);
  if (!target || stat(target.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return dos::DosPathOfHost(target.get(), text) && !tui::PathTooLong(text);
}

// Another conversion holds the file of exactly this name (a missing file is held by nobody).
bool HeldElsewhere(std::string_view name) {
  dos::Handle handle = -1;
  if (dos::OpenExact(name, dos::OpenMode::kRead, handle) != dos::kOk) return false;
  const HeldHandle held(handle);
  bool locked = false;
  return dos::LockedElsewhere(held.Get(), locked) == dos::kOk && locked;
}

// A text that is gone while its temporary file is held: another conversion is writing it anew.
PrepareResult MissingTextResult(std::string_view chosen) {
  std::string full;
  if (dos::Truename(chosen, full) != dos::kOk) full = std::string(chosen);
  return HeldElsewhere(TemporaryName(full)) ? PrepareResult::kTextBusy
                                            : PrepareResult::kTemporaryFailed;
}

// Step 4: a read-only text loses the bit; only a failure to remove it stops the conversion.
bool ClearReadOnly(std::string_view text, std::uint8_t& attribute) {
  if (dos::GetAttributes(text, attribute) != dos::kOk) return true;
  if (!(attribute & dos::kAttrReadOnly)) return true;
  return dos::SetAttributes(text, attribute & ~dos::kAttrReadOnly) == dos::kOk;
}

// Whatever stops the conversion before the text is rewritten leaves its attributes as they were.
PrepareResult Refuse(const ConversionFiles& files, PrepareResult result) {
  // Best effort: the refusal is reported either way, and the text itself was not touched.
  if (files.Attribute & dos::kAttrReadOnly) (void)dos::SetAttributes(files.Text, files.Attribute);
  return result;
}

unsigned RewrittenMode(std::string_view text) {
  unsigned mode = 0;
  if (dos::GetPermissions(text, mode) != dos::kOk) mode = 0644;
  return (mode & 0777) | kOwnerWrite;
}

// The original, open and locked for the whole conversion. A text the process may not open for
// writing cannot carry the lock; it is still converted, as before, only unguarded.
PrepareResult HoldOriginal(ConversionFiles& files) {
  dos::Handle handle = -1;
  if (dos::Open(files.Text, dos::OpenMode::kReadWrite, handle) == dos::kOk) {
    files.Original.Reset(handle);
    return dos::LockExclusive(handle) == dos::kOk ? PrepareResult::kReady : PrepareResult::kTextBusy;
  }
  if (dos::Open(files.Text, dos::OpenMode::kRead, handle) == dos::kOk) files.Original.Reset(handle);
  return PrepareResult::kReady;
}

// Step 5, under the lock of the old temporary file, so that no other conversion's original goes.
// A link planted at the name is refused (OpenExact never follows one), and so is a directory.
PrepareResult DeleteOldTemporary(const std::string& temporary) {
  dos::Handle handle = -1;
  const ErrorNumber opened = dos::OpenExact(temporary, dos::OpenMode::kReadWrite, handle);
  if (opened == dos::kFileNotFound) return PrepareResult::kReady;
  if (opened != dos::kOk) return PrepareResult::kTemporaryInUse;
  const HeldHandle held(handle);
  if (dos::LockExclusive(held.Get()) != dos::kOk) return PrepareResult::kTextBusy;
  return tui::DeleteFile(temporary) == dos::kOk ? PrepareResult::kReady
                                                : PrepareResult::kTemporaryInUse;
}

// The text's name still holds the file this conversion wrote, not one saved there since (the
// held handle keeps its inode from being reused).
bool StillWritten(const ConversionFiles& files) {
  std::string host;
  struct stat named {}, written {};
  return files.Written.Valid() && fstat(files.Written.Get(), &written) == 0 &&
         dos::ExactHostPath(files.Text, host) == dos::kOk && lstat(host.c_str(), &named) == 0 &&
         named.st_dev == written.st_dev && named.st_ino == written.st_ino;
}

// The file the converted text is written to: unnamed until it is whole where the file system can
// do so, else the text's own name, created anew without following a planted link.
ErrorNumber CreateRewritten(ConversionFiles& files, HeldHandle& to, bool& unnamed) {
  dos::Handle handle = -1;
  ErrorNumber error = dos::CreateUnnamed(files.Text, files.Mode, handle);
  unnamed = error == dos::kOk;
  if (error == dos::kInvalidFunction) error = dos::CreateNoFollow(files.Text, files.Mode, handle);
  if (error != dos::kOk) return error;
  to.Reset(handle);
  dos::Handle kept = -1;
  if (dos::Duplicate(handle, kept) == dos::kOk) files.Written.Reset(kept);
  if (const ErrorNumber locked = dos::LockExclusive(handle); locked != dos::kOk) return locked;
  return dos::kOk;
}

ErrorNumber CopyAndName(ConversionFiles& files, dos::Handle from, Direction direction,
                        Counts& counts, bool& textWritten) {
  HeldHandle to;
  bool unnamed = false;
  ErrorNumber error = CreateRewritten(files, to, unnamed);
  textWritten = to.Valid() && !unnamed;
  if (error != dos::kOk) return error;
  (void)dos::CopyOwnership(from, to.Get(), files.Mode);  // kept where permitted, else left as made
  error = CopyConverted(from, to.Get(), direction, counts);
  if (error == dos::kOk && unnamed) {
    error = dos::LinkHandle(to.Get(), files.Text);
    textWritten = error == dos::kOk;
  }
  // A full disk often shows only when the last blocks go out at closing.
  const ErrorNumber closing = dos::Close(to.Release());
  return error != dos::kOk ? error : closing;
}

}  // namespace

PrepareResult PrepareConversion(std::string_view chosen, ConversionFiles& files) {
  // Nothing may be touched unless the text can really be moved aside: a missing text would cost
  // the old temporary file (maybe the only copy of an earlier original) for nothing, and a
  // temporary name equal to the text, or one that had to be cut, would delete the text itself.
  if (!ResolveRegularFile(chosen, files.Text)) return MissingTextResult(chosen);
  files.Temporary = TemporaryName(files.Text);
  if (tui::PathTooLong(files.Temporary) || SameName(files.Temporary, files.Text))
    return PrepareResult::kTemporaryFailed;
  if (HeldElsewhere(files.Text) || HeldElsewhere(files.Temporary)) return PrepareResult::kTextBusy;

  files.Attribute = 0;
  if (!ClearReadOnly(files.Text, files.Attribute)) return PrepareResult::kReadOnlyKept;
  files.Mode = RewrittenMode(files.Text);
  if (const PrepareResult held = HoldOriginal(files); held != PrepareResult::kReady)
    return Refuse(files, held);
  if (const PrepareResult old = DeleteOldTemporary(files.Temporary); old != PrepareResult::kReady)
    return Refuse(files, old);
  if (tui::RenameFile(files.Text, files.Temporary) != dos::kOk)
    return Refuse(files, PrepareResult::kTemporaryFailed);
  return PrepareResult::kReady;
}

ErrorNumber RunCopy(ConversionFiles& files, Direction direction, Counts& counts) {
  files.OriginalBack = false;
  if (!files.Original.Valid()) {
    dos::Handle handle = -1;
    if (const ErrorNumber error = dos::Open(files.Temporary, dos::OpenMode::kRead, handle);
        error != dos::kOk)
      return error;
    files.Original.Reset(handle);
  }
  bool textWritten = false;
  const ErrorNumber error = CopyAndName(files, files.Original.Get(), direction, counts, textWritten);
  if (error != dos::kOk) files.OriginalBack = PutOriginalBack(files, textWritten);
  return error;
}

bool PutOriginalBack(ConversionFiles& files, bool textWritten) {
  if (textWritten && (!StillWritten(files) || tui::DeleteFile(files.Text) != dos::kOk)) return false;
  bool back = files.Original.Valid() && dos::LinkHandle(files.Original.Get(), files.Text) == dos::kOk;
  if (back) {
    tui::DeleteFile(files.Temporary);
  } else {
    back = tui::RenameFile(files.Temporary, files.Text) == dos::kOk;
  }
  // The original is back under its name; its read-only bit is a courtesy on top.
  if (back && (files.Attribute & dos::kAttrReadOnly)) (void)dos::SetAttributes(files.Text, files.Attribute);
  return back;
}

}  // namespace converter
