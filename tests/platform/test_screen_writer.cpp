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
  bool Csi = false;
  std::string Text;      // the whole sequence, or the text
  char Final = 0;        // of a CSI
  std::string Params;    // of a CSI, between '[' and the final byte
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
      if (tokens.empty() || tokens.back().Csi) tokens.push_back(Token{});
      tokens.back().Text += bytes[pos++];
    }
  }
  return tokens;
}

bool IsCursorMove(const Token& t) { return t.Csi && (t.Final == 'H' || t.Final == 'C' || t.Final == 'D'); }
bool IsSgr(const Token& t) { return t.Csi && t.Final == 'm'; }

int Count(const std::vector<Token>& tokens, bool (*kind)(const Token&)) {
  int n = 0;
  for (const auto& t : tokens) n += kind(t);
  return n;
}

std::string Text(const std::vector<Token>& tokens) {
  std::string text;
  for (const auto& t : tokens)
    if (!t.Csi) text += t.Text;
  return text;
}

VideoFrame HiddenCursorFrame() {
  VideoFrame frame;
  frame.CursorStart = 0x20;
  return frame;
}

// A typical screen: desktop shading, a framed dialog, a menu bar and a status line.
VideoFrame TypicalScreen() {
  VideoFrame frame;
  auto put = [&](int column, int row, std::uint8_t attribute, std::uint8_t character) {
    frame.Cells[(row - 1) * kScreenColumns + column - 1] = {character, attribute};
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
  frame.CursorStart = 0x20;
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
  next.Cells[(12 - 1) * 80 + 40 - 1] = {0x84, 0x1E};
  const auto tokens = Tokenize(RenderDifference(shown, next));
  EXPECT_EQ(Count(tokens, IsCursorMove), 1);
  EXPECT_EQ(Count(tokens, IsSgr), 1);
  EXPECT_EQ(Text(tokens), "ä");
  EXPECT_EQ(tokens.size(), 3u);
}

TEST(ScreenWriter, OneCellChangeWithTheCursorShownMovesBackToIt) {
  VideoFrame shown;
  shown.CursorColumn = 5;
  shown.CursorRow = 3;
  VideoFrame next = shown;
  next.Cells[(20 - 1) * 80 + 70 - 1] = {'x', 0x07};
  const auto tokens = Tokenize(RenderDifference(shown, next));
  EXPECT_EQ(Count(tokens, IsCursorMove), 2);  // to the cell, back to the cursor
  EXPECT_EQ(Count(tokens, IsSgr), 1);
  EXPECT_EQ(tokens.back().Text, "\x1b[3;5H");
}

TEST(ScreenWriter, FullScreenIsOneStringWithEveryCell) {
  const VideoFrame screen = TypicalScreen();
  const std::string bytes = RenderFull(screen);
  ASSERT_TRUE(bytes.starts_with(kSyncBegin) && bytes.ends_with(kSyncEnd));
  EXPECT_EQ(bytes.find(kSyncBegin, 1), std::string::npos);  // one synchronized update
  const auto tokens = Tokenize(bytes);
  std::string expected;
  for (const Cell& cell : screen.Cells) AppendUtf8(expected, kCp437Glyphs[cell.Character]);
  EXPECT_EQ(Text(tokens), expected);
  // SGR only where the attribute changes: the reset before clearing, menu bar, desktop, into and
  // out of the dialog on its 9 rows, into and out of the blinking line, status line.
  EXPECT_EQ(Count(tokens, IsSgr), 1 + 1 + 1 + 2 * 9 + 2 + 1);
}

// A frame that may reach the terminal in pieces is synchronized; a small difference goes out in one
// write and needs no wrapper.
TEST(ScreenWriter, LargeUpdatesAreSynchronizedSmallOnesAreNot) {
  VideoFrame oneCell = TypicalScreen();
  oneCell.Cells[(12 - 1) * 80 + 40 - 1] = {0x84, 0x1E};
  VideoFrame rowChanged = TypicalScreen();
  for (int column = 1; column <= kScreenColumns; ++column) rowChanged.Cells[(5 - 1) * 80 + column - 1] = {'a', 0x1E};
  const struct {
    const char* Name;
    std::string Bytes;
    bool Synchronized;
  } cases[] = {
      {"full repaint", RenderFull(TypicalScreen()), true},
      {"a whole new screen", RenderDifference(HiddenCursorFrame(), TypicalScreen()), true},
      {"one cell", RenderDifference(TypicalScreen(), oneCell), false},
      {"one row", RenderDifference(TypicalScreen(), rowChanged), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Bytes.starts_with(kSyncBegin), c.Synchronized);
    EXPECT_EQ(c.Bytes.ends_with(kSyncEnd), c.Synchronized);
    EXPECT_EQ(c.Bytes.find(kSyncBegin, 1), std::string::npos);
  }
}

TEST(ScreenWriter, NoControlByteEverReachesTheTerminalAsText) {
  VideoFrame next = HiddenCursorFrame();
  int i = 0;
  for (int byte = 0; byte < 256; ++byte) next.Cells[i++] = {static_cast<std::uint8_t>(byte), 0x07};
  for (const std::string& bytes : {RenderFull(next), RenderDifference(HiddenCursorFrame(), next)}) {
    for (const Token& t : Tokenize(bytes)) {
      if (t.Csi) continue;
      std::size_t pos = 0;
      while (pos < t.Text.size()) {
        const char32_t code = DecodeUtf8(t.Text, pos);
        EXPECT_FALSE(code < 0x20 || (code >= 0x7F && code < 0xA0) || code == 0xFFFD) << std::hex << std::uint32_t(code);
      }
    }
  }
}

struct SgrCase {
  std::uint8_t Attribute;
  bool BrightBackground;
  const char* Sgr;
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
    shown.BrightBackground = c.BrightBackground;
    VideoFrame next = shown;
    next.Cells[0] = {'A', c.Attribute};
    const auto tokens = Tokenize(RenderDifference(shown, next));
    std::vector<std::string> sgrs;
    for (const auto& t : tokens)
      if (IsSgr(t)) sgrs.push_back(t.Text);
    EXPECT_EQ(sgrs, std::vector<std::string>{c.Sgr}) << "attribute " << std::hex << int(c.Attribute);
  }
}

