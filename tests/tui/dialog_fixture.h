// Shared ground for the dialog tests: a scripted headless device, a palette in which every colour
// slot differs, snapshots of the screen taken from the key hook while a dialog waits, and an
// expected-screen builder compared cell by cell (characters and attributes) with the real one.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "platform/headless.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/video.h"
#include "tui/colours.h"
#include "tui/help_topic.h"
#include "tui/input.h"
#include "tui/line_editor.h"
#include "tui/menus.h"
#include "tui/screen.h"

namespace tui_test {

// Distinct values, so that a cell drawn from the wrong slot shows.
struct Palette {
  static constexpr std::uint8_t desktop = 0x70, dialog = 0x20, dialogHotkey = 0x2E,
                                dialogTitle = 0x2F, buttonFocused = 0x31, buttonFocusedHotkey = 0x34,
                                button = 0x38, buttonHotkey = 0x30, buttonDefault = 0x3B,
                                buttonDefaultHotkey = 0x3E, fieldFocused = 0x5E, field = 0x1F,
                                errorBox = 0x4F;
};

inline void ApplyPalette() {
  tui::desktop = Palette::desktop;
  tui::dialog = Palette::dialog;
  tui::dialogHotkey = Palette::dialogHotkey;
  tui::dialogTitle = Palette::dialogTitle;
  tui::buttonFocused = Palette::buttonFocused;
  tui::buttonFocusedHotkey = Palette::buttonFocusedHotkey;
  tui::button = Palette::button;
  tui::buttonHotkey = Palette::buttonHotkey;
  tui::buttonDefault = Palette::buttonDefault;
  tui::buttonDefaultHotkey = Palette::buttonDefaultHotkey;
  tui::fieldFocused = Palette::fieldFocused;
  tui::field = Palette::field;
  tui::errorBox = Palette::errorBox;
}

// An expected screen: starts as a copy of a real one, then the cells the test expects are set.
class Picture {
 public:
  explicit Picture(const platform::VideoFrame& from) : frame_(from) {}
  // `utf8` is readable text; each glyph becomes its CP437 cell.
  Picture& Text(int column, int row, std::uint8_t attribute, std::string_view utf8) {
    for (char byte : platform::Utf8ToCp437(utf8)) Set(column++, row, attribute, byte);
    return *this;
  }
  Picture& Attr(int column, int row, std::uint8_t attribute, int count) {
    for (int i = 0; i < count; ++i) At(column + i, row).attribute = attribute;
    return *this;
  }
  Picture& Fill(int left, int top, int right, int bottom, std::uint8_t attribute, char cp437 = ' ') {
    for (int row = top; row <= bottom; ++row)
      for (int column = left; column <= right; ++column) Set(column, row, attribute, cp437);
    return *this;
  }
  // The colour screen's shadow: attribute 08h, characters kept.
  Picture& Shade(int left, int top, int right, int bottom) {
    for (int row = top; row <= bottom; ++row)
      for (int column = left; column <= right; ++column) At(column, row).attribute = 0x08;
    return *this;
  }
  // A framed, cleared, shadowed window with all edges double and a centred [title], as the
  // boxes open it; (left, top, right, bottom) is the inside.
  Picture& Box(int left, int top, int right, int bottom, std::uint8_t frame, std::uint8_t titleAttr,
               std::string_view title) {
    const int l = left - 1, t = top - 1, r = right + 1, b = bottom + 1;
    Fill(l, t, r, b, frame, static_cast<char>(0xCD));
    Fill(l, t + 1, r, b - 1, frame, static_cast<char>(0xBA));
    Fill(left, top, right, bottom, frame, ' ');
    Set(l, t, frame, static_cast<char>(0xC9)).Set(r, t, frame, static_cast<char>(0xBB));
    Set(l, b, frame, static_cast<char>(0xC8)).Set(r, b, frame, static_cast<char>(0xBC));
    const int length = static_cast<int>(platform::Utf8ToCp437(title).size());
    const int start = (l + r + 1 - length) / 2;
    Set(start - 1, t, frame, '[').Set(start + length, t, frame, ']');
    Text(start, t, titleAttr, title);
    Shade(r + 1, t + 1, r + 1, b + 1);
    Shade(l + 1, b + 1, r + 1, b + 1);
    return *this;
  }
  // A button as the dialogs draw it: text with its hotkey, ▀ shadow below, ▄ at its right end.
  Picture& Button(int column, int row, std::uint8_t attribute, std::uint8_t hot,
                  std::string_view text, std::uint8_t dialogAttr) {
    int cells = 0;
    bool marked = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '^' && !marked) {
        marked = true;
        Set(column + cells++, row, hot, text[++i]);
      } else {
        Set(column + cells++, row, attribute, text[i]);
      }
    }
    const std::uint8_t shadow = dialogAttr & 0xF0;
    for (int i = 1; i <= cells; ++i) Set(column + i, row + 1, shadow, static_cast<char>(0xDF));
    Set(column + cells, row, shadow, static_cast<char>(0xDC));
    return *this;
  }
  Picture& Set(int column, int row, std::uint8_t attribute, char cp437) {
    auto& cell = At(column, row);
    cell.attribute = attribute;
    cell.character = static_cast<std::uint8_t>(cp437);
    return *this;
  }
  const platform::VideoFrame& frame() const { return frame_; }

 private:
  platform::Cell& At(int column, int row) {
    return frame_.cells[static_cast<std::size_t>((row - 1) * platform::kScreenColumns + column - 1)];
  }
  platform::VideoFrame frame_;
};

