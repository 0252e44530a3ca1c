// Shared ground for the dialog tests: a scripted headless device, a palette in which every colour
// slot differs, and snapshots of the screen taken from the key hook while a dialog waits (compared
// with the expected screens of support/whole_screen.h).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/headless.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/video.h"
#include "support/whole_screen.h"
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
