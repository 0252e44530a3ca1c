/*
 * Asks before a byte-by-byte conversion that would damage a UTF-8 text. MayConvertBytewise has the
 * text examined and lets a readable UTF-8 text through only after AskAnyway has put the question.
 * AskAnyway sizes a box to the message, chains labels and two buttons, runs the dialog and turns
 * the caption it gives back into yes or no.
 */
#include "converter/encoding_question.h"

#include <algorithm>
#include <string>
#include <vector>

#include "converter/text_encoding.h"
#include "platform/counted.h"
#include "platform/cp437.h"
#include "tui/controls.h"
#include "tui/dialog.h"
#include "tui/input.h"
#include "tui/message_box.h"
#include "tui/screen.h"

namespace converter {

using platform::operator""_cp;

namespace {

constexpr std::string_view kNoButton = " ^Nein  ";
constexpr std::string_view kAnywayButton = "^Trotzdem wandeln";

// A question box laid out as the others, but with "Nein" first in the ring (so it has the focus)
// and on Esc: the answer that changes nothing is the one a hurried key gives.
bool AskAnyway(std::string_view text) {
  const std::vector<std::string> lines = tui::SplitMessage(text);
  int w = 0;
  for (const std::string& line : lines) w = std::max(w, static_cast<int>(line.size()));
  const int n = static_cast<int>(lines.size());
  // Both ends of the control chain: each Add call extends it, and its order is the focus order, so
  // "Nein" is added before the button standing to its left.
  tui::Control* first = nullptr;
  tui::Control* last = nullptr;
  for (int k = 1; k <= n; ++k)
    tui::AddLabel(first, last, 1, k, tui::CentreText(lines[static_cast<std::size_t>(k - 1)], ' ', w + 1));
  const int buttons = static_cast<int>(kNoButton.size() + kAnywayButton.size()) + 2;
  // Centres the pair in w + 1 columns. The captions take 8 and 17 characters, so with the gap and
  // margin buttons is 27; for w = 60 left is 18 and "Nein" starts at 36.
  const int left = (w + 1 - buttons) / 2 + 1;
  tui::AddCloseButton(first, last, left + static_cast<int>(kAnywayButton.size()) + 1, n + 2,
                      tui::roleDefault | tui::roleEscape, kNoButton);
  tui::AddConfirmButton(first, last, left, n + 2, tui::rolePlain, kAnywayButton);
  const int h = n + 2;
  // The remainders widen the box to the left and upwards, so x1 to x2 spans w + 1 columns for even
  // and odd w: 60 gives 10 to 70, 61 gives 9 to 70.
  const int x1 = 40 - w / 2 - w % 2, x2 = 40 + w / 2;
  const int y1 = 13 - h / 2 - h % 2, y2 = 13 + h / 2;
  constexpr std::uint16_t kBoxStyle = tui::wfShadow | tui::wfClear | tui::wfCentreTitle | tui::wfAllDouble;
  tui::Control* current = first;
  const std::string result = tui::RunDialog(0, x1, y1, x2, y2, kBoxStyle, "Frage"_cp, first, current);
  tui::FreeControls(first, last);
  // Only the full caption, caret included, counts as consent; Esc or another result means no.
  return result == kAnywayButton;
}

}  // namespace

bool MayConvertBytewise(std::string_view name) {
  TextEncoding encoding = TextEncoding::kOther;
  if (ExamineEncoding(name, encoding) != platform::dos::kOk || encoding != TextEncoding::kUtf8)
    return true;
  return AskAnyway("Der Text "_cp.str() + platform::Quoted(name) +
                   "|ist in UTF-8 (Unicode) geschrieben, nicht in ASCII (OEM) oder ANSI.|"
                   "Byte für Byte gewandelt würde er beschädigt. Nichts wurde verändert.||"
                   "Trotzdem wandeln?"_cp.str());
}

}  // namespace converter
