// The renderer: what changed between two frames, as the bytes a VT-class terminal needs.
#include "platform/screen_writer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/cp437.h"

namespace platform {

namespace {

constexpr std::string_view kSyncBegin = "\x1b[?2026h";
constexpr std::string_view kSyncEnd = "\x1b[?2026l";
constexpr int kCells = kScreenColumns * kScreenRows;

// How one cell looks. Colours are 0-15 in the PC's order; -1 is the terminal's own colour, which
// the monochrome rendering uses throughout.
struct Style {
  int Foreground = -1;
  int Background = -1;
  bool Bold = false;
  bool Underline = false;
  bool Reverse = false;
  bool Blink = false;
  friend bool operator==(const Style&, const Style&) = default;
};

// Styles alike but for the foreground, which a blank does not show.
bool SameBackground(const Style& a, const Style& b) {
  return a.Background == b.Background && a.Bold == b.Bold && a.Underline == b.Underline && a.Reverse == b.Reverse &&
         a.Blink == b.Blink;
}

// Two looks are the same where they show the same: blanks in any foreground.
struct Look {
  char32_t Glyph = U' ';
  Style Shown;
  // Shows the background alone (reverse video and an underline show the foreground).
  bool Blank() const { return Glyph == U' ' && !Shown.Reverse && !Shown.Underline; }
  friend bool operator==(const Look& a, const Look& b) {
    return a.Glyph == b.Glyph && (a.Blank() ? SameBackground(a.Shown, b.Shown) : a.Shown == b.Shown);
  }
};

Style ColourStyle(std::uint8_t attribute, bool brightBackground) {
  Style style;
  style.Foreground = attribute & 0x0F;
  style.Background = (attribute >> 4) & (brightBackground ? 0x0F : 0x07);
  style.Blink = !brightBackground && (attribute & 0x80) != 0;
  return style;
}

// The monochrome adapter knows no colours, only these looks: black on black shows nothing, black
// on light grey is reverse video, blue on black is underlined, bit 3 is bright, bit 7 blinks (or,
// with blinking off, does nothing visible here); everything else is normal text.
Look MonochromeLook(std::uint8_t character, std::uint8_t attribute, bool brightBackground) {
  const int foreground = attribute & 0x07;
  const int background = (attribute >> 4) & 0x07;
  if (foreground == 0 && background == 0) return Look{};
  Look look{kCp437Glyphs[character], {}};
  look.Shown.Bold = (attribute & 0x08) != 0;
  look.Shown.Reverse = foreground == 0 && background == 7;
  look.Shown.Underline = foreground == 1 && background == 0;
  look.Shown.Blink = !brightBackground && (attribute & 0x80) != 0;
  return look;
}

Look LookOf(const Cell& cell, const VideoFrame& frame) {
  if (frame.Monochrome) return MonochromeLook(cell.Character, cell.Attribute, frame.BrightBackground);
  return Look{kCp437Glyphs[cell.Character], ColourStyle(cell.Attribute, frame.BrightBackground)};
}

// A blank is erased rather than written where the erase shows the same: an erase takes the current
// background colour (on terminals that erase so), but not reverse video or an underline.
bool Erasable(const Look& look) { return look.Blank(); }

// Monochrome blanks stand on the terminal's own background, which every erase gives.
bool MayErase(const VideoFrame& next, const TerminalTraits& traits) { return next.Monochrome || traits.ColourErase; }

// The PC numbers its colours blue = 1, red = 4; ANSI the other way round (red = 1, blue = 4).
int AnsiColour(int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }
int ForegroundCode(int pc) { return (pc & 8 ? 90 : 30) + AnsiColour(pc & 7); }
int BackgroundCode(int pc) { return (pc & 8 ? 100 : 40) + AnsiColour(pc & 7); }

void AppendNumber(std::string& out, int n) { out += std::to_string(n); }

void AppendParameter(std::string& out, int n) {
  if (out.back() != '[') out += ';';
  AppendNumber(out, n);
}

void AppendSwitch(std::string& out, bool was, bool is, int on, int off) {
  if (was != is) AppendParameter(out, is ? on : off);
}

// An SGR that goes from `from` (nothing: the terminal's state is not known) to `to`, naming only
// what differs. Going back to the terminal's own colour takes a reset.
void AppendSgr(std::string& out, const std::optional<Style>& from, const Style& to) {
  const bool reset = !from || (from->Foreground >= 0 && to.Foreground < 0) ||
                     (from->Background >= 0 && to.Background < 0);
  const Style was = reset ? Style{} : *from;
  out += "\x1b[";
  if (reset) out += '0';
  const std::size_t afterReset = out.size();
  if (to.Foreground >= 0 && was.Foreground != to.Foreground) AppendParameter(out, ForegroundCode(to.Foreground));
  if (to.Background >= 0 && was.Background != to.Background) AppendParameter(out, BackgroundCode(to.Background));
  AppendSwitch(out, was.Bold, to.Bold, 1, 22);
  AppendSwitch(out, was.Underline, to.Underline, 4, 24);
  AppendSwitch(out, was.Reverse, to.Reverse, 7, 27);
  AppendSwitch(out, was.Blink, to.Blink, 5, 25);
  // A reset alone needs no parameter: CSI m is SGR 0.
  if (reset && out.size() == afterReset) out.pop_back();
  out += 'm';
}

int Digits(int n) { return n < 10 ? 1 : n < 100 ? 2 : 3; }

struct Position {
  int Column;
  int Row;
};

std::string CursorMove(const std::optional<Position>& from, Position to) {
  std::string move = "\x1b[";
  if (from && from->Row == to.Row && from->Column != to.Column) {
    const int distance = to.Column - from->Column;
    if (distance != 1 && distance != -1) AppendNumber(move, distance > 0 ? distance : -distance);
    move += distance > 0 ? 'C' : 'D';
    return move;
  }
  if (to.Row != 1 || to.Column != 1) AppendNumber(move, to.Row);
  if (to.Column != 1) {
    move += ';';
    AppendNumber(move, to.Column);
  }
  move += 'H';
  return move;
}

// A band of whole rows, top..bottom, whose content moves up (positive) or down by `lines`.
struct Scroll {
  int Top = 0;
  int Bottom = 0;
  int Lines = 0;
  int Gain = 0;  // cells that need not be written again
};

// Roughly what a scroll costs (margins, cursor, insert or delete, margins back), counted in cells.
constexpr int kScrollCost = 16;
// A row scrolled in comes blank and is painted afresh: its non-blank cells, some moves and erases.
constexpr int kFreshRowCost = 6;

// What the terminal is known to show while the bytes are put together.
class Painter {
 public:
  // The terminal's cursor stands where the last frame put it, if that frame showed it.
  Painter(const VideoFrame* shown, const VideoFrame& next, bool erase, bool repeat, TerminalModes* modes = nullptr,
          int rows = kScreenRows, Charset encoding = Charset::kUtf8)
      : shown_(shown), next_(next), erase_(erase), repeat_(repeat), modes_(modes), rows_(ShownRows(rows)),
        glyphs_(encoding) {
    for (int i = 0; i < kCells; ++i) {
      wanted_[i] = LookOf(next.Cells[i], next);
      if (shown) terminal_[i] = LookOf(shown->Cells[i], *shown);
      known_[i] = shown != nullptr;
    }
    if (shown_ && CursorVisible(*shown_)) at_ = Position{shown_->CursorColumn, shown_->CursorRow};
  }

