// The line editor: the pure editing rules (LineEdit, EditKey) and the loop that draws the field,
// waits through WaitEvent and applies keys and mouse presses.
#include "tui/line_editor.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/video.h"
#include "tui/input.h"
#include "tui/menus.h"
#include "tui/screen.h"

namespace tui {

bool InsertMode = true;

const KeyTable DialogExitKeys = {kAltLetterMarker, kEnterKey, kUpKey, kDownKey, kTabKey,
                                 kShiftTabKey, "", "", "", "", ""};
const KeyTable DialogCancelKeys = {"", kEscKey, "", "", "", "", "", "", "", "", ""};

namespace {

constexpr char kCtrlU = 0x15;  // back to the text as it was on entry
constexpr char kCtrlY = 0x19;  // empty the field
constexpr char kLeftMark = 0x1B;
constexpr char kRightMark = 0x1A;

bool Masked(std::uint8_t mode) { return (mode & (emDate | emTime)) != 0; }

char MaskSeparator(std::uint8_t mode) { return (mode & emTime) ? ':' : '.'; }

std::string MaskTail(std::uint8_t mode) {
  if (mode & emTime) return " :  :";
  if (mode & emDate) return " .  .";
  return "";
}

void KeepPosInField(LineEdit& edit) { edit.pos = std::clamp(edit.pos, 1, std::max(edit.maxLen, 1)); }

// Puts `c` at position `pos` of the text, growing it with blanks when it is shorter.
void PlaceAt(std::string& text, int pos, char c) {
  if (static_cast<int>(text.size()) < pos) text.resize(static_cast<std::size_t>(pos), ' ');
  text[static_cast<std::size_t>(pos - 1)] = c;
}

void TypeCharacter(LineEdit& edit, std::uint8_t typed) {
  if (edit.mode & emUpper) typed = UpperChar(typed);
  if (edit.accept.any() && !edit.accept.test(typed)) return;
  if (Masked(edit.mode) && (typed < '0' || typed > '9')) return;
  const char k = static_cast<char>(typed);

  if (edit.mode & emReplace) {
    edit.mode &= static_cast<std::uint8_t>(~emReplace);
    edit.text = std::string(1, k) + MaskTail(edit.mode);
    edit.pos = std::min(2, edit.maxLen);
    edit.offset = 1;
    return;
  }
  if (Masked(edit.mode) && (edit.pos == 3 || edit.pos == 6)) {
    PlaceAt(edit.text, edit.pos, MaskSeparator(edit.mode));
    ++edit.pos;
  }
  if (InsertMode) {
    // Only on the last allowed position does the new character take the old one's place;
    // elsewhere the text moves right and only what passes MaxLen is lost.
    const auto at = static_cast<std::size_t>(edit.pos - 1);
    if (edit.pos == edit.maxLen && at < edit.text.size()) edit.text.erase(at, 1);
    edit.text.insert(std::min(at, edit.text.size()), 1, k);
  } else {
    PlaceAt(edit.text, edit.pos, k);
  }
  edit.pos = std::min(edit.pos + 1, edit.maxLen);
  if (edit.pos > edit.offset + edit.width) edit.offset += edit.width / 2;
}

// The editing keys other than typing; false for a key that is none of them.
bool MovementKey(LineEdit& edit, const std::string& key) {
  const int length = TrimmedLength(edit);
  if (key.size() == 1 && key[0] == kCtrlU) {
    edit.text = edit.entryText;
    const int after = static_cast<int>(edit.entryText.size()) + 1;
    if (edit.pos > after) edit.pos = after;
    if (edit.pos < edit.offset) edit.offset = edit.pos;  // the view follows a cursor left of it
  } else if (key == kBackspaceKey) {
    if (edit.pos > 1) edit.text.erase(static_cast<std::size_t>(edit.pos - 2), 1);
    edit.pos = std::max(edit.pos - 1, 1);
    if (edit.pos < edit.offset) --edit.offset;
  } else if (key == kDelKey) {
    if (edit.pos <= static_cast<int>(edit.text.size())) edit.text.erase(static_cast<std::size_t>(edit.pos - 1), 1);
  } else if (key.size() == 1 && key[0] == kCtrlY) {
    edit.text.clear();
    edit.pos = 1;
    edit.offset = 1;
  } else if (key == kRightKey) {
    edit.pos = std::min({edit.pos + 1, length + 1, edit.maxLen});
    if (edit.pos > edit.offset + edit.width) ++edit.offset;
  } else if (key == kLeftKey) {
    edit.pos = std::max(edit.pos - 1, 1);
    if (edit.pos < edit.offset) --edit.offset;
  } else if (key == kHomeKey) {
    edit.pos = 1;
    edit.offset = 1;
  } else if (key == kEndKey) {
    // The view is placed for the position after the text; on a full field the cursor then
    // stays on the last character, which remains visible.
    const int after = length + 1;
    if (after > edit.width) edit.offset = after - edit.width;
    edit.pos = std::min(after, edit.maxLen);
  } else {
    return false;
  }
  edit.mode &= static_cast<std::uint8_t>(~emReplace);
  return true;
}

bool InTable(const KeyTable& table, const std::string& key) {
  return std::any_of(table.begin(), table.end(),
                     [&](const std::string& entry) { return !entry.empty() && entry == key; });
}

bool IsExitKey(const KeyTable& exitKeys, const std::string& key) {
  if (InTable(exitKeys, key)) return true;
  const std::uint8_t scan = ScanOf(key);
  return exitKeys[0] == kAltLetterMarker && scan >= 0x10 && scan <= 0x32;
}

void ShowInsertCursor() {
  if (InsertMode) {
    NormalCursor();
  } else {
    BlockCursor();
  }
}

}  // namespace

LineEdit StartLineEdit(const std::string& text, int pos, int width, std::uint8_t mode, int maxLen,
                       const CharSet& accept) {
  LineEdit edit;
  edit.text = text;
  edit.entryText = text;
  edit.mode = mode;
  edit.accept = accept;
  edit.width = std::max(width, 1);
  edit.maxLen = maxLen == 0 ? edit.width : std::min<int>(maxLen, static_cast<int>(kEditMaxText));
  if (Masked(mode)) InsertMode = false;
  edit.pos = pos <= 0 ? static_cast<int>(text.size()) + 1 : pos;
  edit.offset = edit.pos > edit.width ? edit.pos - edit.width : 1;
  KeepPosInField(edit);
  return edit;
}

int TrimmedLength(const LineEdit& edit) {
  const std::size_t last = edit.text.find_last_not_of(' ');
  return last == std::string::npos ? 0 : static_cast<int>(last) + 1;
}

void FitLineEdit(LineEdit& edit) { edit.text = PadText(edit.text, ' ', edit.maxLen); }

bool EditKey(LineEdit& edit, const std::string& key) {
  bool known = true;
  if (key == kInsKey) {
    if (!Masked(edit.mode)) InsertMode = !InsertMode;
  } else if (!MovementKey(edit, key)) {
    if (key.size() == 1) {
      TypeCharacter(edit, static_cast<std::uint8_t>(key[0]));
    } else {
      known = false;
    }
  }
  KeepPosInField(edit);
  FitLineEdit(edit);
  return known;
}

void DrawLineEdit(const LineEdit& edit, int x, int y, std::uint8_t attribute) {
  const auto from = static_cast<std::size_t>(edit.offset - 1);
  const std::string visible =
      from < edit.text.size() ? edit.text.substr(from, static_cast<std::size_t>(edit.width)) : "";
  const std::uint8_t shown = (edit.mode & emReplace) ? SwapAttr(attribute) : attribute;
  if (edit.mode & emHidden) {
    const std::size_t letters = TrimRightChar(visible, ' ').size();
    WriteText(x + 1, y, shown, PadText(std::string(letters, '*'), ' ', edit.width));
  } else {
    WriteText(x + 1, y, shown, visible);
    // A view that reaches past MaxLen has fewer characters than cells; the cells beyond the text
    // would otherwise keep letters of an earlier view.
    const auto rest = static_cast<std::size_t>(edit.width) - visible.size();
    if (rest > 0) WriteText(x + 1 + static_cast<int>(visible.size()), y, attribute, std::string(rest, ' '));
  }
  platform::SetCursorPosition(x + 1 + edit.pos - edit.offset, y);
  const int length = TrimmedLength(edit);
  PutCell(x, y, attribute, edit.pos > 1 ? kLeftMark : ' ');
  PutCell(x + edit.width + 1, y, attribute,
          edit.pos <= length && edit.pos < edit.maxLen ? kRightMark : ' ');
}

namespace {

// A left press: places the cursor under the pointer, or turns into a key (an arrow mark repeats
// every 10 ms while held; outside the field the press is left pending for the caller).
void EditorMouse(LineEdit& edit, int x, int y) {
  const int mouseX = MouseX;
  const int mouseY = MouseY;
  if (mouseY != y) {
    if (mouseY < y) LastKey = kUpKey;
    if (mouseY > y) LastKey = kDownKey;
    return;
  }
  const int length = TrimmedLength(edit);
  if (x < mouseX && mouseX < x + length - edit.offset + 3) {
    edit.pos = edit.offset + mouseX - x - 1;
    KeepPosInField(edit);
    edit.mode &= static_cast<std::uint8_t>(~emReplace);
  } else if (mouseX == x) {
    platform::PauseMs(10);
    LastKey = kLeftKey;
  } else if (mouseX == x + edit.width + 1) {
    platform::PauseMs(10);
    LastKey = kRightKey;
  } else if (mouseX < x) {
    LastKey = kUpKey;
  } else if (mouseX > x + edit.width + 1) {
    LastKey = kDownKey;
  }
}

}  // namespace

std::string EditLine(int x, int y, std::uint8_t attribute, int width, std::uint8_t mode, int maxLen,
                     std::string& text, int& pos, const CharSet& accept, const KeyTable& exitKeys,
                     const KeyTable& cancelKeys, std::uint8_t menuMode) {
  LineEdit edit = StartLineEdit(text, pos, width, mode, maxLen, accept);
  ShowInsertCursor();

  if (MouseButtons == 1) {
    const int length = static_cast<int>(TrimRightChar(edit.text, ' ').size());
    if (MouseY == y && x < MouseX && MouseX < x + length - edit.offset + 3) {
      edit.pos = edit.offset + MouseX - x - 1;
      KeepPosInField(edit);
    } else {
      LastKey = kEnterKey;
      pos = edit.pos;
      HideCursor();
      return LastKey;
    }
  }

  for (;;) {
    FitLineEdit(edit);
    {
      PointerHidden hidden;
      DrawLineEdit(edit, x, y, attribute);
    }
    std::uint8_t shapeStart = 0, shapeEnd = 0;
    GetCursorShape(shapeStart, shapeEnd);
    WaitEvent(menuMode);
    {
      PointerHidden hidden;
      PutCell(x, y, attribute, ' ');
      PutCell(x + edit.width + 1, y, attribute, ' ');
    }

    if (RunSelectedItem()) {
      SetCursorShape(shapeStart, shapeEnd);
      continue;
    }
    if (MouseButtons == 1) EditorMouse(edit, x, y);
    if (LastKey.empty()) continue;

    if (IsExitKey(exitKeys, LastKey)) {
      text = TrimRightChar(edit.text, ' ');
      break;
    }
    if (InTable(cancelKeys, LastKey)) {
      text = edit.entryText;
      break;
    }
    EditKey(edit, LastKey);
    if (LastKey == kInsKey && !(edit.mode & (emDate | emTime))) ShowInsertCursor();
  }
  pos = edit.pos;
  HideCursor();
  return LastKey;
}

}  // namespace tui