TEST(ScreenWriter, SgrNamesOnlyWhatChangesBetweenNeighbours) {
  VideoFrame next = HiddenCursorFrame();
  next.Cells[0] = {'a', 0x1F};
  next.Cells[1] = {'b', 0x1E};  // foreground only
  next.Cells[2] = {'c', 0x9E};  // blink on
  next.Cells[3] = {'d', 0x2E};  // background, blink off
  std::vector<std::string> sgrs;
  for (const auto& t : Tokenize(RenderDifference(HiddenCursorFrame(), next)))
    if (IsSgr(t)) sgrs.push_back(t.Params);
  EXPECT_EQ(sgrs, (std::vector<std::string>{"0;97;44", "93", "5", "42;25"}));
}

TEST(ScreenWriter, FlippingTheBlinkSwitchRepaintsCellsWithBitSeven) {
  VideoFrame shown = HiddenCursorFrame();
  shown.Cells[5] = {'B', 0xC7};
  shown.Cells[6] = {'n', 0x47};
  VideoFrame next = shown;
  next.BrightBackground = true;
  const auto tokens = Tokenize(RenderDifference(shown, next));
  EXPECT_EQ(Text(tokens), "B");
}

struct CursorCase {
  const char* Name;
  std::uint8_t Start;
  int Column, Row;
  std::vector<std::string> Tail;  // the sequences after the cells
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
    next.CursorStart = c.Start;
    next.CursorColumn = c.Column;
    next.CursorRow = c.Row;
    const std::string bytes = RenderFull(next);
    std::vector<std::string> tail;
    for (const auto& t : Tokenize(bytes)) tail.push_back(t.Text);
    tail.erase(tail.begin(), tail.end() - static_cast<long>(c.Tail.size()) - 1);
    tail.pop_back();  // the end of synchronized output
    EXPECT_EQ(tail, c.Tail) << c.Name;
  }
}

TEST(ScreenWriter, CursorChangesAloneWriteOnlyTheCursor) {
  VideoFrame shown;
  shown.CursorColumn = 10;
  shown.CursorRow = 5;
  VideoFrame moved = shown;
  moved.CursorColumn = 14;
  EXPECT_EQ(RenderDifference(shown, moved), "\x1b[4C");
  VideoFrame block = shown;
  block.CursorStart = 0;
  EXPECT_EQ(RenderDifference(shown, block), "\x1b[1 q");
  VideoFrame hidden = shown;
  hidden.CursorStart = 0x20;
  EXPECT_EQ(RenderDifference(shown, hidden), "\x1b[?25l");
  EXPECT_EQ(RenderDifference(hidden, shown), "\x1b[5;10H\x1b[3 q\x1b[?25h");
  VideoFrame otherUnderline = shown;
  otherUnderline.CursorStart = 5;  // still an underline: nothing to send
  EXPECT_EQ(RenderDifference(shown, otherUnderline), "");
}

// How a monochrome adapter shows an attribute: black on black not at all, black on light grey in
// reverse video, blue on black underlined, bit 3 bright, bit 7 blinking while blinking is on.
struct MonochromeLook {
  bool Hidden = false;
  bool Bold = false;
  bool Underline = false;
  bool Reverse = false;
  bool Blink = false;
};

MonochromeLook MonochromeLookOf(std::uint8_t attribute, bool brightBackground) {
  const int foreground = attribute & 7, background = (attribute >> 4) & 7;
  if (foreground == 0 && background == 0) return MonochromeLook{.Hidden = true};
  return MonochromeLook{.Bold = (attribute & 8) != 0,
                        .Underline = foreground == 1 && background == 0,
                        .Reverse = foreground == 0 && background == 7,
                        .Blink = !brightBackground && (attribute & 0x80) != 0};
}