  // A terminal with fewer rows than the PC screen is painted on the rows it has: nothing is sent
  // below them, where the terminal would put it on its last row.
  static int ShownRows(int rows) { return std::clamp(rows, 1, kScreenRows); }

  std::string Paint() {
    if (shown_) ScrollWherePays();
    for (int row = 1; row <= rows_; ++row) PaintRow(row);
    glyphs_.Finish(out_);
    PlaceCursor();
    return std::move(out_);
  }

 private:
  static int Index(int column, int row) { return (row - 1) * kScreenColumns + column - 1; }

  bool Changed(int column, int row) const {
    const int i = Index(column, row);
    return !known_[i] || terminal_[i] != wanted_[i];
  }

  // Cells of a wanted row that a row the terminal shows lacks, both as looks packed by `KeyOf`, so
  // that all 625 pairs of rows compare quickly.
  static int RowDifference(const std::uint64_t* wanted, const std::uint64_t* shown) {
    int differing = 0;
    for (int column = 0; column < kScreenColumns; ++column) differing += wanted[column] != shown[column];
    return differing;
  }

  // A look packed into one number: the glyph, the colours plus one (a blank's foreground left
  // out), the switches; never all ones.
  static std::uint64_t KeyOf(const Look& look) {
    const Style& s = look.Shown;
    const int foreground = look.Blank() ? 0 : s.Foreground + 1;
    return std::uint64_t(look.Glyph) | std::uint64_t(foreground) << 24 | std::uint64_t(s.Background + 1) << 32 |
           std::uint64_t(s.Bold) << 40 | std::uint64_t(s.Underline) << 41 | std::uint64_t(s.Reverse) << 42 |
           std::uint64_t(s.Blink) << 43;
  }
  static constexpr std::uint64_t kUnknownKey = ~std::uint64_t{0};