// Every cell alike; on a difference the rows that differ, as text and attributes.
inline ::testing::AssertionResult SameScreen(const Picture& expected, const platform::VideoFrame& actual) {
  std::string report;
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    std::string wantText, gotText, wantAttr, gotAttr;
    bool differs = false;
    for (int column = 1; column <= platform::kScreenColumns; ++column) {
      const auto index = static_cast<std::size_t>((row - 1) * platform::kScreenColumns + column - 1);
      const auto& want = expected.frame().cells[index];
      const auto& got = actual.cells[index];
      differs = differs || !(want == got);
      platform::AppendUtf8(wantText, platform::Cp437ToUnicode(want.character));
      platform::AppendUtf8(gotText, platform::Cp437ToUnicode(got.character));
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X ", want.attribute);
      wantAttr += hex;
      std::snprintf(hex, sizeof hex, "%02X ", got.attribute);
      gotAttr += hex;
    }
    if (differs) {
      report += "row " + std::to_string(row) + "\n  want |" + wantText + "|\n  got  |" + gotText +
                "|\n  want " + wantAttr + "\n  got  " + gotAttr + "\n";
    }
  }
  if (report.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << report;
}

// The screens shown at each key the dialog under test receives (taken by the key hook).
inline std::vector<platform::VideoFrame>& Snapshots() {
  static std::vector<platform::VideoFrame> shots;
  return shots;
}
inline platform::HeadlessDevice*& SnapshotDevice() {
  static platform::HeadlessDevice* device = nullptr;
  return device;
}
inline void SnapshotOnKey() {
  if (tui::LastKey.empty() || SnapshotDevice() == nullptr) return;
  platform::FlushScreen();
  Snapshots().push_back(SnapshotDevice()->Screen());
}

// A fresh machine for every test: headless device with a mouse, empty keyboard, the palette,
// a desktop of blanks, no window open.
class DialogFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::AttachDevice(&device);
    platform::ResetVideo();
    platform::ResetKeyboard();
    platform::ResetMouse();
    tui::MouseInit();
    tui::InitScreen();
    ApplyPalette();
    tui::LastKey.clear();
    tui::MouseButtons = 0;
    tui::InsertMode = true;
    tui::HelpTopic = std::string_view("Bedienung");
    tui::KeyHook = SnapshotOnKey;
    Snapshots().clear();
    SnapshotDevice() = &device;
  }
  void TearDown() override {
    while (tui::TopWindow != nullptr) tui::CloseWindow();
    tui::KeyHook = [] {};
    SnapshotDevice() = nullptr;
    platform::AttachDevice(nullptr);
  }
  // The desktop the dialogs open on, already shown.
  platform::VideoFrame Desktop() {
    for (int row = 1; row <= platform::kScreenRows; ++row)
      tui::WriteText(1, row, Palette::desktop, std::string(80, ' '));
    platform::FlushScreen();
    return device.Screen();
  }
  platform::VideoFrame Shown() {
    platform::FlushScreen();
    return device.Screen();
  }

  platform::HeadlessDevice device;
};

}  // namespace tui_test
