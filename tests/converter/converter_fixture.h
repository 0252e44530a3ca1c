// Runs the converter on the headless device: the script of keys and clicks is played until it is
// used up or the program ends. When the converter waits with the script used up, the state it
// waits in is kept (`waited`), and then every open box is closed with Esc and the program ended
// with Alt-X, so that the run unwinds only through the main loop and frees what it allocated.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "converter/app_state.h"
#include "converter/settings.h"
#include "converter/startup.h"
#include "platform/device.h"
#include "platform/dos_path.h"
#include "platform/headless.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/video.h"
#include "support/scratch_dir.h"
#include "tui/colours.h"
#include "tui/help_topic.h"
#include "tui/menus.h"
#include "tui/screen.h"

namespace converter_test {

// What the converter showed and held when it first waited with nothing more to read.
struct Waiting {
  std::string Text;  // the screen as UTF-8, 25 rows
  platform::VideoFrame Frame;
  int Windows = 0;
  std::string Topic;
  char ColourLetter = 0;
  std::uint8_t Menu = 0;
  bool BrightBackground = false;
  std::string Row(int row) const { return Text.substr(RowStart(row), RowLength(row)); }
  std::uint8_t Attribute(int column, int row) const { return Frame.Cells[(row - 1) * 80 + column - 1].Attribute; }

 private:
  std::size_t RowStart(int row) const {
    std::size_t position = 0;
    for (int r = 1; r < row; ++r) position = Text.find('\n', position) + 1;
    return position;
  }
  std::size_t RowLength(int row) const { return Text.find('\n', RowStart(row)) - RowStart(row); }
};

struct ProgramEnded {
  int ExitCode;
  std::string ClosingLine;
};

inline void ThrowEnded(int exitCode, std::string_view closingLine) {
  throw ProgramEnded{exitCode, std::string(closingLine)};
}

class ConverterTest : public ::testing::Test {
 protected:
  static constexpr int kStillRunning = -1;

  void SetUp() override {
    while (tui::OpenWindowCount() > 0) tui::CloseWindow();
    platform::ResetVideo();
    platform::ResetKeyboard();
    platform::ResetMouse();
    platform::AttachDevice(&device);
    tui::MenuBarRow = 0;
    tui::StatusRow = 0;
    tui::KeyHook = [] {};
    converter::ChosenText.Clear();
    converter::EndProcess = ThrowEnded;
    scratch.emplace();  // a fresh one each time: some tests start over with TearDown and SetUp
    directory = scratch->HostPath;
    converter::SettingsDirectory = scratch->DosPath + "\\";
    waited.reset();
    device.OnExhausted([this] { WaitedWithNothingToRead(); });
  }

  void WaitedWithNothingToRead() {
    if (waited) throw platform::ScriptExhausted{};  // the closing keys did not end it
    device.Present(platform::Video());
    Waiting state;
    state.Text = device.Text();
    state.Frame = device.Screen();
    state.Windows = tui::OpenWindowCount();
    state.Topic = tui::HelpTopic.str();
    state.ColourLetter = converter::ColourLetter;
    state.Menu = tui::menu;
    state.BrightBackground = platform::BrightBackground();
    waited = state;
    for (int i = 0; i < 6; ++i) {
      device.Key(platform::keys::kEsc);
      device.Wait(100);
    }
    device.Key(platform::keys::Word(0x2D, 0), true);  // Alt-X
  }

  void TearDown() override {
    while (tui::OpenWindowCount() > 0) tui::CloseWindow();
    platform::AttachDevice(nullptr);
    converter::SettingsDirectory.clear();
    scratch.reset();
  }

  // Plays the script; the exit code when the script ended the program, kStillRunning when the
  // program waited for more (its state then is in `waited`).
  int Run(const std::vector<std::string>& parameters = {}) {
    int exitCode = kStillRunning;
    try {
      converter::RunConverter(parameters);
    } catch (const platform::ScriptExhausted&) {
    } catch (const ProgramEnded& ended) {
      closingLine = ended.ClosingLine;
      exitCode = ended.ExitCode;
    }
    return waited ? kStillRunning : exitCode;
  }

  // Scripted input with the pause a person leaves before the next key, so that a pull-down is
  // open before its letter comes (a pull-down drops a key that waits when it opens).
  void Key(std::uint16_t word) {
    device.Key(word);
    device.Wait(100);
  }
  void Enter() { Key(platform::keys::kEnter); }
  void Alt(char letter) {
    device.Alt(letter);
    device.Wait(100);
  }
  void Type(const std::string& text) {
    device.Type(text);
    device.Wait(100);
  }
  void OpenColourDialog() {
    Alt('o');
    Type("f");
  }

  std::filesystem::path SettingsPath() const { return directory / "Umkodier.CFG"; }
  void WriteSettings(const std::string& bytes) { std::ofstream(SettingsPath(), std::ios::binary) << bytes; }
  std::string ReadSettings() const {
    std::ifstream in(SettingsPath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  platform::HeadlessDevice device;
  std::optional<test_support::ScratchDir> scratch;
  std::filesystem::path directory;
  // The state the program waited in; a test that expected a wait fails when there was none.
  const Waiting& Waited() {
    static const Waiting none = [] {
      Waiting empty;
      empty.Text = std::string(25, '\n');
      return empty;
    }();
    EXPECT_TRUE(waited.has_value()) << "the program did not wait";
    return waited ? *waited : none;
  }

  std::string closingLine;
  std::optional<Waiting> waited;
};

}  // namespace converter_test
