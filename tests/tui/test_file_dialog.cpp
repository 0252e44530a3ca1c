// The file selection dialog on the headless device, in a scratch directory tree: the screens it
// shows (compared cell by cell with the layout), the moves between directories and masks, and
// the answers it gives.
#include "support/scratch_dir.h"
#include "tui/file_dialog.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dialog_fixture.h"
#include "platform/dos_path.h"
#include "platform/key_decoder.h"
#include "tui/file_helpers.h"

namespace {

namespace dos = platform::dos;
namespace keys = platform::keys;
using platform::operator""_cp;
using tui_test::Palette;
using test_support::WholeScreen;
using test_support::SameScreen;

// The tree every test starts in: two texts (one in capitals), a .doc file, a name without an
// extension, and subdirectories with one text, with 20 texts, with none, and with a dot in its name.
class FileDialogTest : public tui_test::DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    host_ = scratch_.HostPath;
    root_ = scratch_.DosPath;
    for (const char* name : {"alpha.txt", "BETA.TXT", "gamma.doc", "notiz"}) Touch(name);
    for (const char* name : {"briefe", "leer", "viele", "alt.v1"}) std::filesystem::create_directory(host_ + "/" + name);
    Touch("briefe/an.txt");
    Touch("leer/x.doc");
    for (int i = 1; i <= 20; ++i) Touch("viele/n" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".txt");
    remembered_ = dos::CurrentPath();
    ASSERT_EQ(dos::ChangeDir(root_), dos::kOk);
    tui::FileMask = "*.txt";
    desktop_ = Desktop();
  }
  void TearDown() override {
    (void)dos::ChangeDir(remembered_);  // tear-down: the next test sets its own
    DialogFixture::TearDown();
  }

  void Touch(const std::string& name) { std::ofstream(host_ + "/" + name) << "x"; }
  std::string Dos(const std::string& name) const { return root_ + "\\" + name; }

  std::string Run(std::string_view start = "") { return tui::FileDialog("Text wählen"_cp, start); }

  // The screen shown when the i-th key (from 0) reached the dialog.
  const platform::VideoFrame& At(std::size_t i) {
    EXPECT_GT(tui_test::Snapshots().size(), i);
    static platform::VideoFrame none;
    return i < tui_test::Snapshots().size() ? tui_test::Snapshots()[i] : none;
  }

  test_support::ScratchDir scratch_;
  std::string host_, root_, remembered_;
  platform::VideoFrame desktop_;
};


// The characters of one row between two columns, trailing blanks dropped.
std::string Cells(const platform::VideoFrame& frame, int from, int to, int row) {
  std::string text;
  for (int column = from; column <= to; ++column)
    text += static_cast<char>(frame.Cells[static_cast<std::size_t>((row - 1) * 80 + column - 1)].Character);
  return tui::TrimRightChar(text, ' ');
}

enum class Focus { kFiles, kDirs };

struct ListView {
  std::vector<std::string> Items;
  int Selected = 1;
  int Top = 1;
};

// The dialog as the layout draws it, with the focus in one of the two lists: window inside
// (8,6)-(45,19), double frame, title at the left, the labels, name field, lists and buttons.
WholeScreen DialogScreen(const platform::VideoFrame& desktop, const std::string& name, const ListView& files,
                     const ListView& dirs, Focus focus) {
  WholeScreen p(desktop);
  const std::uint8_t d = Palette::dialog;
  p.Fill(7, 5, 46, 20, d, '\xCD').Fill(7, 6, 46, 19, d, '\xBA').Fill(8, 6, 45, 19, d);
  p.Set(7, 5, d, '\xC9').Set(46, 5, d, '\xBB').Set(7, 20, d, '\xC8').Set(46, 20, d, '\xBC');
  p.Set(8, 5, d, '[').Text(9, 5, Palette::dialogTitle, "Text wählen").Set(20, 5, d, ']');
  p.Shade(47, 6, 47, 21).Shade(8, 21, 47, 21);

  p.Text(23, 6, Palette::dialogHotkey, "N").Text(24, 6, d, "ame:");
  p.Text(23, 7, Palette::field, tui::PadText(" " + name, ' ', 22));
  p.Text(9, 6, Palette::dialogHotkey, "D").Text(10, 6, d, "ateien:");
  p.Text(23, 8, Palette::dialogHotkey, "V").Text(24, 8, d, "erzeichnisse:");

  auto list = [&](int column, int row, int height, const ListView& view, bool focused) {
    const std::uint8_t a = focused ? Palette::fieldFocused : Palette::field;
    for (int r = 0; r < height; ++r) {
      const int item = view.Top + r;
      const bool shown = item <= static_cast<int>(view.Items.size());
      const std::string text = shown ? view.Items[static_cast<std::size_t>(item - 1)] : "";
      p.Text(column, row + r, item == view.Selected && shown ? tui::SwapAttr(a) : a, tui::PadText(text, ' ', 12));
    }
    if (focused) p.Set(column + 12, row + height - 1, d, '\x19').Set(column + 12, row, d, '\x18');
  };
  list(9, 7, 13, files, focus == Focus::kFiles);
  list(23, 9, 8, dirs, focus == Focus::kDirs);

  p.Button(23, 18, Palette::buttonDefault, Palette::buttonDefaultHotkey, "  ^Ok   ", d);
  p.Button(37, 18, Palette::button, Palette::buttonHotkey, "^Abbruch", d);
  return p;
}

