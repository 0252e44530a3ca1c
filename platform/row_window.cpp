// The rows of the PC screen a terminal shows, the title for the row it cannot show, and the notice
// for a terminal too small.
#include "platform/row_window.h"

#include <algorithm>
#include <vector>

#include "platform/cp437.h"

namespace platform {

using platform::operator""_cp;

RowWindow RowWindowFor(int columns, int rows) {
  if (columns < kScreenColumns || rows < kShortRows) return RowWindow::kTooSmall;
  return rows == kShortRows ? RowWindow::kShort : RowWindow::kWhole;
}

// A 24-row terminal's first row shows the PC's second.
int ShownRowOf(RowWindow window, int terminalRow) {
  return window == RowWindow::kShort ? terminalRow + 1 : terminalRow;
}

VideoFrame ShortView(const VideoFrame& frame) {
  VideoFrame view = frame;
  std::copy(frame.Cells.begin() + kScreenColumns, frame.Cells.end(), view.Cells.begin());
  std::fill(view.Cells.end() - kScreenColumns, view.Cells.end(), Cell{});
  if (frame.TopLineBriefColumn >= 1 && frame.TopLineBriefColumn <= kScreenColumns)
    std::copy(frame.TopLineBrief.begin() + (frame.TopLineBriefColumn - 1), frame.TopLineBrief.end(),
              view.Cells.begin() + (frame.TopLineBriefColumn - 1));
  view.TopLineBrief = {};
  view.TopLineBriefColumn = 0;
  // Row 0 is off the terminal, which hides the cursor.
  view.CursorRow = frame.CursorRow - 1;
  return view;
}

std::string TopLineTitle(const VideoFrame& frame) {
  int first = 1, last = kScreenColumns;
  auto blank = [&](int column) {
    const std::uint8_t c = frame.Cells[static_cast<std::size_t>(column - 1)].Character;
    return c == ' ' || c == 0x00 || c == 0xFF;
  };
  while (first <= last && blank(first)) ++first;
  while (last >= first && blank(last)) --last;
  std::string title;
  // Every byte as its glyph: the title never carries a control byte that would end the sequence.
  for (int column = first; column <= last; ++column)
    AppendUtf8(title, kCp437Glyphs[frame.Cells[static_cast<std::size_t>(column - 1)].Character]);
  return title;
}

std::string SetTitleSequence(std::string_view utf8Title) {
  std::string sequence = "\x1b]2;";
  sequence += utf8Title;
  sequence += "\x1b\\";
  return sequence;
}

namespace {

// The words of `text` in lines of at most `width` characters; a longer word is cut.
std::vector<std::string> Wrapped(const std::string& text, int width) {
  std::vector<std::string> lines;
  if (text.empty()) return {""};
  std::string line;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find(' ', pos);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(pos, end - pos);
    pos = end + 1;
    while (static_cast<int>(word.size()) > width) {
      if (!line.empty()) lines.push_back(line);
      line.clear();
      lines.push_back(word.substr(0, static_cast<std::size_t>(width)));
      word.erase(0, static_cast<std::size_t>(width));
    }
    if (word.empty()) continue;
    if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > width) {
      lines.push_back(line);
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// A command to type stays on one line where the line is wide enough: its blanks are written as
// this byte (the PC's non-breaking blank), which no wrap breaks at, and shown as blanks.
constexpr char kUnbreakable = '\xFF';

std::string Command(std::string text) {
  std::replace(text.begin(), text.end(), ' ', kUnbreakable);
  return text;
}

}  // namespace

VideoFrame TooSmallFrame(int columns, int rows, bool inTmux) {
  const std::string size = std::to_string(columns) + "x" + std::to_string(rows);
  std::vector<std::string> paragraphs = {
      "Das Terminal ist zu klein: " + size + " Zeichen.",
      "Nötig sind mindestens 80x24 Zeichen, mit Titelzeile 80x25."_cp.str(),
      "",
      "So wird es größer:"_cp.str(),
      "- das Fenster mit der Maus größer ziehen,"_cp.str(),
      "- ein Terminal in dieser Größe öffnen, z. B. mit "_cp.str() + Command("xterm -geometry 80x25,"),
      "- oder, wo das Terminal es zulässt, im Terminal "_cp.str() + Command("resize -s 25 80") + " eingeben.",
      "",
      "Das Programm geht von selbst weiter, sobald das Terminal groß genug ist. Strg-C beendet es."_cp.str(),
  };
  if (inTmux)
    paragraphs.insert(
        paragraphs.begin() + 7,
        "- in tmux schafft "_cp.str() + Command("tmux set status off") + " die Zeile, die seine Statuszeile belegt.");
  // The last column stays blank: a terminal narrower than the PC screen writes what lies beyond
  // its right edge into that column.
  const int width = std::clamp(columns - 1, 1, kScreenColumns - 1);
  VideoFrame frame;
  frame.CursorStart = 0x20;
  frame.Monochrome = true;  // in the terminal's own colours, light or dark
  int row = 1;
  for (std::string& paragraph : paragraphs) {
    // Too narrow for a command whole: it breaks at its blanks like any text.
    for (std::size_t start = 0; start < paragraph.size();) {
      const std::size_t end = std::min(paragraph.find(' ', start), paragraph.size());
      if (static_cast<int>(end - start) > width) std::replace(paragraph.begin(), paragraph.end(), kUnbreakable, ' ');
      start = end + 1;
    }
    for (const std::string& line : Wrapped(paragraph, width)) {
      if (row > kScreenRows) return frame;
      for (std::size_t i = 0; i < line.size(); ++i)
        frame.Cells[static_cast<std::size_t>((row - 1) * kScreenColumns) + i].Character =
            static_cast<std::uint8_t>(line[i] == kUnbreakable ? ' ' : line[i]);
      ++row;
    }
  }
  return frame;
}

}  // namespace platform
