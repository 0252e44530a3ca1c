// The file steps of a conversion: which file is rewritten, locking it, the copy written whole
// beside it, and the names moved only then, so that at every moment the text's name holds either
// the whole original or the whole converted text.
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "converter/conversion.h"
#include "platform/name_swap.h"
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
  if (dos::OpenExact(files.Text, dos::OpenMode::kReadWrite, handle) == dos::kOk) {
    files.Original.Reset(handle);
    if (dos::LockExclusive(handle) != dos::kOk) return PrepareResult::kTextBusy;
  } else if (dos::OpenExact(files.Text, dos::OpenMode::kRead, handle) == dos::kOk) {
    files.Original.Reset(handle);
  } else {
    return PrepareResult::kTemporaryFailed;
  }
  // The state it is read in: a change while it is read means the copy is not a conversion of it.
  return dos::StateOfOpen(handle, files.OriginalState) == dos::kOk ? PrepareResult::kReady
                                                                   : PrepareResult::kTemporaryFailed;
}

// The old temporary file, checked now and replaced only once the new one is whole: held open and
// locked, so that no other conversion's original goes. A link planted at the name is refused
// (OpenExact never follows one), and so is a directory or a read-only file.
PrepareResult HoldOldTemporary(ConversionFiles& files) {
  dos::Handle handle = -1;
  const ErrorNumber opened = dos::OpenExact(files.Temporary, dos::OpenMode::kReadWrite, handle);
  if (opened == dos::kFileNotFound) return PrepareResult::kReady;
  if (opened != dos::kOk) return PrepareResult::kTemporaryInUse;
  files.OldTemporary.Reset(handle);
  if (dos::LockExclusive(handle) != dos::kOk) return PrepareResult::kTextBusy;
  return dos::StateOfOpen(handle, files.OldTemporaryState) == dos::kOk ? PrepareResult::kReady
                                                                       : PrepareResult::kTemporaryInUse;
}


void (*gStepHook)(ConversionStep) = nullptr;

void Reached(ConversionStep step) {
  if (gStepHook != nullptr) gStepHook(step);
}

// The hidden name beside the text that a converted copy is named or written under before it
// takes its place: ".BRIEF.$$$~".
std::string StagingName(const ConversionFiles& files) {
  return std::string(dos::DirectoryPart(files.Temporary)) + "." +
         files.Temporary.substr(dos::NameStart(files.Temporary)) + "~";
}

// `dosPath` with its last name replaced by the host name `name` (the directory kept as given).
bool WithLastName(std::string_view dosPath, const std::string& name, std::string& result) {
  std::string dosName;
  if (!dos::DosNameOfHost(name, dosName)) return false;
  result = std::string(dos::DirectoryPart(dosPath)) + dosName;
  return true;
}

// The text in the spelling its directory holds it in: on a case-insensitive file system "A.TXT"
// finds the entry "a.txt", and every name this conversion makes must keep that spelling.
bool SpellAsOnDisk(std::string& dosPath, std::string& host) {
  if (dos::ExactHostPath(dosPath, host) != dos::kOk) return false;
  std::string name;
  if (!dos::OnDiskSpelling(host, name) || name == dos::LastHostName(host)) return true;
  if (!WithLastName(dosPath, name, dosPath)) return false;
  host = host.substr(0, host.rfind('/') + 1) + name;
  return true;
}

// The temporary name: the old temporary file in its on-disk spelling where the file system
// finds it in any case; a different file whose name differs only in case stands in the way.
PrepareResult PlaceTemporary(ConversionFiles& files) {
  if (!SpellAsOnDisk(files.Temporary, files.TemporaryHost)) return PrepareResult::kTemporaryFailed;
  dos::FileState state;
  std::string twin;
  if (dos::StateOfName(files.TemporaryHost, state) != dos::kOk && dos::CaseTwin(files.TemporaryHost, twin)) {
    if (!WithLastName(files.Temporary, twin, files.InTheWay)) files.InTheWay = twin;
    return PrepareResult::kNameTaken;
  }
  // The hidden name the converted text is written or named under before it takes its place.
  const std::string staging = StagingName(files);
  if (tui::PathTooLong(staging) || dos::ExactHostPath(staging, files.StagingHost) != dos::kOk)
    return PrepareResult::kTemporaryFailed;
  return PrepareResult::kReady;
}

