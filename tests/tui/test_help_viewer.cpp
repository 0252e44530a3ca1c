// The help viewer on the headless device: its pages compared cell by cell with the layout, the
// way between pages (Zurück, Index, topic buttons), and what it puts back when it ends.
#include "support/scratch_dir.h"
#include "support/this_process.h"
#include "tui/help_viewer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dialog_fixture.h"
#include "help/help_compiler.h"
#include "platform/dos_path.h"
#include "platform/key_decoder.h"
#include "tui/colours.h"
#include "tui/help_file.h"
#include "tui/message_box.h"

namespace {

namespace keys = platform::keys;
using platform::operator""_cp;
using tui_test::Palette;
using test_support::WholeScreen;
using test_support::SameScreen;

constexpr std::uint8_t kHelp = 0x57;       // helpWindow; the title is drawn nibble-swapped
constexpr std::uint8_t kHelpTitle = 0x75;
constexpr int kFrameTop = 3;               // MenuBarRow 2: the inside starts on row 4
const std::string kBack = "^Zurück"_cp.str();

// What the viewer showed when a key reached it.
struct Seen {
  platform::VideoFrame Frame;
  int Windows = 0;
};
std::vector<Seen>& SeenKeys() {
  static std::vector<Seen> seen;
  return seen;
}
// The key hook of the test: takes the screen, and serves F1 as the application does.
void SeeKeyAndServeF1() {
  if (tui::LastKey.empty() || tui_test::SnapshotDevice() == nullptr) return;
  platform::FlushScreen();
  SeenKeys().push_back({tui_test::SnapshotDevice()->Screen(), tui::OpenWindowCount()});
  if (tui::LastKey == tui::FunctionKey(1)) {
    tui::LastKey.clear();
    tui::ShowHelp();
  }
}

// A single-framed window with a shadow and a centred title, drawn in the help colours;
// (left, top, right, bottom) is the inside.
void HelpWindow(WholeScreen& p, int bottom, std::string_view title) {
  const int l = 1, t = kFrameTop, r = 79, b = bottom + 1;
  p.Fill(l, t, r, b, kHelp, '\xC4').Fill(l, t + 1, r, b - 1, kHelp, '\xB3').Fill(l + 1, t + 1, r - 1, b - 1, kHelp);
  p.Set(l, t, kHelp, '\xDA').Set(r, t, kHelp, '\xBF').Set(l, b, kHelp, '\xC0').Set(r, b, kHelp, '\xD9');
  const int length = static_cast<int>(platform::Utf8ToCp437(title).size());
  p.Text((l + r + 1 - length) / 2, t, kHelpTitle, title);
  p.Shade(r + 1, t + 1, r + 1, b + 1).Shade(l + 1, b + 1, r + 1, b + 1);
}

void Rule(WholeScreen& p, int row) { p.Fill(2, row, 78, row, kHelp, '\xC4'); }

// A topic page as the viewer lays it out. Lines are CP437; the list has the focus.
struct TopicShape {
  std::string Topic;
  std::vector<std::string> Lines;
  int H;
  bool Back;
  int Top = 1;
  int Selected = 1;
};

WholeScreen TopicPage(const platform::VideoFrame& before, const TopicShape& page) {
  WholeScreen p(before);
  HelpWindow(p, page.H + 6, "[ Hilfe: \"" + page.Topic + "\" ]");
  for (int row = 0; row < page.H; ++row) {
    const int item = page.Top + row;
    std::string text = item <= static_cast<int>(page.Lines.size()) ? page.Lines[item - 1] : "";
    text = text.substr(0, 77);
    text.resize(77, ' ');
    const std::uint8_t attribute = item == page.Selected ? tui::SwapAttr(Palette::fieldFocused) : Palette::fieldFocused;
    p.Text(2, kFrameTop + 1 + row, attribute, platform::Cp437ToUtf8(text));
  }
  p.Set(79, kFrameTop + page.H, kHelp, '\x19').Set(79, kFrameTop + 1, kHelp, '\x18');
  Rule(p, kFrameTop + page.H + 1);
  const int buttons = kFrameTop + page.H + 2;
  if (page.Back) p.Button(53, buttons, Palette::button, Palette::buttonHotkey, kBack, kHelp);
  p.Button(63, buttons, Palette::button, Palette::buttonHotkey, "^Index", kHelp);
  p.Button(73, buttons, Palette::button, Palette::buttonHotkey, "^Ende", kHelp);
  return p;
}

// The index page: topic buttons at their screen cells, the first one focused.
struct IndexButton {
  int Column, Row;
  std::string Name;
};
WholeScreen IndexPage(const platform::VideoFrame& before, const std::vector<IndexButton>& topics, int ruleRow,
                  bool back, bool next = false) {
  WholeScreen p(before);
  HelpWindow(p, ruleRow + 2, "[ Hilfe-Index ]");
  for (std::size_t i = 0; i < topics.size(); ++i) {
    const bool focused = i == 0;
    p.Button(topics[i].Column, topics[i].Row, focused ? Palette::buttonFocused : Palette::button,
             focused ? Palette::buttonFocusedHotkey : Palette::buttonHotkey, topics[i].Name, kHelp);
  }
  Rule(p, ruleRow);
  if (back) p.Button(53, ruleRow + 1, Palette::button, Palette::buttonHotkey, kBack, kHelp);
  if (next) p.Button(63, ruleRow + 1, Palette::button, Palette::buttonHotkey, "^Weiter", kHelp);
  p.Button(73, ruleRow + 1, Palette::button, Palette::buttonHotkey, "^Ende", kHelp);
  return p;
}

using test_support::BytesRead;

class HelpViewerTest : public tui_test::DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    tui::helpWindow = kHelp;
    tui::MenuBarRow = 2;
    tui::StatusRow = 25;
    tui::LastHelpTopic = "";
    tui::HelpActive = false;
    tui::KeyHook = SeeKeyAndServeF1;
    SeenKeys().clear();
    heap_ = tui::LargestFreeBlock;
    host_ = scratch_.HostPath;
    tui::HelpFileName = scratch_.Dos("Test.Hlf");
    before_ = Desktop();
  }
  void TearDown() override {
    tui::MenuBarRow = tui::StatusRow = 0;
    tui::LastHelpTopic = "";
    tui::LargestFreeBlock = heap_;
    DialogFixture::TearDown();
  }

  void WriteBytes(const std::string& bytes) { std::ofstream(host_ + "/Test.Hlf", std::ios::binary) << bytes; }
  void WriteTopics(const std::vector<help::HelpTopicSource>& topics) { WriteBytes(help::BuildHelpFile(topics)); }
  void WriteAlphaBeta() { WriteTopics({{"Alpha", {"erste Zeile", "zweite"}}, {"Beta", {"b1"}}}); }

  // On a topic page the list has the focus and takes letters for its search: the buttons are
  // reached with Alt and their letter there.
  void Keys(std::initializer_list<std::uint16_t> words) {
    for (auto word : words) device.Key(word);
  }
  void AltKey(char letter) { device.Alt(letter); }
  // Runs the viewer for `topic`; afterwards the topic must be as before and no window open.
  void Help(std::string_view topic) {
    tui::HelpTopic = topic;
    tui::ShowHelp();
    EXPECT_EQ(tui::HelpTopic, topic);
    EXPECT_EQ(tui::OpenWindowCount(), 0);
    EXPECT_FALSE(tui::HelpActive);
    EXPECT_TRUE(device.ScriptEmpty()) << "keys were left over";
  }
  const platform::VideoFrame& At(std::size_t i) {
    static const platform::VideoFrame none;
    EXPECT_LT(i, SeenKeys().size());
    return i < SeenKeys().size() ? SeenKeys()[i].Frame : none;
  }
  // The screen an error box with `text` shows over the desktop.
  platform::VideoFrame ErrorScreen(std::string_view text) {
    device.Key(keys::kEnter);
    tui::ShowError(text);
    const platform::VideoFrame shown = SeenKeys().back().Frame;
    SeenKeys().clear();
    return shown;
  }

  test_support::ScratchDir scratch_;
  std::string host_;
  platform::VideoFrame before_;
  tui::FreeBlockQuery heap_ = nullptr;
};

