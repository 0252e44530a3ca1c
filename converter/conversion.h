// The umlaut conversion: the seven German letters of a text rewritten in place between code page
// 437 (ASCII/OEM) and Windows-1252 (ANSI), the unchanged text kept beside it as ".$$$".
//
//   Direction, LetterTable, ConversionTable   the two seven-letter tables, as full byte maps
//   ConvertLine                               one piece of a line, in place, counting the letters
//   TemporaryName                             "C:\TEXTE\BRIEF.TXT" -> "C:\TEXTE\BRIEF.$$$"
//   CopyConverted                             the streaming copy with the CR/LF/Ctrl-Z line rules
//   PrepareConversion / RunCopy               the file steps before and during the copy (no UI)
//   SetConversionStepHook                     a test's hold on the moments the names move
//   PutOriginalBack                           the original again under the text's name
//   ConvertText, ConvertToAnsi/ConvertToAscii the whole command with its boxes and reports
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos_error.h"
#include "platform/dos_files.h"
#include "platform/name_swap.h"

namespace converter {

using platform::dos::ErrorNumber;

enum class Direction { toAnsi, toAscii };
Direction Opposite(Direction direction);

struct LetterMapping {
  std::uint8_t Read;
  std::uint8_t Written;
};
// ä ö ü Ä Ö Ü ß in this order.
const std::array<LetterMapping, 7>& LetterTable(Direction direction);
// Every byte to the byte written for it; bytes outside the letter table map to themselves.
const std::array<std::uint8_t, 256>& ConversionTable(Direction direction);

// The counters of one run. Wide, so that a report on a large text states the true numbers.
struct Counts {
  std::uint64_t Lines = 0;
  std::uint64_t Umlauts = 0;
};

// Replaces every listed byte of `line` in place and adds one to `umlauts` per replaced byte.
// Any length: a line longer than 255 characters is carried whole.
void ConvertLine(Direction direction, std::span<char> line, std::uint64_t& umlauts);
void ConvertLine(Direction direction, std::string& line, std::uint64_t& umlauts);

// The name of the temporary file: the last five characters of the last component are searched
// backwards for a dot; everything before the first one met gets ".$$$", a name without one gets
// ".$$$" appended. A dot of a directory does not count (C:\A.B\XY gives C:\A.B\XY.$$$), so the
// file always lies beside the text. The result is never cut.
std::string TemporaryName(std::string_view text);

// Reads `from` from its position to its end or its first Ctrl-Z and writes the converted lines to
// `to`: CR LF and LF are kept as they are; a CR not followed by LF gets one; a last line without a
// line end gets LF when every line end before it was an LF alone, else CR LF. Reads and writes in
// page-aligned blocks of kCopyBlock, converted from the one buffer into the other, with a fixed
// amount of memory whatever the size; from kWriteAheadAtLeast bytes on, a second thread writes each
// block while the next is read and converted. A shorter text goes in blocks of kSmallCopyBlock:
// there the fresh pages of two large buffers (a fault each, and a mapping to undo) cost more than
// the few more reads and writes. The first failing read or write stops it (a short write
// counts as a failed one); a text that another program cuts short, extends or writes into while it
// is read gives kReadError (its size and time of change are looked at every few MiB and at the
// end). Reading through a map was measured slower: mapping and unmapping a page of the page cache
// cost more than copying it.
inline constexpr std::size_t kCopyBlock = 1 << 18;  // 256 KiB, as dd bs=256K; in and out stay in the cache
inline constexpr std::size_t kSmallCopyBlock = 1 << 15;  // 32 KiB; divides kCopyBlock
inline constexpr std::size_t kWriteAheadAtLeast = 4 << 20;
ErrorNumber CopyConverted(platform::dos::Handle from, platform::dos::Handle to,
                          Direction direction, Counts& counts);

// A handle of the file layer, closed (and so unlocked) when its holder goes.
class HeldHandle {
 public:
  HeldHandle() = default;
  explicit HeldHandle(platform::dos::Handle handle) : handle_(handle) {}
  HeldHandle(HeldHandle&& other) noexcept : handle_(other.Release()) {}
  HeldHandle& operator=(HeldHandle&& other) noexcept;
  HeldHandle(const HeldHandle&) = delete;
  HeldHandle& operator=(const HeldHandle&) = delete;
  ~HeldHandle() { Reset(); }
  platform::dos::Handle Get() const { return handle_; }
  bool Valid() const { return handle_ >= 0; }
  void Reset(platform::dos::Handle handle = -1);
  platform::dos::Handle Release();