// A hidden name left by a conversion that was ended: only ever a converted copy stands there, or
// the temporary file that conversion was replacing (the original never moves to it), so it may
// go, unless another conversion is writing it now.
ErrorNumber ClearStaging(const ConversionFiles& files) {
  dos::FileState state;
  if (dos::StateOfName(files.StagingHost, state) != dos::kOk) return dos::kOk;
  const std::string staging = StagingName(files);
  if (HeldElsewhere(staging)) return dos::kLockViolation;
  return unlink(files.StagingHost.c_str()) == 0 ? dos::kOk : dos::FromErrno(errno, true);
}

// The name holds the file that was checked as `state`.
bool Holds(const std::string& host, const dos::FileState& state) {
  dos::FileState named;
  return dos::StateOfName(host, named) == dos::kOk && named.SameFile(state);
}

// The name holds the very file this run wrote.
bool HoldsWritten(const std::string& host, const ConversionFiles& files) {
  dos::FileState written;
  return files.Written.Valid() && dos::StateOfOpen(files.Written.Get(), written) == dos::kOk && Holds(host, written);
}

// Times that fall on whole hundredths of a second come from a file system that keeps no finer ones
// (FAT in two-second steps, exFAT in hundredths): there a rewrite of the same size in the same step
// leaves size and times as they were. A file system with nanoseconds hits such a time once in
// millions, which costs only a read of the text.
bool CoarseTimes(const dos::FileState& state) {
  constexpr std::int64_t kHundredth = 10'000'000;
  return state.ModifiedNs % kHundredth == 0 && state.ChangedNs % kHundredth == 0;
}

// A digest of every byte of the open file `fd`, with its length: not against an attacker (who could
// write the text anyway), only to tell one content from another. Nothing when it cannot be read.
std::optional<std::uint64_t> DigestOf(int fd) {
  constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  std::vector<unsigned char> block(1 << 20);
  std::uint64_t digest = 0x2545F4914F6CDD1Dull, length = 0;
  while (true) {
    const ssize_t got = pread(fd, block.data(), block.size(), static_cast<off_t>(length));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    // Eight bytes a step, the bytes after the last whole word one by one.
    const auto bytes = static_cast<std::size_t>(got);
    std::size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, block.data() + i, sizeof word);
      digest = (digest ^ word) * kMultiplier;
    }
    for (; i < bytes; ++i) digest = (digest ^ block[i]) * kMultiplier;
    length += static_cast<std::uint64_t>(got);
  }
  digest ^= length;
  digest ^= digest >> 29;
  return digest * kMultiplier;
}

// The name holds the file this run wrote with the bytes it wrote, where only a digest can tell.
bool ContentAsWritten(const std::string& host, const ConversionFiles& files) {
  if (!files.WrittenDigest) return true;
  const int fd = open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  dos::FileState state;
  const bool same = dos::StateOfOpen(fd, state) == dos::kOk && state.SameFile(files.WrittenState) &&
                    DigestOf(fd) == files.WrittenDigest;
  close(fd);
  return same;
}

// Only a name that holds this run's file may be removed.
void RemoveIfOurs(const std::string& host, const ConversionFiles& files) {
  if (HoldsWritten(host, files))
    (void)unlink(host.c_str());  // a hidden copy left behind is cleared by the next conversion
}

// The text was not changed while it was read, and its name still holds the original.
bool OriginalAsRead(const ConversionFiles& files) {
  dos::FileState now;
  return dos::StateOfOpen(files.Original.Get(), now) == dos::kOk && now.Unchanged(files.OriginalState) &&
         Holds(files.TextHost, files.OriginalState);
}

