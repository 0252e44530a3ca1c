// The help file reader on bytes and on disk, and the help compiler that writes such files: the
// directory search, the end-marker rule, and the faults the compiler refuses. One test compiles
// the real help source and looks for every topic the converter asks for.
#include "support/scratch_dir.h"
#include "support/this_process.h"
#include "tui/help_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "help/help_compiler.h"
#include "platform/cp437.h"
#include "platform/dos_path.h"

namespace {

using platform::operator""_cp;

// Hand-made help files for the malformed cases the compiler never writes.
struct RawHelp {
  // The methods append in call order and return the object, so one chained expression lays out a
  // whole file: the base first, then the directory entries.
  std::string Bytes;
  // Four bytes, low byte first, whatever the byte order of the host: 0x10000 becomes 00 00 01 00.
  RawHelp& Long(std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) Bytes += static_cast<char>(value >> shift & 0xFF);
    return *this;
  }
  // One length byte, then the characters: "Farben" becomes 06 and six letters. A text of more than
  // 255 characters would get a length that does not match it.
  RawHelp& Text(std::string_view text) {
    Bytes += static_cast<char>(text.size());
    Bytes += text;
    return *this;
  }
  // A name and two longs, so an entry takes nine bytes more than its name has characters.
  RawHelp& Entry(std::string_view name, std::uint32_t position, std::uint32_t count) {
    return Text(name).Long(position).Long(count);
  }
};

// Searches straight after opening, without reading the base first. Other tests read the base or
// the names before they search, so the result must not depend on where the file stands.
std::optional<tui::HelpEntry> Find(std::string_view bytes, std::string_view topic) {
  tui::BinFile file;
  tui::BinOpenBytes(file, bytes);
  return tui::FindHelpTopic(file, topic);
}

std::vector<std::string> Names(std::string_view bytes) {
  tui::BinFile file;
  tui::BinOpenBytes(file, bytes);
  return tui::HelpTopicNames(file);
}

struct FindCase {
  const char* Name;
  std::string Bytes;
  std::string Topic;
  std::optional<std::uint32_t> Position;  // none: not found
};