const std::vector<std::string> kRootDirs = {"C:", "..", "alt.v1", "briefe", "leer", "viele"};

TEST_F(FileDialogTest, ListsTheCurrentDirectoryAndEscGivesCodeZero) {
  device.Key(keys::kTab);
  device.Key(keys::kEsc);
  EXPECT_EQ(Run(), tui::kFileDialogCancelled);

  // The capital name shows in small letters; the .doc file and the name without dot do not match.
  EXPECT_TRUE(SameScreen(DialogScreen(desktop_, "alpha.txt", {{"alpha.txt", "beta.txt"}},
                                      {kRootDirs}, Focus::kFiles),
                         At(1)));
  EXPECT_EQ(tui::FileMask, "*.txt");
  EXPECT_EQ(dos::CurrentPath(), root_);
  EXPECT_TRUE(SameScreen(WholeScreen(desktop_), Shown()));  // the window is gone
}

TEST_F(FileDialogTest, ARootKeepsItsBackslashAndHasNoParentEntry) {
  // From the tree, the drive entry C: and Enter: the root is listed, not C:'s current directory.
  device.Key(keys::kTab);    // the file list
  device.Key(keys::kTab);    // the directory list, on C:
  device.Key(keys::kEnter);  // lists C:\ and keeps the focus in the directory list
  device.Key(keys::kEsc);
  EXPECT_EQ(Run(), tui::kFileDialogCancelled);

  auto field = [](const platform::VideoFrame& frame) { return Cells(frame, 24, 44, 7); };
  auto dirEntry = [](const platform::VideoFrame& frame, int n) { return Cells(frame, 23, 34, 8 + n); };
  EXPECT_EQ(field(At(2)), "C:\\*.txt");
  EXPECT_EQ(dirEntry(At(2), 2), "..");  // still the tree
  EXPECT_EQ(field(At(3)), "C:\\*.txt");
  EXPECT_EQ(dirEntry(At(3), 1), "C:");
  EXPECT_NE(dirEntry(At(3), 2), "..");  // the root has no parent
  EXPECT_NE(dirEntry(At(3), 2), "viele");

  // Started at the root with an empty start directory, the name field shows C:\*.txt.
  tui_test::Snapshots().clear();
  ASSERT_EQ(dos::ChangeDir("C:\\"), dos::kOk);
  device.Key(keys::kShiftTab);
  device.Key(keys::kEsc);
  Run();
  EXPECT_EQ(field(At(1)), "C:\\*.txt");
  EXPECT_NE(dirEntry(At(1), 2), "..");
  EXPECT_EQ(dos::CurrentPath(), "C:\\");
}

TEST_F(FileDialogTest, ParentEntryListsTheParentAndKeepsTheFocusInTheDirectoryList) {
  device.Key(keys::kTab);    // file list: an.txt
  device.Key(keys::kTab);    // directory list: C:
  device.Key(keys::kDown);   // ..
  device.Key(keys::kEnter);  // lists the tree
  device.Key(keys::kEsc);
  EXPECT_EQ(Run(Dos("briefe")), tui::kFileDialogCancelled);

  EXPECT_TRUE(SameScreen(DialogScreen(desktop_, "..\\*.txt", {{"an.txt"}}, {{"C:", ".."}, 2}, Focus::kDirs),
                         At(3)));
  // Back in the tree: the highlight is on the first entry again, so the field names the drive.
  EXPECT_TRUE(SameScreen(DialogScreen(desktop_, "C:\\*.txt", {{"alpha.txt", "beta.txt"}}, {kRootDirs},
                                      Focus::kDirs),
                         At(4)));
  EXPECT_EQ(dos::CurrentPath(), root_);
}

