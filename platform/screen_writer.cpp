// The renderer: what changed between two frames, as the bytes a VT-class terminal needs.
#include "platform/screen_writer.h"

#include <optional>

#include "platform/cp437.h"

namespace platform {

namespace {

constexpr std::string_view kSyncBegin = "\x1b[?2026h";
constexpr std::string_view kSyncEnd = "\x1b[?2026l";

// How one cell looks: colours 0-15 in the PC's order, and whether it blinks.
struct Style {
  int foreground = 7;
  int background = 0;
  bool blink = false;
  friend bool operator==(const Style&, const Style&) = default;
};

Style StyleOf(std::uint8_t attribute, bool brightBackground) {
  Style style;
  style.foreground = attribute & 0x0F;
  style.background = (attribute >> 4) & (brightBackground ? 0x0F : 0x07);
  style.blink = !brightBackground && (attribute & 0x80) != 0;
  return style;
}

// The PC numbers its colours blue = 1, red = 4; ANSI the other way round (red = 1, blue = 4).
int AnsiColour(int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }
int ForegroundCode(int pc) { return (pc & 8 ? 90 : 30) + AnsiColour(pc & 7); }
int BackgroundCode(int pc) { return (pc & 8 ? 100 : 40) + AnsiColour(pc & 7); }

void AppendNumber(std::string& out, int n) { out += std::to_string(n); }

void AppendParameter(std::string& out, int n) {
  if (out.back() != '[') out += ';';
  AppendNumber(out, n);
}

// An SGR that goes from `from` (nothing: the terminal's state is not known) to `to`, naming only
// what differs.
void AppendSgr(std::string& out, const std::optional<Style>& from, const Style& to) {
  out += "\x1b[";
  if (!from) out += '0';
  if (!from || from->foreground != to.foreground) AppendParameter(out, ForegroundCode(to.foreground));
  if (!from || from->background != to.background) AppendParameter(out, BackgroundCode(to.background));
  if (to.blink && (!from || !from->blink)) AppendParameter(out, 5);
  if (!to.blink && from && from->blink) AppendParameter(out, 25);
  out += 'm';
}

void AppendGlyph(std::string& out, std::uint8_t character) { AppendUtf8(out, kCp437Glyphs[character]); }

std::size_t GlyphBytes(std::uint8_t character) {
  const char32_t code = kCp437Glyphs[character];
  return code < 0x80 ? 1 : code < 0x800 ? 2 : 3;
}

struct Position {
  int column;
  int row;
};

std::string CursorMove(const std::optional<Position>& from, Position to) {
  std::string move = "\x1b[";
  if (from && from->row == to.row && from->column != to.column) {
    const int distance = to.column - from->column;
    if (distance != 1 && distance != -1) AppendNumber(move, distance > 0 ? distance : -distance);
    move += distance > 0 ? 'C' : 'D';
    return move;
  }
  if (to.row != 1 || to.column != 1) AppendNumber(move, to.row);
  if (to.column != 1) {
    move += ';';
    AppendNumber(move, to.column);
  }
  move += 'H';
  return move;
}

// What the terminal is known to show while the bytes are put together.
class Painter {
 public:
  // The terminal's cursor stands where the last frame put it, if that frame showed it.
  Painter(const VideoFrame* shown, const VideoFrame& next) : shown_(shown), next_(next) {
    if (shown_ && CursorVisible(*shown_)) at_ = Position{shown_->cursorColumn, shown_->cursorRow};
  }

  std::string Paint() {
    for (int row = 1; row <= kScreenRows; ++row)
      for (int column = 1; column <= kScreenColumns; ++column)
        if (Changed(column, row)) WriteCell(column, row);
    PlaceCursor();
    return std::move(out_);
  }

 private:
  static int Index(int column, int row) { return (row - 1) * kScreenColumns + column - 1; }

  Style NextStyle(int column, int row) const {
    return StyleOf(next_.cells[Index(column, row)].attribute, next_.brightBackground);
  }

