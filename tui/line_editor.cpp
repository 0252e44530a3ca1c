// The line editor: the pure editing rules (LineEdit, EditKey) and the loop that draws the field,
// waits through WaitEvent and applies keys and mouse presses.
#include "tui/line_editor.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "tui/input.h"
#include "tui/menus.h"
#include "tui/screen.h"

namespace tui {

bool InsertMode = true;

const KeyTable kDialogExitKeys = {kAltLetterMarker, kEnterKey, kUpKey, kDownKey, kTabKey,
                                 kShiftTabKey, "", "", "", "", ""};
const KeyTable kDialogCancelKeys = {"", kEscKey, "", "", "", "", "", "", "", "", ""};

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

void KeepPosInField(LineEdit& edit) { edit.Pos = std::clamp(edit.Pos, 1, std::max(edit.MaxLen, 1)); }

// Puts `c` at position `pos` of the text, growing it with blanks when it is shorter.
void PlaceAt(std::string& text, int pos, char c) {
  if (static_cast<int>(text.size()) < pos) text.resize(static_cast<std::size_t>(pos), ' ');
  text[static_cast<std::size_t>(pos - 1)] = c;
}

void TypeCharacter(LineEdit& edit, std::uint8_t typed) {
  if (edit.Mode & emUpper) typed = UpperChar(typed);
  if (edit.Accept.any() && !edit.Accept.test(typed)) return;
  if (Masked(edit.Mode) && (typed < '0' || typed > '9')) return;
  const char k = static_cast<char>(typed);

  if (edit.Mode & emReplace) {
    edit.Mode &= static_cast<std::uint8_t>(~emReplace);
    edit.Text = std::string(1, k) + MaskTail(edit.Mode);
    edit.Pos = std::min(2, edit.MaxLen);
    edit.Offset = 1;
    return;
  }
  if (Masked(edit.Mode) && (edit.Pos == 3 || edit.Pos == 6)) {
    PlaceAt(edit.Text, edit.Pos, MaskSeparator(edit.Mode));
    ++edit.Pos;
  }
  if (InsertMode) {
    // Only on the last allowed position does the new character take the old one's place;
    // elsewhere the text moves right and only what passes MaxLen is lost.
    const auto at = static_cast<std::size_t>(edit.Pos - 1);
    if (edit.Pos == edit.MaxLen && at < edit.Text.size()) edit.Text.erase(at, 1);
    edit.Text.insert(std::min(at, edit.Text.size()), 1, k);
  } else {
    PlaceAt(edit.Text, edit.Pos, k);
  }
  edit.Pos = std::min(edit.Pos + 1, edit.MaxLen);
  if (edit.Pos > edit.Offset + edit.Width) edit.Offset += edit.Width / 2;
}

// The editing keys other than typing; false for a key that is none of them.
bool MovementKey(LineEdit& edit, const std::string& key) {
  const int length = TrimmedLength(edit);
  if (key.size() == 1 && key[0] == kCtrlU) {
    edit.Text = edit.EntryText;
    const int after = static_cast<int>(edit.EntryText.size()) + 1;
    if (edit.Pos > after) edit.Pos = after;
    if (edit.Pos < edit.Offset) edit.Offset = edit.Pos;  // the view follows a cursor left of it
  } else if (key == kBackspaceKey) {
    if (edit.Pos > 1) edit.Text.erase(static_cast<std::size_t>(edit.Pos - 2), 1);
    edit.Pos = std::max(edit.Pos - 1, 1);
    if (edit.Pos < edit.Offset) --edit.Offset;
  } else if (key == kDelKey) {
    if (edit.Pos <= static_cast<int>(edit.Text.size())) edit.Text.erase(static_cast<std::size_t>(edit.Pos - 1), 1);
  } else if (key.size() == 1 && key[0] == kCtrlY) {
    edit.Text.clear();
    edit.Pos = 1;
    edit.Offset = 1;
  } else if (key == kRightKey) {
    edit.Pos = std::min({edit.Pos + 1, length + 1, edit.MaxLen});
    if (edit.Pos > edit.Offset + edit.Width) ++edit.Offset;
  } else if (key == kLeftKey) {
    edit.Pos = std::max(edit.Pos - 1, 1);
    if (edit.Pos < edit.Offset) --edit.Offset;
  } else if (key == kHomeKey) {
    edit.Pos = 1;
    edit.Offset = 1;
  } else if (key == kEndKey) {
    // The view is placed for the position after the text; on a full field the cursor then
    // stays on the last character, which remains visible.
    const int after = length + 1;
    if (after > edit.Width) edit.Offset = after - edit.Width;
    edit.Pos = std::min(after, edit.MaxLen);
  } else {
    return false;
  }
  edit.Mode &= static_cast<std::uint8_t>(~emReplace);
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
  edit.Text = text;
  edit.EntryText = text;
  edit.Mode = mode;
  edit.Accept = accept;
  edit.Width = std::max(width, 1);
  edit.MaxLen = maxLen == 0 ? edit.Width : std::min<int>(maxLen, static_cast<int>(kEditMaxText));
  if (Masked(mode)) InsertMode = false;
  edit.Pos = pos <= 0 ? static_cast<int>(text.size()) + 1 : pos;
  edit.Offset = edit.Pos > edit.Width ? edit.Pos - edit.Width : 1;
  KeepPosInField(edit);
  return edit;
}

int TrimmedLength(const LineEdit& edit) {
  const std::size_t last = edit.Text.find_last_not_of(' ');
  return last == std::string::npos ? 0 : static_cast<int>(last) + 1;
}

void FitLineEdit(LineEdit& edit) { edit.Text = PadText(edit.Text, ' ', edit.MaxLen); }

bool EditKey(LineEdit& edit, const std::string& key) {
  bool known = true;
  if (key == kInsKey) {
    if (!Masked(edit.Mode)) InsertMode = !InsertMode;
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
  const auto from = static_cast<std::size_t>(edit.Offset - 1);
  const std::string visible =
      from < edit.Text.size() ? edit.Text.substr(from, static_cast<std::size_t>(edit.Width)) : "";
  const std::uint8_t shown = (edit.Mode & emReplace) ? SwapAttr(attribute) : attribute;
  if (edit.Mode & emHidden) {
    const std::size_t letters = TrimRightChar(visible, ' ').size();
    WriteText(x + 1, y, shown, PadText(std::string(letters, '*'), ' ', edit.Width));
  } else {
    WriteText(x + 1, y, shown, visible);
    // A view that reaches past MaxLen has fewer characters than cells; the cells beyond the text
    // would otherwise keep letters of an earlier view.
    const auto rest = static_cast<std::size_t>(edit.Width) - visible.size();
    if (rest > 0) WriteText(x + 1 + static_cast<int>(visible.size()), y, attribute, std::string(rest, ' '));
  }
  platform::SetCursorPosition(x + 1 + edit.Pos - edit.Offset, y);
  const int length = TrimmedLength(edit);
  PutCell(x, y, attribute, edit.Pos > 1 ? kLeftMark : ' ');
  PutCell(x + edit.Width + 1, y, attribute,
          edit.Pos <= length && edit.Pos < edit.MaxLen ? kRightMark : ' ');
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
  if (x < mouseX && mouseX < x + length - edit.Offset + 3) {
    edit.Pos = edit.Offset + mouseX - x - 1;
    KeepPosInField(edit);
    edit.Mode &= static_cast<std::uint8_t>(~emReplace);
  } else if (mouseX == x) {
    platform::PauseMs(10);
    LastKey = kLeftKey;
  } else if (mouseX == x + edit.Width + 1) {
    platform::PauseMs(10);
    LastKey = kRightKey;
  } else if (mouseX < x) {
    LastKey = kUpKey;
  } else if (mouseX > x + edit.Width + 1) {
    LastKey = kDownKey;
  }
}

}  // namespace

std::string EditLine(int x, int y, std::uint8_t attribute, int width, std::uint8_t mode, int maxLen,
                     std::string& text, int& pos, const CharSet& accept, const KeyTable& exitKeys,
                     const KeyTable& cancelKeys, std::uint8_t menuMode) {
  LineEdit edit = StartLineEdit(text, pos, width, mode, maxLen, accept);
  ShowInsertCursor();
  // A text field is the one reader of pasted text: it comes as typed characters, and what this
  // field has not read when it ends is dropped, never handed to the next control.
  struct PasteScope {
    bool Before = platform::AcceptPastedText(true);
    ~PasteScope() { platform::AcceptPastedText(Before); }
  } pasteScope;

  if (MouseButtons == 1) {
    const int length = static_cast<int>(TrimRightChar(edit.Text, ' ').size());
    if (MouseY == y && x < MouseX && MouseX < x + length - edit.Offset + 3) {
      edit.Pos = edit.Offset + MouseX - x - 1;
      KeepPosInField(edit);
    } else {
      LastKey = kEnterKey;
      pos = edit.Pos;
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
      PutCell(x + edit.Width + 1, y, attribute, ' ');
    }

    if (RunSelectedItem()) {
      SetCursorShape(shapeStart, shapeEnd);
      continue;
    }
    if (MouseButtons == 1) EditorMouse(edit, x, y);
    if (LastKey.empty()) continue;

    if (IsExitKey(exitKeys, LastKey)) {
      text = TrimRightChar(edit.Text, ' ');
      break;
    }
    if (InTable(cancelKeys, LastKey)) {
      text = edit.EntryText;
      break;
    }
    EditKey(edit, LastKey);
    if (LastKey == kInsKey && !(edit.Mode & (emDate | emTime))) ShowInsertCursor();
  }
  pos = edit.Pos;
  HideCursor();
  return LastKey;
}

void ResetLineEditor() { InsertMode = true; }

}  // namespace tui
