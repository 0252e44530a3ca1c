// The renderer's bytes: read token by token, and played into a terminal emulator (libvterm) to
// see that the terminal ends up showing exactly the frame.
#include "platform/screen_writer.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <random>
#include <vector>

#include "platform/cp437.h"

namespace platform {
namespace {

constexpr std::string_view kSyncBegin = "\x1b[?2026h";
constexpr std::string_view kSyncEnd = "\x1b[?2026l";

// The output split into escape sequences (CSI ... final) and runs of text.
struct Token {
  bool csi = false;
  std::string text;      // the whole sequence, or the text
  char final = 0;        // of a CSI
  std::string params;    // of a CSI, between '[' and the final byte
};

std::vector<Token> Tokenize(std::string_view bytes) {
  std::vector<Token> tokens;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (bytes[pos] == '\x1b') {
      EXPECT_EQ(bytes.substr(pos, 2), "\x1b[") << "only CSI sequences are written";
      std::size_t end = pos + 2;
      while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
      Token t{true, std::string(bytes.substr(pos, end + 1 - pos)), end < bytes.size() ? bytes[end] : '\0',
              std::string(bytes.substr(pos + 2, end - pos - 2))};
      tokens.push_back(t);
      pos = end + 1;
    } else {
      if (tokens.empty() || tokens.back().csi) tokens.push_back(Token{});
      tokens.back().text += bytes[pos++];
    }
  }
  return tokens;
}

bool IsCursorMove(const Token& t) { return t.csi && (t.final == 'H' || t.final == 'C' || t.final == 'D'); }
bool IsSgr(const Token& t) { return t.csi && t.final == 'm'; }

int Count(const std::vector<Token>& tokens, bool (*kind)(const Token&)) {
  int n = 0;
  for (const auto& t : tokens) n += kind(t);
  return n;
}

std::string Text(const std::vector<Token>& tokens) {
  std::string text;
  for (const auto& t : tokens)
    if (!t.csi) text += t.text;
  return text;
}

VideoFrame HiddenCursorFrame() {
  VideoFrame frame;
  frame.cursorStart = 0x20;
  return frame;
}

// A typical screen: desktop shading, a framed dialog, a menu bar and a status line.
VideoFrame TypicalScreen() {
  VideoFrame frame;
  auto put = [&](int column, int row, std::uint8_t attribute, std::uint8_t character) {
    frame.cells[(row - 1) * kScreenColumns + column - 1] = {character, attribute};
  };
  for (int row = 1; row <= kScreenRows; ++row)
    for (int column = 1; column <= kScreenColumns; ++column) put(column, row, 0x17, 0xB1);
  for (int column = 1; column <= kScreenColumns; ++column) {
    put(column, 1, 0x70, ' ');
    put(column, 25, 0x70, ' ');
  }
  const std::string_view menu = " Datei  Konvertieren  Optionen  Info"_cp;
  for (std::size_t i = 0; i < menu.size(); ++i) put(2 + static_cast<int>(i), 1, 0x70, menu[i]);
  for (int row = 8; row <= 16; ++row)
    for (int column = 20; column <= 60; ++column) put(column, row, 0x70, ' ');
  const std::string_view text = "Wandlung läuft -- Geduld!"_cp;
  for (std::size_t i = 0; i < text.size(); ++i) put(29 + static_cast<int>(i), 12, 0xF0, text[i]);
  frame.cursorStart = 0x20;
  return frame;
}

TEST(ScreenWriter, EqualFramesWriteNothing) {
  EXPECT_EQ(RenderDifference(VideoFrame{}, VideoFrame{}), "");
  VideoFrame a = TypicalScreen(), b = TypicalScreen();
  EXPECT_EQ(RenderDifference(a, b), "");
}

TEST(ScreenWriter, OneCellChangeWritesOnlyThatCell) {
  const VideoFrame shown = HiddenCursorFrame();
  VideoFrame next = shown;
  next.cells[(12 - 1) * 80 + 40 - 1] = {0x84, 0x1E};
  const std::string bytes = RenderDifference(shown, next);
  ASSERT_TRUE(bytes.starts_with(kSyncBegin) && bytes.ends_with(kSyncEnd)) << bytes;
  const auto tokens = Tokenize(bytes.substr(kSyncBegin.size(), bytes.size() - kSyncBegin.size() - kSyncEnd.size()));
  EXPECT_EQ(Count(tokens, IsCursorMove), 1);
  EXPECT_EQ(Count(tokens, IsSgr), 1);
  EXPECT_EQ(Text(tokens), "ä");
  EXPECT_EQ(tokens.size(), 3u);
}

TEST(ScreenWriter, OneCellChangeWithTheCursorShownMovesBackToIt) {
  VideoFrame shown;
  shown.cursorColumn = 5;
  shown.cursorRow = 3;
  VideoFrame next = shown;
  next.cells[(20 - 1) * 80 + 70 - 1] = {'x', 0x07};
  const auto tokens = Tokenize(RenderDifference(shown, next));
  EXPECT_EQ(Count(tokens, IsCursorMove), 2);  // to the cell, back to the cursor
  EXPECT_EQ(Count(tokens, IsSgr), 1);
  EXPECT_EQ(tokens[tokens.size() - 2].text, "\x1b[3;5H");
}

TEST(ScreenWriter, FullScreenIsOneStringWithEveryCell) {
  const VideoFrame screen = TypicalScreen();
  const std::string bytes = RenderFull(screen);
  ASSERT_TRUE(bytes.starts_with(kSyncBegin) && bytes.ends_with(kSyncEnd));
  EXPECT_EQ(bytes.find(kSyncBegin, 1), std::string::npos);  // one synchronized update
  const auto tokens = Tokenize(bytes);
  std::string expected;
  for (const Cell& cell : screen.cells) AppendUtf8(expected, kCp437Glyphs[cell.character]);
  EXPECT_EQ(Text(tokens), expected);
  // SGR only where the attribute changes: the reset before clearing, menu bar, desktop, into and
  // out of the dialog on its 9 rows, into and out of the blinking line, status line.
  EXPECT_EQ(Count(tokens, IsSgr), 1 + 1 + 1 + 2 * 9 + 2 + 1);
}

TEST(ScreenWriter, NoControlByteEverReachesTheTerminalAsText) {
  VideoFrame next = HiddenCursorFrame();
  int i = 0;
  for (int byte = 0; byte < 256; ++byte) next.cells[i++] = {static_cast<std::uint8_t>(byte), 0x07};
  for (const std::string& bytes : {RenderFull(next), RenderDifference(HiddenCursorFrame(), next)}) {
    for (const Token& t : Tokenize(bytes)) {
      if (t.csi) continue;
      std::size_t pos = 0;
      while (pos < t.text.size()) {
        const char32_t code = DecodeUtf8(t.text, pos);
        EXPECT_FALSE(code < 0x20 || (code >= 0x7F && code < 0xA0) || code == 0xFFFD) << std::hex << std::uint32_t(code);
      }
    }
  }
}

struct SgrCase {
  std::uint8_t attribute;
  bool brightBackground;
  const char* sgr;
};

TEST(ScreenWriter, AttributesMapToIndexedColours) {
  const SgrCase cases[] = {
      {0x07, false, "\x1b[0;37;40m"},    // light grey on black
      {0x1F, false, "\x1b[0;97;44m"},    // white on blue: PC blue 1 is ANSI blue 4
      {0x4E, false, "\x1b[0;93;41m"},    // yellow on red: PC red 4 is ANSI red 1
      {0x62, false, "\x1b[0;32;43m"},    // green on brown (ANSI yellow)
      {0x3C, false, "\x1b[0;91;46m"},    // light red on cyan
      {0x59, false, "\x1b[0;94;45m"},    // light blue on magenta
      {0x08, false, "\x1b[0;90;40m"},    // dark grey
      {0x87, false, "\x1b[0;37;40;5m"},  // bit 7 blinks
      {0x87, true, "\x1b[0;37;100m"},    // or makes the background bright
      {0xF0, false, "\x1b[0;30;47;5m"},
      {0xF0, true, "\x1b[0;30;107m"},
      {0x9B, true, "\x1b[0;96;104m"},
  };
  for (const auto& c : cases) {
    VideoFrame shown = HiddenCursorFrame();
    shown.brightBackground = c.brightBackground;
    VideoFrame next = shown;
    next.cells[0] = {'A', c.attribute};
    const auto tokens = Tokenize(RenderDifference(shown, next));
    std::vector<std::string> sgrs;
    for (const auto& t : tokens)
      if (IsSgr(t)) sgrs.push_back(t.text);
    EXPECT_EQ(sgrs, std::vector<std::string>{c.sgr}) << "attribute " << std::hex << int(c.attribute);
  }
}

TEST(ScreenWriter, SgrNamesOnlyWhatChangesBetweenNeighbours) {
  VideoFrame next = HiddenCursorFrame();
  next.cells[0] = {'a', 0x1F};
  next.cells[1] = {'b', 0x1E};  // foreground only
  next.cells[2] = {'c', 0x9E};  // blink on
  next.cells[3] = {'d', 0x2E};  // background, blink off
  std::vector<std::string> sgrs;
  for (const auto& t : Tokenize(RenderDifference(HiddenCursorFrame(), next)))
    if (IsSgr(t)) sgrs.push_back(t.params);
  EXPECT_EQ(sgrs, (std::vector<std::string>{"0;97;44", "93", "5", "42;25"}));
}

TEST(ScreenWriter, FlippingTheBlinkSwitchRepaintsCellsWithBitSeven) {
  VideoFrame shown = HiddenCursorFrame();
  shown.cells[5] = {'B', 0xC7};
  shown.cells[6] = {'n', 0x47};
  VideoFrame next = shown;
  next.brightBackground = true;
  const auto tokens = Tokenize(RenderDifference(shown, next));
  EXPECT_EQ(Text(tokens), "B");
}

struct CursorCase {
  const char* name;
  std::uint8_t start;
  int column, row;
  std::vector<std::string> tail;  // the sequences after the cells
};

TEST(ScreenWriter, CursorShapeAndVisibility) {
  const CursorCase cases[] = {
      {"underline", 6, 10, 5, {"\x1b[5;10H", "\x1b[3 q", "\x1b[?25h"}},
      {"block", 0, 1, 1, {"\x1b[H", "\x1b[1 q", "\x1b[?25h"}},
      {"monochrome underline", 12, 80, 25, {"\x1b[25;80H", "\x1b[3 q", "\x1b[?25h"}},
      {"hidden by bit 5", 0x20, 10, 5, {"\x1b[?25l"}},
      {"hidden by 40", 40, 10, 5, {"\x1b[?25l"}},
      {"off the screen", 6, 1, 26, {"\x1b[?25l"}},
  };
  for (const auto& c : cases) {
    VideoFrame next;
    next.cursorStart = c.start;
    next.cursorColumn = c.column;
    next.cursorRow = c.row;
    const std::string bytes = RenderFull(next);
    std::vector<std::string> tail;
    for (const auto& t : Tokenize(bytes)) tail.push_back(t.text);
    tail.erase(tail.begin(), tail.end() - static_cast<long>(c.tail.size()) - 1);
    tail.pop_back();  // the end of synchronized output
    EXPECT_EQ(tail, c.tail) << c.name;
  }
}

TEST(ScreenWriter, CursorChangesAloneWriteOnlyTheCursor) {
  VideoFrame shown;
  shown.cursorColumn = 10;
  shown.cursorRow = 5;
  VideoFrame moved = shown;
  moved.cursorColumn = 14;
  EXPECT_EQ(RenderDifference(shown, moved), std::string(kSyncBegin) + "\x1b[4C" + std::string(kSyncEnd));
  VideoFrame block = shown;
  block.cursorStart = 0;
  EXPECT_EQ(RenderDifference(shown, block), std::string(kSyncBegin) + "\x1b[1 q" + std::string(kSyncEnd));
  VideoFrame hidden = shown;
  hidden.cursorStart = 0x20;
  EXPECT_EQ(RenderDifference(shown, hidden), std::string(kSyncBegin) + "\x1b[?25l" + std::string(kSyncEnd));
  EXPECT_EQ(RenderDifference(hidden, shown),
            std::string(kSyncBegin) + "\x1b[5;10H\x1b[3 q\x1b[?25h" + std::string(kSyncEnd));
  VideoFrame otherUnderline = shown;
  otherUnderline.cursorStart = 5;  // still an underline: nothing to send
  EXPECT_EQ(RenderDifference(shown, otherUnderline), "");
}

// A terminal emulator that the bytes are played into.
class Emulator {
 public:
  Emulator() : vt_(vterm_new(kScreenRows, kScreenColumns)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~Emulator() { vterm_free(vt_); }
  void Feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

  // What the emulator shows at a cell, as the frame would say it.
  void Expect(const VideoFrame& frame, int column, int row) const {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    const Cell& want = frame.cells[(row - 1) * kScreenColumns + column - 1];
    const char32_t glyph = cell.chars[0] ? cell.chars[0] : U' ';
    ASSERT_EQ(glyph, kCp437Glyphs[want.character]) << "at " << column << "," << row;
    const int fg = want.attribute & 0x0F;
    const int bg = (want.attribute >> 4) & (frame.brightBackground ? 0x0F : 0x07);
    const bool blink = !frame.brightBackground && (want.attribute & 0x80);
    ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&cell.fg) && VTERM_COLOR_IS_INDEXED(&cell.bg));
    ASSERT_EQ(cell.fg.indexed.idx, PcToAnsi(fg)) << "at " << column << "," << row;
    ASSERT_EQ(cell.bg.indexed.idx, PcToAnsi(bg)) << "at " << column << "," << row;
    ASSERT_EQ(bool(cell.attrs.blink), blink) << "at " << column << "," << row;
  }
  void ExpectCursor(int column, int row) const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    EXPECT_EQ(pos.col + 1, column);
    EXPECT_EQ(pos.row + 1, row);
  }

 private:
  static int PcToAnsi(int pc) {
    static constexpr int kOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return kOrder[pc & 7] + (pc & 8);
  }
  VTerm* vt_;
  VTermScreen* screen_;
};

