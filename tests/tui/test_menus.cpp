#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/main_menu.h"
#include "platform/cp437.h"
#include "platform/headless.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/video.h"
#include "tui/colours.h"
#include "tui/menus.h"
#include "tui/screen.h"
#include "support/whole_screen.h"

namespace {

using platform::operator""_cp;
using test_support::CellAt;
using test_support::Repeat;
using test_support::SameScreen;
using test_support::WholeScreen;
namespace keys = platform::keys;

// The highlight exchanges the two halves of 30h, giving 03h. Its hotkey keeps the 4 of 34h as
// foreground on the highlight's background 0, giving 04h.
constexpr std::uint8_t kDesktop = 0x70, kMenu = 0x30, kMenuHotkey = 0x34, kTitleLine = 0x47;
constexpr std::uint8_t kHighlight = 0x03, kHighlightHotkey = 0x04;  // SwapAttr / CrossAttr of the two
const std::string kStatus = "F1 Hilfe  F3 Öffnen  F10 Menü"_cp.str();

// The hook takes a picture of the screen when it sees F12, which no menu uses.
std::vector<platform::VideoFrame> gPictures;
// Handlers append their names here, so one comparison checks which of them ran, in what order and
// how often.
std::string gCalls;
int gHookCalls = 0;

// Runs as tui::KeyHook. Clearing LastKey uses the F12 up, so taking a picture neither ends the
// wait nor reaches the menus as a key. The results are globals because a plain function has no
// fixture to store them in.
void PictureHook() {
  ++gHookCalls;
  if (tui::LastKey == tui::Extended(0x86)) {
    gPictures.push_back(platform::Video());
    tui::LastKey.clear();
  }
}

void Open() { gCalls += "open;"; }
void Shell() { gCalls += "shell;"; }
void Quit() { gCalls += "quit;"; }
void View() { gCalls += "view;"; }
void Other() { gCalls += "other;"; }

// The converter's own menu tree, with commands that only say they ran.
void BuildConverterMenus() {
  converter::BuildMenus({.OpenText = Open, .DosShell = Shell, .Exit = Quit, .ViewText = View, .ToAnsi = Other,
                         .ToAscii = Other, .Refresh = Other, .Colours = Other, .About = Other, .Author = Other,
                         .Licence = Other, .ContextHelp = Other, .HelpIndex = Other});
}

// The device is attached before the resets and MouseInit, because MouseInit looks for the mouse on
// it; without that the clicks of the tests would not be read.
class MenuTest : public ::testing::Test {
 public:
  void SetUp() override {
    platform::AttachDevice(&Device);
    platform::ResetVideo();
    platform::ResetKeyboard();
    platform::ResetMouse();
    tui::InitScreen();
    tui::InitMenus();
    tui::MouseInit();
    tui::desktop = kDesktop;
    tui::menu = kMenu;
    tui::menuHotkey = kMenuHotkey;
    tui::titleLine = kTitleLine;
    tui::StatusText = kStatus;
    SavedHook = tui::KeyHook;
    tui::KeyHook = PictureHook;
    gPictures.clear();
    gCalls.clear();
    gHookCalls = 0;
  }
  void TearDown() override {
    while (tui::TopWindow) tui::CloseWindow();
    // Empties the menus after the windows are closed, so that the next test starts without records
    // from this one.
    tui::InitMenus();
    tui::KeyHook = SavedHook;
    tui::StatusText = std::string_view();
    // Undoes the test that reports no free memory; the largest possible size lets windows open
    // again.
    tui::LargestFreeBlock = [] { return static_cast<std::size_t>(-1); };
    tui::NoMouse = true;
    platform::ResetKeyboard();
    platform::ResetMouse();
    platform::ResetVideo();
    platform::AttachDevice(nullptr);
  }

  // The converter's screen: title on row 1, bar on row 2, status line on row 25.
  platform::VideoFrame ShowDesktop() {
    // The menus must exist before the drawing, which takes the bar's titles from them. The
    // returned frame is the reference that tests expect to see again once the menus are closed.
    BuildConverterMenus();
    tui::DrawDesktop(tui::CentreText("\"Umkodier\"  Laut-Wandler", ' ', 80), "");
    return platform::Video();
  }

