// DOS paths on the host. Drive C: is the host root `/` and the only drive (A: and B: are invalid:
// the equipment byte reports no floppy drive). Each drive has one current directory; at start it is
// the process's own. Paths take `\` and `/`, and a drive letter with a colon.
//
// Names are CP437 on the DOS side and the host's UTF-8 names on disk. A host name that cannot be a
// DOS name (it holds \ / : * ? " < > |, a control character, or a character outside CP437) is never
// reported and never matched.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_error.h"

namespace platform::dos {

// Drives: 0 = A:, 2 = C:.
inline constexpr int kDriveC = 2;
int CurrentDrive();
[[nodiscard]] ErrorNumber SetCurrentDrive(int drive);   // 15 for any drive but C:
bool DriveExists(int drive);
// The BIOS equipment byte (bit 0 clear: no floppy drives) and DOS's single-floppy byte.
std::uint8_t EquipmentByte();
std::uint8_t SingleFloppyByte();

// Full-path expansion (truename): drive and current directory in front of a relative name, `.` and
// `..` resolved (`..` at a root stays there), a final `\` dropped except at a root, the existing
// components in their on-disk spelling (exact name first, then a case-insensitive match; an
// ambiguous match without an exact one fails with 2 for the last component, 3 for a directory
// part), a missing component and all after it as typed (the operation on the path then reports
// 2 or 3). Never upper-cases. Result such as "C:\TEXTE\Brief.txt". `*` and `?` may stand in the
// last component; a name with " < > | or a control byte gives 3, a drive other than C: 15.
[[nodiscard]] ErrorNumber Truename(std::string_view path, std::string& full);
// The host path of a DOS path, after `Truename`: "C:\TEXTE\Brief.txt" -> "/TEXTE/Brief.txt" (UTF-8).
// Wildcards give 3 here: no file is ever opened or made under such a name.
[[nodiscard]] ErrorNumber HostPath(std::string_view path, std::string& host);
// The same, but the last component exactly as given: the directories are found as `HostPath`
// finds them, the name itself is never matched to a case variant. For every operation that
// creates, truncates, writes, renames, deletes or changes a file: a case-insensitive match only
// finds a name to read or enter, it never makes another file the one acted on.
[[nodiscard]] ErrorNumber ExactHostPath(std::string_view path, std::string& host);
// A host path (UTF-8, absolute) as a DOS path; false when a component cannot be a DOS name.
[[nodiscard]] bool DosPathOfHost(std::string_view hostPath, std::string& dosPath);

// One name either way: a host name (UTF-8) as a DOS name (CP437), false when it cannot be one;
// and a DOS name as the host spells it.
[[nodiscard]] bool DosNameOfHost(std::string_view hostName, std::string& dosName);
std::string HostNameOfDos(std::string_view dosName);
// Two DOS names that differ at most in case.
bool SameDosName(std::string_view a, std::string_view b);
// An absolute host path's last component, and the directory that holds it ("/" at the root).
std::string LastHostName(std::string_view hostPath);
std::string ParentOfHost(std::string_view hostPath);
// The DOS error for a failed host call on `hostPath`: ENOENT gives 3 when the directory that
// should hold the last component is missing, 2 otherwise.
[[nodiscard]] ErrorNumber ErrorOfPath(int error, std::string_view hostPath, bool writing = false);

// Current directory per drive: `GetCurrentDir` gives it without drive and leading `\` ("TEXTE",
// "" at the root), as INT 21h 47h does; `ChangeDir` sets the drive's directory (and the process's).
// A path of only a drive ("C:") changes nothing. When the process's directory cannot be written as
// a DOS path (a component that cannot be a DOS name, or it was removed before start), reading it
// fails with 3 and `CurrentPath` is empty.
[[nodiscard]] ErrorNumber GetCurrentDir(int drive, std::string& directory);
[[nodiscard]] ErrorNumber ChangeDir(std::string_view path);
// The current drive and directory as a full path: "C:\TEXTE", "C:\" at the root.
std::string CurrentPath();
// The host path of the current directory as the layer keeps it ("" when unknown).
std::string CurrentHostDirectory();

// Host names that code page 437 cannot spell (a name with €, an emoji, a malformed byte) are
// still names a user may type. `HostPathOfTyped` reads a path typed in DOS form whose names are
// host bytes ("C:" or no drive in front, `\` or `/` between names) as the host path it means
// (relative when typed so, "" for no directory; 15 for a drive other than C:). `ChangeHostDir`
// enters a host directory, and drive C:'s current directory follows it. `HostEntryExists` asks
// for any directory entry by host path, a symbolic link not followed.
[[nodiscard]] ErrorNumber HostPathOfTyped(std::string_view typed, std::string& host);
[[nodiscard]] ErrorNumber ChangeHostDir(std::string_view hostPath);
bool HostEntryExists(std::string_view hostPath);

// A path's parts as DOS splits them: the last name starts after the last `\` or `/`, or after the
// drive's colon ("C:BRIEF.TXT"); the directory part is everything before it, separator included.
// "C:\TEXTE\BRIEF.TXT" -> "C:\TEXTE\" and "BRIEF.TXT"; "BRIEF.TXT" -> "" and "BRIEF.TXT".
std::size_t NameStart(std::string_view path);
inline std::string_view DirectoryPart(std::string_view path) { return path.substr(0, NameStart(path)); }
inline std::string_view LastName(std::string_view path) { return path.substr(NameStart(path)); }

// DOS's way into a directory: a drive letter in front makes that drive current first, and a path
// of only a drive ("C:") changes nothing else. An empty path is no directory (3).
[[nodiscard]] ErrorNumber ChangeDriveAndDir(std::string_view path);

// DOS capitals: a-z become A-Z, every other byte stays (ä, ß and the rest of the code page too), as
// DOS upper-cases names, drive letters, switches and typed answers.
inline constexpr char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
std::string UpperAscii(std::string text);

// The program's own full path (from /proc/self/exe) as a DOS path.
[[nodiscard]] ErrorNumber ProgramPath(std::string& path);

// Re-reads the process's current directory into drive C:'s (tests that chdir behind our back).
void ResetCurrentDirectories();

}  // namespace platform::dos
