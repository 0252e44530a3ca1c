// The terminal description the shell window gives its child, read back through the system's own
// tools (infocmp, tput): every capability it announces is carried out by the interpreter, with the
// effect a terminal shows, and every key it names is the one the window sends. A capability added
// to the description without a case here fails the test.
#include <gtest/gtest.h>
#include <stdio.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/headless.h"
#include "platform/key_decoder.h"
#include "platform/video.h"
#include "support/whole_screen.h"
#include "tui/terminal_keys.h"
#include "tui/window_terminal.h"

namespace {

using test_support::WholeScreen;
using test_support::SameScreen;

// Given to infocmp and tput as the terminal name; the shell-window tests expect the same name in
// the child's TERM, so the two must change together.
constexpr char kType[] = "umkodier-color";
// Commands carry this path inside single quotes, so blanks in it are harmless but a single quote
// would end the quoting early.
const std::string kTerminfo = std::string(UMK_BIN_DIR) + "/terminfo";

// What a shell command writes to its standard output.
std::string Output(const std::string& command) {
  std::string out;
  // If popen fails the result is an empty string, and the exit status is dropped, so callers can
  // recognise a failed command only by its missing output.
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    // Appending by count keeps NUL bytes, and a short read does not end the loop; only a read of
    // zero bytes does.
    for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
    pclose(pipe);
  }
  return out;
}

// The arguments stay unquoted so that the shell splits them: "3 5" reaches tput as two parameters,
// and cup then yields the finished sequence for row 3, column 5, both counted from 0.
std::string Tput(const std::string& capability, const std::string& arguments = "") {
  return Output("TERMINFO='" + kTerminfo + "' tput -T " + kType + " " + capability + " " + arguments);
}

// The names of every capability of the description, as infocmp lists them one a line.
std::set<std::string> Announced() {
  std::set<std::string> names;
  // The -x option adds user-defined names such as kUP5, which infocmp would otherwise leave out.
  // Errors are discarded, so a missing description gives an empty set.
  const std::string listing = Output("TERMINFO='" + kTerminfo + "' infocmp -1 -x " + kType + " 2>/dev/null");
  std::size_t start = 0;
  while (start < listing.size()) {
    std::size_t end = listing.find('\n', start);
    if (end == std::string::npos) end = listing.size();
    const std::string line = listing.substr(start, end - start);
    start = end + 1;
    // Capability lines are indented by a tab; the heading comment and the line of terminal names
    // start at the margin and are passed over.
    if (line.empty() || line[0] != '\t') continue;
    // A name ends at "=" for strings, "#" for numbers or "," for flags. In "\tcolors#8," the "#"
    // is at index 7, so six characters from index 1 give "colors".
    names.insert(line.substr(1, line.find_first_of("=#,", 1) - 1));
  }
  return names;
}

// The rectangle: 20 columns, 4 rows at (11, 4), three lines of text in 07h and the cursor on
// the "k" of the second line; each case then writes its capabilities and a marker.
constexpr int kLeft = 11, kTop = 4, kRight = 30, kBottom = 7;
constexpr std::uint8_t kWindow = 0x07;

struct Step {
  Step(std::string name, std::string parameters = "") : Capability(std::move(name)), Arguments(std::move(parameters)) {}
  std::string Capability;
  std::string Arguments;
};
// One expected outcome: the steps are sent in order, then the marker is written to show where the
// cursor ended and which attribute is in force. The defaults let a case name only what differs.
struct Effect {
  std::vector<Step> Steps;
  // Rows left out at the end must be blank, and each "#" is taken for a marker cell, so the text
  // itself cannot contain one.
  std::vector<std::string> Lines;  // the rectangle afterwards, the marker "#" included
  std::uint8_t MarkerAttribute = kWindow;
  // Longer only for the autowrap cases: starting at column 18 of 20, the third "#" either
  // overwrites column 19 or moves to the next row.
  std::string Marker = "#";
};

class ShellTerminfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without this the effects test would loop over an empty set and pass having checked nothing.
    if (Announced().empty()) GTEST_SKIP() << "no terminal description in " << kTerminfo << " (tic missing?)";
  }
  // Called before each capability, so that colours, scroll region, saved cursor or alternate
  // screen from one case cannot reach the next.
  void Fresh() {
    platform::AttachDevice(&device);
    platform::ResetVideo();
    terminal.emplace(kLeft, kTop, kRight, kBottom);
    // The closing sequence counts from 1, so 2;3 is row 1, column 2 counted from 0, where the "k"
    // stands.
    terminal->Write("abcdefgh\r\nijklmnop\r\nqrstuvwx\x1b[2;3H");
    before = platform::Video();
  }
  // The device is a member of the fixture, so it is detached before it is destroyed.
  void TearDown() override { platform::AttachDevice(nullptr); }

  platform::HeadlessDevice device;
  platform::VideoFrame before;
  std::optional<tui::WindowTerminal> terminal;
};

TEST_F(ShellTerminfoTest, EveryStringCapabilityActsAsATerminalWould) {
  // Attributes are in PC order, where red is 4 and blue 1: setaf 1 gives 04h and setab 4 gives
  // 17h. Bold adds 08h and blink 80h, so both make 07h into 8Fh. In "il" with 2, the second line
  // moves from row 1 to row 3, the third is pushed out of the rectangle, and the marker lands in
  // column 0.
  const std::map<std::string, Effect> effects = {
      {"bel", {{{"bel"}}, {"abcdefgh", "ij#lmnop", "qrstuvwx"}}},
      {"cr", {{{"cr"}}, {"abcdefgh", "#jklmnop", "qrstuvwx"}}},
      {"ht", {{{"ht"}}, {"abcdefgh", "ijklmnop#", "qrstuvwx"}}},
      {"ind", {{{"ind"}}, {"abcdefgh", "ijklmnop", "qr#tuvwx"}}},
      {"nel", {{{"nel"}}, {"abcdefgh", "ijklmnop", "#rstuvwx"}}},
      {"ri", {{{"ri"}}, {"ab#defgh", "ijklmnop", "qrstuvwx"}}},
      {"cub1", {{{"cub1"}}, {"abcdefgh", "i#klmnop", "qrstuvwx"}}},
      {"cud1", {{{"cud1"}}, {"abcdefgh", "ijklmnop", "qr#tuvwx"}}},
      {"cuf1", {{{"cuf1"}}, {"abcdefgh", "ijk#mnop", "qrstuvwx"}}},
      {"cuu1", {{{"cuu1"}}, {"ab#defgh", "ijklmnop", "qrstuvwx"}}},
      {"home", {{{"home"}}, {"#bcdefgh", "ijklmnop", "qrstuvwx"}}},
      {"cub", {{{"cub", "2"}}, {"abcdefgh", "#jklmnop", "qrstuvwx"}}},
      {"cud", {{{"cud", "2"}}, {"abcdefgh", "ijklmnop", "qrstuvwx", "  #"}}},
      {"cuf", {{{"cuf", "2"}}, {"abcdefgh", "ijkl#nop", "qrstuvwx"}}},
      {"cuu", {{{"cuu", "1"}}, {"ab#defgh", "ijklmnop", "qrstuvwx"}}},
      {"cup", {{{"cup", "3 5"}}, {"abcdefgh", "ijklmnop", "qrstuvwx", "     #"}}},
      {"hpa", {{{"hpa", "5"}}, {"abcdefgh", "ijklm#op", "qrstuvwx"}}},
      {"vpa", {{{"vpa", "3"}}, {"abcdefgh", "ijklmnop", "qrstuvwx", "  #"}}},
      {"sc", {{{"sc"}, {"home"}, {"rc"}}, {"abcdefgh", "ij#lmnop", "qrstuvwx"}}},
      {"rc", {{{"sc"}, {"cup", "3 0"}, {"rc"}}, {"abcdefgh", "ij#lmnop", "qrstuvwx"}}},
      // Rows 1 and 2 scroll; the rows outside the region stay.
      {"csr", {{{"csr", "1 2"}, {"cup", "2 0"}, {"ind"}}, {"abcdefgh", "qrstuvwx", "#"}}},
      {"clear", {{{"clear"}}, {"#"}}},
      {"ed", {{{"ed"}}, {"abcdefgh", "ij#"}}},
      {"el", {{{"el"}}, {"abcdefgh", "ij#", "qrstuvwx"}}},
      {"el1", {{{"el1"}}, {"abcdefgh", "  #lmnop", "qrstuvwx"}}},
      {"ech", {{{"ech", "2"}}, {"abcdefgh", "ij# mnop", "qrstuvwx"}}},
      {"ich", {{{"ich", "2"}}, {"abcdefgh", "ij# klmnop", "qrstuvwx"}}},
      {"dch", {{{"dch", "2"}}, {"abcdefgh", "ij#nop", "qrstuvwx"}}},
      {"dch1", {{{"dch1"}}, {"abcdefgh", "ij#mnop", "qrstuvwx"}}},
      {"il", {{{"il", "2"}}, {"abcdefgh", "#", "", "ijklmnop"}}},
      {"il1", {{{"il1"}}, {"abcdefgh", "#", "ijklmnop", "qrstuvwx"}}},
      {"dl", {{{"dl", "2"}}, {"abcdefgh", "#"}}},
      {"dl1", {{{"dl1"}}, {"abcdefgh", "#rstuvwx"}}},
      {"indn", {{{"indn", "2"}}, {"qrstuvwx", "  #"}}},
      {"rin", {{{"rin", "1"}}, {"", "ab#defgh", "ijklmnop", "qrstuvwx"}}},
      // Without autowrap the second marker overwrites the first in the last column.
      {"rmam", {{{"rmam"}, {"cup", "0 18"}}, {"abcdefgh          ##", "ijklmnop", "qrstuvwx"}, kWindow, "###"}},
      {"smam", {{{"rmam"}, {"smam"}, {"cup", "0 18"}}, {"abcdefgh          ##", "#jklmnop", "qrstuvwx"}, kWindow, "###"}},
      {"smcup", {{{"smcup"}}, {"", "  #"}}},
      {"rmcup", {{{"smcup"}, {"cup", "3 3"}, {"rmcup"}}, {"abcdefgh", "ij#lmnop", "qrstuvwx"}}},
      {"rs1", {{{"setaf", "1"}, {"rs1"}}, {"#"}}},
      {"bold", {{{"bold"}}, {"abcdefgh", "ij#lmnop", "qrstuvwx"}, 0x0F}},
      {"blink", {{{"blink"}}, {"abcdefgh", "ij#lmnop", "qrstuvwx"}, 0x87}},
      {"rev", {{{"rev"}}, {"abcdefgh", "ij#lmnop", "qrstuvwx"}, 0x70}},
      {"smso", {{{"smso"}}, {"abcdefgh", "ij#lmnop", "qrstuvwx"}, 0x70}},
      {"rmso", {{{"smso"}, {"rmso"}}, {"abcdefgh", "ij#lmnop", "qrstuvwx"}}},
      {"sgr0", {{{"bold"}, {"rev"}, {"sgr0"}}, {"abcdefgh", "ij#lmnop", "qrstuvwx"}}},
      // blink and bold of the nine attributes sgr takes
      {"sgr", {{{"sgr", "0 0 0 1 0 1 0 0 0"}}, {"abcdefgh", "ij#lmnop", "qrstuvwx"}, 0x8F}},
      {"setaf", {{{"setaf", "1"}}, {"abcdefgh", "ij#lmnop", "qrstuvwx"}, 0x04}},
      {"setab", {{{"setab", "4"}}, {"abcdefgh", "ij#lmnop", "qrstuvwx"}, 0x17}},
      {"op", {{{"setaf", "2"}, {"setab", "6"}, {"op"}}, {"abcdefgh", "ij#lmnop", "qrstuvwx"}}},
  };
  // Capabilities checked by the other tests here, or that describe rather than act.
  const std::set<std::string> elsewhere = {"am", "msgr", "xenl", "colors", "cols", "it", "lines", "pairs",
                                           "civis", "cnorm", "u6", "u7", "u8", "u9"};
  // The description drives the loop, so a case in the table runs only if its capability is
  // announced.
  for (const std::string& name : Announced()) {
    if (elsewhere.count(name) || name[0] == 'k') continue;
    SCOPED_TRACE(name);
    const auto effect = effects.find(name);
    if (effect == effects.end()) {
      ADD_FAILURE() << "announced, but no case shows what it does";
      continue;
    }
    Fresh();
    std::string bytes;
    for (const Step& step : effect->second.Steps) bytes += Tput(step.Capability, step.Arguments);
    // With nothing sent, the marker would simply replace the "k" in 07h, which is exactly what
    // cases such as rmso and op expect, so they would pass unnoticed.
    ASSERT_FALSE(bytes.empty() && name != "bel") << "tput gave nothing";
    terminal->Write(bytes + effect->second.Marker);
    WholeScreen expected(before);
    // Blanking the rectangle leaves "before" to supply only the surroundings, so a stray write
    // outside it shows as a difference.
    expected.Fill(kLeft, kTop, kRight, kBottom, kWindow, ' ');
    for (std::size_t row = 0; row < effect->second.Lines.size(); ++row) {
      const std::string& line = effect->second.Lines[row];
      expected.Text(kLeft, kTop + static_cast<int>(row), kWindow, line);
      // Text has painted the row in 07h; only the marker cells then receive the case's attribute,
      // which also proves that older text kept its own.
      for (std::size_t column = line.find('#'); column != std::string::npos; column = line.find('#', column + 1))
        expected.Attr(kLeft + static_cast<int>(column), kTop + static_cast<int>(row), effect->second.MarkerAttribute, 1);
    }
    EXPECT_TRUE(SameScreen(expected, platform::Video()));
  }
}

