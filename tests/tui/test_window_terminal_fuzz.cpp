// The shell window's interpreter under random bytes (fixed seeds, so every run is the same): the
// child writes whatever it likes, and the interpreter must never write outside its rectangle,
// never lose its cursor, and always finish. The bytes lean towards the sequences it understands,
// so that parameters, private modes and the alternate screen are all reached.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/headless.h"
#include "platform/video.h"
#include "tui/window_terminal.h"

namespace {

// A byte that is, more often than chance would make it, a part of an escape sequence.
char RandomByte(std::mt19937& random) {
  static const std::string kPieces = "\x1b\x1b\x1b[[[?;;;0123456789hlmHJKrSTLM@PXsu78cDEM\r\n\b\t\x18\x1a\x07]P\\";
  const unsigned roll = random() % 8;
  if (roll < 4) return kPieces[random() % kPieces.size()];
  if (roll < 7) return static_cast<char>(0x20 + random() % 0x5F);
  return static_cast<char>(random() % 256);
}

// Private modes the interpreter acts on, with random parameters around them.
std::string RandomSequence(std::mt19937& random) {
  static const char* const kSequences[] = {"\x1b[?1049h", "\x1b[?1049l", "\x1b[?47h", "\x1b[?47l", "\x1b[?1047h",
                                           "\x1b[?1047l", "\x1b[?1048h", "\x1b[?1048l", "\x1b[?25l", "\x1b[?7l",
                                           "\x1b" "c", "\x1b[9999;9999H", "\x1b[9999@", "\x1b[9999L",
                                           "\x1b[3;2r", "\x1b[9999S", "\x1b[9999T", "\x1b[38;5;255;48;5;999m"};
  return kSequences[random() % (sizeof kSequences / sizeof *kSequences)];
}

TEST(WindowTerminalFuzz, RandomOutputStaysInsideTheRectangle) {
  struct Rectangle {
    int Left, Top, Right, Bottom;
  };
  const Rectangle rectangles[] = {{11, 4, 30, 7}, {1, 1, 80, 25}, {80, 25, 80, 25}, {3, 5, 77, 21}, {5, 9, 5, 12}};
  platform::HeadlessDevice device;
  platform::AttachDevice(&device);
  unsigned seed = 1;
  for (const Rectangle& r : rectangles) {
    SCOPED_TRACE("rectangle " + std::to_string(r.Left) + "," + std::to_string(r.Top));
    std::mt19937 random(seed++);
    platform::ResetVideo();
    for (int row = 1; row <= platform::kScreenRows; ++row)
      for (int column = 1; column <= platform::kScreenColumns; ++column) platform::PutCell(column, row, 0x17, 0xB0);
    for (int row = r.Top; row <= r.Bottom; ++row)
      for (int column = r.Left; column <= r.Right; ++column) platform::PutCell(column, row, 0x07, ' ');
    const platform::VideoFrame before = platform::Video();
    tui::WindowTerminal terminal(r.Left, r.Top, r.Right, r.Bottom);
    for (int chunk = 0; chunk < 8000; ++chunk) {
      std::string bytes;
      const int length = 1 + static_cast<int>(random() % 64);
      for (int i = 0; i < length; ++i) bytes += random() % 16 == 0 ? RandomSequence(random) : std::string(1, RandomByte(random));
      terminal.Write(bytes);
      terminal.TakeReplies();
      ASSERT_GE(terminal.Column(), 0);
      ASSERT_LT(terminal.Column(), terminal.Width());
      ASSERT_GE(terminal.Row(), 0);
      ASSERT_LT(terminal.Row(), terminal.Height());
      int column = 0, row = 0;
      platform::GetCursorPosition(column, row);
      ASSERT_EQ(column, r.Left + terminal.Column());
      ASSERT_EQ(row, r.Top + terminal.Row());
    }
    const platform::VideoFrame& after = platform::Video();
    for (int row = 1; row <= platform::kScreenRows; ++row)
      for (int column = 1; column <= platform::kScreenColumns; ++column) {
        if (column >= r.Left && column <= r.Right && row >= r.Top && row <= r.Bottom) continue;
        const std::size_t at = static_cast<std::size_t>((row - 1) * platform::kScreenColumns + column - 1);
        ASSERT_EQ(after.Cells[at].Character, before.Cells[at].Character) << column << "," << row;
        ASSERT_EQ(after.Cells[at].Attribute, before.Cells[at].Attribute) << column << "," << row;
      }
  }
  platform::AttachDevice(nullptr);
}

}  // namespace