TEST_F(FileDialogTest, ATypedMaskHoldsWhileTheDialogIsOpen) {
  device.Type("*.doc");
  device.Key(keys::kEnter);  // lists the .doc files; the focus goes to the file list
  device.Key(keys::kTab);    // the directory list: its entry gets the new mask
  device.Key(keys::kEsc);
  Run();
  EXPECT_TRUE(SameScreen(DialogScreen(desktop_, "gamma.doc", {{"gamma.doc"}}, {kRootDirs}, Focus::kFiles),
                         At(6)));
  EXPECT_TRUE(SameScreen(DialogScreen(desktop_, "C:\\*.doc", {{"gamma.doc"}}, {kRootDirs}, Focus::kDirs),
                         At(7)));
  EXPECT_EQ(tui::FileMask, "*.txt");
}

TEST_F(FileDialogTest, ADirectoryWithoutMatchingFilesPassesTheFocusToTheDirectoryList) {
  device.Type("leer");
  device.Key(keys::kEnter);
  device.Key(keys::kEsc);
  Run();
  EXPECT_TRUE(SameScreen(DialogScreen(desktop_, "C:\\*.txt", {}, {{"C:", ".."}}, Focus::kDirs), At(5)));
}

// A final separator asks for a listing, whatever the text names: a directory that does not
// exist, or a file, lists the current directory and the dialog stays open.
TEST_F(FileDialogTest, ATypedFinalSeparatorListsAndNeverEndsTheDialog) {
  struct Case {
    std::string Typed;
    ListView Files;
    ListView Dirs;
    Focus Focused;
    std::string Field;
  };
  const std::vector<Case> cases = {
      {"gibtsnicht\\", {{"alpha.txt", "beta.txt"}}, {kRootDirs}, Focus::kFiles, "alpha.txt"},
      {"notiz\\", {{"alpha.txt", "beta.txt"}}, {kRootDirs}, Focus::kFiles, "alpha.txt"},
      {"leer/", {}, {{"C:", ".."}}, Focus::kDirs, "C:\\*.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Typed);
    tui_test::Snapshots().clear();
    device.Type(c.Typed);
    device.Key(keys::kEnter);
    device.Key(keys::kEsc);
    EXPECT_EQ(Run(), tui::kFileDialogCancelled);
    EXPECT_TRUE(SameScreen(DialogScreen(desktop_, c.Field, c.Files, c.Dirs, c.Focused), At(c.Typed.size() + 1)));
    EXPECT_EQ(dos::CurrentPath(), root_);
  }
}

TEST_F(FileDialogTest, MoreThanThirteenFilesScrollInTheFileList) {
  device.Key(keys::kTab);
  device.Key(keys::kEnd);
  device.Key(keys::kEsc);
  Run(Dos("viele"));
  std::vector<std::string> names;
  for (int i = 1; i <= 20; ++i) names.push_back("n" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".txt");
  EXPECT_TRUE(SameScreen(DialogScreen(desktop_, "n01.txt", {names}, {{"C:", ".."}}, Focus::kFiles), At(1)));
  EXPECT_TRUE(SameScreen(DialogScreen(desktop_, "n20.txt", {names, 20, 8}, {{"C:", ".."}}, Focus::kFiles), At(2)));
}

TEST_F(FileDialogTest, OkGivesTheFullPathWithTheMaskExtensionWhereTheNameHasNoDot) {
  struct Case {
    const char* Mask;
    const char* Start;  // subdirectory of the tree, "" for the tree itself
    const char* Typed;
    std::string Expected;
  };
  const std::vector<Case> cases = {
      {"*.txt", "", "brief", Dos("brief.txt")},
      {"*.txt", "", "BRIEF", Dos("BRIEF.txt")},       // the extension keeps the mask's letters
      {"*.txt", "", "brief.", Dos("brief.")},
      {"*.*", "", "brief", Dos("brief")},
      {"*.t?t", "", "brief", Dos("brief")},
      {"*.txt", "alt.v1", "brief", Dos("alt.v1\\brief")},  // a dot in a directory counts
      {"*.txt", "", "briefe\\..\\brief", Dos("brief.txt")},
      {"*.txt", "", "alpha.txt", Dos("alpha.txt")},
  };
  for (const Case& c : cases) {
    tui::FileMask = c.Mask;
    device.Type(c.Typed);
    device.Key(keys::kEnter);
    EXPECT_EQ(Run(*c.Start ? Dos(c.Start) : ""), c.Expected) << c.Mask << " " << c.Typed;
    EXPECT_EQ(tui::FileMask, c.Mask);
    EXPECT_EQ(dos::CurrentPath(), root_);
  }
}

TEST_F(FileDialogTest, AChosenFileAndAnEmptyNameEndTheDialog) {
  device.Key(keys::kTab);
  device.Key(keys::kDown);
  device.Key(keys::kEnter);  // beta.txt: its on-disk spelling comes back
  EXPECT_EQ(Run(), Dos("BETA.TXT"));

  device.Type(" ");  // replaces the whole field; the blank is dropped
  device.Key(keys::kEnter);
  EXPECT_EQ(Run(), "");
}

// Names that differ only in case keep their own spelling in both lists, so that each can be
// told apart and chosen; every other name still shows in small letters.
TEST_F(FileDialogTest, NamesDifferingOnlyInCaseAreShownApartAndChosenExactly) {
  Touch("alpha.TXT");
  Touch("ALPHA.TXT");
  std::filesystem::create_directory(host_ + "/Beta.txt");  // a directory and a file
  std::filesystem::create_directory(host_ + "/LEER");
  const std::vector<std::string> files = {"ALPHA.TXT", "BETA.TXT", "alpha.TXT", "alpha.txt"};
  const std::vector<std::string> dirs = {"C:", "..", "Beta.txt", "LEER", "alt.v1", "briefe", "leer", "viele"};
  for (std::size_t chosen = 0; chosen < 4; ++chosen) {
    SCOPED_TRACE(files[chosen]);
    tui_test::Snapshots().clear();
    device.Key(keys::kTab);
    for (std::size_t down = 0; down < chosen; ++down) device.Key(keys::kDown);
    device.Key(keys::kEnter);
    EXPECT_EQ(Run(), Dos(files[chosen]));
    EXPECT_TRUE(SameScreen(DialogScreen(desktop_, files[0], {files}, {dirs}, Focus::kFiles), At(1)));
  }
}

TEST_F(FileDialogTest, APathTooLongToHandOnIsRefusedAndTheDialogStaysOpen) {
  std::string deep = host_;
  while (deep.size() < 70) {
    deep += "/verzeichnis";
    std::filesystem::create_directory(deep);
  }
  std::string deepDos;
  ASSERT_TRUE(dos::DosPathOfHost(deep, deepDos));
  const std::string typed = "ein_recht_langer_name";
  ASSERT_GT(deepDos.size() + 1 + typed.size() + 4, tui::kMaxPathLength);
  device.Type(typed);
  device.Key(keys::kEnter);  // refused with an error box
  device.Key(keys::kEnter);  // closes the box
  device.Key(keys::kEsc);    // the dialog is still open
  EXPECT_EQ(Run(deepDos), tui::kFileDialogCancelled);
  // The box on the key that closes it names the refusal.
  std::string screen;
  for (int row = 1; row <= 25; ++row) screen += Cells(At(typed.size() + 1), 1, 80, row) + "\n";
  EXPECT_NE(screen.find("Fehler"), std::string::npos) << screen;
  EXPECT_NE(screen.find("ist zu lang"), std::string::npos) << screen;
}

TEST(MaskExtension, OnlyAPlainExtensionIsAppended) {
  const std::pair<const char*, const char*> cases[] = {
      {"*.txt", ".txt"}, {"*.TXT", ".TXT"}, {"*.*", ""}, {"*.t?t", ""},
      {"*", ""},         {"brief.", ""},    {"a.b.c", ".b.c"}, {"*.tx*", ""},
  };
  for (const auto& [mask, extension] : cases) EXPECT_EQ(tui::MaskExtension(mask), extension) << mask;
}

}  // namespace