// The temporary name holds nothing, or still the old temporary file that was checked.
bool TemporaryAsChecked(const ConversionFiles& files, bool& present) {
  dos::FileState named;
  present = dos::StateOfName(files.TemporaryHost, named) == dos::kOk;
  return !present || (files.OldTemporary.Valid() && named.SameFile(files.OldTemporaryState));
}

// The names, once the converted text stands whole under the hidden name: in one exchange where
// the file system has one. kInvalidFunction, with the converted text still under the hidden name
// and the text as it was, where it has none.
// The hidden name still holds the converted text this run wrote: a file planted there in its
// place must never be moved under the text's name.
bool StagedIsOurs(const ConversionFiles& files) { return HoldsWritten(files.StagingHost, files); }

// The original has kept the size and modification time it was read with. Its change time is no
// guide once its name moved: a rename sets it.
bool OriginalContentAsRead(const ConversionFiles& files) {
  dos::FileState now;
  return dos::StateOfOpen(files.Original.Get(), now) == dos::kOk && now.SameContent(files.OriginalState);
}

// After the exchange: the text's name holds the converted text this run wrote, the temporary
// name the original, as it was read. Anything else means another program put a file at one of
// the names, or wrote to the text, between the last check and the exchange.
bool ExchangedAsMeant(ConversionFiles& files) {
  if (!Holds(files.TemporaryHost, files.OriginalState) || !OriginalContentAsRead(files)) {
    files.ChangedMeanwhile = true;
    return false;
  }
  return HoldsWritten(files.TextHost, files);
}

ErrorNumber SwapNames(ConversionFiles& files, bool temporaryPresent) {
  if (!StagedIsOurs(files)) return dos::kAccessDenied;
  // The converted text to the temporary name: over a free name without replacing, or in
  // exchange with the old temporary file, which then waits under the hidden name until the text
  // holds the converted text. Either call is refused, with nothing moved, where the file system
  // lacks it, and the old temporary file is still there for the slower order.
  bool oldAtStaging = false;
  if (!temporaryPresent) {
    if (const ErrorNumber error = dos::MoveNoReplace(files.StagingHost, files.TemporaryHost); error != dos::kOk)
      return error;
  } else {
    if (const ErrorNumber error = dos::ExchangeNames(files.StagingHost, files.TemporaryHost); error != dos::kOk)
      return error;
    oldAtStaging = Holds(files.StagingHost, files.OldTemporaryState);
  }
  Reached(ConversionStep::kBackupNamed);
  // Undone: the converted text back under the hidden name, the old temporary file (if any) back
  // under its own, so that a conversion that stops here leaves the names as they were.
  const auto putBack = [&] {
    if (oldAtStaging) {
      // A temporary name emptied meanwhile simply gets the old file back.
      if (dos::ExchangeNames(files.TemporaryHost, files.StagingHost) != dos::kOk)
        (void)dos::MoveNoReplace(files.StagingHost, files.TemporaryHost);
    } else if (dos::MoveNoReplace(files.TemporaryHost, files.StagingHost) != dos::kOk) {
      (void)dos::MoveReplacing(files.TemporaryHost, files.StagingHost);
    }
  };
  if (const ErrorNumber error = dos::ExchangeNames(files.TextHost, files.TemporaryHost); error != dos::kOk) {
    putBack();  // the text never left its name
    return error;
  }
  if (!ExchangedAsMeant(files)) {
    // Each name gets back what it held a moment ago; the converted copy goes.
    (void)dos::ExchangeNames(files.TextHost, files.TemporaryHost);
    if (HoldsWritten(files.TemporaryHost, files)) {
      putBack();
    } else if (oldAtStaging && dos::MoveNoReplace(files.StagingHost, files.TemporaryHost) != dos::kOk) {
      // Another file took the temporary name: the old one it replaced leaves no hidden name behind.
      if (Holds(files.StagingHost, files.OldTemporaryState)) (void)unlink(files.StagingHost.c_str());
    }
    return dos::kAccessDenied;  // the caller drops the copy under the hidden name
  }
  if (oldAtStaging && Holds(files.StagingHost, files.OldTemporaryState))
    (void)unlink(files.StagingHost.c_str());
  Reached(ConversionStep::kSwapped);
  return dos::kOk;
}