// A terminal emulator that the bytes are played into.
class Emulator {
 public:
  // A terminal may be larger than the PC screen; what lies beyond it must stay untouched.
  explicit Emulator(int rows = kScreenRows, int columns = kScreenColumns)
      : rows_(rows), columns_(columns), vt_(vterm_new(rows, columns)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
    // Autowrap off, as the terminal device sets it (libvterm 0.1 also wraps wrongly after a REP
    // that ends one column short of the margin while autowrap is on).
    Feed("\x1b[?7l");
  }
  ~Emulator() { vterm_free(vt_); }
  void Feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

  // What the emulator shows at a cell, as the frame would say it.
  void Expect(const VideoFrame& frame, int column, int row) const {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    const Cell& want = frame.Cells[(row - 1) * kScreenColumns + column - 1];
    const char32_t glyph = cell.chars[0] ? cell.chars[0] : U' ';
    if (frame.Monochrome) {
      const MonochromeLook look = MonochromeLookOf(want.Attribute, frame.BrightBackground);
      ASSERT_EQ(glyph, look.Hidden ? U' ' : kCp437Glyphs[want.Character]) << "at " << column << "," << row;
      ASSERT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) && VTERM_COLOR_IS_DEFAULT_BG(&cell.bg))
          << "at " << column << "," << row;
      ASSERT_EQ(bool(cell.attrs.bold), look.Bold) << "at " << column << "," << row;
      ASSERT_EQ(cell.attrs.underline != 0, look.Underline) << "at " << column << "," << row;
      ASSERT_EQ(bool(cell.attrs.reverse), look.Reverse) << "at " << column << "," << row;
      ASSERT_EQ(bool(cell.attrs.blink), look.Blink) << "at " << column << "," << row;
      return;
    }
    ASSERT_EQ(glyph, kCp437Glyphs[want.Character]) << "at " << column << "," << row;
    const int fg = want.Attribute & 0x0F;
    const int bg = (want.Attribute >> 4) & (frame.BrightBackground ? 0x0F : 0x07);
    const bool blink = !frame.BrightBackground && (want.Attribute & 0x80);
    ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&cell.bg)) << "at " << column << "," << row;
    // A blank shows no foreground: any colour there looks the same.
    if (glyph != U' ') {
      ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&cell.fg)) << "at " << column << "," << row;
      ASSERT_EQ(cell.fg.indexed.idx, PcToAnsi(fg)) << "at " << column << "," << row;
    }
    ASSERT_EQ(cell.bg.indexed.idx, PcToAnsi(bg)) << "at " << column << "," << row;
    ASSERT_EQ(bool(cell.attrs.blink), blink) << "at " << column << "," << row;
  }
  void ExpectBlankBeyondThePcScreen() const {
    for (int row = 1; row <= rows_; ++row)
      for (int column = 1; column <= columns_; ++column) {
        if (row <= kScreenRows && column <= kScreenColumns) continue;
        VTermScreenCell cell;
        vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
        ASSERT_EQ(cell.chars[0], 0u) << "at " << column << "," << row;
        ASSERT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) << "at " << column << "," << row;
      }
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
  int rows_, columns_;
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
  for (const TerminalTraits traits : {TerminalTraits{}, TerminalTraits{.ColourErase = true},
                                      TerminalTraits{.Repeat = true}, TerminalTraits{true, true}}) {
  SCOPED_TRACE(testing::Message() << "erase in colour " << traits.ColourErase << ", repeat " << traits.Repeat);
  std::mt19937 random(437);
  Emulator emulator;
  VideoFrame shown = TypicalScreen();
  emulator.Feed(RenderFull(shown));
  ASSERT_NO_FATAL_FAILURE(ExpectShows(emulator, shown));
  for (int step = 0; step < 60; ++step) {
    VideoFrame next = shown;
    const int edits = step % 3 == 0 ? 400 : 1 + static_cast<int>(random() % 12);
    for (int e = 0; e < edits; ++e) {
      const int start = static_cast<int>(random() % next.Cells.size());
      const int run = 1 + static_cast<int>(random() % 6);
      const Cell cell{static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random() % 4 ? 0x70 : random())};
      for (int i = start; i < start + run && i < static_cast<int>(next.Cells.size()); ++i) next.Cells[i] = cell;
    }
    if (step % 7 == 0) next.BrightBackground = !next.BrightBackground;
    next.CursorStart = step % 4 == 0 ? 0x20 : step % 4 == 1 ? 0 : 6;
    next.CursorColumn = 1 + static_cast<int>(random() % 80);
    next.CursorRow = 1 + static_cast<int>(random() % 25);
    emulator.Feed(RenderDifference(shown, next, traits));
    ASSERT_NO_FATAL_FAILURE(ExpectShows(emulator, next)) << "step " << step;
    if (next.CursorStart != 0x20) emulator.ExpectCursor(next.CursorColumn, next.CursorRow);
    shown = next;
  }
  }
}