TEST_F(HelpViewerTest, AMissingOrTooShortFileGivesTheErrorBoxOnly) {
  const platform::VideoFrame missing =
      ErrorScreen("Hilfedatei \"" + tui::HelpFileName.str() + "\" nicht gefunden!");
  const platform::VideoFrame damaged =
      ErrorScreen("Hilfedatei \""_cp.str() + tui::HelpFileName.str() + "\" ist beschädigt!"_cp.str());
  for (const char* contents : {static_cast<const char*>(nullptr), "\x04\x00\x00"}) {
    SCOPED_TRACE(contents ? "three bytes" : "missing");
    const platform::VideoFrame& error = contents ? damaged : missing;
    if (contents) WriteBytes(std::string(contents, 3));
    tui::SetCursorShape(6, 7);
    device.Key(keys::kEnter);
    Help("Datei");
    ASSERT_EQ(SeenKeys().size(), 1u);
    EXPECT_TRUE(SameScreen(WholeScreen(error), SeenKeys()[0].Frame));
    EXPECT_EQ(SeenKeys()[0].Windows, 1) << "no help window behind the box";
    EXPECT_EQ(tui::LastHelpTopic, "");
    EXPECT_EQ(platform::Video().CursorStart, 6);
    SeenKeys().clear();
  }
}