  int FreshRowCost(int row) const {
    int cost = kFreshRowCost;
    for (int column = 1; column <= kScreenColumns; ++column) cost += !Erasable(wanted_[Index(column, row)]);
    return cost;
  }

  // The band and distance that save the most, if any saves more than the scroll costs. Rows are
  // compared whole, so cells beside a moving window (its frame, its shadow) count as they are:
  // where they repeat from row to row they move along unharmed, elsewhere they are repainted.
  std::optional<Scroll> BestScroll() const {
    // cost[row][from]: painting the wanted row over the terminal's row `from`: its differing
    // cells, or painting it afresh where that is cheaper (an unknown row costs just that).
    std::array<std::uint64_t, kCells> wantedKeys, shownKeys;
    for (int i = 0; i < kCells; ++i) {
      wantedKeys[i] = KeyOf(wanted_[i]);
      shownKeys[i] = known_[i] ? KeyOf(terminal_[i]) : kUnknownKey;
    }
    auto rowOf = [](const std::array<std::uint64_t, kCells>& keys, int row) { return &keys[Index(1, row)]; };
    int cost[kScreenRows + 1][kScreenRows + 1];
    int freshCost[kScreenRows + 1];
    int changed = 0;
    for (int row = 1; row <= rows_; ++row) {
      freshCost[row] = FreshRowCost(row);
      for (int from = 1; from <= rows_; ++from)
        cost[row][from] = std::min(RowDifference(rowOf(wantedKeys, row), rowOf(shownKeys, from)), freshCost[row]);
      changed += cost[row][row];
    }
    if (changed <= kScrollCost) return std::nullopt;
    // Prefix sums over the rows of what a row saves when it comes in fresh, and when it moves.
    int fresh[kScreenRows + 1] = {};
    for (int row = 1; row <= rows_; ++row) fresh[row] = fresh[row - 1] + cost[row][row] - freshCost[row];
    std::optional<Scroll> best;
    for (int lines = -(rows_ - 1); lines <= rows_ - 1; ++lines) {
      if (lines == 0) continue;
      const int distance = lines > 0 ? lines : -lines;
      int moved[kScreenRows + 1] = {};
      for (int row = 1; row <= rows_; ++row) {
        const int from = row + lines;
        const int saves = from >= 1 && from <= rows_ ? cost[row][row] - cost[row][from] : 0;
        moved[row] = moved[row - 1] + saves;
      }
      for (int top = 1; top + distance <= rows_; ++top)
        for (int bottom = top + distance; bottom <= rows_; ++bottom) {
          // Up: rows top..bottom-distance take the rows below them, the last ones come in fresh.
          // Down: the first `distance` rows come in fresh, the rest take the rows above them.
          const int gain = lines > 0 ? moved[bottom - distance] - moved[top - 1] + fresh[bottom] -
                                           fresh[bottom - distance]
                                     : fresh[top + distance - 1] - fresh[top - 1] + moved[bottom] -
                                           moved[top + distance - 1];
          if (gain > kScrollCost && (!best || gain > best->Gain)) best = Scroll{top, bottom, lines, gain};
        }
    }
    return best;
  }