 private:
  platform::dos::Handle handle_ = -1;
};

// The names one conversion works on: the file that is rewritten (the target of a symbolic link
// chosen as the text, so the link stays a link), in the spelling it has on the disk, its temporary
// name, and the permission bits the rewritten file gets (the original's, less read-only).
// `Original` is the original text, open for reading and locked against every other conversion
// for as long as the files are held. `Attribute` is what the text had before the conversion.
//
// The original stays under the text's name until the converted text is whole, on the disk and
// checked; then both names move at once (the converted text named at the temporary name, the two
// names exchanged). Where the file system cannot exchange names or make an unnamed file, the
// converted text is written whole under a hidden name of its own beside the text first
// (".BRIEF.$$$~", at `StagingHost`), and only then do the names move.
struct ConversionFiles {
  std::string Text;
  std::string Temporary;
  std::string TextHost, TemporaryHost, StagingHost;
  unsigned Mode = 0644;
  std::uint8_t Attribute = platform::dos::kAttrArchive;
  HeldHandle Original;
  platform::dos::FileState OriginalState;  // as it was read
  HeldHandle OldTemporary;                 // the old temporary file, checked and locked
  platform::dos::FileState OldTemporaryState;
  bool OriginalBack = false;  // a failed copy left the text as it was
  bool ChangedMeanwhile = false;  // the text changed while it was read: nothing was converted
  std::string InTheWay;  // for kNameTaken: the file whose name differs only in case
  // The file this conversion wrote under the text's name, held open, and how it stood when the
  // names had moved: only that very file, unchanged since, is ever this run's to replace.
  HeldHandle Written;
  platform::dos::FileState WrittenState;
  // Where the file system keeps times too coarse to show a rewrite (FAT's two-second steps): a
  // digest of the bytes written, taken when no umlaut was converted (the question about the other
  // direction then waits with the text open to other programs).
  std::optional<std::uint64_t> WrittenDigest;
};

// Where the preparation stopped: the box the user is shown.
enum class PrepareResult {
  kReady,             // the text is held and may be converted
  kReadOnlyKept,      // the read-only bit could not be removed
  kTemporaryInUse,    // an old temporary file exists and could not be used
  kTemporaryFailed,   // the text cannot be moved aside (missing, not a file, no temporary name)
  kTextBusy,          // another conversion holds the text or its temporary file
  kNameTaken,         // a file whose name differs only in case stands at the temporary name
};

// Resolves the text, locks it, removes its read-only bit and checks the old temporary file. A
// text that is missing, not a regular file, or whose temporary name would be the text itself or
// longer than a name may be, gives kTemporaryFailed; a text or temporary file locked by another
// conversion kTextBusy; a case twin at the temporary name kNameTaken (named in `InTheWay`); in
// these cases nothing is touched. Every other refusal leaves the text with the attributes it had.
PrepareResult PrepareConversion(std::string_view chosen, ConversionFiles& files);

// Writes the converted text whole as a new file (never through a symbolic link planted at a name,
// never onto another file), with the original's owner, group and extended attributes where the
// process may set them, flushes it, checks that the text did not change while it was read, and
// only then moves the names: the converted text under the text's name, the original under the
// temporary name, the directory flushed. 0 when all went. On any failure the text's name still
// holds the original (`OriginalBack`) and the partial copy is gone; a text changed meanwhile
// sets `ChangedMeanwhile`.
ErrorNumber RunCopy(ConversionFiles& files, Direction direction, Counts& counts);

// The moments of RunCopy at which the names are about to change, for a test that ends the
// process there: the converted text whole and flushed; named at the hidden name; the temporary
// name taken; the text's name holding the converted text; the directory flushed. And the moment
// PutOriginalBack has checked both names and is about to exchange them.
enum class ConversionStep { kWritten, kStaged, kBackupNamed, kSwapped, kFlushed, kPuttingBack };
void SetConversionStepHook(void (*hook)(ConversionStep));

// The original again under the text's name with its old attributes, this run's converted text
// under the temporary name, in one step where the file system can do it. Nothing is touched
// unless the text's name still holds exactly what this run wrote (same file, size and times) and
// the temporary name still holds the original.
enum class PutBackResult {
  kBack,
  kTextChanged,   // the text was changed or replaced since this run wrote it: it stays
  kOriginalGone,  // the temporary name no longer holds the original: the text stays as written
  kFailed,
};
PutBackResult PutOriginalBack(ConversionFiles& files);

// The command, on `ChosenText`: every step, box and report; on a text with nothing to convert it
// offers the other direction and runs again on Ja.
void ConvertText(Direction direction);
void ConvertToAnsi();
void ConvertToAscii();

}  // namespace converter
