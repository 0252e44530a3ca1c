/*
 * Interprets the output of a vt100-like child and draws it as character and attribute cells in
 * video memory, confined to one rectangle. Write feeds bytes to a state machine that sorts them
 * into glyphs, control characters, escape sequences and strings to be swallowed. Glyphs and
 * sequences work on a cursor counted from 0 inside the rectangle, and the sums with left_ and top_
 * turn it into screen positions. Status requests put their answers in replies_, which the caller
 * fetches with TakeReplies after Write and sends back to the child. Colours are kept as separate
 * settings and joined into a PC attribute when cells are written.
 */
#include "tui/window_terminal.h"

#include <algorithm>

#include "platform/cp437.h"
#include "platform/video.h"

namespace tui {

namespace {

constexpr std::size_t kMaxParameters = 16;
// Capping after each digit keeps the arithmetic in CsiByte small: at most 9999 * 10 + 9 is formed,
// however many digits the child sends.
constexpr int kMaxParameterValue = 9999;
constexpr int kTabWidth = 8;
// ANSI colour order (red 1, blue 4) to the PC's (blue 1, red 4).
constexpr int kPcColourOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Number of bytes in the UTF-8 sequence this byte opens, or 0 if it cannot open one. Continuation
// bytes 80h..BFh give 0, as do C0h and C1h (overlong forms only) and F5h upwards (beyond
// U+10FFFF). ASCII gives 0 too, but Text handles that before asking.
std::size_t Utf8LengthOfLead(std::uint8_t byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return 2;
  if (byte >= 0xE0 && byte <= 0xEF) return 3;
  if (byte >= 0xF0 && byte <= 0xF4) return 4;
  return 0;
}

}  // namespace

// The rectangle is kept on the screen, so that every cell it names exists.
WindowTerminal::WindowTerminal(int left, int top, int right, int bottom)
    : left_(std::clamp(left, 1, platform::kScreenColumns)),
      top_(std::clamp(top, 1, platform::kScreenRows)),
      width_(std::clamp(right, left_, platform::kScreenColumns) - left_ + 1),
      height_(std::clamp(bottom, top_, platform::kScreenRows) - top_ + 1),
      baseAttribute_(platform::GetCell(left_, top_).Attribute) {
  // Margins are window rows counted from 0 and inclusive, so a window 22 rows high ends at 21.
  marginBottom_ = height_ - 1;
  // Holds the screen that is not shown, row by row without gaps. Its size must stay width_ *
  // height_, because UseAlternateScreen swaps whole rows with it.
  otherScreen_.assign(static_cast<std::size_t>(width_ * height_), platform::Cell{' ', baseAttribute_});
  std::uint8_t end = 0;
  platform::GetCursorShape(cursorStart_, end);
  // Bit 5 of the start line means hidden. It is split off into cursorShown_, so that cursorStart_
  // holds the bare shape and ShowCursor can add the bit again when needed.
  cursorShown_ = (cursorStart_ & 0x20) == 0;
  cursorStart_ &= 0x1F;
  ShowCursor();
}

// The parser state, parameters and unfinished UTF-8 bytes live in fields, so a sequence may be
// split between two calls at any byte. The hardware cursor is set once at the end, not for every
// byte.
void WindowTerminal::Write(std::string_view bytes) {
  for (const char c : bytes) Byte(static_cast<std::uint8_t>(c));
  ShowCursor();
}

// The swap leaves replies_ empty, so an answer is handed out once only.
std::string WindowTerminal::TakeReplies() {
  std::string replies;
  replies.swap(replies_);
  return replies;
}

// --- Parser ---------------------------------------------------------------------------------------

void WindowTerminal::Byte(std::uint8_t byte) {
  switch (state_) {
    case State::kGround:
      if (byte < 0x20 || byte == 0x7F) {
        // An unfinished UTF-8 sequence is drawn before the control acts. With C3h followed by a
        // line feed, the C3h glyph still lands on the old row.
        FlushUtf8AsCp437();
        Control(byte);
      } else {
        Text(byte);
      }
      return;
    case State::kEscape:
      Escape(byte);
      return;
    case State::kEscapeSkip:  // the character set named after ESC ( and its kin
      state_ = State::kGround;
      return;
    case State::kCsi:
      CsiByte(byte);
      return;
    case State::kString:  // OSC, DCS and the like end with BEL or ESC backslash
      if (byte == 0x07) state_ = State::kGround;
      if (byte == 0x1B) state_ = State::kStringEscape;
      return;
    case State::kStringEscape:
      state_ = byte == '\\' ? State::kGround : State::kString;
      return;
  }
}

void WindowTerminal::Control(std::uint8_t byte) {
  switch (byte) {
    case 0x08:
      if (column_ > 0) --column_;
      wrapPending_ = false;
      break;
    case 0x09:
      // Goes to the next multiple of 8 but not past the last column: column 5 goes to 8, and in a
      // window 10 wide column 8 goes to 9. No cells are written.
      column_ = std::min(width_ - 1, (column_ / kTabWidth + 1) * kTabWidth);
      wrapPending_ = false;
      break;
    case 0x0A:
    case 0x0B:
    case 0x0C:
      LineFeed();
      break;
    case 0x0D:
      column_ = 0;
      wrapPending_ = false;
      break;
    case 0x1B:
      state_ = State::kEscape;
      break;
    default:  // BEL, shift in and out, DEL and the rest: nothing to show
      break;
  }
}

void WindowTerminal::Escape(std::uint8_t byte) {
  // Set first, since most sequences end with this byte; the cases that need more bytes choose
  // another state below.
  state_ = State::kGround;
  switch (byte) {
    case '[':
      state_ = State::kCsi;
      // Whatever an earlier or cancelled sequence collected must go, or its parameters and markers
      // would be applied to this one.
      parameters_.clear();
      parameterStarted_ = false;
      privateMarker_ = 0;
      intermediate_ = false;
      break;
    case ']':
    case 'P':
    case 'X':
    case '^':
    case '_':
      state_ = State::kString;
      break;
    case '7':
      SaveCursor();
      break;
    case '8':
      RestoreCursor();
      break;
    case 'D':
      LineFeed();
      break;
    case 'E':
      column_ = 0;
      LineFeed();
      break;
    case 'M':
      ReverseIndex();
      break;
    case 'c':
      Reset();
      break;
    case 0x1B:
      state_ = State::kEscape;
      break;
    default:
      if (byte >= 0x20 && byte <= 0x2F) state_ = State::kEscapeSkip;  // ESC ( B, ESC # 8, ...
      break;
  }
}

void WindowTerminal::CsiByte(std::uint8_t byte) {
  if (byte == 0x1B) {
    state_ = State::kEscape;
  } else if (byte == 0x18 || byte == 0x1A) {  // CAN and SUB cancel the sequence
    state_ = State::kGround;
  } else if (byte < 0x20) {
    Control(byte);  // a vt100 acts on control characters inside a sequence
  } else if (byte >= '0' && byte <= '9') {
    if (!parameterStarted_) {
      // Digits of a seventeenth parameter are dropped. parameterStarted_ stays false, so they
      // cannot run into the sixteenth.
      if (parameters_.size() >= kMaxParameters) return;
      parameters_.push_back(0);
      parameterStarted_ = true;
    }
    int& value = parameters_.back();
    value = std::min(kMaxParameterValue, value * 10 + (byte - '0'));
  } else if (byte == ';' || byte == ':') {
    // A separator with no digits before it stores -1 for an omitted value. Thus `;5H` gives {-1,
    // 5}, and Parameter turns the -1 into the default.
    if (!parameterStarted_ && parameters_.size() < kMaxParameters) parameters_.push_back(-1);
    parameterStarted_ = false;
  } else if (byte >= 0x3C && byte <= 0x3F) {
    privateMarker_ = static_cast<char>(byte);
  } else if (byte >= 0x20 && byte <= 0x2F) {
    intermediate_ = true;
  } else if (byte >= 0x40 && byte <= 0x7E) {
    state_ = State::kGround;
    CsiDispatch(byte);
  }
}

// Missing, omitted and zero parameters all yield the fallback. Counts read with fallback 1 are
// therefore at least 1, and `0A` moves up one row just as `A` does.
int WindowTerminal::Parameter(std::size_t index, int fallback) const {
  if (index >= parameters_.size() || parameters_[index] <= 0) return fallback;
  return parameters_[index];
}

void WindowTerminal::CsiDispatch(std::uint8_t final) {
  // Sequences with an intermediate byte or a marker other than `?` have meanings of their own.
  // They are dropped here, or they would run as the plain command with the same final letter.
  if (intermediate_) return;
  if (privateMarker_ == '?') {
    if (final != 'h' && final != 'l') return;
    if (parameters_.empty()) parameters_.push_back(0);
    for (const int mode : parameters_) SetPrivateMode(mode, final == 'h');
    return;
  }
  if (privateMarker_ != 0) return;
  const int n = Parameter(0, 1);
  switch (final) {
    case 'A': MoveTo(column_, row_ - n); break;
    case 'B':
    case 'e': MoveTo(column_, row_ + n); break;
    case 'C':
    case 'a': MoveTo(column_ + n, row_); break;
    case 'D': MoveTo(column_ - n, row_); break;
    case 'E': MoveTo(0, row_ + n); break;
    case 'F': MoveTo(0, row_ - n); break;
    case 'G':
    case '`': MoveTo(n - 1, row_); break;
    case 'd': MoveTo(column_, n - 1); break;
    case 'H':
    // The child counts row and column from 1, row first. Oversized values are clamped by MoveTo,
    // so `999;999H` followed by `6n` reports the window size: 25;80 in a window of 80 by 25.
    case 'f': MoveTo(Parameter(1, 1) - 1, n - 1); break;
    case 'J': {
      const int mode = Parameter(0, 0);
      if (mode == 0) {
        Erase(column_, row_, width_ - column_);
        for (int row = row_ + 1; row < height_; ++row) Erase(0, row, width_);
      } else if (mode == 1) {
        for (int row = 0; row < row_; ++row) Erase(0, row, width_);
        // The cell under the cursor belongs to the erased part, hence the + 1.
        Erase(0, row_, column_ + 1);
      } else {
        for (int row = 0; row < height_; ++row) Erase(0, row, width_);
      }
      break;
    }
    case 'K': {
      const int mode = Parameter(0, 0);
      if (mode == 0) Erase(column_, row_, width_ - column_);
      if (mode == 1) Erase(0, row_, column_ + 1);
      if (mode == 2) Erase(0, row_, width_);
      break;
    }
    case 'X': Erase(column_, row_, n); break;
    case '@': InsertCells(n); break;
    case 'P': DeleteCells(n); break;
    case 'L':
      // The cursor row serves as the top of the scrolled area, so the rows above it stay and those
      // pushed past the bottom margin are lost. With the cursor outside the margins no row moves.
      if (row_ >= marginTop_ && row_ <= marginBottom_) ScrollDown(row_, marginBottom_, n, Attribute());
      column_ = 0;
      break;
    case 'M':
      if (row_ >= marginTop_ && row_ <= marginBottom_) ScrollUp(row_, marginBottom_, n, Attribute());
      column_ = 0;
      break;
    case 'S': ScrollUp(marginTop_, marginBottom_, n, Attribute()); break;
    case 'T': ScrollDown(marginTop_, marginBottom_, n, Attribute()); break;
    case 'r': {
      // In a window 25 rows high `5;20r` gives the margins 4 and 19, and a bare `r` gives 0 and
      // 24. An area of fewer than two rows is refused and the old margins stay.
      const int first = Parameter(0, 1) - 1, last = std::min(Parameter(1, height_), height_) - 1;
      if (first < last) {
        marginTop_ = first;
        marginBottom_ = last;
        MoveTo(0, 0);
      }
      break;
    }
    case 's': SaveCursor(); break;
    // Brings back the position only; RestoreCursor would also bring back the colours.
    case 'u': MoveTo(saved_.Column, saved_.Row); break;
    case 'm': SelectGraphic(); break;
    case 'n':
      if (Parameter(0, 0) == 5) replies_ += "\x1b[0n";
      if (Parameter(0, 0) == 6)
        replies_ += "\x1b[" + std::to_string(row_ + 1) + ";" + std::to_string(column_ + 1) + "R";
      break;
    case 'c':
      if (Parameter(0, 0) == 0) replies_ += "\x1b[?1;2c";  // a vt100 with advanced video
      break;
    default:
      break;
  }
}

// --- Text -----------------------------------------------------------------------------------------

void WindowTerminal::Text(std::uint8_t byte) {
  if (byte < 0x80) {
    FlushUtf8AsCp437();
    Glyph(byte);
    return;
  }
  // The sequence begun earlier was cut short, so its bytes are shown singly and this byte is
  // looked at afresh as a possible lead.
  if (!utf8_.empty() && (byte & 0xC0) != 0x80) FlushUtf8AsCp437();
  if (utf8_.empty()) {
    utf8Length_ = Utf8LengthOfLead(byte);
    if (utf8Length_ == 0) {
      Glyph(byte);  // not UTF-8: the byte as the PC shows it
      return;
    }
  }
  utf8_ += static_cast<char>(byte);
  if (utf8_.size() < utf8Length_) return;
  std::size_t position = 0;
  const char32_t code = platform::DecodeUtf8(utf8_, position);
  utf8_.clear();
  if (code >= 0x80 && code < 0xA0) return;  // C1 controls
  const auto cp437 = code == 0xFFFD ? std::nullopt : platform::UnicodeToCp437(code);
  // Characters without a CP437 glyph, malformed sequences and codes mapped below 20h each become
  // one question mark, so the character still fills a cell.
  Glyph(cp437 && *cp437 >= 0x20 ? *cp437 : static_cast<std::uint8_t>('?'));
}

void WindowTerminal::FlushUtf8AsCp437() {
  const std::string pending = std::move(utf8_);
  // A moved-from string has no guaranteed content; Text relies on utf8_ being empty to recognise
  // the start of a sequence.
  utf8_.clear();
  for (const char c : pending) Glyph(static_cast<std::uint8_t>(c));
}

void WindowTerminal::Glyph(std::uint8_t cp437) {
  // The wrap is put off until another glyph arrives. A line that exactly fills the window and is
  // followed by CR LF therefore leaves no blank row behind it.
  if (wrapPending_) {
    column_ = 0;
    LineFeed();
  }
  *CellAt(column_, row_) = {cp437, Attribute()};
  if (column_ + 1 < width_) {
    ++column_;
  } else {
    // The cursor stays on the last column. With autowrap off, further glyphs overwrite that cell.
    wrapPending_ = autowrap_;
  }
}

// --- Cursor and scrolling -------------------------------------------------------------------------

void WindowTerminal::LineFeed() {
  wrapPending_ = false;
  // Only the bottom margin scrolls. Below the margins the cursor moves down to the window's last
  // row and then stays there.
  if (row_ == marginBottom_) {
    ScrollUp(marginTop_, marginBottom_, 1, AttributeAtCursor());
  } else if (row_ + 1 < height_) {
    ++row_;
  }
}

void WindowTerminal::ReverseIndex() {
  wrapPending_ = false;
  if (row_ == marginTop_) {
    ScrollDown(marginTop_, marginBottom_, 1, AttributeAtCursor());
  } else if (row_ > 0) {
    --row_;
  }
}

void WindowTerminal::MoveTo(int column, int row) {
  column_ = std::clamp(column, 0, width_ - 1);
  row_ = std::clamp(row, 0, height_ - 1);
  wrapPending_ = false;
}

// Adds a position from 0 to a corner from 1: with 80 screen columns and the corner at column 2,
// row 3, position 0,0 is cell 2 * 80 + 1 = 161. Nothing is checked here, so callers must pass
// positions inside the window.
platform::Cell* WindowTerminal::CellAt(int column, int row) const {
  return &platform::Video().Cells[static_cast<std::size_t>((top_ + row - 1) * platform::kScreenColumns +
                                                           left_ + column - 1)];
}

// Whole rows move at once: a long listing scrolls the window once per line.
void WindowTerminal::ScrollUp(int first, int last, int lines, std::uint8_t fill) {
  // Without this limit a large count would make the fill below start above `first`. With rows 2..5
  // and one line, rows 3..5 move to 2..4 and row 5 is blanked.
  lines = std::min(lines, last - first + 1);
  for (int row = first; row + lines <= last; ++row) std::copy_n(CellAt(0, row + lines), width_, CellAt(0, row));
  for (int row = last - lines + 1; row <= last; ++row) std::fill_n(CellAt(0, row), width_, platform::Cell{' ', fill});
}

void WindowTerminal::ScrollDown(int first, int last, int lines, std::uint8_t fill) {
  lines = std::min(lines, last - first + 1);
  // Runs from the bottom up, so each row is read before it is overwritten.
  for (int row = last; row - lines >= first; --row) std::copy_n(CellAt(0, row - lines), width_, CellAt(0, row));
  for (int row = first; row < first + lines; ++row) std::fill_n(CellAt(0, row), width_, platform::Cell{' ', fill});
}

// Clips the count to the row, so callers may pass large ones. The blanks take the current colours,
// not the window's original ones.
void WindowTerminal::Erase(int column, int row, int count) {
  const int end = std::min(width_, column + count);
  for (int at = std::max(column, 0); at < end; ++at) platform::PutCell(left_ + at, top_ + row, Attribute(), ' ');
  wrapPending_ = false;
}

void WindowTerminal::InsertCells(int count) {
  count = std::min(count, width_ - column_);
  // Works from the right so that no source cell is overwritten before it is read. In a window 10
  // wide, with the cursor at column 3 and a count of 2, cells 3..7 move to 5..9 and cells 3 and 4
  // are blanked.
  for (int at = width_ - 1; at >= column_ + count; --at) {
    const platform::Cell cell = platform::GetCell(left_ + at - count, top_ + row_);
    platform::PutCell(left_ + at, top_ + row_, cell.Attribute, cell.Character);
  }
  Erase(column_, row_, count);
}

void WindowTerminal::DeleteCells(int count) {
  count = std::min(count, width_ - column_);
  for (int at = column_; at + count < width_; ++at) {
    const platform::Cell cell = platform::GetCell(left_ + at + count, top_ + row_);
    platform::PutCell(left_ + at, top_ + row_, cell.Attribute, cell.Character);
  }
  Erase(width_ - count, row_, count);
}

void WindowTerminal::SetPrivateMode(int mode, bool on) {
  switch (mode) {
    case 7:
      autowrap_ = on;
      break;
    case 25:
      cursorShown_ = on;
      break;
    case 47:
    case 1047:
      UseAlternateScreen(on);
      break;
    case 1048:
      if (on) SaveCursor();
      else RestoreCursor();
      break;
    case 1049:
      if (on) {
        // The position is saved before the switch because both screens share one cursor. On
        // leaving, the cells come back first and then the cursor with its colours.
        SaveCursor();
        UseAlternateScreen(true);
        for (int row = 0; row < height_; ++row) Erase(0, row, width_);
      } else {
        UseAlternateScreen(false);
        RestoreCursor();
      }
      break;
    default:
      break;
  }
}

// There is a single saved slot: ESC 7, CSI s and the modes 1048 and 1049 overwrite one another's.
void WindowTerminal::SaveCursor() { saved_ = {column_, row_, foreground_, background_, bold_, blink_, reverse_}; }

void WindowTerminal::RestoreCursor() {
  foreground_ = saved_.Foreground;
  background_ = saved_.Background;
  bold_ = saved_.Bold;
  blink_ = saved_.Blink;
  reverse_ = saved_.Reverse;
  MoveTo(saved_.Column, saved_.Row);
}

// The two screens change places: the one shown goes aside, the other comes back.
void WindowTerminal::UseAlternateScreen(bool on) {
  // A repeated request must do nothing, since a second swap would undo the first.
  if (on == alternate_) return;
  alternate_ = on;
  for (int row = 0; row < height_; ++row)
    std::swap_ranges(CellAt(0, row), CellAt(0, row) + width_, otherScreen_.begin() + row * width_);
  wrapPending_ = false;
}

void WindowTerminal::Reset() {
  // The main screen must be back before otherScreen_ is blanked; otherwise the alternate cells
  // would stay in view and count as the main screen.
  if (alternate_) UseAlternateScreen(false);
  otherScreen_.assign(otherScreen_.size(), platform::Cell{' ', baseAttribute_});  // a blank alternate screen
  cursorShown_ = true;
  saved_ = {0, 0, -1, -1, false, false, false};
  // -1 stands for the window's base colour. The colours are reset before the erasing below,
  // because Erase fills with the current attribute.
  foreground_ = background_ = -1;
  bold_ = blink_ = reverse_ = false;
  autowrap_ = true;
  marginTop_ = 0;
  marginBottom_ = height_ - 1;
  for (int row = 0; row < height_; ++row) Erase(0, row, width_);
  MoveTo(0, 0);
}

void WindowTerminal::ShowCursor() const {
  platform::SetCursorPosition(left_ + column_, top_ + row_);
  std::uint8_t start = 0, end = 0;
  platform::GetCursorShape(start, end);
  // Hiding sets only bit 5 of the start line, so the shape survives. The shape is written only
  // when the start line differs, while the position is set on each call.
  const std::uint8_t wanted = cursorShown_ ? cursorStart_ : static_cast<std::uint8_t>(cursorStart_ | 0x20);
  if (start != wanted) platform::SetCursorShape(wanted, end);
}

// --- Colours --------------------------------------------------------------------------------------

void WindowTerminal::SelectGraphic() {
  // A bare `m` means `0m`, a full reset.
  if (parameters_.empty()) parameters_.push_back(0);
  for (std::size_t i = 0; i < parameters_.size(); ++i) {
    const int code = std::max(parameters_[i], 0);
    if (code == 0) {
      foreground_ = background_ = -1;
      bold_ = blink_ = reverse_ = false;
    } else if (code == 1) {
      bold_ = true;
    } else if (code == 22) {
      bold_ = false;
    } else if (code == 5 || code == 6) {
      blink_ = true;
    } else if (code == 25) {
      blink_ = false;
    } else if (code == 7) {
      reverse_ = true;
    } else if (code == 27) {
      reverse_ = false;
    } else if (code >= 30 && code <= 37) {
      // For example, code 31 (ANSI red) picks entry 1, which is 4, the PC's red.
      foreground_ = kPcColourOfAnsi[code - 30];
    } else if (code == 39) {
      foreground_ = -1;
    } else if (code >= 40 && code <= 47) {
      background_ = kPcColourOfAnsi[code - 40];
    } else if (code == 49) {
      background_ = -1;
    } else if (code >= 90 && code <= 97) {
      foreground_ = kPcColourOfAnsi[code - 90] + 8;
    } else if (code >= 100 && code <= 107) {
      background_ = kPcColourOfAnsi[code - 100];  // bit 7 would blink: the dark shade instead
    } else if (code == 38 || code == 48) {
      // 38;5;n and 48;5;n take the 16 PC colours; 38;2;r;g;b and larger palettes are skipped.
      const int kind = i + 1 < parameters_.size() ? parameters_[i + 1] : -1;
      if (kind == 5 && i + 2 < parameters_.size()) {
        const int n = parameters_[i + 2];
        if (n >= 0 && n < 16) {
          // For n = 9 this is 4 + 8 = 12, light red. As a background it is reduced to 12 % 8 = 4,
          // since backgrounds have only three bits.
          const int colour = kPcColourOfAnsi[n % 8] + (n >= 8 ? 8 : 0);
          if (code == 38) foreground_ = colour;
          else background_ = colour % 8;
        }
        // Steps over the kind and the colour number, which would otherwise be read as codes: in
        // `38;5;1` they would switch on blinking and bold.
        i += 2;
      } else if (kind == 2) {
        i += 4;
      }
    }
  }
}

std::uint8_t WindowTerminal::Attribute() const {
  int foreground = foreground_ < 0 ? baseAttribute_ & 0x0F : foreground_;
  int background = background_ < 0 ? (baseAttribute_ >> 4) & 0x07 : background_;
  // Bold has no font here; it turns the foreground into its bright shade.
  if (bold_) foreground |= 0x08;
  if (reverse_) {
    std::swap(foreground, background);
    // A bright foreground loses its intensity when it becomes the background, or its bit 3 would
    // land on the blink bit. Base 07h with bold and reverse goes from 15 on 0 to 0 on 7, giving
    // 70h.
    background &= 0x07;
  }
  const bool blink = blink_ || (baseAttribute_ & 0x80) != 0;
  return static_cast<std::uint8_t>((blink ? 0x80 : 0) | background << 4 | foreground);
}

// Reads the colour already on the screen, not the current settings. LineFeed and ReverseIndex fill
// the fresh row with it, so that row continues the colour found at the cursor.
std::uint8_t WindowTerminal::AttributeAtCursor() const {
  return CellAt(column_, row_)->Attribute;
}

}  // namespace tui