  // DECSTBM bounds the insert or delete to the band; IL and DL work on every terminal that has a
  // scroll region (xterm, kitty, tmux, the Linux console). The margins are set even for a band that
  // ends on row 25, and the colours are reset first, so that on a terminal larger than the PC screen
  // nothing moves below row 25 and no colour is erased into the columns right of column 80. The
  // rows that come in are then blanks in the terminal's own colours, on every terminal.
  void ApplyScroll(const Scroll& scroll) {
    const int distance = scroll.Lines > 0 ? scroll.Lines : -scroll.Lines;
    SetStyle(Style{});
    if (!modes_ || modes_->MarginTop != scroll.Top || modes_->MarginBottom != scroll.Bottom) {
      out_ += "\x1b[";
      AppendNumber(out_, scroll.Top);
      out_ += ';';
      AppendNumber(out_, scroll.Bottom);
      out_ += 'r';
      at_.reset();  // DECSTBM homes the cursor
      if (modes_) *modes_ = TerminalModes{scroll.Top, scroll.Bottom};
    }
    if (!at_ || at_->Column != 1 || at_->Row != scroll.Top) out_ += CursorMove(at_, {1, scroll.Top});
    out_ += "\x1b[";
    if (distance != 1) AppendNumber(out_, distance);
    out_ += scroll.Lines > 0 ? 'M' : 'L';
    // The margins stay as they are: only IL and DL heed them, and each sets its own first (no
    // line feed is ever sent, autowrap is off, origin mode stays off). Leaving the screen gives
    // them back. Not resetting them spares the reset and the move back to the band it costs.
    at_ = Position{1, scroll.Top};  // IL and DL leave the cursor in column 1, where it was put
    const int first = scroll.Lines > 0 ? scroll.Top : scroll.Bottom;
    const int step = scroll.Lines > 0 ? 1 : -1;
    for (int row = first; row >= scroll.Top && row <= scroll.Bottom; row += step) {
      const int from = row + scroll.Lines;
      const bool inside = from >= scroll.Top && from <= scroll.Bottom;
      for (int column = 1; column <= kScreenColumns; ++column) {
        const int i = Index(column, row);
        if (inside) {
          terminal_[i] = terminal_[Index(column, from)];
          known_[i] = known_[Index(column, from)];
        } else {
          terminal_[i] = Look{};
          known_[i] = true;
        }
      }
    }
  }

  // Two windows may scroll in one frame (a list and its neighbour); a few rounds find both.
  void ScrollWherePays() {
    for (int round = 0; round < 3; ++round) {
      const std::optional<Scroll> scroll = BestScroll();
      if (!scroll) return;
      ApplyScroll(*scroll);
    }
  }

  void PaintRow(int row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      if (Changed(column, row)) column = PaintFrom(column, row);
    }
  }

  // Paints the changed cell at `column` and perhaps the run of cells in its look that follows,
  // by whichever is shortest: the glyphs written out, an erase (ECH) of blanks, or the glyph once
  // and a repeat (REP). The last column painted.
  int PaintFrom(int column, int row) {
    const Look& look = wanted_[Index(column, row)];
    int end = column;
    while (end < kScreenColumns && wanted_[Index(end + 1, row)] == look) ++end;
    const int length = end - column + 1;
    if (length == 1) {
      WriteCell(column, row);
      return column;
    }
    bool moreAfter = false;
    for (int c = end + 1; c <= kScreenColumns && !moreAfter; ++c) moreAfter = Changed(c, row);
    constexpr std::size_t kNever = ~std::size_t{0};
    const std::size_t written = static_cast<std::size_t>(length) * glyphs_.Cost(look.Glyph);
    // ECH leaves the cursor where it was: a move follows when more of the row changes. REP moves
    // it on as written glyphs do.
    const std::size_t erased = erase_ && Erasable(look) ? 3 + Digits(length) + (moreAfter ? 3 + Digits(length) : 0)
                                                        : kNever;
    // Some terminals repeat only ASCII glyphs right (older tmux among them), so only those
    // are repeated.
    const std::size_t repeated = repeat_ && look.Glyph < 0x80 ? 3 + (length == 2 ? 1 : Digits(length - 1) + 1)
                                                              : kNever;
    if (erased < written && erased <= repeated) {
      EraseRun(column, end, row);
      return end;
    }
    if (repeated < written) {
      RepeatRun(column, end, row);
      return end;
    }
    WriteCell(column, row);
    return column;
  }

