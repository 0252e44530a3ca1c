// The help compiler's work, kept in a header so that the compiler program and the tests share it.
//
//   HelpTopicSource / HelpSource   topics read from the source text, and what was wrong with it
//   ParseHelpSource                UTF-8 source -> topics in code page 437, German error messages
//   BuildHelpFile                  topics -> the bytes of the help file the viewer reads
//
// Source format: a line beginning with "@" starts a topic and names it ("@ Datei"); the lines up
// to the next such line are its text. Blank lines at the start and end of a topic are dropped, so
// topics may be set apart by blank lines. Anything before the first topic is a note for whoever
// edits the source and is not compiled.
//
// Help file: base (32-bit little-endian, where the text area starts), one directory entry per
// topic (counted name, position of the first line counted from base, number of lines), the end
// entry "##" with eight zero bytes, the lines as counted strings, and one byte after the last
// line, since a text read up to the very end of the file reads as the end marker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"

namespace help {

inline constexpr std::size_t kMaxLineLength = 77;   // what the help window shows of a line
inline constexpr std::size_t kMaxTopicName = 40;    // a button on the index page and the title
inline constexpr std::size_t kMaxTopicLines = 65535;  // the viewer reads the low 16 bits
inline constexpr char kTrailingByte = '\x1A';

struct HelpTopicSource {
  std::string Name;                // code page 437
  std::vector<std::string> Lines;  // code page 437
};

struct HelpSource {
  std::vector<HelpTopicSource> Topics;
  std::vector<std::string> Errors;  // UTF-8, each "Zeile n: ..." or about a whole topic
};

namespace detail {

inline std::string LineError(std::size_t number, std::string_view message) {
  return "Zeile " + std::to_string(number) + ": " + std::string(message);
}

// The line in code page 437, or an error message when a character has no place there.
inline bool ToCp437(std::string_view utf8, std::string& out, std::string& error) {
  out.clear();
  for (std::size_t pos = 0; pos < utf8.size();) {
    const char32_t code = platform::DecodeUtf8(utf8, pos);
    if (code < 0x20 || code == 0x7F) {
      error = "Steuerzeichen (etwa ein Tabulator) sind nicht erlaubt";
      return false;
    }
    const auto byte = platform::UnicodeToCp437(code);
    if (!byte || code == 0xFFFD) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(code));
      error = std::string("das Zeichen ") + hex + " gibt es in Codepage 437 nicht";
      return false;
    }
    out += static_cast<char>(*byte);
  }
  return true;
}

inline void DropBlankEnds(std::vector<std::string>& lines) {
  while (!lines.empty() && lines.back().find_first_not_of(' ') == std::string::npos) lines.pop_back();
  std::size_t blank = 0;
  while (blank < lines.size() && lines[blank].find_first_not_of(' ') == std::string::npos) ++blank;
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(blank));
}

inline std::string Trim(std::string_view text) {
  const std::size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  return std::string(text.substr(start, text.find_last_not_of(' ') - start + 1));
}

inline void CheckTopics(HelpSource& source) {
  std::set<std::string> seen;
  for (auto& topic : source.Topics) {
    DropBlankEnds(topic.Lines);
    const std::string shown = platform::Cp437ToUtf8(topic.Name);
    if (topic.Lines.empty()) source.Errors.push_back("Thema \"" + shown + "\" hat keinen Text");
    if (topic.Lines.size() > kMaxTopicLines)
      source.Errors.push_back("Thema \"" + shown + "\" hat mehr als 65535 Zeilen");
    if (!seen.insert(topic.Name).second) source.Errors.push_back("Thema \"" + shown + "\" gibt es doppelt");
  }
  if (source.Topics.empty()) source.Errors.push_back("Die Quelle enthält kein Thema (Zeilen mit @ am Anfang)");
}

inline void StartTopic(HelpSource& source, std::size_t number, std::string_view header) {
  std::string name, error;
  if (!ToCp437(Trim(header.substr(1)), name, error)) {
    source.Errors.push_back(LineError(number, error));
  } else if (name.empty()) {
    source.Errors.push_back(LineError(number, "Thema ohne Namen"));
  } else if (name.size() > kMaxTopicName) {
    source.Errors.push_back(LineError(number, "Themenname länger als 40 Zeichen"));
  } else if (name == "Index" || name == "##") {
    source.Errors.push_back(LineError(number, "\"Index\" und \"##\" sind keine Themennamen "
                                              "(das Index-Blatt erzeugt die Hilfe selbst)"));
  }
  source.Topics.push_back({name, {}});
}

inline void AddLine(HelpSource& source, std::size_t number, std::string_view utf8) {
  std::string line, error;
  if (!ToCp437(utf8, line, error)) {
    source.Errors.push_back(LineError(number, error));
  } else if (line.size() > kMaxLineLength) {
    source.Errors.push_back(LineError(number, "länger als 77 Zeichen (" + std::to_string(line.size()) + ")"));
  }
  source.Topics.back().Lines.push_back(line);
}

inline void AppendLong(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

inline void AppendText(std::string& out, std::string_view text) {
  out += static_cast<char>(text.size());
  out.append(text);
}

}  // namespace detail

inline HelpSource ParseHelpSource(std::string_view utf8) {
  HelpSource source;
  std::size_t number = 0;
  for (std::size_t start = 0; start < utf8.size();) {
    std::size_t end = utf8.find('\n', start);
    if (end == std::string_view::npos) end = utf8.size();
    std::string_view line = utf8.substr(start, end - start);
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.front() == '@') {
      detail::StartTopic(source, number, line);
    } else if (!source.Topics.empty()) {
      detail::AddLine(source, number, line);
    }
  }
  detail::CheckTopics(source);
  return source;
}

// Names at most 255 bytes, lines at most 255 bytes and 65535 lines a topic (ParseHelpSource sees to it).
inline std::string BuildHelpFile(const std::vector<HelpTopicSource>& topics) {
  std::uint32_t directory = 0;
  for (const auto& topic : topics) directory += static_cast<std::uint32_t>(1 + topic.Name.size() + 8);
  directory += 1 + 2 + 8;

  std::string out;
  detail::AppendLong(out, 4 + directory);
  std::uint32_t position = 0;
  for (const auto& topic : topics) {
    detail::AppendText(out, topic.Name);
    detail::AppendLong(out, position);
    detail::AppendLong(out, static_cast<std::uint32_t>(topic.Lines.size()));
    for (const auto& line : topic.Lines) position += static_cast<std::uint32_t>(1 + line.size());
  }
  detail::AppendText(out, "##");
  detail::AppendLong(out, 0);
  detail::AppendLong(out, 0);
  for (const auto& topic : topics)
    for (const auto& line : topic.Lines) detail::AppendText(out, line);
  out += kTrailingByte;
  return out;
}

}  // namespace help
