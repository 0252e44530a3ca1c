// The help viewer: pages follow one another until one is left with "Ende". A topic page shows
// the topic's lines in a list above a rule and the buttons; the index page one button per
// directory entry. The help file is opened at each call and closed before the call returns.
#include "tui/help_viewer.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/counted.h"
#include "platform/cp437.h"
#include "tui/colours.h"
#include "tui/controls.h"
#include "tui/dialog.h"
#include "tui/help_file.h"
#include "tui/help_topic.h"
#include "tui/menus.h"
#include "tui/message_box.h"
#include "tui/screen.h"

namespace tui {

using platform::Quoted;
using platform::operator""_cp;

platform::Counted<255> HelpFileName;
platform::Counted<255> LastHelpTopic;
bool HelpActive = false;

namespace {

constexpr std::uint16_t kHelpStyle = wfCentreTitle | wfPlainTitle | wfShadow | wfClear;  // 03A0h
constexpr int kTextWidth = 77;
constexpr int kBackColumn = 52, kIndexColumn = 62, kEndColumn = 72;
constexpr int kIndexFirstColumn = 2, kIndexLastColumn = 73;
constexpr int kIndexButtonGap = 3;

const std::string kBackButton = "^Zurück"_cp.str();
constexpr std::string_view kIndexButton = "^Index";
constexpr std::string_view kEndButton = "^Ende";
constexpr std::string_view kNextButton = "^Weiter";  // the index's next page
const std::string kRule(kTextWidth, '\xC4');  // ─

// A ring of one page (its controls, its lines), freed however the page ends.
template <typename Node, void (*Free)(Node*&, Node*&)>
struct PageRing {
  Node* First = nullptr;
  Node* Last = nullptr;
  PageRing() = default;
  PageRing(const PageRing&) = delete;
  PageRing& operator=(const PageRing&) = delete;
  ~PageRing() { Free(First, Last); }
};
using PageControls = PageRing<Control, FreeControls>;
using PageLines = PageRing<TextNode, TextListFree>;

// The three slots the help windows are drawn in, for as long as the viewer shows pages.
class HelpColours {
 public:
  HelpColours() : dialog_(dialog), title_(dialogTitle), field_(field) {
    dialog = helpWindow;
    dialogTitle = SwapAttr(helpWindow);
    field = helpWindow;
  }
  ~HelpColours() {
    dialog = dialog_;
    dialogTitle = title_;
    field = field_;
  }
  HelpColours(const HelpColours&) = delete;
  HelpColours& operator=(const HelpColours&) = delete;

 private:
  std::uint8_t dialog_, title_, field_;
};

// What a call puts back when it ends, whichever way: the file closed, the cursor shape, the
// topic, and the viewer free to run again.
class HelpCall {
 public:
  HelpCall(std::string topic, std::uint8_t shapeStart, std::uint8_t shapeEnd)
      : topic_(std::move(topic)), shapeStart_(shapeStart), shapeEnd_(shapeEnd) {
    HelpActive = true;
  }
  ~HelpCall() {
    BinClose(File);
    SetCursorShape(shapeStart_, shapeEnd_);
    HelpActive = false;
    HelpTopic = topic_;
  }
  HelpCall(const HelpCall&) = delete;
  HelpCall& operator=(const HelpCall&) = delete;

  BinFile File;