// The slower order, for a file system without exchange: the original also at the temporary name
// (a second link where there are links, so the text's name is never empty; else a rename, and the
// converted text follows at once), then the converted text moved over the text's name.
ErrorNumber MoveNamesInTurn(ConversionFiles& files, bool temporaryPresent) {
  if (!StagedIsOurs(files)) return dos::kAccessDenied;
  if (temporaryPresent && unlink(files.TemporaryHost.c_str()) != 0) return dos::FromErrno(errno, true);
  ErrorNumber error = dos::LinkName(files.TextHost, files.TemporaryHost);
  const bool linked = error == dos::kOk;
  if (error == dos::kInvalidFunction) error = dos::MoveReplacing(files.TextHost, files.TemporaryHost);
  if (error != dos::kOk) return error;
  Reached(ConversionStep::kBackupNamed);
  // With a second link the text's name still holds the original, and a program may still write
  // to it. (Without one, the name is empty only for the instant to the next rename; and the FAT
  // driver reports other times for a renamed file, rounded to its two seconds.)
  if (linked && !OriginalContentAsRead(files)) {
    // Written to just now: the text keeps what was written, and nothing is converted.
    dos::FileState named;
    const bool textNamed = dos::StateOfName(files.TextHost, named) == dos::kOk;
    if (!textNamed) {
      (void)dos::MoveReplacing(files.TemporaryHost, files.TextHost);
    } else if (named.SameFile(files.OriginalState) && Holds(files.TemporaryHost, files.OriginalState)) {
      (void)unlink(files.TemporaryHost.c_str());  // only the second name of the text itself
    }  // else another program named a file of its own at the text: the original stays beside it
    files.ChangedMeanwhile = true;
    return dos::kAccessDenied;
  }
  dos::FileState taken;
  if (!linked && dos::StateOfName(files.TextHost, taken) == dos::kOk) {
    // Another program saved a file under the emptied name just now: it is never replaced. The
    // original stays whole under the temporary name.
    files.ChangedMeanwhile = true;
    return dos::kAccessDenied;
  }
  error = dos::MoveReplacing(files.StagingHost, files.TextHost);
  if (error != dos::kOk) {
    // The text's name must not stay empty: the original goes back under it (the name is free,
    // and this file system may know no rename that refuses to replace).
    dos::FileState named;
    if (dos::StateOfName(files.TextHost, named) != dos::kOk)
      (void)dos::MoveReplacing(files.TemporaryHost, files.TextHost);
    return error;
  }
  Reached(ConversionStep::kSwapped);
  return dos::kOk;
}

// While the names move, a signal that would end the program waits until they stand: between the
// two renames of the slower order the text's name is empty for a moment.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

ErrorNumber PlaceNames(ConversionFiles& files) {
  const SignalsHeld held;
  bool temporaryPresent = false;
  if (!OriginalAsRead(files)) {
    files.ChangedMeanwhile = true;
    return dos::kAccessDenied;
  }
  if (!TemporaryAsChecked(files, temporaryPresent)) return dos::kAccessDenied;
  ErrorNumber error = SwapNames(files, temporaryPresent);
  if (error == dos::kInvalidFunction) {
    if (!TemporaryAsChecked(files, temporaryPresent)) return dos::kAccessDenied;
    error = MoveNamesInTurn(files, temporaryPresent);
  }
  if (error != dos::kOk) return error;
  // Named is not yet done: the directory's new names go to the disk before the report.
  error = dos::FlushDirectory(files.TextHost);
  Reached(ConversionStep::kFlushed);
  return error;
}