bool IsLineInsertOrDelete(const Token& t) { return t.Csi && (t.Final == 'L' || t.Final == 'M'); }
bool IsErase(const Token& t) { return t.Csi && t.Final == 'X'; }
bool IsRepeat(const Token& t) { return t.Csi && t.Final == 'b'; }
bool IsMargins(const Token& t) { return t.Csi && t.Final == 'r'; }

std::vector<Token> Body(std::string_view bytes) {
  if (bytes.starts_with(kSyncBegin)) bytes.remove_prefix(kSyncBegin.size());
  if (bytes.ends_with(kSyncEnd)) bytes.remove_suffix(kSyncEnd.size());
  return Tokenize(bytes);
}

// A window of lines on the screen, as the viewer, the help and the lists show one: the inside
// from left,top to right,bottom, a frame around it, a shadow right of and below it, over a desktop
// that repeats from row to row or, when busy, differs in every cell. `first` is the line on the
// top row, `current` the row (1-based inside) in the nibble-swapped attribute.
struct ListScene {
  int Left = 2, Top = 4, Right = 78, Bottom = 19;
  bool BusyDesktop = false;
  std::uint8_t TextAttribute = 0x20;
  std::vector<std::string> Lines;
  int First = 0;
  int Current = 1;
  bool Monochrome = false;
  bool BrightBackground = false;

  VideoFrame Draw(std::uint32_t desktopSeed) const {
    VideoFrame frame;
    frame.CursorStart = 0x20;
    frame.Monochrome = Monochrome;
    frame.BrightBackground = BrightBackground;
    std::mt19937 desktop(desktopSeed);
    auto put = [&](int column, int row, std::uint8_t attribute, std::uint8_t character) {
      if (column >= 1 && column <= kScreenColumns && row >= 1 && row <= kScreenRows)
        frame.Cells[(row - 1) * kScreenColumns + column - 1] = {character, attribute};
    };
    for (int row = 1; row <= kScreenRows; ++row)
      for (int column = 1; column <= kScreenColumns; ++column) {
        const std::uint8_t noise = static_cast<std::uint8_t>(desktop());
        if (row == 1 || row == kScreenRows)
          put(column, row, 0x70, ' ');
        else
          put(column, row, BusyDesktop ? static_cast<std::uint8_t>(0x10 | (noise & 0x0F)) : 0x17,
              BusyDesktop ? static_cast<std::uint8_t>('a' + noise % 26) : 0xB1);
      }
    for (int row = Top - 1; row <= Bottom + 1; ++row) {
      put(Left - 1, row, 0x70, row == Top - 1 ? 0xC9 : row == Bottom + 1 ? 0xC8 : 0xBA);
      put(Right + 1, row, 0x70, row == Top - 1 ? 0xBB : row == Bottom + 1 ? 0xBC : 0xBA);
      if (row == Top - 1 || row == Bottom + 1)
        for (int column = Left; column <= Right; ++column) put(column, row, 0x70, 0xCD);
      const Cell beside = frame.Cells[std::min(row, kScreenRows - 1) * kScreenColumns + std::min(Right + 1, 79)];
      put(Right + 2, row + 1, 0x08, beside.Character);
    }
    for (int column = Left; column <= Right + 2; ++column) put(column, Bottom + 2, 0x08, 0xB1);
    for (int row = Top; row <= Bottom; ++row) {
      const int line = First + row - Top;
      const std::string& text = line >= 0 && line < static_cast<int>(Lines.size()) ? Lines[line] : std::string();
      const std::uint8_t attribute =
          row - Top + 1 == Current ? static_cast<std::uint8_t>((TextAttribute << 4) | (TextAttribute >> 4))
                                   : TextAttribute;
      for (int column = Left; column <= Right; ++column) {
        const std::size_t at = static_cast<std::size_t>(column - Left);
        put(column, row, attribute, at < text.size() ? static_cast<std::uint8_t>(text[at]) : ' ');
      }
    }
    return frame;
  }
};

std::vector<std::string> RandomLines(std::mt19937& random, int count, int width) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    std::string line;
    const int length = static_cast<int>(random() % static_cast<unsigned>(width + 1));
    for (int c = 0; c < length; ++c) {
      const unsigned pick = random() % 10;
      line += pick < 2 ? ' ' : pick < 3 ? static_cast<char>(0x80 + random() % 0x80) : static_cast<char>('a' + random() % 26);
    }
    lines.push_back(line);
  }
  return lines;
}