TEST_F(ShellTerminfoTest, CursorVisibilityAndReportsAreTheAnnouncedOnes) {
  Fresh();
  auto hidden = [] {
    std::uint8_t start = 0, end = 0;
    platform::GetCursorShape(start, end);
    // Bit 20h of the start scan line is the PC's way of switching the cursor off.
    return (start & 0x20) != 0;
  };
  terminal->Write(Tput("civis"));
  EXPECT_TRUE(hidden());
  terminal->Write(Tput("cnorm"));
  EXPECT_FALSE(hidden());
  // u7 asks for the cursor, answered in the form of u6 (row;column from 1); u9 asks who we are,
  // answered by u8.
  terminal->Write(Tput("u7"));
  EXPECT_EQ(terminal->TakeReplies(), "\x1b[2;3R");
  terminal->Write(Tput("u9"));
  // The previous TakeReplies emptied the queue, so this holds the second answer alone. Comparing
  // with u8 ties the window's reply to the description.
  EXPECT_EQ(terminal->TakeReplies(), Tput("u8"));
  // tput prints a number followed by a newline, hence the comparison of the first character.
  EXPECT_EQ(Tput("colors").substr(0, 1), "8");
}

TEST_F(ShellTerminfoTest, EveryKeyItNamesIsTheOneTheWindowSends) {
  using namespace platform::keys;
  // Word takes scan code and character; the last four entries are Ctrl with an arrow, Word(0x73,
  // 0) being Ctrl-Left.
  const std::map<std::string, std::uint16_t> keys = {
      {"kbs", kBackspace},   {"kcbt", kShiftTab},   {"kcuu1", kUp},       {"kcud1", kDown},
      {"kcuf1", platform::keys::kRight}, {"kcub1", platform::keys::kLeft},  // (not the rectangle's)
      {"khome", kHome},      {"kend", kEnd},        {"kich1", kIns},      {"kdch1", kDel},
      {"kpp", kPgUp},        {"knp", kPgDn},
      {"kf1", F(1)},   {"kf2", F(2)},   {"kf3", F(3)},   {"kf4", F(4)},   {"kf5", F(5)},   {"kf6", F(6)},
      {"kf7", F(7)},   {"kf8", F(8)},   {"kf9", F(9)},   {"kf10", F(10)}, {"kf11", F(11)}, {"kf12", F(12)},
      {"kUP5", Word(0x8D, 0)}, {"kDN5", Word(0x91, 0)}, {"kRIT5", Word(0x74, 0)}, {"kLFT5", Word(0x73, 0)},
  };
  std::set<std::string> named;
  for (const std::string& name : Announced()) {
    if (name[0] != 'k') continue;
    named.insert(name);
    const auto key = keys.find(name);
    if (key == keys.end()) {
      ADD_FAILURE() << name << " is announced, but no PC key sends it";
      continue;
    }
    // Both sides are plain byte strings, so this test needs no terminal and never calls Fresh.
    EXPECT_EQ(Tput(name), tui::TerminalBytesOfKey(key->second)) << name;
  }
  // The reverse check: a key dropped from the description, say kf12, would go unseen by the loop
  // above and fails here.
  for (const auto& [name, word] : keys) EXPECT_TRUE(named.count(name)) << name << " is sent but not announced";
}

}  // namespace
