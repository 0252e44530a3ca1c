// The text viewer on the headless device: the window's rows for texts of different lengths, the
// lines as the code page shows their bytes, the keys that close it, and its messages.
#include "converter/viewer.h"

#include <gtest/gtest.h>

#include "support/this_process.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "converter/app_state.h"
#include "platform/key_decoder.h"
#include "text_files.h"
#include "tui/dialog_fixture.h"

namespace {

namespace keys = platform::keys;
using platform::operator""_cp;
using tui_test::Palette;
using test_support::WholeScreen;
using test_support::SameScreen;

class ViewerTest : public tui_test::DialogFixture, public conversion_test::ScratchDir {
 protected:
  void SetUp() override {
    while (tui::OpenWindowCount() > 0) tui::CloseWindow();
    DialogFixture::SetUp();
    tui::MenuBarRow = 2;
    tui::StatusRow = 25;
    converter::ChosenText.Clear();
    desktop_ = Desktop();
  }
  void TearDown() override {
    converter::ChosenText.Clear();
    DialogFixture::TearDown();
  }

  const platform::VideoFrame& At(std::size_t i) {
    static platform::VideoFrame none;
    EXPECT_GT(tui_test::Snapshots().size(), i);
    return i < tui_test::Snapshots().size() ? tui_test::Snapshots()[i] : none;
  }

  platform::VideoFrame desktop_;
};

// The viewer's window for `lines` (UTF-8 glyphs) with `h` rows of them shown from `top`, the
// selected one highlighted: single frame (1,3)-(79,h+7) with the centred title, the list in the
// focused colours with its scroll marks on the right edge, the rule, the notes and the button.
WholeScreen ViewerScreen(const platform::VideoFrame& desktop, const std::string& title,
                     const std::vector<std::string>& lines, int h, int selected = 1, int top = 1) {
  WholeScreen p(desktop);
  const std::uint8_t d = Palette::dialog;
  const int bottom = h + 7;
  p.Fill(1, 3, 79, bottom, d, '\xC4').Fill(1, 4, 79, bottom - 1, d, '\xB3').Fill(2, 4, 78, bottom - 1, d);
  p.Set(1, 3, d, '\xDA').Set(79, 3, d, '\xBF').Set(1, bottom, d, '\xC0').Set(79, bottom, d, '\xD9');
  const int length = static_cast<int>(platform::Utf8ToCp437(title).size());
  p.Text((1 + 79 + 1 - length) / 2, 3, Palette::dialogTitle, title);
  p.Shade(80, 4, 80, bottom + 1).Shade(2, bottom + 1, 80, bottom + 1);

  for (int r = 0; r < h; ++r) {
    const int item = top + r;
    const std::string text = item <= static_cast<int>(lines.size()) ? lines[static_cast<std::size_t>(item - 1)] : "";
    const std::uint8_t a = item == selected ? tui::SwapAttr(Palette::fieldFocused) : Palette::fieldFocused;
    p.Fill(2, 4 + r, 78, 4 + r, a).Text(2, 4 + r, a, text);
  }
  p.Set(79, 4 + h - 1, d, '\x19').Set(79, 4, d, '\x18');
  std::string rule;
  for (int i = 0; i < 77; ++i) rule += "─";
  p.Text(2, 4 + h, d, rule);
  p.Text(4, 5 + h, d, "* Lange Zeilen werden abgeschnitten");
  p.Text(4, 6 + h, d, "* Umlaute korrekt bei/für ASCII-Text");
  p.Button(57, 5 + h, Palette::button, Palette::buttonHotkey, "^Ende der Ansicht", d);
  return p;
}

std::vector<std::string> Numbered(int count) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) lines.push_back("Zeile " + std::to_string(i));
  return lines;
}

std::string Joined(const std::vector<std::string>& lines, std::string_view end) {
  std::string text;
  for (const auto& line : lines) text += line + std::string(end);
  return text;
}

const char kMarker[] = "...      ** Es werden max. 200 Zeilen zur Kontrolle angezeigt **";

TEST_F(ViewerTest, AnEmptyTextShowsOneLineInAFourRowWindow) {
  for (const std::string& bytes : {std::string(), std::string("\x1A" "danach\r\n")}) {
    Write("leer.txt", bytes);
    tui_test::Snapshots().clear();
    device.Key(keys::kEsc);
    converter::ViewerDialog(Dos("leer.txt"));
    EXPECT_TRUE(SameScreen(ViewerScreen(desktop_, "[ \"" + platform::Cp437ToUtf8(Dos("leer.txt")) + "\" ]",
                                        {"** Die Datei ist leer! **"}, 1),
                           At(0)));
    EXPECT_TRUE(SameScreen(WholeScreen(desktop_), Shown()));
  }
}