// The viewer's list: 16 rows of 77 columns inside a framed, shadowed window, the current line at
// the bottom row; each press of Down moves the text one line up under it.
TEST(ScreenWriter, ViewerScrollingOneLineSendsOnlyTheNewLine) {
  std::mt19937 random(81);
  ListScene scene;
  scene.Lines = RandomLines(random, 40, 66);
  for (std::size_t i = 0; i < scene.Lines.size(); ++i)
    scene.Lines[i] = "Zeile " + std::to_string(10 + i) + " " + scene.Lines[i];
  scene.First = 10;
  constexpr TerminalTraits kErasesInColour{.ColourErase = true};
  for (const int lines : {1, -1, 3, -5}) {
    SCOPED_TRACE(lines);
    // The bar stays on its row (the bottom one going down, the top one going up); the text moves.
    scene.Current = lines > 0 ? 16 : 1;
    ListScene moved = scene;
    moved.First += lines;
    const VideoFrame shown = scene.Draw(1), next = moved.Draw(1);
    Emulator emulator;
    emulator.Feed(RenderFull(shown));
    const std::string bytes = RenderDifference(shown, next, kErasesInColour);
    emulator.Feed(bytes);
    ASSERT_NO_FATAL_FAILURE(ExpectShows(emulator, next));
    const auto tokens = Body(bytes);
    EXPECT_EQ(Count(tokens, IsLineInsertOrDelete), 1);
    // A terminal that erases to its own colour gets the same scroll, and the blanks written out.
    const std::string plainBytes = RenderDifference(shown, next, TerminalTraits{});
    Emulator plain;
    plain.Feed(RenderFull(shown));
    plain.Feed(plainBytes);
    ASSERT_NO_FATAL_FAILURE(ExpectShows(plain, next));
    EXPECT_EQ(Count(Body(plainBytes), IsLineInsertOrDelete), 1);
    EXPECT_EQ(Count(Body(plainBytes), IsErase), 0);
    // Lines that only moved are not sent again: only the new ones and the one the bar left.
    const std::string text = Text(tokens);
    for (int row = 2; row <= 15; ++row) {
      const int line = moved.First + row - 1;
      const bool isNew = lines > 0 ? row > 16 - lines : row <= -lines;
      const bool barLeft = lines > 0 ? row == 16 - lines : row == 1 - lines;
      if (!isNew && !barLeft) {
        EXPECT_EQ(text.find("Zeile " + std::to_string(10 + line) + " "), std::string::npos) << row;
      }
    }
    // The bytes: the scroll, and per row drawn its text and a bounded overhead (cursor, colours,
    // the frame and shadow beside it with their colours, an erase).
    const int distance = lines > 0 ? lines : -lines;
    std::size_t textBytes = 0;
    for (int row = 1; row <= 16; ++row) {
      const bool isNew = lines > 0 ? row > 16 - distance : row <= distance;
      const bool barLeft = lines > 0 ? row == 16 - distance : row == 1 + distance;
      if (isNew || barLeft) textBytes += Cp437ToUtf8(moved.Lines[moved.First + row - 1]).size();
    }
    EXPECT_LE(bytes.size(), 25 + textBytes + 60 * static_cast<std::size_t>(distance + 1));
  }  // Scrolling on in the same band, a terminal that keeps its margins is not told them again; the
  // first scroll after they were forgotten (a full paint) sets them.
  scene.Current = 16;
  Emulator emulator;
  VideoFrame shown = scene.Draw(1);
  emulator.Feed(RenderFull(shown));
  TerminalModes modes;
  for (int press = 0; press < 3; ++press) {
    SCOPED_TRACE(press);
    ++scene.First;
    const VideoFrame next = scene.Draw(1);
    const std::string bytes = RenderDifference(shown, next, kErasesInColour, &modes);
    emulator.Feed(bytes);
    ASSERT_NO_FATAL_FAILURE(ExpectShows(emulator, next));
    EXPECT_EQ(Count(Body(bytes), IsLineInsertOrDelete), 1);
    EXPECT_EQ(Count(Body(bytes), IsMargins), press == 0 ? 1 : 0);
    shown = next;
  }
}