 private:
  std::string topic_;
  std::uint8_t shapeStart_, shapeEnd_;
};

// The lines of `topic` above the rule and the buttons; the closing button's text, or none when
// the file holds no such topic.
std::optional<std::string> TopicPage(BinFile& file, std::uint32_t base, const std::string& topic) {
  const std::optional<HelpEntry> entry = FindHelpTopic(file, topic);
  if (!entry) return std::nullopt;
  PageLines lines;
  for (const std::string& line : ReadHelpLines(file, base, *entry))
    TextListAppend(lines.First, lines.Last, line);

  const int h = std::max(1, std::min<int>(entry->Count, StatusRow - 9));
  PageControls controls;
  AddListBox(controls.First, controls.Last, 1, 1, h, kTextWidth, [] {}, lines.First, nullptr, "");
  AddLabel(controls.First, controls.Last, 1, h + 1, kRule);
  if (!LastHelpTopic.empty()) AddCloseButton(controls.First, controls.Last, kBackColumn, h + 2, rolePlain, kBackButton);
  AddCloseButton(controls.First, controls.Last, kIndexColumn, h + 2, rolePlain, kIndexButton);
  AddCloseButton(controls.First, controls.Last, kEndColumn, h + 2, roleEscape, kEndButton);

  Control* current = controls.Last;
  return RunDialog(0, 2, MenuBarRow + 2, 78, h + 6, kHelpStyle, "[ Hilfe: " + Quoted(topic) + " ]",
                   controls.First, current);
}

// A topic button's label: the name, cut where its button (with its shadow) would leave the window.
std::string IndexLabel(const std::string& name) {
  constexpr std::size_t kLongest = kTextWidth - kIndexFirstColumn;
  return name.substr(0, kLongest);
}

// How one index page ended: the topic of the button pressed, or the text of a fixed button.
struct IndexChoice {
  bool IsTopic = false;
  std::string Topic;
  std::string ClosedBy;
};

// One button per directory entry, rows 1, 3, 5, ... filled from the left, from entry `first` on,
// as many as the rows above the rule hold inside the window; `next` becomes the entry that opens
// the following page ("^Weiter" leads there, from the last page back to the first).
IndexChoice IndexPage(const std::vector<std::string>& names, std::size_t first, std::size_t& next) {
  // The rule lies two rows below the last topic row and the buttons one further; the window's last
  // inside row, below the buttons' shadow, is MenuBarRow + 2 past the buttons' row and may reach
  // StatusRow - 2.
  const int lastTopicRow = StatusRow - 2 - (MenuBarRow + 2) - 3;
  PageControls controls;
  std::vector<std::pair<const Control*, const std::string*>> topics;
  int x = kIndexFirstColumn, y = 1;
  next = first;
  for (; next < names.size(); ++next) {
    const std::string label = IndexLabel(names[next]);
    if (controls.Last != nullptr) {
      x += static_cast<int>(controls.Last->Text.size()) + kIndexButtonGap;
      if (x > kIndexLastColumn - static_cast<int>(label.size())) {
        x = kIndexFirstColumn;
        y += 2;
      }
    }
    if (y > lastTopicRow && controls.Last != nullptr) {
      y -= 2;
      break;
    }
    AddCloseButton(controls.First, controls.Last, x, y, rolePlain, label);
    topics.emplace_back(controls.Last, &names[next]);
  }
  const bool paged = first > 0 || next < names.size();
  if (next == names.size()) next = 0;
  y += 2;
  AddLabel(controls.First, controls.Last, 1, y, kRule);
  ++y;
  if (!LastHelpTopic.empty()) AddCloseButton(controls.First, controls.Last, kBackColumn, y, rolePlain, kBackButton);
  if (paged) AddCloseButton(controls.First, controls.Last, kIndexColumn, y, rolePlain, kNextButton);
  AddCloseButton(controls.First, controls.Last, kEndColumn, y, roleEscape, kEndButton);

  const int lastRow = y > StatusRow - 2 ? StatusRow - 2 : y + MenuBarRow + 2;
  Control* current = controls.Last;
  IndexChoice choice;
  choice.ClosedBy = RunDialog(0, 2, MenuBarRow + 2, 78, lastRow, kHelpStyle, "[ Hilfe-Index ]", controls.First,
                              current);
  for (const auto& [button, name] : topics) {
    if (button == current && !choice.ClosedBy.empty()) {
      choice.IsTopic = true;
      choice.Topic = *name;
    }
  }
  return choice;
}

void GoBack(std::string& topic) {
  std::string previous = LastHelpTopic.str();
  LastHelpTopic = topic;
  topic = std::move(previous);
}

// Pages until one is left with "Ende": the topic of that page, or none when a page asked for a
// topic the file lacks. A page whose window could not be opened ends the viewer too, since
// nothing could be chosen on it.
std::optional<std::string> ShowPages(BinFile& file, std::uint32_t base) {
  std::string topic = HelpTopic.str();
  std::vector<std::string> names;  // the index's buttons, read when the index is first shown
  std::size_t indexPage = 0;       // the entry its page starts with
  for (;;) {
    HelpTopic = topic;
    if (topic == kIndexHelpTopic) {
      if (names.empty()) names = HelpTopicNames(file);
      std::size_t next = 0;
      const IndexChoice choice = IndexPage(names, indexPage, next);
      if (choice.IsTopic) {
        topic = choice.Topic;
      } else if (choice.ClosedBy == kNextButton) {
        indexPage = next;
      } else if (choice.ClosedBy == kBackButton) {
        GoBack(topic);
      } else {
        return topic;
      }
      continue;
    }
    const std::optional<std::string> closedBy = TopicPage(file, base, topic);
    if (!closedBy) {
      ShowError("Keine spezielle Hilfe zu dieser Situation vorhanden !");
      return std::nullopt;
    }
    if (*closedBy == kBackButton) {
      GoBack(topic);
    } else if (*closedBy == kIndexButton) {
      LastHelpTopic = topic;
      topic = kIndexHelpTopic;
    } else {
      return topic;
    }
  }
}

}  // namespace

void ShowHelp() {
  std::uint8_t shapeStart = 0, shapeEnd = 0;
  GetCursorShape(shapeStart, shapeEnd);
  HideCursor();
  if (HelpActive) return;  // the viewer that runs puts the cursor back

  HelpCall call(HelpTopic.str(), shapeStart, shapeEnd);
  std::uint32_t base = 0;
  // A file that is there but cannot be a help file (empty, zero-filled, its directory not even
  // begun) is said to be damaged, not missing; it is told at once, with no directory searched.
  if (BinOpen(call.File, HelpFileName) != platform::dos::kOk) {
    ShowError("Hilfedatei " + Quoted(HelpFileName) + " nicht gefunden!");
    return;
  }
  if (!ReadHelpBase(call.File, base)) {
    ShowError("Hilfedatei "_cp.str() + Quoted(HelpFileName) + " ist beschädigt!"_cp.str());
    return;
  }
  HelpColours colours;
  if (const std::optional<std::string> lastShown = ShowPages(call.File, base)) LastHelpTopic = *lastShown;
}

void ResetHelpViewer() {
  HelpFileName = {};
  LastHelpTopic = {};
  HelpActive = false;
}

}  // namespace tui
