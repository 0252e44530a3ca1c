// Bytes sent to the terminal when the highlight moves one item down in a pull-down menu, against
// a full repaint of the same screen (what a terminal library without a cell cache would send).
#include <cstdio>
#include <vector>

#include "converter/main_menu.h"
#include "platform/cp437.h"
#include "platform/headless.h"
#include "platform/keyboard.h"
#include "platform/screen_writer.h"
#include "platform/video.h"
#include "tui/colours.h"
#include "tui/input.h"
#include "tui/menus.h"
#include "tui/screen.h"

namespace {

using platform::operator""_cp;

// Picture appends in key order, so index 0 is the screen before the Down key and index 1 the one
// after.
std::vector<platform::VideoFrame> gFrames;

// F12 takes a picture of the screen as the terminal would be sent it.
void Picture() {
  // The frame is stored as a copy, so later drawing cannot alter it; clearing LastKey uses up the
  // picture key.
  if (tui::LastKey == tui::Extended(0x86)) {
    gFrames.push_back(platform::Video());
    tui::LastKey.clear();
  }
}

void Nothing() {}

// The converter's own menu tree, with commands that do nothing.
void BuildMenus() {
  converter::BuildMenus({Nothing, Nothing, Nothing, Nothing, Nothing, Nothing, Nothing, Nothing, Nothing,
                         Nothing, Nothing, Nothing, Nothing});
}

}  // namespace

int main() {
  platform::HeadlessDevice device;
  platform::AttachDevice(&device);
  tui::InitScreen();
  tui::InitMenus();
  tui::desktop = 0x70;
  tui::menu = 0x30;
  tui::menuHotkey = 0x34;
  tui::titleLine = 0x47;
  tui::StatusText = std::string_view("F1 Hilfe  F3 Text  F10 Menü"_cp);
  tui::KeyHook = Picture;
  BuildMenus();
  tui::DrawDesktop(tui::CentreText("\"Umkodier\"  Laut-Wandler", ' ', 80), "");

  const std::uint16_t picture = platform::keys::Word(0x86, 0);
  device.Alt('d');
  for (const std::uint16_t key : {picture, platform::keys::kDown, picture, platform::keys::kEsc}) {
    device.Wait(50);
    device.Key(key);
  }
  device.Wait(50);
  device.Type("q");
  tui::WaitEvent(tui::kMenusOn);
  if (gFrames.size() != 2) {
    std::printf("menu_bytes: the pull-down was not shown as expected\n");
    return 1;
  }
  const std::size_t move = platform::RenderDifference(gFrames[0], gFrames[1]).size();
  const std::size_t full = platform::RenderFull(gFrames[1]).size();
  std::printf("pull-down highlight move: %zu bytes (goal: under 300): %s\n", move, move < 300 ? "met" : "missed");
  std::printf("peer: full repaint of the same screen: %zu bytes; ratio %.3f\n", full,
              static_cast<double>(move) / static_cast<double>(full));
  tui::InitMenus();
  platform::AttachDevice(nullptr);
  return move < 300 ? 0 : 2;
}
