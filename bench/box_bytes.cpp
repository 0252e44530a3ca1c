// Bytes sent to the terminal when a message box opens and when it closes, compared with a full
// repaint of the same screens (the peer: what a terminal gets after a resize).
#include <cstdio>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/screen_writer.h"
#include "platform/video.h"
#include "tui/colours.h"
#include "tui/input.h"
#include "tui/menus.h"
#include "tui/message_box.h"
#include "tui/screen.h"

namespace {

// Remembers, for every frame shown, the bytes the screen writer sends for it.
class CountingDevice : public platform::HeadlessDevice {
 public:
  void Present(const platform::VideoFrame& frame) override {
    if (frame != Screen()) {
      Differences.push_back(platform::RenderDifference(Screen(), frame).size());
      Full.push_back(platform::RenderFull(frame).size());
    }
    HeadlessDevice::Present(frame);
  }
  std::vector<std::size_t> Differences;
  std::vector<std::size_t> Full;
};

void ColourScheme() {
  tui::desktop = 0x70;
  tui::dialog = tui::dialogTitle = tui::field = 0x20;
  tui::dialogHotkey = 0x28;
  tui::buttonFocused = 0x31;
  tui::buttonFocusedHotkey = 0x34;
  tui::button = tui::buttonDefault = 0x38;
  tui::buttonHotkey = 0x30;
  tui::buttonDefaultHotkey = 0x31;
  tui::fieldFocused = 0x70;
}

}  // namespace

int main() {
  CountingDevice device;
  platform::AttachDevice(&device);
  platform::ResetVideo();
  tui::MouseInit();
  tui::InitScreen();
  ColourScheme();
  for (int row = 1; row <= 25; ++row) tui::WriteText(1, row, tui::desktop, std::string(80, '\xB0'));
  platform::FlushScreen();
  device.Differences.clear();
  device.Full.clear();

  device.Wait(100);  // the box is shown while it waits, then Enter closes it
  device.Key(platform::keys::kEnter);
  tui::ShowMessage("Die Datei wurde umgewandelt.|12 Zeichen in 3 Zeilen.");
  platform::FlushScreen();
  platform::AttachDevice(nullptr);

  if (device.Differences.size() < 2) {
    std::printf("box_bytes: expected two screen changes, saw %zu\n", device.Differences.size());
    return 1;
  }
  const char* names[] = {"message box opens", "message box closes"};
  for (std::size_t i = 0; i < 2; ++i) {
    const std::size_t sent = device.Differences[i == 0 ? 0 : device.Differences.size() - 1];
    const std::size_t repaint = device.Full[i == 0 ? 0 : device.Full.size() - 1];
    std::printf("%-20s %6zu bytes   (full repaint %6zu bytes, ratio %.2f)\n", names[i], sent, repaint,
                static_cast<double>(sent) / static_cast<double>(repaint));
  }
  return 0;
}