// Damaged files: none is read further than a valid file could reach, so each answers at once.
TEST_F(HelpViewerTest, AFileThatIsNoHelpFileGivesTheErrorBoxWithoutBeingRead) {
  const std::string text = "Hilfedatei \""_cp.str() + tui::HelpFileName.str() + "\" ist beschädigt!"_cp.str();
  const platform::VideoFrame error = ErrorScreen(text);
  struct Damage {
    const char* Name;
    std::string Head;     // the first bytes; the rest up to `size` reads as zeros
    std::uint64_t Size;
  };
  const std::vector<Damage> damages = {
      {"zero-filled, 100 MB", "", 100u << 20},
      {"zero-filled, 8 GiB", "", std::uint64_t{8} << 30},
      {"base inside the directory's start", std::string("\x06\0\0\0\x02##", 7), 4096},
  };
  for (const Damage& damage : damages) {
    for (const char* topic : {"Datei", tui::kIndexHelpTopic}) {
      SCOPED_TRACE(std::string(damage.Name) + ", " + topic);
      WriteBytes(damage.Head);
      std::error_code failed;
      std::filesystem::resize_file(host_ + "/Test.Hlf", damage.Size, failed);
      if (failed) {
        ADD_FAILURE() << "no sparse file of " << damage.Size << " bytes here: " << failed.message();
        continue;
      }
      device.Key(keys::kEnter);
      const std::uint64_t before = BytesRead();
      Help(topic);
      EXPECT_LT(BytesRead() - before, 256u * 1024);
      ASSERT_EQ(SeenKeys().size(), 1u);
      EXPECT_TRUE(SameScreen(WholeScreen(error), SeenKeys()[0].Frame));
      SeenKeys().clear();
    }
  }
}