// CR LF, a lone CR and an LF alone each end a line; a tab shows as ○, a Windows ä as Σ, other
// control bytes as their signs; nothing after Ctrl-Z is read.
TEST_F(ViewerTest, LinesShowTheirBytesAsTheCodePageSignsWhateverTheirEnds) {
  const struct {
    const char* What;
    std::string Bytes;
    std::vector<std::string> Shown;
  } cases[] = {
      {"DOS text", "Gr\x81\xE1" "e\r\na\tb\r\nc\x0B\r\xE4\x1A" "Rest\r\n", {"Grüße", "a○b", "c♂", "Σ"}},
      {"Linux text", "Gr\x81\xE1" "e\nM\x81nchen\n\x84pfel\n", {"Grüße", "München", "äpfel"}},
      {"mixed ends", "a\tb\nc\r\nd\re", {"a○b", "c", "d", "e"}},
      {"LF CR", "eins\n\rzwei\n", {"eins", "", "zwei"}},
      {"empty Linux lines", "\n\n", {"", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    Write("drei.txt", c.Bytes);
    tui_test::Snapshots().clear();
    device.Key(keys::kEsc);
    converter::ViewerDialog(Dos("drei.txt"));
    const std::string title = "[ \"" + platform::Cp437ToUtf8(Dos("drei.txt")) + "\" ]";
    EXPECT_TRUE(SameScreen(ViewerScreen(desktop_, title, c.Shown, static_cast<int>(c.Shown.size())), At(0)));
  }
}

TEST_F(ViewerTest, TwoHundredLinesAtMostThenTheMarker) {
  struct Case {
    int Lines;
    const char* End;  // line end in the file
    std::vector<std::string> LastRows;
  };
  const std::vector<Case> cases = {
      {200, "\r\n", {"Zeile 199", "Zeile 200"}},
      {201, "\r\n", {"Zeile 200", kMarker}},
      {201, "\r", {"Zeile 200", kMarker}},
      {200, "\n", {"Zeile 199", "Zeile 200"}},
      {201, "\n", {"Zeile 200", kMarker}},
  };
  for (const Case& c : cases) {
    Write("lang.txt", Joined(Numbered(c.Lines), c.End));
    tui_test::Snapshots().clear();
    device.Key(keys::kEnd);
    device.Key(keys::kEsc);
    converter::ViewerDialog(Dos("lang.txt"));
    const std::string title = "[ \"" + platform::Cp437ToUtf8(Dos("lang.txt")) + "\" ]";
    std::vector<std::string> shown = Numbered(200);
    if (c.LastRows.back() == kMarker) shown.push_back(kMarker);
    const int count = static_cast<int>(shown.size());
    EXPECT_TRUE(SameScreen(ViewerScreen(desktop_, title, shown, 16), At(0))) << c.Lines;
    EXPECT_TRUE(SameScreen(ViewerScreen(desktop_, title, shown, 16, count, count - 15), At(1))) << c.Lines;
  }
}

TEST_F(ViewerTest, ALongLineShowsItsFirst77Characters) {
  std::string line;
  for (int i = 0; i < 100; ++i) line += static_cast<char>('0' + i % 10);
  // The second text's CR is the last byte of a 64 KiB read and its LF the first of the next.
  const std::string wide = line + std::string(65536 - 1 - line.size(), 'x');
  for (const std::string& first : {line, wide}) {
    Write("breit.txt", first + "\r\nzwei");
    tui_test::Snapshots().clear();
    device.Key(keys::kEsc);
    converter::ViewerDialog(Dos("breit.txt"));
    const std::string title = "[ \"" + platform::Cp437ToUtf8(Dos("breit.txt")) + "\" ]";
    EXPECT_TRUE(SameScreen(ViewerScreen(desktop_, title, {line.substr(0, 77), "zwei"}, 2), At(0)));
  }
}

using test_support::BytesRead;

const char kUnread[] = "...      ** Der Rest der Datei wird nicht gelesen (zu lange Zeilen) **";

// Nothing past the first MiB is read: a text of any size or line length shows at once, and a
// marker says when it goes on unread. The sparse files read as zeros (shown as blanks).
TEST_F(ViewerTest, ATextIsReadNoFurtherThanItsFirstMebibyte) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  struct Case {
    const char* Name;
    std::string Head;
    std::uint64_t Size;
    std::vector<std::string> Shown;
  };
  // Each head is wider than the list, so that the zeros behind it are never shown.
  const std::string wide = "Anfang" + std::string(80, '-');
  const std::string shown = wide.substr(0, 77);
  const std::vector<Case> cases = {
      {"64 GiB without a line end", wide, std::uint64_t{64} << 30, {shown, kUnread}},
      {"one line of exactly 1 MiB", wide, kMiB, {shown}},
      {"1 MiB and a byte", wide, kMiB + 1, {shown, kUnread}},
      {"1 MiB and a Ctrl-Z", wide + std::string(kMiB - wide.size(), 'x') + "\x1A", kMiB + 1, {shown}},
      {"two lines, the second too long", "eins\r\n" + wide, std::uint64_t{4} << 30, {"eins", shown, kUnread}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Write("gross.txt", c.Head);
    std::error_code failed;
    std::filesystem::resize_file(Host("gross.txt"), c.Size, failed);
    if (failed) {
      ADD_FAILURE() << "no sparse file of " << c.Size << " bytes here: " << failed.message();
      continue;
    }
    tui_test::Snapshots().clear();
    device.Key(keys::kEsc);
    const std::uint64_t before = BytesRead();
    converter::ViewerDialog(Dos("gross.txt"));
    EXPECT_LE(BytesRead() - before, kMiB + 4096) << "the limit and one byte (and /proc/self/io itself)";
    const std::string title = "[ \"" + platform::Cp437ToUtf8(Dos("gross.txt")) + "\" ]";
    // The marker shows with the lines, so that a single cut line does not look like the whole text.
    EXPECT_TRUE(SameScreen(ViewerScreen(desktop_, title, c.Shown, static_cast<int>(c.Shown.size())), At(0)));
  }
}

TEST_F(ViewerTest, EscAndTheButtonsHotkeyClose) {
  Write("kurz.txt", "eins\r\n");
  using Script = void (*)(platform::HeadlessDevice&);
  const Script scripts[] = {
      [](platform::HeadlessDevice& d) { d.Key(keys::kEsc); },
      [](platform::HeadlessDevice& d) { d.Alt('e'); },
      // On the button the plain letter is its hotkey; in the list it searches the lines.
      [](platform::HeadlessDevice& d) { d.Key(keys::kTab), d.Type("e"); },
      [](platform::HeadlessDevice& d) { d.Key(keys::kTab), d.Key(keys::kEnter); },
  };
  for (const Script script : scripts) {
    script(device);
    converter::ViewerDialog(Dos("kurz.txt"));
    EXPECT_EQ(tui::OpenWindowCount(), 0);
    EXPECT_TRUE(device.ScriptEmpty());
    EXPECT_TRUE(SameScreen(WholeScreen(desktop_), Shown()));
  }
}

std::string ScreenText(const platform::VideoFrame& frame) {
  std::string text;
  for (const auto& cell : frame.Cells) platform::AppendUtf8(text, platform::Cp437ToUnicode(cell.Character));
  return text;
}

TEST_F(ViewerTest, AMissingTextIsReportedAndNoWindowOpens) {
  device.Key(keys::kEnter);
  converter::ViewerDialog(Dos("fehlt.txt"));
  const std::string shown = ScreenText(At(0));
  EXPECT_NE(shown.find("\"" + platform::Cp437ToUtf8(Dos("fehlt.txt")) + "\" nicht gefunden!"), std::string::npos);
  EXPECT_EQ(shown.find("Ende der Ansicht"), std::string::npos);
  EXPECT_EQ(tui::OpenWindowCount(), 0);
}

std::string gTopicWhileShown;

TEST_F(ViewerTest, ViewTextNeedsAChosenTextAndSetsItsTopicWhileShowing) {
  tui::KeyHook = [] {
    if (!tui::LastKey.empty()) gTopicWhileShown = tui::HelpTopic.str();
    tui_test::SnapshotOnKey();
  };
  device.Key(keys::kEnter);
  converter::ViewText();
  EXPECT_NE(ScreenText(At(0)).find("Vor der Ansicht muss zunächst mit <F3> bzw."), std::string::npos);
  EXPECT_NE(ScreenText(At(0)).find("'Datei│Öffnen' ein Text ausgesucht werden!"), std::string::npos);
  EXPECT_EQ(gTopicWhileShown, "Bedienung");

  Write("brief.txt", "Hallo\r\n");
  ASSERT_TRUE(converter::ChosenText.Set(Dos("brief.txt")));
  device.Key(keys::kEsc);
  converter::ViewText();
  EXPECT_NE(ScreenText(At(1)).find("Hallo"), std::string::npos);
  EXPECT_EQ(gTopicWhileShown, "Ansicht");
  EXPECT_EQ(tui::HelpTopic, "Bedienung");
}

}  // namespace