  // A cell changed when it looks different: 00h and a blank look alike, and an attribute with bit 7
  // looks different once the blink switch flips.
  bool Changed(int column, int row) const {
    if (!shown_) return true;
    const Cell& before = shown_->cells[Index(column, row)];
    const Cell& after = next_.cells[Index(column, row)];
    return kCp437Glyphs[before.character] != kCp437Glyphs[after.character] ||
           StyleOf(before.attribute, shown_->brightBackground) != NextStyle(column, row);
  }

  void WriteCell(int column, int row) {
    MoveTo(column, row);
    const Style style = NextStyle(column, row);
    if (!style_ || *style_ != style) {
      AppendSgr(out_, style_, style);
      style_ = style;
    }
    AppendGlyph(out_, next_.cells[Index(column, row)].character);
    // After the last column the terminal's cursor waits to wrap, so where it is, is not known.
    if (column < kScreenColumns)
      at_ = Position{column + 1, row};
    else
      at_.reset();
  }

  // A short gap of cells that look as the current SGR paints them is cheaper to write again than
  // to jump over.
  void MoveTo(int column, int row) {
    if (at_ && at_->row == row && at_->column == column) return;
    const std::string move = CursorMove(at_, {column, row});
    if (at_ && at_->row == row && at_->column < column && style_) {
      std::size_t fillBytes = 0;
      bool fits = true;
      for (int c = at_->column; c < column && fits; ++c) {
        fits = NextStyle(c, row) == *style_;
        fillBytes += GlyphBytes(next_.cells[Index(c, row)].character);
      }
      if (fits && fillBytes <= move.size()) {
        for (int c = at_->column; c < column; ++c) AppendGlyph(out_, next_.cells[Index(c, row)].character);
        at_ = Position{column, row};
        return;
      }
    }
    out_ += move;
    at_ = Position{column, row};
  }

  static bool CursorVisible(const VideoFrame& frame) {
    return (frame.cursorStart & 0x20) == 0 && frame.cursorColumn >= 1 && frame.cursorColumn <= kScreenColumns &&
           frame.cursorRow >= 1 && frame.cursorRow <= kScreenRows;
  }
  static bool BlockCursor(const VideoFrame& frame) { return frame.cursorStart == 0; }

  void PlaceCursor() {
    const bool visible = CursorVisible(next_);
    const bool wasVisible = shown_ && CursorVisible(*shown_);
    if (!visible) {
      if (!shown_ || wasVisible) out_ += "\x1b[?25l";
      return;
    }
    const bool moved = !shown_ || !out_.empty() || !wasVisible || shown_->cursorColumn != next_.cursorColumn ||
                       shown_->cursorRow != next_.cursorRow;
    if (moved) {
      const Position target{next_.cursorColumn, next_.cursorRow};
      if (!at_ || at_->column != target.column || at_->row != target.row) out_ += CursorMove(at_, target);
    }
    // DECSCUSR 1 and 3 blink, as the PC's hardware cursor does.
    if (!shown_ || !wasVisible || BlockCursor(*shown_) != BlockCursor(next_))
      out_ += BlockCursor(next_) ? "\x1b[1 q" : "\x1b[3 q";
    if (!shown_ || !wasVisible) out_ += "\x1b[?25h";
  }

  const VideoFrame* shown_;
  const VideoFrame& next_;
  std::string out_;
  std::optional<Position> at_;
  std::optional<Style> style_;
};

std::string Synchronized(std::string body, std::string_view prefix = {}) {
  if (body.empty() && prefix.empty()) return {};
  std::string out;
  out.reserve(body.size() + prefix.size() + kSyncBegin.size() + kSyncEnd.size());
  out += kSyncBegin;
  out += prefix;
  out += body;
  out += kSyncEnd;
  return out;
}

}  // namespace

std::string RenderDifference(const VideoFrame& shown, const VideoFrame& next) {
  if (shown == next) return {};
  return Synchronized(Painter(&shown, next).Paint());
}

// The terminal may be larger than the PC screen: it is cleared first so nothing old stays beside it.
std::string RenderFull(const VideoFrame& next) {
  return Synchronized(Painter(nullptr, next).Paint(), "\x1b[0m\x1b[2J");
}

}  // namespace platform