// The property that matters: whatever scrolls and erases the renderer chooses, the terminal shows
// exactly the next frame, and nothing beyond the PC screen on a larger terminal. Windows of every
// size and place scroll by random distances over plain and busy desktops, in colour and
// monochrome, with stray edits beside them.
TEST(ScreenWriter, ScrolledWindowsKeepATerminalInStepWithTheFrames) {
  std::mt19937 random(1252);
  Emulator emulator(kScreenRows + 5, kScreenColumns + 20);
  VideoFrame shown = HiddenCursorFrame();
  emulator.Feed(RenderFull(shown));
  int scrolled = 0, erased = 0, repeated = 0, marginsKept = 0;
  // As the terminal device does, most scenes keep what the margins are from one difference to
  // the next; the others do not tell, and then nothing is known of them.
  TerminalModes modes;
  constexpr int kScenes = 40, kStepsPerScene = 6;
  for (int sceneNumber = 0; sceneNumber < kScenes; ++sceneNumber) {
    ListScene scene;
    scene.Left = 2 + static_cast<int>(random() % 40);
    scene.Right = std::min(78, scene.Left + 2 + static_cast<int>(random() % 78));
    scene.Top = 2 + static_cast<int>(random() % 18);
    scene.Bottom = std::min(22, scene.Top + 1 + static_cast<int>(random() % 20));
    scene.BusyDesktop = random() % 3 == 0;
    scene.TextAttribute = static_cast<std::uint8_t>(random() % 2 ? 0x20 : random());
    scene.Monochrome = random() % 4 == 0;
    scene.BrightBackground = random() % 4 == 0;
    scene.Lines = RandomLines(random, 80, scene.Right - scene.Left + 1);
    scene.First = 20;
    const int height = scene.Bottom - scene.Top + 1;
    const std::uint32_t desktopSeed = random();
    for (int step = 0; step < kStepsPerScene; ++step) {
      const int distance = 1 + static_cast<int>(random() % (random() % 3 ? 3 : static_cast<unsigned>(height + 1)));
      scene.First += random() % 2 ? distance : -distance;
      scene.Current = 1 + static_cast<int>(random() % static_cast<unsigned>(height));
      VideoFrame next = scene.Draw(desktopSeed);
      if (random() % 3 == 0) {
        const int at = static_cast<int>(random() % next.Cells.size());
        next.Cells[at] = {static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random())};
      }
      const TerminalTraits traits{.ColourErase = sceneNumber % 2 == 0, .Repeat = sceneNumber % 4 < 2};
      const bool keepModes = sceneNumber % 3 != 0;
      if (!keepModes) modes = {};
      const std::string bytes = RenderDifference(shown, next, traits, keepModes ? &modes : nullptr);
      const auto tokens = Body(bytes);
      scrolled += Count(tokens, IsLineInsertOrDelete) > 0;
      erased += Count(tokens, IsErase) > 0;
      repeated += Count(tokens, IsRepeat) > 0;
      marginsKept += Count(tokens, IsLineInsertOrDelete) > Count(tokens, IsMargins);
      emulator.Feed(bytes);
      ASSERT_NO_FATAL_FAILURE(ExpectShows(emulator, next)) << "scene " << sceneNumber << ", step " << step;
      ASSERT_NO_FATAL_FAILURE(emulator.ExpectBlankBeyondThePcScreen()) << "scene " << sceneNumber << ", step " << step;
      shown = next;
    }
  }
  // The test means something only if both optimisations were taken often (narrow windows over a
  // busy desktop rightly do not scroll).
  EXPECT_GE(scrolled, kScenes * kStepsPerScene / 5);
  EXPECT_GE(erased, kScenes * kStepsPerScene / 3);
  EXPECT_GE(repeated, kScenes * kStepsPerScene / 4);
  EXPECT_GE(marginsKept, 5);
}

struct EraseCase {
  const char* Name;
  std::uint8_t Attribute;
  bool Monochrome;
  bool ColourErase;  // the terminal erases in the current background colour
  bool Erased;       // an erase shows the same as blanks written in this attribute
};