// A file cut inside its directory: the index lists the names that lie inside the file (the last
// one's position and count cut short), and a topic whose lines lie past the end shows what was read.
TEST_F(HelpViewerTest, AFileCutInsideItsDirectoryStillShowsItsIndexAndTopics) {
  WriteBytes(help::BuildHelpFile({{"Alpha", {"erste Zeile", "zweite"}}, {"Beta", {"b1"}}, {"Gamma", {"g"}}})
                 .substr(0, 40));
  Keys({keys::kEnter, keys::kEsc});
  Help(tui::kIndexHelpTopic);
  ASSERT_EQ(SeenKeys().size(), 2u);
  EXPECT_TRUE(
      SameScreen(IndexPage(before_, {{3, 4, "Alpha"}, {11, 4, "Beta"}, {18, 4, "Gamma"}}, 6, false), At(0)));
  const std::string end = tui::kHelpEndMarker;
  EXPECT_TRUE(SameScreen(TopicPage(before_, {"Alpha", {end, end}, 2, false}), At(1)));
}

TEST_F(HelpViewerTest, ADirectoryThatNeverEndsIsReadOnlyAsFarAsTheLargestValidOne) {
  // A sound base, then zeros: empty names, nine bytes each, that no "##" ever closes.
  WriteBytes(std::string("\x40\0\0\0", 4));
  std::filesystem::resize_file(host_ + "/Test.Hlf", std::uint64_t{8} << 30);
  const platform::VideoFrame error = ErrorScreen("Keine spezielle Hilfe zu dieser Situation vorhanden !");
  device.Key(keys::kEnter);
  const std::uint64_t before = BytesRead();
  Help("Datei");
  // kHelpMaxTopics entries of nine bytes, read in blocks.
  EXPECT_LT(BytesRead() - before, tui::kHelpMaxTopics * 9 + (1u << 20));
  ASSERT_EQ(SeenKeys().size(), 1u);
  EXPECT_TRUE(SameScreen(WholeScreen(error), SeenKeys()[0].Frame));
}

TEST_F(HelpViewerTest, ATopicPageInTheHelpColoursPutsEverythingBack) {
  WriteTopics({{"Datei", {"eins", "zwei", "drei"}}});
  tui::SetCursorShape(6, 7);
  device.Key(keys::kEsc);
  Help("Datei");
  ASSERT_EQ(SeenKeys().size(), 1u);
  // Three lines: the window's last inside row is 3 + 6; no Zurück on the first call.
  EXPECT_TRUE(SameScreen(TopicPage(before_, {"Datei", {"eins", "zwei", "drei"}, 3, false}), At(0)));
  EXPECT_TRUE(At(0).CursorStart & 0x20) << "the cursor is hidden while the help shows";

  EXPECT_TRUE(SameScreen(WholeScreen(before_), Shown()));
  EXPECT_EQ(platform::Video().CursorStart, 6);
  EXPECT_EQ(tui::dialog, Palette::dialog);
  EXPECT_EQ(tui::dialogTitle, Palette::dialogTitle);
  EXPECT_EQ(tui::field, Palette::field);
  EXPECT_EQ(tui::LastHelpTopic, "Datei");
}

TEST_F(HelpViewerTest, F1InsideTheHelpWindowDoesNothing) {
  WriteTopics({{"Datei", {"eins"}}});
  Keys({keys::F(1), keys::kEsc});
  Help("Datei");
  ASSERT_EQ(SeenKeys().size(), 2u);
  EXPECT_EQ(SeenKeys()[1].Windows, 1);
  EXPECT_TRUE(SameScreen(TopicPage(before_, {"Datei", {"eins"}, 1, false}), At(1)));
}

TEST_F(HelpViewerTest, TheNextCallOffersZurueckToThePageLastSeen) {
  WriteAlphaBeta();
  device.Key(keys::kEsc);
  Help("Alpha");
  AltKey('z');
  device.Key(keys::kEsc);
  Help("Beta");
  ASSERT_EQ(SeenKeys().size(), 3u);
  EXPECT_TRUE(SameScreen(TopicPage(before_, {"Beta", {"b1"}, 1, true}), At(1)));
  EXPECT_TRUE(SameScreen(TopicPage(before_, {"Alpha", {"erste Zeile", "zweite"}, 2, true}), At(2)));
  EXPECT_EQ(tui::LastHelpTopic, "Alpha");
}