void ExpectShows(const Emulator& emulator, const VideoFrame& frame) {
  for (int row = 1; row <= kScreenRows; ++row)
    for (int column = 1; column <= kScreenColumns; ++column) {
      ASSERT_NO_FATAL_FAILURE(emulator.Expect(frame, column, row));
    }
}

// Random edits of every kind, including the last column and runs of neighbours, played in
// sequence: after each difference the terminal shows exactly the new frame.
TEST(ScreenWriter, DifferencesKeepATerminalInStepWithTheFrames) {
  std::mt19937 random(437);
  Emulator emulator;
  VideoFrame shown = TypicalScreen();
  emulator.Feed(RenderFull(shown));
  ASSERT_NO_FATAL_FAILURE(ExpectShows(emulator, shown));
  for (int step = 0; step < 60; ++step) {
    VideoFrame next = shown;
    const int edits = step % 3 == 0 ? 400 : 1 + static_cast<int>(random() % 12);
    for (int e = 0; e < edits; ++e) {
      const int start = static_cast<int>(random() % next.cells.size());
      const int run = 1 + static_cast<int>(random() % 6);
      const Cell cell{static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random() % 4 ? 0x70 : random())};
      for (int i = start; i < start + run && i < static_cast<int>(next.cells.size()); ++i) next.cells[i] = cell;
    }
    if (step % 7 == 0) next.brightBackground = !next.brightBackground;
    next.cursorStart = step % 4 == 0 ? 0x20 : step % 4 == 1 ? 0 : 6;
    next.cursorColumn = 1 + static_cast<int>(random() % 80);
    next.cursorRow = 1 + static_cast<int>(random() % 25);
    emulator.Feed(RenderDifference(shown, next));
    ASSERT_NO_FATAL_FAILURE(ExpectShows(emulator, next)) << "step " << step;
    if (next.cursorStart != 0x20) emulator.ExpectCursor(next.cursorColumn, next.cursorRow);
    shown = next;
  }
}

}  // namespace
}  // namespace platform