  // Whether glyphs written in `current` show as `look`: a blank takes any foreground.
  static bool Shows(const Style& current, const Look& look) {
    return look.Blank() ? SameBackground(current, look.Shown) : current == look.Shown;
  }

  // A blank may keep the foreground at hand where naming only its background is shorter, unless
  // the first glyph after it (from column `after` on, past more such blanks) wants the blank's
  // own foreground.
  void SetStyle(const Look& look, int after, int row) {
    if (style_ && Shows(*style_, look)) return;
    while (after <= kScreenColumns && wanted_[Index(after, row)] == look) ++after;
    const bool ownForegroundNext = after <= kScreenColumns && !wanted_[Index(after, row)].Blank() &&
                                   wanted_[Index(after, row)].Shown.Foreground == look.Shown.Foreground;
    if (look.Blank() && style_ && !ownForegroundNext) {
      Style keeping = look.Shown;
      keeping.Foreground = style_->Foreground;
      std::string own, kept;
      AppendSgr(own, style_, look.Shown);
      AppendSgr(kept, style_, keeping);
      if (kept.size() < own.size()) return SetStyle(keeping);
    }
    SetStyle(look.Shown);
  }

  void SetStyle(const Style& style) {
    if (style_ && *style_ == style) return;
    AppendSgr(out_, style_, style);
    style_ = style;
  }

  // ECH never moves beyond the run: unlike EL, it leaves alone what a larger terminal shows right
  // of the PC screen.
  void EraseRun(int first, int last, int row) {
    MoveTo(first, row);
    SetStyle(wanted_[Index(first, row)], last + 1, row);
    out_ += "\x1b[";
    AppendNumber(out_, last - first + 1);
    out_ += 'X';
    for (int column = first; column <= last; ++column) Remember(column, row);
  }

  // REP repeats the glyph just written, in the current SGR.
  void RepeatRun(int first, int last, int row) {
    WriteCell(first, row, last + 1);
    out_ += "\x1b[";
    if (last - first != 1) AppendNumber(out_, last - first);
    out_ += 'b';
    for (int column = first + 1; column <= last; ++column) Remember(column, row);
    if (last < kScreenColumns)
      at_ = Position{last + 1, row};
    else
      at_.reset();
  }

  void Remember(int column, int row) {
    const int i = Index(column, row);
    terminal_[i] = wanted_[i];
    known_[i] = true;
  }

  // `after`: the column painted next, if it is not the next one.
  void WriteCell(int column, int row, int after = 0) {
    MoveTo(column, row);
    const Look& look = wanted_[Index(column, row)];
    SetStyle(look, after ? after : column + 1, row);
    glyphs_.Append(out_, look.Glyph);
    Remember(column, row);
    // After the last column the terminal's cursor waits to wrap, so where it is, is not known.
    if (column < kScreenColumns)
      at_ = Position{column + 1, row};
    else
      at_.reset();
  }

  // A short gap of cells that look as the current SGR paints them is cheaper to write again than
  // to jump over.
  void MoveTo(int column, int row) {
    if (at_ && at_->Row == row && at_->Column == column) return;
    const std::string move = CursorMove(at_, {column, row});
    if (at_ && at_->Row == row && at_->Column < column && style_) {
      std::size_t fillBytes = 0;
      bool fits = true;
      for (int c = at_->Column; c < column && fits; ++c) {
        const Look& look = wanted_[Index(c, row)];
        fits = Shows(*style_, look);
        fillBytes += glyphs_.Cost(look.Glyph);
      }
      if (fits && fillBytes <= move.size()) {
        for (int c = at_->Column; c < column; ++c) {
          glyphs_.Append(out_, wanted_[Index(c, row)].Glyph);
          Remember(c, row);
        }
        at_ = Position{column, row};
        return;
      }
    }
    out_ += move;
    at_ = Position{column, row};
  }

  bool CursorVisible(const VideoFrame& frame) const {
    return (frame.CursorStart & 0x20) == 0 && frame.CursorColumn >= 1 &&
           frame.CursorColumn <= kScreenColumns && frame.CursorRow >= 1 && frame.CursorRow <= rows_;
  }
  static bool BlockCursor(const VideoFrame& frame) { return frame.CursorStart == 0; }