TEST_F(HelpViewerTest, ZurueckAfterATopicChosenOnTheIndexLeadsToThePageBeforeTheIndex) {
  WriteAlphaBeta();
  // Alpha, Index, Beta (typed b on the index, where a button has the focus), Zurück, Zurück, Esc.
  AltKey('i');
  device.Key('b');
  AltKey('z');
  AltKey('z');
  device.Key(keys::kEsc);
  Help("Alpha");
  ASSERT_EQ(SeenKeys().size(), 5u);
  EXPECT_TRUE(SameScreen(TopicPage(before_, {"Alpha", {"erste Zeile", "zweite"}, 2, false}), At(0)));
  // Alpha at column 2 of the window, Beta 5 + 3 further; the rule two rows below.
  EXPECT_TRUE(SameScreen(IndexPage(before_, {{3, 4, "Alpha"}, {11, 4, "Beta"}}, 6, true), At(1)));
  EXPECT_TRUE(SameScreen(TopicPage(before_, {"Beta", {"b1"}, 1, true}), At(2)));
  EXPECT_TRUE(SameScreen(TopicPage(before_, {"Alpha", {"erste Zeile", "zweite"}, 2, true}), At(3)));
  EXPECT_TRUE(SameScreen(TopicPage(before_, {"Beta", {"b1"}, 1, true}), At(4)));
  EXPECT_EQ(tui::LastHelpTopic, "Beta");
}

TEST_F(HelpViewerTest, LeavingTheIndexWithEndeMakesItTheLastTopic) {
  WriteAlphaBeta();
  device.Key(keys::kEsc);
  Help(tui::kIndexHelpTopic);
  EXPECT_EQ(tui::LastHelpTopic, tui::kIndexHelpTopic);
  EXPECT_TRUE(SameScreen(IndexPage(before_, {{3, 4, "Alpha"}, {11, 4, "Beta"}}, 6, false), At(0)));

  AltKey('z');
  device.Key(keys::kEsc);
  Help("Beta");
  ASSERT_EQ(SeenKeys().size(), 3u);
  EXPECT_TRUE(SameScreen(IndexPage(before_, {{3, 4, "Alpha"}, {11, 4, "Beta"}}, 6, true), At(2)));
}

TEST_F(HelpViewerTest, IndexRowsEndWhereTheNextButtonWouldPassColumn73) {
  std::vector<help::HelpTopicSource> topics;
  for (int i = 1; i <= 6; ++i) topics.push_back({"Thema-000" + std::to_string(i), {"x"}});
  WriteTopics(topics);
  device.Key(keys::kEsc);
  Help(tui::kIndexHelpTopic);
  // Ten characters each: x = 2, 15, 28, 41, 54; the sixth would start at 67 > 73 - 10.
  EXPECT_TRUE(SameScreen(IndexPage(before_,
                                   {{3, 4, "Thema-0001"}, {16, 4, "Thema-0002"}, {29, 4, "Thema-0003"},
                                    {42, 4, "Thema-0004"}, {55, 4, "Thema-0005"}, {3, 6, "Thema-0006"}},
                                   8, false),
                         At(0)));
}

