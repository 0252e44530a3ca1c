// The file steps of a conversion: which file is rewritten, moving it aside, and the copy back.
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

// Step 4: a read-only text loses the bit; only a failure to remove it stops the conversion.
bool ClearReadOnly(std::string_view text) {
  std::uint8_t attribute = 0;
  if (dos::GetAttributes(text, attribute) != dos::kOk) return true;
  if (!(attribute & dos::kAttrReadOnly)) return true;
  return dos::SetAttributes(text, attribute & ~dos::kAttrReadOnly) == dos::kOk;
}

unsigned RewrittenMode(std::string_view text) {
  unsigned mode = 0;
  if (dos::GetPermissions(text, mode) != dos::kOk) mode = 0644;
  return (mode & 0777) | kOwnerWrite;
}

}  // namespace

PrepareResult PrepareConversion(std::string_view chosen, ConversionFiles& files) {
  // Nothing may be touched unless the text can really be moved aside: a missing text would cost
  // the old temporary file (maybe the only copy of an earlier original) for nothing, and a
  // temporary name equal to the text, or one that had to be cut, would delete the text itself.
  if (!ResolveRegularFile(chosen, files.text)) return PrepareResult::kTemporaryFailed;
  files.temporary = TemporaryName(files.text);
  if (tui::PathTooLong(files.temporary) || SameName(files.temporary, files.text))
    return PrepareResult::kTemporaryFailed;

  if (!ClearReadOnly(files.text)) return PrepareResult::kReadOnlyKept;
  files.mode = RewrittenMode(files.text);

  if (tui::FileExists(files.temporary) && tui::DeleteFile(files.temporary) != dos::kOk)
    return PrepareResult::kTemporaryInUse;
  if (tui::RenameFile(files.text, files.temporary) != dos::kOk)
    return PrepareResult::kTemporaryFailed;
  return PrepareResult::kReady;
}

ErrorNumber RunCopy(const ConversionFiles& files, Direction direction, Counts& counts) {
  dos::Handle from = -1;
  if (const ErrorNumber error = dos::Open(files.temporary, dos::OpenMode::kRead, from);
      error != dos::kOk)
    return error;
  dos::Handle to = -1;
  ErrorNumber error = dos::CreateNoFollow(files.text, files.mode, to);
  if (error == dos::kOk) {
    error = CopyConverted(from, to, direction, counts);
    // A full disk often shows only when the last blocks go out at closing.
    const ErrorNumber closing = dos::Close(to);
    if (error == dos::kOk) error = closing;
  }
  const ErrorNumber closingSource = dos::Close(from);
  return error != dos::kOk ? error : closingSource;
}

}  // namespace converter