  void PlaceCursor() {
    const bool visible = CursorVisible(next_);
    const bool wasVisible = shown_ && CursorVisible(*shown_);
    if (!visible) {
      if (!shown_ || wasVisible) out_ += "\x1b[?25l";
      return;
    }
    const bool moved = !shown_ || !out_.empty() || !wasVisible || shown_->CursorColumn != next_.CursorColumn ||
                       shown_->CursorRow != next_.CursorRow;
    if (moved) {
      const Position target{next_.CursorColumn, next_.CursorRow};
      if (!at_ || at_->Column != target.Column || at_->Row != target.Row) out_ += CursorMove(at_, target);
    }
    // DECSCUSR 1 and 3 blink, as the PC's hardware cursor does.
    if (!shown_ || !wasVisible || BlockCursor(*shown_) != BlockCursor(next_))
      out_ += BlockCursor(next_) ? "\x1b[1 q" : "\x1b[3 q";
    if (!shown_ || !wasVisible) out_ += "\x1b[?25h";
  }

  const VideoFrame* shown_;
  const VideoFrame& next_;
  const bool erase_;
  const bool repeat_;  // the terminal knows REP
  TerminalModes* modes_;
  const int rows_;  // the terminal's rows, at most the PC screen's
  std::array<Look, kCells> wanted_;
  std::array<Look, kCells> terminal_;
  std::array<bool, kCells> known_;
  std::string out_;
  std::optional<Position> at_;
  std::optional<Style> style_;
  GlyphWriter glyphs_;  // ends every frame in the ASCII set
};

// Synchronized output keeps a terminal from showing a frame half drawn. A small difference goes to
// the terminal in one write(), which a terminal takes in one read and parses whole before it draws
// again (it is also smaller than one network packet, as over ssh), so it needs no wrapper; a large
// one may reach the terminal in pieces and keeps it.
constexpr std::size_t kUnsplitBytes = 512;

std::string Synchronized(std::string body, std::string_view prefix = {}) {
  if (body.empty() && prefix.empty()) return {};
  if (prefix.empty() && body.size() <= kUnsplitBytes) return body;
  std::string out;
  out.reserve(body.size() + prefix.size() + kSyncBegin.size() + kSyncEnd.size());
  out += kSyncBegin;
  out += prefix;
  out += body;
  out += kSyncEnd;
  return out;
}

}  // namespace

// Terminals that erase in the current background colour: xterm and those that follow it, tmux,
// the Linux console. kitty and screen erase to their default colour (their terminfo has no bce).
TerminalTraits TraitsFor(std::string_view term) {
  TerminalTraits traits;
  const bool kitty = term.find("kitty") != std::string_view::npos;
  const bool bceName = term.ends_with("-bce");
  const bool xterm = term.starts_with("xterm");
  traits.ColourErase = !kitty && (xterm || term.starts_with("tmux") || term == "linux" ||
                                  term.starts_with("vt220") || bceName);
  // REP, by the terminfo entries that name it ("rep"): xterm's and kitty's.
  traits.Repeat = xterm || kitty;
  return traits;
}

const TerminalTraits& CurrentTraits() {
  static const TerminalTraits traits = [] {
    const char* term = std::getenv("TERM");
    return TraitsFor(term ? term : "");
  }();
  return traits;
}

std::string RenderDifference(const VideoFrame& shown, const VideoFrame& next, const TerminalTraits& traits,
                             TerminalModes* modes, int rows) {
  if (shown == next) return {};
  return Synchronized(
      Painter(&shown, next, MayErase(next, traits), traits.Repeat, modes, rows, traits.Encoding).Paint());
}

// The terminal may be larger than the PC screen: it is cleared first so nothing old stays beside it.
// Every cell is written out, blanks included, so the picture never depends on how a terminal erases.
std::string RenderFull(const VideoFrame& next, int rows, Charset encoding) {
  return Synchronized(Painter(nullptr, next, false, false, nullptr, rows, encoding).Paint(), "\x1b[0m\x1b[2J");
}

}  // namespace platform
