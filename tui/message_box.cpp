// Message, question and input boxes: lines from the text, a centred window sized to them, the
// controls of the box type, run by the dialog runner.
#include "tui/message_box.h"

#include <algorithm>

#include "platform/cp437.h"
#include "tui/colours.h"
#include "tui/dialog.h"
#include "tui/input.h"
#include "tui/screen.h"

namespace tui {

using platform::operator""_cp;

namespace {

constexpr std::uint16_t kBoxStyle = wfShadow | wfClear | wfCentreTitle | wfAllDouble;  // 032Fh
// Captions double as result values: AskYesNo and InputBox compare the text returned by MessageBox
// with these constants, so the blanks and the ^ count as part of the answer.
constexpr std::string_view kOkButton = "  O^K   ";
constexpr std::string_view kYesButton = "  ^Ja   ";
constexpr std::string_view kNoButton = " ^Nein  ";
constexpr std::string_view kCancelButton = "^Abbruch";
constexpr int kQuestionMinimumWidth = 18;

// The widest line; the last one counts one character less (a quirk the boxes were laid out by).
int MeasureWidth(const std::vector<std::string>& lines) {
  // For "ab|abcde" the lines count 2 and 5 - 1 = 4, so the width is 4; an empty last line stays at
  // 0 instead of going to -1.
  int width = 0;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    int length = static_cast<int>(lines[k].size());
    if (k + 1 == lines.size()) length = std::max(length - 1, 0);
    width = std::max(width, length);
  }
  return width;
}

// Keeps the dialog colours of an error box for as long as it is shown.
class ErrorColours {
 public:
  // Both globals are copied before the body overwrites them, so the destructor can put back
  // whatever the caller had set.
  explicit ErrorColours(bool active) : active_(active), dialog_(dialog), title_(dialogTitle) {
    if (active_) dialog = dialogTitle = errorBox;
  }
  ~ErrorColours() {
    if (active_) {
      dialog = dialog_;
      dialogTitle = title_;
    }
  }
  // A copy would restore the colours a second time, at the end of its own life.
  ErrorColours(const ErrorColours&) = delete;
  ErrorColours& operator=(const ErrorColours&) = delete;

 private:
  bool active_;
  std::uint8_t dialog_;
  std::uint8_t title_;
};

}  // namespace

std::vector<std::string> SplitMessage(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Testing for | before the length keeps a line of exactly 76 characters followed by | from
    // producing an extra empty line. Without a |, the 77th character starts the next line.
    if (text[i] == '|') {
      lines.emplace_back(text.substr(start, i - start));
      start = i + 1;
    } else if (i - start >= kMessageLineLength) {
      lines.emplace_back(text.substr(start, i - start));
      start = i;
    }
  }
  // The remainder is added even when empty, so there is at least one line: "" gives one empty line
  // and "a|" gives "a" and "".
  lines.emplace_back(text.substr(start));
  return lines;
}

std::string MessageBox(std::string_view text, std::string_view title, std::string& value,
                       std::uint8_t boxType, std::uint8_t mode, int width, int maxLen,
                       const CharSet& accept, std::string_view button1, std::string_view button2) {
  const std::vector<std::string> lines = SplitMessage(text);
  int w = MeasureWidth(lines);
  int n = static_cast<int>(lines.size());

  Control* first = nullptr;
  Control* last = nullptr;
  Control* input = nullptr;
  // The labels get w + 1 cells because MeasureWidth may have counted the last line one short.
  for (int k = 1; k <= n; ++k) AddLabel(first, last, 1, k, CentreText(lines[k - 1], ' ', w + 1));

  if (boxType == boxMessage) {
    // Width 9 puts the button at column 9 / 2 - 3 = 1; a measured 8 stays as it is and gives 1 as
    // well.
    if (w < 8) w = 9;
    AddConfirmButton(first, last, w / 2 - 3, n + 2, roleEscape, kOkButton);
  } else if (boxType == boxQuestion) {
    w = std::max(w, kQuestionMinimumWidth);
    AddConfirmButton(first, last, w / 2 - 7, n + 2, roleDefault, button1);
    AddCloseButton(first, last, w / 2 + 2, n + 2, roleEscape, button2);
  } else {
    // The field takes the row after the text, which also moves the buttons and the box height down
    // by one.
    ++n;
    // The original width decides the column: a field of 10 under a text of 20 starts at (20 - 10)
    // / 2 = 5, while a field of 30 under a text of 10 widens the box to 31 and starts at 1.
    const int measured = w;
    w = std::max({w, kQuestionMinimumWidth, width + 1});
    // A field wider than the text is placed in the widened box, never left of its inside.
    const int column = width > measured ? std::max((w - width) / 2, 1) : (measured - width) / 2;
    AddInputField(first, last, input, column, n, mode, width, maxLen, accept, "");
    AddConfirmButton(first, last, w / 2 - 8, n + 2, roleDefault, kOkButton);
    AddCloseButton(first, last, w / 2 + 2, n + 2, roleEscape, kCancelButton);
  }

  // The title alone selects the error colours, and the object has to outlive RunDialog.
  ErrorColours colours(title == "Fehler"_cp);
  const int h = n + 2;
  // The inside spans w + 1 columns and h + 1 rows around cell 40, 13: w = 9 gives columns 35 to
  // 44, h = 3 gives rows 11 to 14.
  const int x1 = 40 - w / 2 - w % 2, x2 = 40 + w / 2;
  const int y1 = 13 - h / 2 - h % 2, y2 = 13 + h / 2;
  if (input != nullptr) input->Text = value;
  std::string result = RunDialog(0, x1, y1, x2, y2, kBoxStyle, title, first, last);
  // The text must be copied out before FreeControls releases the field.
  if (input != nullptr) value = input->Text;
  FreeControls(first, last);
  return result;
}

void ShowMessage(std::string_view text) {
  std::string scratch;
  MessageBox(text, "Meldung"_cp, scratch, boxMessage, 0, 0, 0, CharSet{}, "", "");
}

void ShowError(std::string_view text) {
  std::string scratch;
  MessageBox(text, "Fehler"_cp, scratch, boxMessage, 0, 0, 0, CharSet{}, "", "");
}

// Any other result counts as no, including the empty one of a window that could not be opened.
bool AskYesNo(std::string_view text) {
  std::string scratch;
  return MessageBox(text, "Frage"_cp, scratch, boxQuestion, 0, 0, 0, CharSet{}, kYesButton,
                    kNoButton) == kYesButton;
}

bool InputBox(std::string_view title, std::string_view text, std::string& value, std::uint8_t mode,
              int width, int maxLen, const CharSet& accept) {
  return MessageBox(text, title, value, boxInput, mode, width, maxLen, accept, "", "") == kOkButton;
}

}  // namespace tui