// StatusRow 25 leaves topic rows 1 to 15 above the rule: eight rows of five ten-character names.
TEST_F(HelpViewerTest, AnIndexOfMoreTopicsThanFitShowsThemPageByPageInsideTheWindow) {
  std::vector<help::HelpTopicSource> topics;
  for (int i = 1; i <= 47; ++i) topics.push_back({"Thema-" + std::string(i < 10 ? "000" : "00") + std::to_string(i), {"x"}});
  WriteTopics(topics);
  auto buttons = [&](int from, int to) {
    std::vector<IndexButton> shown;
    for (int i = from; i <= to; ++i) {
      const int place = (i - from) % 5, row = (i - from) / 5;
      shown.push_back({3 + 13 * place, 4 + 2 * row, topics[i - 1].Name});
    }
    return shown;
  };
  // w presses the next button with the hotkey W: "^Weiter", from the first topic on.
  Keys({'w', 'w', keys::kEsc});
  Help(tui::kIndexHelpTopic);
  ASSERT_EQ(SeenKeys().size(), 3u);
  // The full page's window ends on row 22, above StatusRow - 2; a ninth row would need row 24.
  EXPECT_TRUE(SameScreen(IndexPage(before_, buttons(1, 40), 20, false, true), At(0)));
  EXPECT_TRUE(SameScreen(IndexPage(before_, buttons(41, 47), 8, false, true), At(1)));
  EXPECT_TRUE(SameScreen(IndexPage(before_, buttons(1, 40), 20, false, true), At(2))) << "back to the first page";
}

TEST_F(HelpViewerTest, ALongTopicNameIsCutOnItsButtonAndStillLeadsToItsTopic) {
  const std::string longName = "L" + std::string(99, 'x');
  WriteTopics({{"Kurz", {"k"}}, {longName, {"lang"}}});
  Keys({keys::kTab, keys::kEnter, keys::kEsc});
  Help(tui::kIndexHelpTopic);
  ASSERT_GE(SeenKeys().size(), 1u);
  // The cut button (75 cells and its shadow) ends at the window's last inside column.
  EXPECT_TRUE(SameScreen(IndexPage(before_, {{3, 4, "Kurz"}, {3, 6, longName.substr(0, 75)}}, 8, false), At(0)));
  EXPECT_EQ(tui::LastHelpTopic, longName) << "the whole name, not the cut label";
}

// What the help text says of its own keys holds on the real help: Z on the index opens "Zum
// Programm", Alt-Z on a topic page goes back to the page before.
TEST_F(HelpViewerTest, TheKeysTheRealHelpNamesDoWhatItSays) {
  const std::string text = test_support::SourceFileText("help/Umkodier.hilfe.txt");
  ASSERT_FALSE(text.empty()) << "help/Umkodier.hilfe.txt";
  const help::HelpSource source = help::ParseHelpSource(text);
  ASSERT_TRUE(source.Errors.empty());
  WriteTopics(source.Topics);
  device.Key('z');
  device.Key(keys::kEsc);
  Help(tui::kIndexHelpTopic);
  EXPECT_EQ(tui::LastHelpTopic, "Zum Programm");
  AltKey('z');
  device.Key(keys::kEsc);
  Help("Datei");
  EXPECT_EQ(tui::LastHelpTopic, "Zum Programm") << "Alt-Z went back to the page shown before";
}

TEST_F(HelpViewerTest, ADirectoryEntryNamedIndexLeadsToTheIndexPage) {
  WriteTopics({{"Index", {"nie gezeigt"}}, {"Alpha", {"a"}}});
  Keys({keys::kEnter, keys::kEsc});  // Enter presses the focused first button: "Index"
  Help(tui::kIndexHelpTopic);
  ASSERT_EQ(SeenKeys().size(), 2u);
  const WholeScreen index = IndexPage(before_, {{3, 4, "Index"}, {11, 4, "Alpha"}}, 6, false);
  EXPECT_TRUE(SameScreen(index, At(0)));
  EXPECT_TRUE(SameScreen(index, At(1)));
  EXPECT_EQ(SeenKeys()[1].Windows, 1);
}

TEST_F(HelpViewerTest, TopicNamesAreComparedExactly) {
  const platform::VideoFrame error = ErrorScreen("Keine spezielle Hilfe zu dieser Situation vorhanden !");
  WriteTopics({{"alpha", {"a"}}, {"Alpha ", {"b"}}});
  device.Key(keys::kEnter);
  Help("Alpha");
  ASSERT_EQ(SeenKeys().size(), 1u);
  EXPECT_TRUE(SameScreen(WholeScreen(error), At(0)));
  EXPECT_EQ(tui::LastHelpTopic, "");
  EXPECT_EQ(tui::dialog, Palette::dialog);
}