TEST(ScreenWriter, RunsOfBlanksAreErasedWhereAnEraseLooksTheSame) {
  const EraseCase cases[] = {
      {"colour: the erase takes the background", 0x4F, false, true, true},
      {"colour, blinking", 0xC7, false, true, true},
      {"colour on a terminal that erases to its own colour", 0x4F, false, false, false},
      {"monochrome normal", 0x07, true, false, true},
      {"monochrome bright", 0x0F, true, true, true},
      {"monochrome reverse video", 0x70, true, true, false},
      {"monochrome underline", 0x01, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    VideoFrame shown = HiddenCursorFrame();
    shown.Monochrome = c.Monochrome;
    for (int i = 0; i < kScreenColumns; ++i) shown.Cells[5 * kScreenColumns + i] = {'t', 0x1E};
    VideoFrame next = shown;
    for (int i = 10; i < 50; ++i) next.Cells[5 * kScreenColumns + i] = {' ', c.Attribute};
    next.Cells[5 * kScreenColumns + 60] = {'!', 0x1E};  // more of the row changes after the run
    const std::string bytes = RenderDifference(shown, next, TerminalTraits{.ColourErase = c.ColourErase});
    const auto tokens = Body(bytes);
    EXPECT_EQ(Count(tokens, IsErase), c.Erased ? 1 : 0);
    EXPECT_EQ(Text(tokens).find(std::string(20, ' ')) == std::string::npos, c.Erased);
    Emulator emulator;
    emulator.Feed(RenderFull(shown));
    emulator.Feed(bytes);
    ASSERT_NO_FATAL_FAILURE(ExpectShows(emulator, next));
  }
}

struct RepeatCase {
  const char* Name;
  std::uint8_t Character;
  bool Repeat;       // the terminal knows REP
  bool ColourErase;  // the terminal erases in the current background colour
  int Repeats;       // REPs expected
  int Erases;        // ECHs expected
};

// A run of one look between two changes: repeated where the terminal repeats (ASCII only, as some
// terminals repeat nothing else right), erased where an erase shows the same and REP is not
// shorter, written out otherwise.
TEST(ScreenWriter, RunsOfOneLookAreRepeatedWhereTheTerminalRepeats) {
  const RepeatCase cases[] = {
      {"letters, repeating terminal", 'z', true, false, 1, 0},
      {"letters, no REP", 'z', false, true, 0, 0},
      {"a box glyph is not repeated", 0xCD, true, true, 0, 0},
      {"blanks, REP and erase: REP moves on, ECH would need a move", ' ', true, true, 1, 0},
      {"blanks, erase only", ' ', false, true, 0, 1},
      {"blanks, neither", ' ', false, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    VideoFrame shown = HiddenCursorFrame();
    for (int i = 0; i < kScreenColumns; ++i) shown.Cells[5 * kScreenColumns + i] = {'t', 0x1E};
    VideoFrame next = shown;
    for (int i = 10; i < 50; ++i) next.Cells[5 * kScreenColumns + i] = {c.Character, 0x4F};
    next.Cells[5 * kScreenColumns + 60] = {'!', 0x1E};
    const std::string bytes =
        RenderDifference(shown, next, TerminalTraits{.ColourErase = c.ColourErase, .Repeat = c.Repeat});
    const auto tokens = Body(bytes);
    EXPECT_EQ(Count(tokens, IsRepeat), c.Repeats);
    EXPECT_EQ(Count(tokens, IsErase), c.Erases);
    Emulator emulator;
    emulator.Feed(RenderFull(shown));
    emulator.Feed(bytes);
    ASSERT_NO_FATAL_FAILURE(ExpectShows(emulator, next));
  }
}

// A blank shows only its background: one after a glyph on that background needs no SGR, and one
// on another background names only the background.
TEST(ScreenWriter, BlanksTakeWhateverForegroundIsSet) {
  VideoFrame shown = HiddenCursorFrame();
  for (int i = 0; i < 3; ++i) shown.Cells[i] = {'x', 0x07};
  VideoFrame next = shown;
  next.Cells[0] = {0xB3, 0x20};  // black on green
  next.Cells[1] = {' ', 0x2F};   // white on green: a blank, no foreground to show
  next.Cells[2] = {' ', 0x08};   // the shadow: dark grey on black
  std::vector<std::string> sgrs;
  const std::string bytes = RenderDifference(shown, next, TerminalTraits{});
  for (const auto& t : Tokenize(bytes))
    if (IsSgr(t)) sgrs.push_back(t.Params);
  EXPECT_EQ(sgrs, (std::vector<std::string>{"0;30;42", "40"}));
  Emulator emulator;
  emulator.Feed(RenderFull(shown));
  emulator.Feed(bytes);
  ASSERT_NO_FATAL_FAILURE(ExpectShows(emulator, next));
}

TEST(ScreenWriter, TerminalsThatEraseInColourOrRepeatAreKnownByName) {
  const struct {
    const char* Term;
    bool ColourErase, Repeat;
  } cases[] = {
      {"xterm", true, true},        {"xterm-256color", true, true}, {"tmux-256color", true, false},
      {"linux", true, false},       {"screen-256color-bce", true, false}, {"xterm-kitty", false, true},
      {"screen", false, false},     {"screen-256color", false, false},    {"dumb", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TraitsFor(c.Term).ColourErase, c.ColourErase) << c.Term;
    EXPECT_EQ(TraitsFor(c.Term).Repeat, c.Repeat) << c.Term;
  }
}

// Colour codes of SGR: 30-49 (38 and 48 included) and 90-107.
bool NamesAColour(const Token& t) {
  if (!IsSgr(t)) return false;
  std::size_t pos = 0;
  while (pos <= t.Params.size()) {
    const std::size_t end = std::min(t.Params.find(';', pos), t.Params.size());
    const int code = end > pos ? std::stoi(t.Params.substr(pos, end - pos)) : 0;
    if ((code >= 30 && code <= 49) || (code >= 90 && code <= 107)) return true;
    pos = end + 1;
  }
  return false;
}

// Under NO_COLOR the PC has a monochrome adapter: every attribute, the colour schemes' too, shows
// as normal, bright, reverse, underlined or blinking text, and no colour reaches the terminal.
TEST(ScreenWriter, MonochromeShowsEveryAttributeWithoutColour) {
  for (const bool bright : {false, true}) {
    VideoFrame next = HiddenCursorFrame();
    next.Monochrome = true;
    next.BrightBackground = bright;
    for (int a = 0; a < 256; ++a) next.Cells[a * 7] = {'M', static_cast<std::uint8_t>(a)};
    VideoFrame shown = HiddenCursorFrame();
    shown.Monochrome = true;
    const std::string colourFrameBytes = RenderDifference(TypicalScreen(), next);  // colour to mono
    for (const std::string& bytes : {RenderFull(next), RenderDifference(shown, next), colourFrameBytes}) {
      EXPECT_EQ(Count(Tokenize(bytes), NamesAColour), 0) << "blink switch " << bright;
    }
    Emulator emulator;
    emulator.Feed(RenderFull(TypicalScreen()));
    emulator.Feed(colourFrameBytes);
    ASSERT_NO_FATAL_FAILURE(ExpectShows(emulator, next));
  }
}

struct MonochromeCase {
  std::uint8_t Attribute;
  bool BrightBackground;
  const char* Sgr;
  const char* Text;
};

TEST(ScreenWriter, MonochromeAttributesMapAsTheAdapterShowsThem) {
  const MonochromeCase cases[] = {
      {0x07, false, "\x1b[m", "M"},          // normal
      {0x0F, false, "\x1b[0;1m", "M"},       // bright
      {0x70, false, "\x1b[0;7m", "M"},       // reverse video
      {0x01, false, "\x1b[0;4m", "M"},       // underline
      {0x09, false, "\x1b[0;1;4m", "M"},     // bright underline
      {0x87, false, "\x1b[0;5m", "M"},       // blink
      {0x87, true, "\x1b[m", "M"},           // blinking switched off
      {0xF0, false, "\x1b[0;7;5m", "M"},     // reverse and blinking
      {0x4F, false, "\x1b[0;1m", "M"},       // a colour: bright normal text
      {0x00, false, "\x1b[m", " "},          // black on black shows nothing
      {0x88, false, "\x1b[m", " "},
  };
  for (const auto& c : cases) {
    VideoFrame shown = HiddenCursorFrame();
    shown.Monochrome = true;
    shown.BrightBackground = c.BrightBackground;
    shown.Cells[0] = {'x', 0x07};
    shown.Cells[1] = {'y', 0x07};  // so that a hidden cell is one blank, written rather than erased
    VideoFrame next = shown;
    next.Cells[0] = {'M', c.Attribute};
    const auto tokens = Tokenize(RenderDifference(shown, next));
    std::vector<std::string> sgrs;
    for (const auto& t : tokens)
      if (IsSgr(t)) sgrs.push_back(t.Text);
    EXPECT_EQ(sgrs, std::vector<std::string>{c.Sgr}) << "attribute " << std::hex << int(c.Attribute);
    EXPECT_EQ(Text(tokens), c.Text) << "attribute " << std::hex << int(c.Attribute);
  }
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// A frame with single-line boxes, shades, an umlaut and lower-case text right after a line.
VideoFrame BoxedScreen() {
  VideoFrame frame = HiddenCursorFrame();
  const std::string_view rows[] = {"┌──────┐"_cp, "│läuft░│"_cp, "└──────┘"_cp};
  for (int row = 0; row < 3; ++row)
    for (std::size_t i = 0; i < rows[row].size(); ++i)
      frame.Cells[(row + 2) * kScreenColumns + 10 + i] = {static_cast<std::uint8_t>(rows[row][i]), 0x07};
  return frame;
}

TEST(ScreenWriter, GlyphsGoOutInTheLocalesCharacterSet) {
  const VideoFrame boxed = BoxedScreen();
  VideoFrame changed = boxed;
  changed.Cells[3 * kScreenColumns + 11] = {static_cast<std::uint8_t>("ö"_cp.view()[0]), 0x07};
  changed.Cells[4 * kScreenColumns + 12] = {static_cast<std::uint8_t>("═"_cp.view()[0]), 0x07};
  TerminalTraits ascii, latin1;
  ascii.Encoding = Charset::kAscii;
  latin1.Encoding = Charset::kLatin1;

  const std::string full = RenderFull(boxed, kScreenRows, Charset::kAscii);
  const std::string difference = RenderDifference(boxed, changed, ascii);
  for (const std::string* bytes : {&full, &difference})
    for (const char byte : *bytes) ASSERT_LT(static_cast<unsigned char>(byte), 0x80);
  EXPECT_NE(full.find("\x1b(0lqqqqqqk"), std::string::npos) << "lines through the line-drawing set";
  EXPECT_NE(full.find("x\x1b(Blauft\x1b(0a"), std::string::npos) << "ä without its dots, ░ as the shade";
  // Every frame ends in the ASCII set, so the next one (and the shell) starts from it.
  EXPECT_TRUE(full.rfind("\x1b(B") > full.rfind("\x1b(0"));
  EXPECT_TRUE(difference.rfind("\x1b(B") > difference.rfind("\x1b(0"));
  Emulator emulator;
  emulator.Feed(full);
  emulator.Feed(difference);
  VideoFrame shownAsAscii = changed;  // what the line-drawing set shows: single lines, one shade
  shownAsAscii.Cells[3 * kScreenColumns + 11] = {'o', 0x07};
  shownAsAscii.Cells[4 * kScreenColumns + 12] = {static_cast<std::uint8_t>("─"_cp.view()[0]), 0x07};
  shownAsAscii.Cells[3 * kScreenColumns + 12] = {'a', 0x07};
  shownAsAscii.Cells[3 * kScreenColumns + 16] = {static_cast<std::uint8_t>("▒"_cp.view()[0]), 0x07};
  ExpectShows(emulator, shownAsAscii);

  const std::string inLatin1 = RenderFull(boxed, kScreenRows, Charset::kLatin1) + RenderDifference(boxed, changed, latin1);
  EXPECT_NE(inLatin1.find("\x1b(Bl\xe4uft"), std::string::npos) << "ä is the one byte E4h";
  EXPECT_NE(inLatin1.find("\xf6"), std::string::npos);
  EXPECT_EQ(RenderFull(boxed).find("\x1b(0"), std::string::npos) << "UTF-8 has every glyph";
}

}  // namespace
}  // namespace platform
