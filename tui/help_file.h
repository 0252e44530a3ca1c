// The help file: an untyped byte file read by position, and its topic directory.
//
//   BinFile                           a help file opened on disk, or a block of bytes read alike
//   BinOpen / BinOpenBytes / BinClose open and close
//   BinPos / BinSeek                  the read position (32 bits)
//   BinRead / BinReadLong             exact reads; fewer bytes than asked is error 100
//   BinReadText                       a counted string, with the end-marker rule
//   kHelpEndMarker / kHelpDirectoryEnd   the two texts that end the directory
//   FindHelpTopic / HelpTopicNames / ReadHelpLines   the directory and the lines of one topic
//   ReadHelpBase                      the base, and whether the file can be a help file at all
//   kHelpMaxTopics                    the most directory entries ever read
//
// Layout: a 32-bit little-endian base (the text area's position), then the directory entries
// (name as a counted string, the position of the first line counted from base, the number of
// lines of which only the low 16 bits count), closed by an entry named "##"; the text area holds
// the lines as counted strings. A text whose reading reaches the end of the file reads as the end
// marker, so a well-formed file keeps one byte after its last line.
//
// Work is bounded by what a valid file can hold, whatever the file holds instead: at most
// kHelpMaxTopics directory entries (each at most 264 bytes) and one topic's 65535 lines of at most
// 256 bytes; a file read from disk is read in blocks, never as a whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_error.h"
#include "platform/dos_files.h"

namespace tui {

using platform::dos::ErrorNumber;

inline const std::string kHelpEndMarker(1, '\0');  // what a text read up to the end becomes
inline constexpr std::string_view kHelpDirectoryEnd = "##";
inline constexpr std::uint32_t kHelpDirectoryStart = 4;
inline constexpr std::uint32_t kHelpEntryTail = 8;  // position and count after an entry's name
// A topic names its line count in 16 bits, and the index numbers its topics the same way: a
// directory that goes on past this many entries is damaged, and reading stops there.
inline constexpr std::size_t kHelpMaxTopics = 65535;

// Either `handle` names an open file (>= 0) or `inMemory` holds the bytes to read. A file on disk
// is read through `block`, the bytes from `blockStart` on.
struct BinFile {
  platform::dos::Handle Handle = -1;
  bool InMemory = false;
  std::string_view Bytes;
  std::uint32_t Position = 0;
  std::uint32_t Size = 0;
  std::vector<char> Block;
  std::uint32_t BlockStart = 0;
};

ErrorNumber BinOpen(BinFile& file, std::string_view name);
// Reads `bytes` like a file; they must outlive the reading.
void BinOpenBytes(BinFile& file, std::string_view bytes);
void BinClose(BinFile& file);  // nothing happens for a file that is not open

std::uint32_t BinPos(const BinFile& file);
ErrorNumber BinSeek(BinFile& file, std::uint32_t position);

// Reads up to `count` bytes into `buffer`; 100 (read error) when fewer came.
ErrorNumber BinRead(BinFile& file, void* buffer, std::size_t count);
// Four bytes little-endian; bytes that could not be read count as 0.
ErrorNumber BinReadLong(BinFile& file, std::uint32_t& value);
// A length byte and that many bytes (what could be read of them); when the read position has then
// reached the end of the file, the text is the end marker.
ErrorNumber BinReadText(BinFile& file, std::string& text);

// Reads the base from the start of an open file. A file cut short stays a help file: its directory
// ends at the end of the file and its lines read as what is there. It cannot be one when it is
// shorter than the base, when the base lies inside the smallest directory (which starts at 4 and
// holds at least the name "##"), or when not even the first directory name lies inside the file.
bool ReadHelpBase(BinFile& file, std::uint32_t& base);

struct HelpEntry {
  std::uint32_t Position = 0;  // of the first line, counted from base
  std::uint16_t Count = 0;     // lines
};

// The directory entry named exactly `topic` (case counts) with at least one line; none when the
// directory ends first (at "##", at the end of the file or after kHelpMaxTopics entries).
std::optional<HelpEntry> FindHelpTopic(BinFile& file, std::string_view topic);
// Every name of the directory, in its order, up to "##", the end of the file or kHelpMaxTopics.
std::vector<std::string> HelpTopicNames(BinFile& file);
// The lines of a topic as read (a line cut short by the end of the file is the end marker).
std::vector<std::string> ReadHelpLines(BinFile& file, std::uint32_t base, const HelpEntry& entry);

}  // namespace tui