// The file the converted text is written to, locked as it is made: without a name where the file
// system can make one, else under the hidden name (made anew, never through a planted link).
ErrorNumber CreateRewritten(ConversionFiles& files, HeldHandle& to, bool& unnamed) {
  dos::Handle handle = -1;
  ErrorNumber error = dos::CreateUnnamed(files.Text, files.Mode, handle);
  unnamed = error == dos::kOk;
  if (error == dos::kInvalidFunction) {
    if ((error = ClearStaging(files)) != dos::kOk) return error;
    const std::string staging = StagingName(files);
    error = dos::CreateNoFollow(staging, files.Mode, handle);
  }
  if (error != dos::kOk) return error;
  to.Reset(handle);
  dos::Handle kept = -1;
  if (dos::Duplicate(handle, kept) == dos::kOk) files.Written.Reset(kept);
  return dos::LockExclusive(handle);
}

ErrorNumber WriteWhole(ConversionFiles& files, Direction direction, Counts& counts) {
  HeldHandle to;
  bool unnamed = false;
  ErrorNumber error = CreateRewritten(files, to, unnamed);
  if (error != dos::kOk) return error;
  (void)dos::CopyOwnership(files.Original.Get(), to.Get(), files.Mode);  // kept where permitted
  error = CopyConverted(files.Original.Get(), to.Get(), direction, counts);
  // On the disk before any name moves: a crash after the move must not find a name without data.
  if (error == dos::kOk) error = dos::FlushFile(to.Get());
  if (error == dos::kOk) Reached(ConversionStep::kWritten);
  if (error == dos::kOk && unnamed) {
    if ((error = ClearStaging(files)) == dos::kOk) {
      const std::string staging = StagingName(files);
      error = dos::LinkHandle(to.Get(), staging);
    }
    if (error == dos::kOk) Reached(ConversionStep::kStaged);
  }
  // A full disk often shows only when the last blocks go out at closing.
  const ErrorNumber closing = dos::Close(to.Release());
  return error != dos::kOk ? error : closing;
}

}  // namespace

void SetConversionStepHook(void (*hook)(ConversionStep)) { gStepHook = hook; }

