// The text viewer: reads the first 200 lines of a text, block by block and no further than it
// shows, and lists them in a dialog window under a rule, two notes and the closing button. It
// reads at most kReadLimit bytes: the rest of an over-long line is never looked at, so a text of
// any size or line length shows at once; a marker line says when the text goes on unread.
#include "converter/viewer.h"

#include <algorithm>
#include <string>
#include <vector>

#include "converter/app_state.h"
#include "platform/counted.h"
#include "platform/cp437.h"
#include "platform/dos_files.h"
#include "tui/controls.h"
#include "tui/dialog.h"
#include "tui/help_topic.h"
#include "tui/menus.h"
#include "tui/message_box.h"
#include "tui/screen.h"

namespace converter {

using platform::Quoted;
using platform::operator""_cp;
namespace dos = platform::dos;

namespace {

constexpr int kMaxLines = 200;
constexpr std::size_t kShownWidth = 77;
constexpr std::size_t kReadBlock = 64 * 1024;
// 200 lines of 5 KiB each: far more than a text to be checked by eye needs, and read in a moment.
constexpr std::uint64_t kReadLimit = 1024 * 1024;
constexpr char kCtrlZ = 0x1A;
constexpr std::uint16_t kViewerStyle =
    tui::wfClear | tui::wfShadow | tui::wfPlainTitle | tui::wfCentreTitle;  // 03A0h
constexpr std::string_view kEndButton = "^Ende der Ansicht";
constexpr std::string_view kUnreadMarker = "...      ** Der Rest der Datei wird nicht gelesen (zu lange Zeilen) **";

// The lines of a text by the conversion's rules: CR ends a line and an LF right after it belongs
// to the line end, any other LF ends a line too, and the text ends at the end of the file or at
// its first Ctrl-Z. Reads in blocks and only as far as it is asked to.
class LineReader {
 public:
  enum class Ahead { kText, kEnd, kFailed, kUnread };

  explicit LineReader(dos::Handle handle) : handle_(handle), buffer_(kReadBlock) {}

  // Whether another line follows; `failed` when the read that had to tell failed.
  Ahead Peek() {
    for (;;) {
      if (ended_) return Ahead::kEnd;
      if (AtLimit()) return MoreAhead() ? Ahead::kUnread : Ahead::kEnd;
      if (pos_ == size_ && !Fill()) return Ahead::kFailed;
      if (size_ == 0) {
        ended_ = true;
        continue;
      }
      if (afterCr_) {
        afterCr_ = false;
        if (buffer_[pos_] == '\n') {
          ++pos_;
          continue;
        }
      }
      if (buffer_[pos_] == kCtrlZ) ended_ = true;
      if (!ended_) return Ahead::kText;
    }
  }

  // The next line's first 77 characters; the rest of a longer line is passed over, as far as the
  // read limit. False when a read failed within the line.
  bool Next(std::string& line) {
    line.clear();
    for (;;) {
      if (AtLimit()) return true;
      if (pos_ == size_) {
        if (!Fill()) return false;
        if (size_ == 0) {
          ended_ = true;
          return true;
        }
      }
      const char* from = buffer_.data() + pos_;
      const std::size_t rest = static_cast<std::size_t>(std::min<std::uint64_t>(size_ - pos_, kReadLimit - Consumed()));
      const std::size_t length = LineEndIn(from, rest);
      if (line.size() < kShownWidth) line.append(from, std::min(length, kShownWidth - line.size()));
      pos_ += length;
      if (length == rest && AtLimit()) return true;
      if (pos_ < size_) {
        const char end = buffer_[pos_++];
        if (end == kCtrlZ) ended_ = true;
        afterCr_ = end == '\r';
        return true;
      }
    }
  }

 private:
  // The length up to the first CR, LF or Ctrl-Z, or all of it. One pass: a search per byte kind
  // would look at the whole rest of the buffer for every line that lacks one of them.
  static std::size_t LineEndIn(const char* from, std::size_t count) {
    const char* end = std::find_if(from, from + count, [](char c) { return c == '\r' || c == '\n' || c == kCtrlZ; });
    return static_cast<std::size_t>(end - from);
  }