TEST_F(HelpViewerTest, AMissingTopicEndsTheViewerAfterEarlierPages) {
  WriteAlphaBeta();
  device.Key(keys::kEsc);
  Help("Gamma");  // only the error box, closed by the Esc
  EXPECT_EQ(tui::LastHelpTopic, "");
  AltKey('z');  // Zurück from Beta to the missing Gamma: the box, closed by Esc
  device.Key(keys::kEsc);
  tui::LastHelpTopic = "Gamma";
  Help("Beta");
  ASSERT_EQ(SeenKeys().size(), 3u);
  EXPECT_EQ(SeenKeys()[2].Windows, 1) << "the help window is gone behind the error box";
  EXPECT_EQ(tui::LastHelpTopic, "Beta") << "as Zurück left it";
}

TEST_F(HelpViewerTest, ALineLongerThan77IsCutAndLongTopicsScroll) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 20; ++i) lines.push_back("Zeile " + std::to_string(i));
  lines[0] = std::string(70, 'a') + std::string(30, 'b');
  // Written past the compiler, which refuses such a line.
  WriteTopics({{"Lang", lines}});
  Keys({keys::kDown, keys::kEnd, keys::kEsc});
  Help("Lang");
  ASSERT_EQ(SeenKeys().size(), 3u);
  // StatusRow 25: 16 of the 20 lines show.
  EXPECT_TRUE(SameScreen(TopicPage(before_, {"Lang", lines, 16, false}), At(0)));
  EXPECT_TRUE(SameScreen(TopicPage(before_, {"Lang", lines, 16, false, 1, 2}), At(1)));
  EXPECT_TRUE(SameScreen(TopicPage(before_, {"Lang", lines, 16, false, 5, 20}), At(2)));
}

// The mouse wheel over the page's lines scrolls them three a step, as far as they go.
TEST_F(HelpViewerTest, TheWheelScrollsALongTopic) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 20; ++i) lines.push_back("Zeile " + std::to_string(i));
  WriteTopics({{"Lang", lines}});
  device.Bytes("\x1b[<65;10;8M");
  device.Wait(50);
  device.Key(keys::kRight);  // a key the page ignores: the screen is seen there
  device.Bytes("\x1b[<65;10;8M");
  device.Wait(50);
  device.Key(keys::kEsc);
  Help("Lang");
  ASSERT_EQ(SeenKeys().size(), 2u);
  EXPECT_TRUE(SameScreen(TopicPage(before_, {"Lang", lines, 16, false, 4, 4}), At(0)));
  EXPECT_TRUE(SameScreen(TopicPage(before_, {"Lang", lines, 16, false, 5, 5}), At(1))) << "the last lines";
}

TEST_F(HelpViewerTest, ALastLineWithoutAByteAfterItShowsAsTheEndMarker) {
  const std::string bytes = help::BuildHelpFile({{"Datei", {"eins", "zwei"}}});
  WriteBytes(bytes.substr(0, bytes.size() - 1));
  device.Key(keys::kEsc);
  Help("Datei");
  EXPECT_TRUE(SameScreen(TopicPage(before_, {"Datei", {"eins", std::string(1, '\0')}, 2, false}), At(0)));
}

TEST_F(HelpViewerTest, AWindowThatCannotBeOpenedEndsTheViewer) {
  WriteAlphaBeta();
  tui::LargestFreeBlock = [] { return std::size_t{0}; };
  Help("Alpha");
  EXPECT_TRUE(SeenKeys().empty());
  EXPECT_EQ(tui::LastHelpTopic, "Alpha");
  EXPECT_EQ(tui::dialog, Palette::dialog);
}

}  // namespace