TEST(HelpFile, FindsOnlyAnExactNameWithLines) {
  // Copied into a string of its own, because the temporary RawHelp ends with this statement. The
  // positions 7 and 9 lead to no real text; the test compares them only as numbers taken from the
  // directory.
  const std::string two = RawHelp{}.Long(0).Entry("Datei", 7, 2).Entry("Farben", 9, 1).Entry("##", 0, 0).Text("x").Bytes;
  const std::vector<FindCase> cases = {
      {"the second entry", two, "Farben", 9},
      {"upper and lower case differ", two, "farben", std::nullopt},
      {"a name that is a prefix", two, "Farb", std::nullopt},
      {"0 lines count as absent; a later entry with lines is found",
       RawHelp{}.Long(0).Entry("A", 1, 0).Entry("A", 5, 3).Entry("##", 0, 0).Text("x").Bytes, "A", 5},
      {"only the low 16 bits of the count are used",
       RawHelp{}.Long(0).Entry("A", 1, 0x10000).Entry("##", 0, 0).Text("x").Bytes, "A", std::nullopt},
      {"an entry after ## is never seen",
       RawHelp{}.Long(0).Entry("##", 0, 0).Entry("A", 1, 1).Text("x").Bytes, "A", std::nullopt},
      {"a directory without ## ends at the end of the file",
       RawHelp{}.Long(0).Entry("A", 1, 1).Entry("B", 2, 1).Bytes, "C", std::nullopt},
      {"a file of four bytes", RawHelp{}.Long(4).Bytes, "A", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto found = Find(c.Bytes, c.Topic);
    // A mismatch ends the test here, so below an entry that was found has an expected position to
    // compare with.
    ASSERT_EQ(found.has_value(), c.Position.has_value()) << c.Name;
    if (found) {
      EXPECT_EQ(found->Position, *c.Position) << c.Name;
    }
  }
}

TEST(HelpFile, NamesInDirectoryOrderUpToTheEnd) {
  // "A" is listed although its count is 0, which the topic search treats as absent. "C" stands
  // behind the ## and is left out.
  EXPECT_EQ(Names(RawHelp{}.Long(0).Entry("B", 0, 1).Entry("Index", 0, 1).Entry("A", 0, 0).Entry("##", 0, 0).Entry("C", 0, 1).Bytes),
            (std::vector<std::string>{"B", "Index", "A"}));
  // The last name reaches the end of the file and reads as the end marker.
  EXPECT_EQ(Names(RawHelp{}.Long(0).Entry("B", 0, 1).Text("C").Bytes), (std::vector<std::string>{"B"}));
}

TEST(HelpFile, ATextThatReachesTheEndOfTheFileIsTheEndMarker) {
  std::vector<help::HelpTopicSource> topics = {{"A", {"eins", "", "zwei"}}};
  // The compiler puts one extra byte behind the last line; cutting it off makes "zwei" touch the
  // end of the file.
  const std::string whole = help::BuildHelpFile(topics);
  const std::string cut = whole.substr(0, whole.size() - 1);  // no byte after the last line

  // Both pairs must have the same type for the braced list to compile, hence the explicit
  // std::string around "zwei".
  for (const auto& [bytes, last] : {std::pair{whole, std::string("zwei")}, std::pair{cut, tui::kHelpEndMarker}}) {
    tui::BinFile file;
    tui::BinOpenBytes(file, bytes);
    // The positions in the directory count from this base, so reading lines takes both the base
    // and the entry.
    std::uint32_t base = 0;
    ASSERT_EQ(tui::BinReadLong(file, base), platform::dos::kOk);
    const auto entry = tui::FindHelpTopic(file, "A");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(tui::ReadHelpLines(file, base, *entry), (std::vector<std::string>{"eins", "", last}));
  }

  // Lines the count promises beyond the end of the file all read as the end marker.
  tui::BinFile file;
  tui::BinOpenBytes(file, whole);
  std::uint32_t base = 0;
  tui::BinReadLong(file, base);
  // Position 0 is the first line behind the base. Three of the five lines exist, so the last two
  // come back as end markers.
  EXPECT_EQ(tui::ReadHelpLines(file, base, {0, 5}),
            (std::vector<std::string>{"eins", "", "zwei", tui::kHelpEndMarker, tui::kHelpEndMarker}));
}

TEST(HelpFile, ShortReadsAreReadErrors) {
  tui::BinFile file;
  tui::BinOpenBytes(file, "\x01\x02\x03");
  std::uint32_t value = 99;
  // Despite the error the bytes that did arrive are handed over: 01 02 03, low byte first, give
  // 0x030201, and the position stands at the end.
  EXPECT_EQ(tui::BinReadLong(file, value), platform::dos::kReadError);
  EXPECT_EQ(value, 0x030201u);
  EXPECT_EQ(tui::BinPos(file), 3u);
  tui::BinClose(file);
  EXPECT_EQ(tui::BinRead(file, &value, 1), platform::dos::kInvalidHandle) << "closed";
}

TEST(HelpFile, ReadsTheSameFromDiskAsFromBytes) {
  const test_support::ScratchDir scratch;
  const std::string host = scratch.Host("t.Hlf");
  const std::string bytes = help::BuildHelpFile({{"Datei", {"a", "b"}}, {"Farben", {"c"}}});
  // The unnamed stream is closed at the end of this statement, so the bytes are in the file before
  // BinOpen looks for it.
  std::ofstream(host, std::ios::binary) << bytes;
  const std::string dosName = scratch.Dos("t.Hlf");

  tui::BinFile file;
  // No file of this name was written. The same BinFile is then opened again, so a failed open must
  // leave it usable.
  EXPECT_EQ(tui::BinOpen(file, dosName + "x"), platform::dos::kFileNotFound);
  ASSERT_EQ(tui::BinOpen(file, dosName), platform::dos::kOk);
  std::uint32_t base = 0;
  tui::BinReadLong(file, base);
  EXPECT_EQ(tui::HelpTopicNames(file), (std::vector<std::string>{"Datei", "Farben"}));
  // Listing the names has already moved through the directory; the search has to start at its
  // beginning again.
  const auto entry = tui::FindHelpTopic(file, "Farben");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(tui::ReadHelpLines(file, base, *entry), (std::vector<std::string>{"c"}));
  tui::BinClose(file);
}

// A file cut at any length: it can be a help file once its first directory name lies inside it;
// the index then holds the names that lie inside, each found topic reads its lines up to the cut
// and the end marker for every line past it. No length reads beyond what the file promises.
TEST(HelpFile, AFileCutAtAnyLengthReadsWhatLiesInsideIt) {
  const std::vector<help::HelpTopicSource> topics = {
      {"Datei", {"eins", "", "zwei"}}, {"Farben", {"drei"}}, {"Und..", {"vier", "fünf"_cp.str()}}};
  const std::string whole = help::BuildHelpFile(topics);
  std::uint32_t base = 0;
  {
    tui::BinFile file;
    tui::BinOpenBytes(file, whole);
    ASSERT_TRUE(tui::ReadHelpBase(file, base));
  }
  // Where each name and each line ends in the whole file.
  std::vector<std::size_t> nameEnds;
  std::vector<std::vector<std::size_t>> lineEnds;
  std::size_t at = tui::kHelpDirectoryStart;
  std::size_t line = base;
  for (const auto& topic : topics) {
    at += 1 + topic.Name.size();
    nameEnds.push_back(at);
    at += tui::kHelpEntryTail;
    lineEnds.emplace_back();
    for (const auto& text : topic.Lines) lineEnds.back().push_back(line += 1 + text.size());
  }

  for (std::size_t length = 0; length <= whole.size(); ++length) {
    SCOPED_TRACE(length);
    const std::string cut = whole.substr(0, length);
    tui::BinFile file;
    tui::BinOpenBytes(file, cut);
    std::uint32_t cutBase = 0;
    // A text that reaches the end of the file is the end marker, so a name must end before it.
    ASSERT_EQ(tui::ReadHelpBase(file, cutBase), length > nameEnds[0]);
    if (length <= nameEnds[0]) continue;
    EXPECT_EQ(cutBase, base);
    std::vector<std::string> inside;
    for (std::size_t t = 0; t < topics.size(); ++t)
      if (nameEnds[t] < length) inside.push_back(topics[t].Name);
    EXPECT_EQ(tui::HelpTopicNames(file), inside);
    for (std::size_t t = 0; t < topics.size(); ++t) {
      const auto entry = tui::FindHelpTopic(file, topics[t].Name);
      // A position and count cut short read their missing bytes as 0.
      if (nameEnds[t] + tui::kHelpEntryTail > length) {
        if (nameEnds[t] >= length) {
          EXPECT_FALSE(entry.has_value()) << topics[t].Name;
        } else if (entry) {
          EXPECT_LE(tui::ReadHelpLines(file, base, *entry).size(), 65535u);
        }
        continue;
      }
      ASSERT_TRUE(entry.has_value()) << topics[t].Name;
      std::vector<std::string> expected;
      for (std::size_t i = 0; i < topics[t].Lines.size(); ++i)
        expected.push_back(lineEnds[t][i] < length ? topics[t].Lines[i] : tui::kHelpEndMarker);
      EXPECT_EQ(tui::ReadHelpLines(file, base, *entry), expected) << topics[t].Name;
    }
  }
}

// What cannot be a help file at all, told apart from a file that is only cut short.
TEST(HelpFile, AFileThatCannotBeAHelpFile) {
  const std::string valid = help::BuildHelpFile({{"Datei", {"x"}}});
  struct Case {
    const char* Name;
    std::string Bytes;
    bool CanBe;
  };
  const std::vector<Case> cases = {
      {"empty", "", false},
      {"three bytes", std::string("\x07\0\0", 3), false},
      {"zeros", std::string(4096, '\0'), false},
      {"the base inside the smallest directory", std::string("\x06\0\0\0\x02##", 7) + std::string(64, 'x'),
       false},
      {"nothing after the base", valid.substr(0, 4), false},
      {"an empty directory", RawHelp{}.Long(13).Entry("##", 0, 0).Text("x").Bytes, true},
      {"the base beyond the end", std::string("\xFF\xFF\0\0", 4) + valid.substr(4), true},
      {"well formed", valid, true},
  };
  for (const Case& c : cases) {
    tui::BinFile file;
    tui::BinOpenBytes(file, c.Bytes);
    std::uint32_t base = 0;
    EXPECT_EQ(tui::ReadHelpBase(file, base), c.CanBe) << c.Name;
  }
}

// --- The compiler --------------------------------------------------------------------------------

struct SourceFault {
  const char* Name;
  std::string Source;
  std::string Message;  // a part of the one error expected
};

TEST(HelpCompiler, RefusesWhatTheViewerCouldNotShow) {
  const std::vector<SourceFault> cases = {
      {"78 characters", "@ A\n" + std::string(78, 'x') + "\n", "Zeile 2: länger als 77 Zeichen (78)"},
      {"a tab", "@ A\nx\ty\n", "Zeile 2: Steuerzeichen"},
      {"outside code page 437", "@ A\nok\nPreis 5 €\n", "Zeile 3: das Zeichen U+20AC"},
      {"malformed UTF-8", "@ A\nx\xC3\n", "Zeile 2: das Zeichen U+FFFD"},
      {"the generated index", "@ Index\nx\n", "Zeile 1: \"Index\""},
      {"a topic twice", "@ A\nx\n@ A\ny\n", "Thema \"A\" gibt es doppelt"},
      {"a topic without text", "@ A\n\n  \n@ B\nx\n", "Thema \"A\" hat keinen Text"},
      {"no topic at all", "nur eine Notiz\n", "kein Thema"},
  };
  for (const auto& c : cases) {
    const help::HelpSource source = help::ParseHelpSource(c.Source);
    // Exactly one error, so a fault must not set off a second message; stopping here also keeps
    // Errors[0] valid.
    ASSERT_EQ(source.Errors.size(), 1u) << c.Name;
    EXPECT_NE(source.Errors[0].find(c.Message), std::string::npos) << c.Name << ": " << source.Errors[0];
  }
}

TEST(HelpCompiler, WritesTopicsInCodePage437WithoutBlankEdges) {
  // Covers the text before the first "@", which is dropped, both kinds of line end, and "@" with
  // or without a space. Blank lines go at the edges of a topic but stay between its lines, and
  // indentation is kept.
  const help::HelpSource source =
      help::ParseHelpSource("Notiz vor dem ersten Thema\n@ Größe\r\n\r\nÄrger ☺\r\n\r\n  eingerückt\r\n\r\n@Zwei\nz\n");
  ASSERT_TRUE(source.Errors.empty());
  ASSERT_EQ(source.Topics.size(), 2u);
  // In code page 437 the name has five bytes, one for each character, against seven in UTF-8.
  EXPECT_EQ(source.Topics[0].Name, "Größe"_cp);
  EXPECT_EQ(source.Topics[0].Lines, (std::vector<std::string>{"Ärger ☺"_cp.str(), "", "  eingerückt"_cp.str()}));
  EXPECT_EQ(source.Topics[1].Name, "Zwei");

  const std::string bytes = help::BuildHelpFile(source.Topics);
  tui::BinFile file;
  tui::BinOpenBytes(file, bytes);
  std::uint32_t base = 0;
  tui::BinReadLong(file, base);
  const auto entry = tui::FindHelpTopic(file, "Zwei");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(tui::ReadHelpLines(file, base, *entry), (std::vector<std::string>{"z"}));
  // Without this byte the "z" just read would reach the end of the file and come back as the end
  // marker.
  EXPECT_EQ(bytes.back(), help::kTrailingByte);
}

TEST(HelpCompiler, TheRealHelpHoldsEveryTopicTheConverterSets) {
  const std::string text = test_support::SourceFileText("help/Umkodier.hilfe.txt");
  ASSERT_FALSE(text.empty()) << "help/Umkodier.hilfe.txt";
  const help::HelpSource source = help::ParseHelpSource(text);
  // Reports each error and goes on, so one run shows the faults of the source as well as the
  // missing topics.
  for (const auto& error : source.Errors) ADD_FAILURE() << error;

  const std::string bytes = help::BuildHelpFile(source.Topics);
  for (const std::string topic : {"Bedienung", "Datei", "Ansicht", "Umlaute", "Probleme", "Dos-Shell", "Farben",
                                  "Programmende", "Zum Programm", "Freeware", "Und.."})
    EXPECT_TRUE(Find(bytes, topic).has_value()) << topic;
  // Checked in the list of names, not with Find, which would overlook an "Index" entry with 0
  // lines.
  const std::vector<std::string> names = Names(bytes);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Index"), 0) << "the index page is generated";
}

}  // namespace