  // Keys arrive one at a time, as a person types them.
  void Press(std::uint16_t word) {
    Device.Key(word);
    Device.Wait(50);
  }
  void PressAlt(char letter) {
    Device.Alt(letter);
    Device.Wait(50);
  }
  // Queues the F12 that makes PictureHook store the screen. The picture shows the state after the
  // events queued before it, not the state at this call.
  void Picture() { Press(keys::Word(0x86, 0)); }

  platform::HeadlessDevice Device;
  tui::Procedure SavedHook = nullptr;
};

// Cells count from 0 and row by row, so row 25 starts at 24 * 80. The result is CP437 text, to be
// compared with _cp strings.
std::string StatusRowText(const platform::VideoFrame& frame) {
  std::string text;
  for (int column = 1; column <= 80; ++column)
    text += static_cast<char>(frame.Cells[24 * 80 + column - 1].Character);
  return tui::TrimRightChar(text, ' ');
}

// The desktop with the Datei pull-down open and its first item highlighted.
WholeScreen DateiOpen(const platform::VideoFrame& desktop) {
  // Starts from the closed desktop and changes just what the open menu covers, so a comparison
  // also finds stray changes elsewhere.
  WholeScreen frame(desktop);
  frame.Attr(1, 2, kHighlight, 7);  // blank, Datei, blank
  frame.Attr(2, 2, kHighlightHotkey, 1);
  // Inside columns 2..23 (the widest stored label is 22), rows 4..8; frame 1..24 x 3..9.
  frame.Text(1, 3, kMenu, "┌" + Repeat("─", 22) + "┐");
  // A null entry stands for a separator. The stored labels count their ^ in the width of 22 but do
  // not show it, so the widest rows have 21 visible characters and a blank.
  const char* rows[] = {" Öffnen/Auswählen  F3 ", nullptr, " DOS-Shell            ", nullptr,
                         " Ende   Alt-X, Strg-X "};
  for (int i = 0; i < 5; ++i) {
    frame.Text(1, 4 + i, kMenu, "│" + (rows[i] ? std::string(rows[i]) : Repeat("─", 22)) + "│");
  }
  frame.Text(1, 9, kMenu, "└" + Repeat("─", 22) + "┘");
  // The highlight covers the full inner width. The hotkey colour must follow it, or the highlight
  // would overwrite it.
  frame.Attr(2, 4, kHighlight, 22);
  frame.Attr(3, 4, kHighlightHotkey, 1);  // Ö
  frame.Attr(7, 6, kMenuHotkey, 1);       // S
  frame.Attr(3, 8, kMenuHotkey, 1);       // E
  // The shadow lies one column right of the frame and one row below it. It changes attributes
  // alone; the desktop's characters stay.
  for (int row = 4; row <= 10; ++row) frame.At(25, row).Attribute = 0x08;
  for (int column = 2; column <= 24; ++column) frame.At(column, 10).Attribute = 0x08;
  frame.Text(1, 25, kMenu, tui::PadText(platform::Cp437ToUtf8("Text zum Konvertieren auswählen"_cp.str()), ' ', 82));
  return frame;
}

TEST_F(MenuTest, DesktopShowsTitleBarAndStatusLine) {
  const platform::VideoFrame shown = ShowDesktop();
  WholeScreen expected;
  expected.Fill(1, 1, 80, 25, kDesktop);
  expected.Text(1, 1, kTitleLine, tui::CentreText("\"Umkodier\"  Laut-Wandler", ' ', 80));
  expected.Text(1, 2, kMenu, tui::PadText(" Datei  Konvertieren  Optionen  Hilfe", ' ', 80));
  // A hotkey stands one column after its title's start, behind the leading blank: 1, 8, 22 and 32
  // give 2, 9, 23 and 33.
  for (const int column : {2, 9, 23, 32 + 1}) expected.Attr(column, 2, kMenuHotkey, 1);
  // The width is in bytes: Ö and ü take two each in UTF-8, so 82 bytes fill 80 columns.
  expected.Text(1, 25, kMenu, tui::PadText(platform::Cp437ToUtf8(kStatus), ' ', 82));
  EXPECT_TRUE(SameScreen(expected, shown));

  std::vector<int> columns;
  // The records form a ring, so the walk ends at LastMenu. The limit of 5 stops it if the ring is
  // broken.
  for (tui::MenuRecord* m = tui::FirstMenu; columns.size() < 5; m = m->Next) {
    columns.push_back(m->Column);
    if (m == tui::LastMenu) break;
  }
  // A title takes its visible letters and a blank on either side: Datei takes 7 columns, so the
  // next starts at 8; Konvertieren takes 14, giving 22; Optionen takes 10, giving 32.
  EXPECT_EQ(columns, (std::vector<int>{1, 8, 22, 32}));
  EXPECT_EQ(tui::LastMenu->Next, tui::FirstMenu);
  EXPECT_EQ(tui::MenuBarRow, 2);
  EXPECT_EQ(tui::StatusRow, 25);
}

// A title pushes the bar from row 1 to row 2, and a footer moves the status line from row 25 to
// row 24.
TEST_F(MenuTest, RowsDependOnTitleAndFooterAndStayFixed) {
  struct Case {
    const char* Title;
    const char* Footer;
    int BarRow, StatusRow;
  };
  for (const Case c : {Case{"", "", 1, 25}, Case{"T", "", 2, 25}, Case{"", "F", 1, 24}, Case{"T", "F", 2, 24}}) {
    // Without this the rows fixed by the previous case would stay in force.
    tui::InitMenus();
    tui::DrawDesktop(c.Title, c.Footer);
    tui::DrawDesktop("T", "");  // a redraw keeps the rows of the first
    EXPECT_EQ(tui::MenuBarRow, c.BarRow) << c.Title << "/" << c.Footer;
    EXPECT_EQ(tui::StatusRow, c.StatusRow) << c.Title << "/" << c.Footer;
    EXPECT_EQ(platform::GetCell(1, c.BarRow).Attribute, kMenu);  // no menus: a blank bar
    EXPECT_EQ(platform::GetCell(80, c.StatusRow).Attribute, kMenu);
  }
}

TEST_F(MenuTest, EveryWayIntoTheDateiMenuShowsTheSamePullDown) {
  // The lambdas capture nothing, so they fit a plain function pointer and get the fixture as an
  // argument.
  struct Way {
    const char* Name;
    void (*Script)(MenuTest&);
  };
  // The last two ways arrive from a neighbour: Left from Konvertieren, and Right from Hilfe, where
  // the ring wraps round to Datei.
  const Way ways[] = {
      {"Alt+D", [](MenuTest& t) { t.PressAlt('d'); }},
      {"click on the title", [](MenuTest& t) { t.Device.Click(4, 2); t.Device.Wait(50); }},
      {"F10, d", [](MenuTest& t) { t.Press(keys::F(10)); t.Press('d'); }},
      {"F10, D", [](MenuTest& t) { t.Press(keys::F(10)); t.Press('D'); }},
      {"F10, Down", [](MenuTest& t) { t.Press(keys::F(10)); t.Press(keys::kDown); }},
      {"F10, Right, Left, Enter",
       [](MenuTest& t) { t.Press(keys::F(10)); t.Press(keys::kRight); t.Press(keys::kLeft); t.Press(keys::kEnter); }},
      {"Alt+K, Left", [](MenuTest& t) { t.PressAlt('k'); t.Press(keys::kLeft); }},
      {"Alt+H, Right", [](MenuTest& t) { t.PressAlt('h'); t.Press(keys::kRight); }},
  };
  const platform::VideoFrame desktop = ShowDesktop();
  for (const Way& way : ways) {
    gPictures.clear();
    way.Script(*this);
    Picture();
    Press(keys::kEsc);  // closes pull-down and bar together
    // Esc closes the menus but does not end the wait, so a plain key has to follow or WaitEvent
    // would not return.
    Press('q');
    tui::WaitEvent(tui::kMenusOn);
    ASSERT_EQ(gPictures.size(), 1u) << way.Name;
    EXPECT_TRUE(SameScreen(DateiOpen(desktop), gPictures[0])) << way.Name;
    EXPECT_EQ(tui::LastKey, "q") << way.Name;
    EXPECT_EQ(tui::SelectedItem, nullptr) << way.Name;
    EXPECT_TRUE(SameScreen(desktop, platform::Video())) << way.Name;
    EXPECT_EQ(tui::TopWindow, nullptr) << way.Name;
  }
}

TEST_F(MenuTest, ChoicesByKeys) {
  struct Case {
    const char* Name;
    std::vector<std::uint16_t> Keys;  // 0 stands for the next Alt letter
    const char* AltLetters;
    std::string Chosen;  // the stored label
  };
  // The Datei items are Öffnen, DOS-Shell and Ende with separators between them. Up from Öffnen
  // therefore wraps to Ende, and one more Down returns to Öffnen. On the bar, the first Down opens
  // the pull-down with its first item highlighted and the second moves on, which is how the last
  // row reaches Farben.
  const Case cases[] = {
      {"hotkey e chooses at once", {0, 'e'}, "d", " ^Ende   Alt-X, Strg-X"},
      {"typed ö matches Ö", {0, 0x94}, "d", " ^Öffnen/Auswählen  F3"_cp.str()},
      {"Up from the first skips the separator", {0, keys::kUp, keys::kEnter}, "d", " ^Ende   Alt-X, Strg-X"},
      {"Down skips the separator", {0, keys::kDown, keys::kEnter}, "d", " DOS-^Shell"},
      {"Down twice", {0, keys::kDown, keys::kDown, keys::kEnter}, "d", " ^Ende   Alt-X, Strg-X"},
      {"Down from the last wraps", {0, keys::kUp, keys::kDown, keys::kEnter}, "d", " ^Öffnen/Auswählen  F3"_cp.str()},
      {"Left in the first opens the last", {0, keys::kLeft, keys::kEnter}, "d", " über ^Umkodier.."_cp.str()},
      {"Right in the last opens the first", {0, keys::kRight, keys::kEnter}, "h", " ^Öffnen/Auswählen  F3"_cp.str()},
      {"bar letter then Enter", {keys::F(10), 'k', keys::kEnter}, "", " F^5  Text ansehen"},
      {"separator skipped in Konvertieren", {0, keys::kDown, keys::kEnter}, "k", " F^6  Wandeln ASCII -> ANSI"},
      {"bar Right then Down", {keys::F(10), keys::kRight, keys::kRight, keys::kDown, keys::kDown, keys::kEnter}, "",
       " ^Farben wählen"_cp.str()},
  };
  const platform::VideoFrame desktop = ShowDesktop();
  for (const Case& c : cases) {
    const char* alt = c.AltLetters;
    // A 0 takes the next letter from AltLetters; other words are sent as they are.
    for (const std::uint16_t key : c.Keys) key == 0 ? PressAlt(*alt++) : Press(key);
    tui::WaitEvent(tui::kMenusOn);
    ASSERT_NE(tui::SelectedItem, nullptr) << c.Name;
    EXPECT_EQ(tui::SelectedItem->Label.str(), c.Chosen) << c.Name;
    // A choice is reported through SelectedItem alone, so LastKey must be empty and a caller can
    // tell it from a typed key.
    EXPECT_EQ(tui::LastKey, "") << c.Name;
    EXPECT_TRUE(SameScreen(desktop, platform::Video())) << c.Name;  // status line back, titles plain
  }
}

// On the bar the status line shows the menu's hint, in a pull-down the item's. The first Down
// opens Konvertieren at F5, and the second skips the separator to F6.
TEST_F(MenuTest, HintsFollowTheHighlight) {
  ShowDesktop();
  Press(keys::F(10));
  Picture();
  Press(keys::kRight);
  Picture();
  Press(keys::kDown);
  Picture();
  Press(keys::kDown);
  Picture();
  Press(keys::kEsc);
  Picture();  // back in WaitEvent: the bar is closed
  Press('q');
  tui::WaitEvent(tui::kMenusOn);
  ASSERT_EQ(gPictures.size(), 5u);
  EXPECT_EQ(StatusRowText(gPictures[0]), "Text auswählen oder Programmende"_cp.str());
  EXPECT_EQ(StatusRowText(gPictures[1]), "Umlaute im ausgewählten Text ändern"_cp.str());
  EXPECT_EQ(StatusRowText(gPictures[2]), "Text zur Kontrolle einsehen");
  EXPECT_EQ(StatusRowText(gPictures[3]), "Text/Umlaute für Windows umwandeln"_cp.str());
  EXPECT_EQ(StatusRowText(gPictures[4]), kStatus);
  // The bar highlight moved from Datei (columns 1-7) to Konvertieren (columns 8-21).
  EXPECT_EQ(gPictures[0].Cells[80 + 0].Attribute, kHighlight);
  // Row 2 starts at Cells[80], so column 8 is index 80 + 7. Index 80 + 21 is column 22, the first
  // of Optionen, and must stay plain.
  EXPECT_EQ(gPictures[1].Cells[80 + 0].Attribute, kMenu);
  EXPECT_EQ(gPictures[1].Cells[80 + 7].Attribute, kHighlight);
  EXPECT_EQ(gPictures[1].Cells[80 + 8].Attribute, kHighlightHotkey);
  EXPECT_EQ(gPictures[1].Cells[80 + 20].Attribute, kHighlight);
  EXPECT_EQ(gPictures[1].Cells[80 + 21].Attribute, kMenu);
}

TEST_F(MenuTest, ModeZeroReturnsF10AndIgnoresTheBar) {
  const platform::VideoFrame desktop = ShowDesktop();
  Press(keys::F(10));
  tui::WaitEvent(tui::kMenusOff);
  EXPECT_EQ(tui::LastKey, tui::kF10Key);

  // With the menus off the click neither opens a menu nor ends the wait; the Alt+D queued after it
  // does, as scan code 32.
  Device.Click(4, 2);  // a title, but the menus are out of reach
  Device.Wait(50);
  PressAlt('d');        // comes back as the key Alt+D
  tui::WaitEvent(tui::kMenusOff);
  EXPECT_EQ(tui::LastKey, tui::Extended(32));
  EXPECT_EQ(tui::TopWindow, nullptr);
  EXPECT_TRUE(SameScreen(desktop, platform::Video()));
}

// A click has three outcomes here: ignored beside the titles, used up by closing an active bar, or
// handed to the caller when no menu is active.
TEST_F(MenuTest, ClicksOffTheTitles) {
  const platform::VideoFrame desktop = ShowDesktop();
  // Right of the last title on the bar row: ignored, the wait goes on.
  Device.Click(60, 2);
  Device.Wait(50);
  Press('x');
  tui::WaitEvent(tui::kMenusOn);
  EXPECT_EQ(tui::LastKey, "x");

  // Below the bar while it is active: the bar closes, the click is used up.
  Press(keys::F(10));
  Device.Click(10, 3);
  Device.Wait(50);
  Picture();
  Press('y');
  tui::WaitEvent(tui::kMenusOn);
  EXPECT_EQ(tui::LastKey, "y");
  ASSERT_EQ(gPictures.size(), 1u);
  EXPECT_TRUE(SameScreen(desktop, gPictures[0]));

  // Below the bar while waiting: the click is the event.
  Device.Click(10, 3);
  tui::WaitEvent(tui::kMenusOn);
  EXPECT_EQ(tui::MouseButtons, 1);
  EXPECT_EQ(tui::MouseX, 10);
  EXPECT_EQ(tui::MouseY, 3);
}

TEST_F(MenuTest, MouseInsideThePullDown) {
  ShowDesktop();
  // Press on Datei, drag to the DOS-Shell row, release there: chosen.
  Device.Mouse(3, 2, 1);
  // The first item is on row 4 and a separator on row 5, so row 6 is DOS-Shell. The choice falls
  // on the release, not on the press.
  Device.Mouse(5, 6, 1);
  Device.Mouse(5, 6, 0);
  tui::WaitEvent(tui::kMenusOn);
  ASSERT_NE(tui::SelectedItem, nullptr);
  EXPECT_EQ(tui::SelectedItem->Label.str(), " DOS-^Shell");

  // Dragging onto another title switches menus; a release on the titles leaves it open.
  Device.Mouse(3, 2, 1);
  // Column 10 lies in Konvertieren, which covers columns 8 to 21 of the bar.
  Device.Mouse(10, 2, 1);
  Device.Mouse(10, 2, 0);
  Device.Wait(50);
  Picture();
  // A release on a separator row closes everything.
  Device.Mouse(10, 5, 1);
  Device.Mouse(10, 5, 0);
  Device.Wait(50);
  Press('q');
  tui::WaitEvent(tui::kMenusOn);
  EXPECT_EQ(tui::SelectedItem, nullptr);
  EXPECT_EQ(tui::LastKey, "q");
  ASSERT_EQ(gPictures.size(), 1u);
  EXPECT_EQ(gPictures[0].Cells[2 * 80 + 7].Character, 0xDA);  // the Konvertieren pull-down's corner
  EXPECT_EQ(gPictures[0].Cells[80 + 7].Attribute, kHighlight);
  EXPECT_EQ(gPictures[0].Cells[80 + 0].Attribute, kMenu);
  EXPECT_EQ(tui::TopWindow, nullptr);
}

// With a single menu and a single item, Next and Prev lead back to the same record, so the arrow
// keys must neither leave it nor lose the highlight.
TEST_F(MenuTest, RingsOfOneRecordStayOnIt) {
  tui::AddMenu("^Nur", "einziges Menü"_cp);
  tui::AddItem("^Eins", "einziger Eintrag", "", Open);
  // Without a title the bar is on row 1, the pull-down's frame on row 2 and its item on row 3.
  tui::DrawDesktop("", "");
  const platform::VideoFrame desktop = platform::Video();
  for (const std::uint16_t key : {keys::F(10), keys::kLeft, keys::kRight, keys::kDown, keys::kUp, keys::kDown,
                                  keys::kLeft, keys::kRight})
    Press(key);
  Picture();
  Press(keys::kEnter);
  tui::WaitEvent(tui::kMenusOn);
  ASSERT_NE(tui::SelectedItem, nullptr);
  EXPECT_EQ(tui::SelectedItem->Label.str(), " ^Eins");
  EXPECT_EQ(tui::SelectedItem->Next, tui::SelectedItem);
  ASSERT_EQ(gPictures.size(), 1u);
  EXPECT_EQ(gPictures[0].Cells[2 * 80 + 1].Attribute, kHighlight);  // " Eins" highlighted on row 3
  EXPECT_TRUE(SameScreen(desktop, platform::Video()));
}

// The third text makes the item a toggle. Choosing it runs the handler inside the menu and
// exchanges Label and Alternative, and the pull-down stays open. Esc is therefore needed to leave,
// and SelectedItem remains null.
TEST_F(MenuTest, ToggleItemSwapsItsLabelAndStaysOpen) {
  tui::AddMenu("^Ton", "");
  tui::AddItem("^Ton an", "", "^Ton aus", Open);
  tui::DrawDesktop("", "");
  PressAlt('t');
  Press(keys::kEnter);
  Picture();
  Press(keys::kEsc);
  Press('q');
  tui::WaitEvent(tui::kMenusOn);
  EXPECT_EQ(gCalls, "open;");
  EXPECT_EQ(tui::SelectedItem, nullptr);
  EXPECT_EQ(tui::FirstMenu->Link->Label.str(), " ^Ton aus");
  EXPECT_EQ(tui::FirstMenu->Link->Alternative.str(), " ^Ton an");
  ASSERT_EQ(gPictures.size(), 1u);
  platform::VideoFrame row = gPictures[0];
  std::string shown;
  // The text is read from the picture, which shows that the open pull-down was redrawn with the
  // new label and not just the record changed.
  for (int column = 2; column <= 9; ++column) shown += static_cast<char>(CellAt(row, column, 3).Character);
  EXPECT_EQ(shown, " Ton aus");
  EXPECT_EQ(CellAt(row, 3, 3).Attribute, kHighlightHotkey);
  EXPECT_EQ(CellAt(row, 9, 3).Attribute, kHighlight);
}

TEST_F(MenuTest, APullDownWithoutMemoryActsAsEsc) {
  const platform::VideoFrame desktop = ShowDesktop();
  // With no free block reported, the pull-down cannot open. The bar must close as well, so that
  // the picture equals the plain desktop and q arrives as an ordinary key.
  tui::LargestFreeBlock = [] { return std::size_t{0}; };
  PressAlt('d');
  Picture();
  Press('q');
  tui::WaitEvent(tui::kMenusOn);
  EXPECT_EQ(tui::LastKey, "q");
  EXPECT_EQ(tui::SelectedItem, nullptr);
  ASSERT_EQ(gPictures.size(), 1u);
  EXPECT_TRUE(SameScreen(desktop, gPictures[0]));
}

TEST_F(MenuTest, ModeTwoHidesTheCursorWhileTheMenusRun) {
  ShowDesktop();
  tui::SetCursorShape(6, 7);
  Press(keys::F(10));
  Picture();
  Press(keys::kEsc);
  Press('q');
  tui::WaitEvent(tui::kMenusHideCursor);
  ASSERT_EQ(gPictures.size(), 1u);
  EXPECT_EQ(gPictures[0].CursorStart, 40);
  EXPECT_EQ(platform::Video().CursorStart, 6);  // restored: nothing was chosen

  PressAlt('d');
  Press('e');
  tui::WaitEvent(tui::kMenusHideCursor);
  ASSERT_NE(tui::SelectedItem, nullptr);
  EXPECT_EQ(platform::Video().CursorStart, 40);  // a choice leaves it hidden for the handler
}

TEST_F(MenuTest, KeyHookRunsAfterEveryPollAndMayConsumeKeys) {
  ShowDesktop();
  // Replaces PictureHook for this test; TearDown puts back the hook saved in SetUp. Clearing z
  // here makes the wait go on to y.
  tui::KeyHook = [] {
    ++gHookCalls;
    if (tui::LastKey == "z") tui::LastKey.clear();
  };
  Press('z');
  Press('y');
  tui::WaitEvent(tui::kMenusOn);
  EXPECT_EQ(tui::LastKey, "y");
  EXPECT_GT(gHookCalls, 2);  // also the polls that found nothing
}

// Thrown by a handler to get out of MainLoop, which otherwise goes on waiting for the next event
// after a handler returns.
struct LeaveLoop {};

TEST_F(MenuTest, MainLoopDrawsStartsAndRunsChosenHandlers) {
  BuildConverterMenus();
  gCalls.clear();
  // The script is queued in advance, because MainLoop takes control until the exception. Alt+D and
  // s choose DOS-Shell, then Alt+D and e choose Ende.
  PressAlt('d');
  Press('s');
  PressAlt('d');
  Press('e');
  // Link is a menu's first item, here that of Hilfe. Its handler must not run by itself: "start;"
  // is missing from the expected calls.
  tui::LastMenu->Link->Handler = [] {
    gCalls += "start;";
  };
  // The items form a ring too, so Prev of the first item is the last one.
  tui::FirstMenu->Link->Prev->Handler = [] {  // Ende
    gCalls += "quit;";
    throw LeaveLoop{};
  };
  // The procedure passed in runs once, before the first event is handled, which puts "about;"
  // ahead of the two chosen handlers.
  EXPECT_THROW(tui::MainLoop([] { gCalls += "about;"; }, "Titel", ""), LeaveLoop);
  EXPECT_EQ(gCalls, "about;shell;quit;");
  EXPECT_EQ(platform::GetCell(1, 1).Character, 'T');
}

}  // namespace