PrepareResult PrepareConversion(std::string_view chosen, ConversionFiles& files) {
  // Nothing may be touched unless the text can really be converted: a missing text would cost
  // the old temporary file (maybe the only copy of an earlier original) for nothing, and a
  // temporary name equal to the text, or one that had to be cut, would replace the text itself.
  if (!ResolveRegularFile(chosen, files.Text) || !SpellAsOnDisk(files.Text, files.TextHost))
    return MissingTextResult(chosen);
  files.Temporary = TemporaryName(files.Text);
  if (tui::PathTooLong(files.Temporary) || dos::SameDosName(files.Temporary, files.Text))
    return PrepareResult::kTemporaryFailed;
  if (const PrepareResult placed = PlaceTemporary(files); placed != PrepareResult::kReady) return placed;
  if (HeldElsewhere(files.Text) || HeldElsewhere(files.Temporary)) return PrepareResult::kTextBusy;
  // A directory that takes no new names (read-only medium, another user's) refuses the temporary
  // file before anything is changed.
  const std::string directory = files.TextHost.substr(0, files.TextHost.rfind('/') + 1);
  if (faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return PrepareResult::kTemporaryFailed;

  files.Attribute = 0;
  if (!ClearReadOnly(files.Text, files.Attribute)) return PrepareResult::kReadOnlyKept;
  // A text this user may not write is write-protected for them, whatever its owner's bits say:
  // the directory would let its name be replaced, but the file is not theirs to change.
  if (faccessat(AT_FDCWD, files.TextHost.c_str(), W_OK, AT_EACCESS) != 0)
    return Refuse(files, PrepareResult::kReadOnlyKept);
  files.Mode = RewrittenMode(files.Text);
  if (const PrepareResult held = HoldOriginal(files); held != PrepareResult::kReady)
    return Refuse(files, held);
  if (const PrepareResult old = HoldOldTemporary(files); old != PrepareResult::kReady)
    return Refuse(files, old);
  return PrepareResult::kReady;
}

ErrorNumber RunCopy(ConversionFiles& files, Direction direction, Counts& counts) {
  files.OriginalBack = true;  // until the names move, the text's name holds the original
  files.ChangedMeanwhile = false;
  if (!files.Original.Valid() || files.TextHost.empty() || files.StagingHost.empty())
    return dos::kInvalidHandle;  // not prepared: nothing is written
  ErrorNumber error = WriteWhole(files, direction, counts);
  // The copy stops at a text that another program cuts, extends or rewrites while it is read;
  // the user is told that, not that the disk failed.
  if (error != dos::kOk && !OriginalAsRead(files)) files.ChangedMeanwhile = true;
  if (error == dos::kOk) error = PlaceNames(files);
  dos::FileState named;
  const bool converted = dos::StateOfName(files.TextHost, named) == dos::kOk && files.Written.Valid() &&
                         dos::StateOfOpen(files.Written.Get(), files.WrittenState) == dos::kOk &&
                         named.SameFile(files.WrittenState);
  if (converted) {
    files.OriginalBack = false;
    files.WrittenState = named;
    files.WrittenDigest = std::nullopt;
    if (counts.Umlauts == 0 && CoarseTimes(named)) files.WrittenDigest = DigestOf(files.Written.Get());
    return error;  // a failed flush of the directory after the names moved is still reported
  }
  RemoveIfOurs(files.StagingHost, files);
  if (OriginalAsRead(files)) (void)Refuse(files, PrepareResult::kReady);
  return error != dos::kOk ? error : dos::kAccessDenied;
}

PutBackResult PutOriginalBack(ConversionFiles& files) {
  dos::FileState named, backup;
  if (files.TextHost.empty() || !files.Written.Valid()) return PutBackResult::kFailed;
  if (dos::StateOfName(files.TextHost, named) != dos::kOk || !named.Unchanged(files.WrittenState) ||
      !ContentAsWritten(files.TextHost, files))
    return PutBackResult::kTextChanged;
  if (dos::StateOfName(files.TemporaryHost, backup) != dos::kOk || !backup.SameFile(files.OriginalState))
    return PutBackResult::kOriginalGone;
  Reached(ConversionStep::kPuttingBack);
  ErrorNumber error = dos::ExchangeNames(files.TextHost, files.TemporaryHost);
  if (error == dos::kOk) {
    // What the two names held in the instant of the exchange: this run's text, unwritten since
    // (its change time is the rename's now), and the original.
    dos::FileState written;
    const bool ours = dos::StateOfName(files.TemporaryHost, backup) == dos::kOk &&
                      backup.SameFile(files.WrittenState) &&
                      dos::StateOfOpen(files.Written.Get(), written) == dos::kOk &&
                      written.SameContent(files.WrittenState);
    const bool original = Holds(files.TextHost, files.OriginalState);
    if (!ours || !original) {
      (void)dos::ExchangeNames(files.TextHost, files.TemporaryHost);  // each name gets its file back
      return ours ? PutBackResult::kOriginalGone : PutBackResult::kTextChanged;
    }
  } else if (error == dos::kInvalidFunction) {
    // Without exchange: the original moved over this run's text, which goes in the same step.
    error = dos::MoveReplacing(files.TemporaryHost, files.TextHost);
  }
  if (error != dos::kOk) return PutBackResult::kFailed;
  (void)dos::FlushDirectory(files.TextHost);  // the other direction flushes again before it reports
  // The original is back under its name; its read-only bit is a courtesy on top.
  if (files.Attribute & dos::kAttrReadOnly) (void)dos::SetAttributes(files.Text, files.Attribute);
  return PutBackResult::kBack;
}

}  // namespace converter