  // One byte past the limit may be read, to tell whether the text goes on there.
  bool Fill() {
    std::size_t got = 0;
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), kReadLimit + 1 - Consumed()));
    if (dos::Read(handle_, buffer_.data(), wanted, got) != dos::kOk) return false;
    before_ += size_;
    pos_ = 0;
    size_ = got;
    return true;
  }

  std::uint64_t Consumed() const { return before_ + pos_; }
  bool AtLimit() const { return Consumed() >= kReadLimit; }
  // At the limit: whether a byte of text follows (a Ctrl-Z there ends the text).
  bool MoreAhead() {
    if (pos_ == size_ && !Fill()) return true;  // not known: the text is not shown as complete
    return pos_ < size_ && buffer_[pos_] != kCtrlZ;
  }

  dos::Handle handle_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;
  std::size_t size_ = 0;
  std::uint64_t before_ = 0;  // bytes of the text before the buffer's first
  bool afterCr_ = false;
  bool ended_ = false;
};

struct Lines {
  tui::TextNode* First = nullptr;
  tui::TextNode* Last = nullptr;
  int Total = 0;  // lines of the text, the marker line not counted
  bool UnreadMarker = false;  // the text goes on unread: that marker is shown with the lines
  void Append(std::string_view text) { tui::TextListAppend(First, Last, text); }
  ~Lines() { tui::TextListFree(First, Last); }
};

// Fills `lines`; true when an error is still pending (the test for more text failed).
bool ReadLines(dos::Handle handle, Lines& lines) {
  LineReader reader(handle);
  std::string line;
  for (;;) {
    const LineReader::Ahead ahead = reader.Peek();
    if (ahead == LineReader::Ahead::kFailed) return true;
    if (ahead == LineReader::Ahead::kEnd) return false;
    if (ahead == LineReader::Ahead::kUnread) {
      lines.Append(kUnreadMarker);
      lines.UnreadMarker = true;
      return false;
    }
    if (lines.Total == kMaxLines) {
      lines.Append("...      ** Es werden max. 200 Zeilen zur Kontrolle angezeigt **");
      return false;
    }
    ++lines.Total;
    if (!reader.Next(line)) {
      lines.Append("** Probleme beim Lesen dieser Zeile! **");
      return false;
    }
    lines.Append(line);
  }
}

void ShowLines(std::string_view name, Lines& lines) {
  const int rows = lines.Total + (lines.UnreadMarker ? 1 : 0);
  const int h = std::max(1, std::min(rows, static_cast<int>(tui::StatusRow) - 9));
  tui::Control* first = nullptr;
  tui::Control* last = nullptr;
  tui::AddListBox(first, last, 1, 1, h, static_cast<int>(kShownWidth), [] {}, lines.First, nullptr, "");
  tui::AddLabel(first, last, 1, h + 1, std::string(kShownWidth, '\xC4'));
  tui::AddLabel(first, last, 3, h + 2, "* Lange Zeilen werden abgeschnitten");
  tui::AddLabel(first, last, 3, h + 3, "* Umlaute korrekt bei/für ASCII-Text"_cp);
  tui::AddConfirmButton(first, last, 56, h + 2, tui::roleEscape, kEndButton);

  const int top = tui::MenuBarRow + 2;
  const std::string title = "[ " + Quoted(name) + " ]";
  tui::Control* current = last;
  std::string closedBy;
  do {
    closedBy = tui::RunDialog(0, 2, top, 78, top + h + 2, kViewerStyle, title, first, current);
  } while (!closedBy.empty() && closedBy != kEndButton);
  tui::FreeControls(first, last);
}

}  // namespace

void ViewerDialog(std::string_view name) {
  std::uint8_t shapeStart = 0, shapeEnd = 0;
  tui::GetCursorShape(shapeStart, shapeEnd);
  tui::HideCursor();

  dos::Handle handle = -1;
  if (dos::Open(name, dos::OpenMode::kRead, handle) != dos::kOk) {
    tui::ShowMessage(Quoted(name) + " nicht gefunden!");
    tui::SetCursorShape(shapeStart, shapeEnd);
    return;
  }
  Lines lines;
  bool pendingError = ReadLines(handle, lines);
  if (dos::Close(handle) != dos::kOk) pendingError = true;
  if (lines.Total == 0) {
    lines.Append("** Die Datei ist leer! **");
    lines.Total = 1;
  }
  if (pendingError) {
    tui::ShowError("Probleme beim Lesen von " + Quoted(name));
  } else {
    ShowLines(name, lines);
  }
  tui::SetCursorShape(shapeStart, shapeEnd);
}

void ViewText() {
  if (ChosenText.empty()) {
    tui::ShowMessage(
        " Vor der Ansicht muss zunächst mit <F3> bzw.|'Datei│Öffnen' ein Text ausgesucht werden!"_cp);
    return;
  }
  tui::HelpTopic = "Ansicht";
  ViewerDialog(ChosenText);
  tui::HelpTopic = tui::kIdleHelpTopic;
}

}  // namespace converter
