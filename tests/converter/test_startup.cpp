// Start-up, command line, settings file, colour schemes, the colour dialog and the end keys of the
// converter, played on the headless device.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "converter/colour_schemes.h"
#include "converter/main_menu.h"
#include "converter_fixture.h"
#include "support/scoped_env.h"
#include "platform/cp437.h"
#include "platform/dos_files.h"

namespace converter_test {
namespace {

using converter::ParameterKind;
using platform::keys::F;

// One leading "/" or "-" is optional and case does not matter, but only one sign is dropped: "-F"
// gives F, while "--G" stays unknown. A sign alone, an empty parameter and anything longer than a
// known word are unknown too.
TEST(ClassifyParameter, SwitchesColourLettersAndTheRest) {
  struct Case {
    const char* Parameter;
    ParameterKind Kind;
    char Letter;
  };
  const Case cases[] = {
      {"g", ParameterKind::kColour, 'G'},     {"/m", ParameterKind::kColour, 'M'},
      {"-F", ParameterKind::kColour, 'F'},    {"a", ParameterKind::kColour, 'A'},
      {"/nodos", ParameterKind::kNoDos, 0},   {"-NODOS", ParameterKind::kNoDos, 0},
      {"/NODOSX", ParameterKind::kUnknown, 0}, {"--G", ParameterKind::kUnknown, 0},
      {"AB", ParameterKind::kUnknown, 0},     {"x", ParameterKind::kUnknown, 0},
      {"/", ParameterKind::kUnknown, 0},      {"", ParameterKind::kUnknown, 0},
  };
  for (const Case& c : cases) {
    const converter::Parameter result = converter::ClassifyParameter(c.Parameter);
    EXPECT_EQ(result.Kind, c.Kind) << c.Parameter;
    // The letter is compared only for colour parameters; the 0 in the other rows is a filler that
    // is not checked.
    if (c.Kind == ParameterKind::kColour) {
      EXPECT_EQ(result.Letter, c.Letter) << c.Parameter;
    }
  }
}

// Only A depends on the video mode: 3 gives colour and 7 gives mono. M is tried in mode 3 and G
// and F in mode 7, to show that an explicit letter overrides what the mode would choose.
TEST(SchemeFor, LetterAndVideoMode) {
  using converter::Scheme;
  EXPECT_EQ(converter::SchemeFor('A', 3), Scheme::kColour);
  EXPECT_EQ(converter::SchemeFor('A', 7), Scheme::kMono);
  EXPECT_EQ(converter::SchemeFor('M', 3), Scheme::kMono);
  EXPECT_EQ(converter::SchemeFor('G', 7), Scheme::kGrey);
  EXPECT_EQ(converter::SchemeFor('F', 7), Scheme::kColour);
}

// A name over the limit keeps its first 5 and last 28 characters around three dots, which makes
// exactly 5 + 3 + 28 = 36.
TEST(ShortenName, KeepsShortNamesAndCutsTheMiddleOfLongOnes) {
  const std::string name36(36, 'n');
  EXPECT_EQ(converter::ShortenName(name36, 36), name36);
  // One character over the limit, the smallest case that is cut: the four x give way to three
  // dots.
  std::string name37 = "ABCDE" + std::string(4, 'x') + std::string(28, 'z');
  ASSERT_EQ(name37.size(), 37u);
  EXPECT_EQ(converter::ShortenName(name37, 36), "ABCDE..." + std::string(28, 'z'));
  std::string name50;
  // Fifty different characters, so a cut that is off by one position changes the result.
  for (int i = 1; i <= 50; ++i) name50 += static_cast<char>('!' + i);
  const std::string shortened = converter::ShortenName(name50, 36);
  EXPECT_EQ(shortened, name50.substr(0, 5) + "..." + name50.substr(22));  // characters 1-5 and 23-50
}

TEST_F(ConverterTest, ASecondColourLetterIsReportedAndWaitsForEnter) {
  // No input is queued, so the program stops at its first question.
  EXPECT_EQ(Run({"g", "/m"}), kStillRunning);
  EXPECT_EQ(Waited().Row(1), "Um-Kodier startet .. " + std::string(59, ' '));
  EXPECT_TRUE(Waited().Row(2).starts_with("Farbe \"G\" zuerst gewählt -- Parameter \"/m\" wird ignoriert. [Eingabe] "))
      << Waited().Row(2);
  EXPECT_EQ(Waited().Windows, 0);  // still waiting for the line, no main screen yet
}

TEST_F(ConverterTest, AfterEnterTheFirstColourLetterWins) {
  // The prompt reads a whole line, so the characters before the Enter are accepted and have no
  // effect.
  device.Type("ok\r");
  EXPECT_EQ(Run({"g", "/m"}), kStillRunning);
  EXPECT_EQ(Waited().ColourLetter, 'G');
  EXPECT_EQ(Waited().Menu, 0xF0);
  EXPECT_TRUE(Waited().BrightBackground);
  EXPECT_EQ(ReadSettings()[0], 'A');  // the command line is never remembered
}

TEST_F(ConverterTest, UnknownParametersAreReportedOneByOne) {
  // Two Enters for three rejected parameters leave the last report open. "/nodos" is accepted
  // without a message, so the reports begin in row 2.
  device.Type("\r\r");
  EXPECT_EQ(Run({"/nodos", "/NODOSX", "--G", "AB"}), kStillRunning);
  EXPECT_TRUE(Waited().Row(2).starts_with("Unbekannter Parameter \"/NODOSX\" wird ignoriert. [Eingabe] ")) << Waited().Row(2);
  EXPECT_TRUE(Waited().Row(3).starts_with("Unbekannter Parameter \"--G\" wird ignoriert. [Eingabe] ")) << Waited().Row(3);
  EXPECT_TRUE(Waited().Row(4).starts_with("Unbekannter Parameter \"AB\" wird ignoriert. [Eingabe] ")) << Waited().Row(4);
  EXPECT_EQ(Waited().Windows, 0);  // the third one still waits for its Enter
}

TEST_F(ConverterTest, CommandLineLetterWinsOverTheSettingsFileForThisRunOnly) {
  // The record's first byte is the colour letter. The whole record is compared afterwards, so a
  // change to any of its bytes would be noticed.
  WriteSettings("MUMK1");
  Run({"F"});
  EXPECT_EQ(Waited().ColourLetter, 'F');
  EXPECT_EQ(Waited().Menu, 0x30);
  EXPECT_EQ(ReadSettings(), "MUMK1");
}

// The length decides whether the file is replaced: a missing or three-byte file becomes a
// five-byte record starting with A, even though "GAB" begins with a valid letter. In a five-byte
// file a small m is not accepted as a letter, so A is used, but the file stays as it was.
TEST_F(ConverterTest, SettingsFileCases) {
  struct Case {
    const char* Name;
    std::string Before;  // "" = no file
    char LetterUsed;
    bool Rewritten;
  };
  const Case cases[] = {
      {"missing", "", 'A', true},
      {"three bytes", "GAB", 'A', true},
      {"small m", "mxxxx", 'A', false},
      {"grey", "Gxxxx", 'G', false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(SettingsPath());
    if (!c.Before.empty()) WriteSettings(c.Before);
    Run();
    EXPECT_EQ(Waited().ColourLetter, c.LetterUsed);
    const std::string after = ReadSettings();
    if (c.Rewritten) {
      ASSERT_EQ(after.size(), 5u);
      EXPECT_EQ(after[0], 'A');
    } else {
      EXPECT_EQ(after, c.Before);
    }
    // Gives the next row a fresh fixture. Ending the loop with SetUp also leaves something for the
    // framework's own TearDown to take down.
    TearDown();
    SetUp();
  }
}

// With the user's configuration directory out of reach too, the box stays.
TEST_F(ConverterTest, UnwritableProgramDirectoryShowsTheStartUpErrorBox) {
  const test_support::ScopedVariable config("XDG_CONFIG_HOME", "/proc/umkodier-nirgends");
  converter::SettingsDirectory = "C:\\umkodier-gibt-es-nicht\\";
  Run();
  const std::string screen = Waited().Text;
  EXPECT_NE(screen.find("Kein Platz für temporäre Dateien."), std::string::npos) << screen;
  EXPECT_NE(screen.find("(Disk voll oder schreibgeschützt?)"), std::string::npos);
  EXPECT_EQ(Waited().Frame.Cells[(12 - 1) * 80 + 39].Attribute, 0x70);  // inside the box: errorBox 70h
}

TEST_F(ConverterTest, SettingsLinkIsNeverFollowed) {
  const auto victim = directory / "victim.txt";
  std::ofstream(victim) << "keep me";
  // The link stands where the settings file is expected, so reading or writing through it would
  // reach the victim, whose contents must survive the start.
  std::filesystem::create_symlink(victim, SettingsPath());
  Run();
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");
}

// The main screen after the about box was closed, in every scheme: title line, bar, desktop,
// status line, each in its slot's colour.
TEST_F(ConverterTest, MainScreenInEachScheme) {
  // Attributes hold the background in the high four bits and the foreground in the low four: 0x34
  // is colour 4 (red) on colour 3 (cyan).
  struct Case {
    const char* Letter;
    std::uint8_t Desktop, Menu, MenuHotkey, TitleLine;
  };
  const Case cases[] = {{"F", 0x70, 0x30, 0x34, 0x47}, {"G", 0x70, 0xF0, 0xF1, 0x8F}, {"M", 0x07, 0x70, 0x0F, 0x07}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Letter);
    device.Key(platform::keys::kEnter);  // closes the about box
    Run({c.Letter});
    const platform::VideoFrame& frame = Waited().Frame;
    auto attribute = [&](int column, int row) { return frame.Cells[(row - 1) * 80 + column - 1].Attribute; };
    EXPECT_EQ(Waited().Row(1), platform::Cp437ToUtf8(converter::StartTitleLine()));
    EXPECT_EQ(Waited().Row(2), " Datei  Konvertieren  Optionen  Hilfe" + std::string(43, ' '));
    EXPECT_EQ(Waited().Row(25),
              " F1 Hilfe  F3 Text wählen  F5 Ansicht  F6 ASCII->ANSI  F7 ANSI->ASCII  F10 Menü" + std::string(1, ' '));
    for (int row = 3; row <= 24; ++row) EXPECT_EQ(Waited().Row(row), std::string(80, ' ')) << row;
    EXPECT_EQ(attribute(1, 1), c.TitleLine);
    EXPECT_EQ(attribute(40, 12), c.Desktop);
    EXPECT_EQ(attribute(1, 2), c.Menu);
    // The titles have 5, 12 and 8 letters with two blanks between them, starting in column 2, so
    // the next ones start at 2 + 7 = 9, 9 + 14 = 23 and 23 + 10 = 33.
    for (int column : {2, 9, 23, 33}) EXPECT_EQ(attribute(column, 2), c.MenuHotkey) << column;  // D K O H
    EXPECT_EQ(attribute(3, 2), c.Menu);
    EXPECT_EQ(attribute(80, 25), c.Menu);
    TearDown();
    SetUp();
  }
}

TEST_F(ConverterTest, AboutBoxComesFirst) {
  // With no key queued the box is still open when the program waits, hence the one window.
  Run();
  const std::string screen = Waited().Text;
  EXPECT_NE(screen.find("Meldung"), std::string::npos);
  EXPECT_NE(screen.find("\"Umkodier\" -- Laut-Wandler"), std::string::npos);
  EXPECT_EQ(Waited().Windows, 1);
}

// The end keys leave from wherever they are pressed, as the real program does: the process ends
// on the spot, so these run in a child process of their own. It ends with the exit code only
// when the screen is cleared in 07h but for the closing line, and the start-up cursor is back.
[[noreturn]] void EndAfterCheckingTheScreen(int exitCode, std::string_view closingLine) {
  // In row 1 only the opening quotation mark of the closing line is checked; its text is matched
  // through stderr.
  bool cleared = platform::GetCell(1, 1).Character == '"';
  for (int row = 2; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column) {
      const platform::Cell cell = platform::GetCell(column, row);
      cleared = cleared && cell.Character == ' ' && cell.Attribute == 0x07;
    }
  std::uint8_t start = 0, end = 0;
  platform::GetCursorShape(start, end);
  // EXPECT_EXIT matches its pattern against the child's stderr, so the line is repeated there. The
  // precision is needed because a string_view need not end in a null.
  std::fprintf(stderr, "closing line: %.*s\n", static_cast<int>(closingLine.size()), closingLine.data());
  // Any mismatch turns into 99, which the expected exit code 0 then rejects.
  std::exit(cleared && start == 6 && end == 7 ? exitCode : 99);
}

TEST_F(ConverterTest, EveryEndKeyEndsTheProgramAlsoInsideADialog) {
  // The fast style forks right here, so the child inherits the queued keys and the EndProcess hook
  // set in this process.
  GTEST_FLAG_SET(death_test_style, "fast");
  converter::EndProcess = EndAfterCheckingTheScreen;
  struct Case {
    const char* Name;
    // The scan code is in the high byte and the character in the low one: 0x2D18 is scan code 2Dh
    // with character 18h. Alt is passed separately.
    std::uint16_t Word;
    bool Alt;
  };
  const Case endKeys[] = {{"Alt-X", platform::keys::Word(0x2D, 0), true},
                          {"Ctrl-X", 0x2D18, false},
                          {"Alt-F4", platform::keys::Word(0x6B, 0), true},
                          {"Ctrl-F4", platform::keys::Word(0x61, 0), false}};
  for (const Case& key : endKeys) {
    SCOPED_TRACE(key.Name);
    device.Key(key.Word, key.Alt);  // pressed while the about box is open
    // The child uses up only its own copy of the queued key; the fixture is rebuilt below before
    // the next key is tried.
    EXPECT_EXIT(Run(), ::testing::ExitedWithCode(0), "closing line: \"Umkodier\" beendet\\.");
    TearDown();
    SetUp();
    converter::EndProcess = EndAfterCheckingTheScreen;
  }
}

TEST_F(ConverterTest, EndMenuItemEndsFromTheMainScreen) {
  GTEST_FLAG_SET(death_test_style, "fast");
  converter::EndProcess = EndAfterCheckingTheScreen;
  // Enter closes the about box, Alt-D opens the Datei menu and "e" picks its end item.
  Enter();
  Alt('d');
  Type("e");
  EXPECT_EXIT(Run(), ::testing::ExitedWithCode(0), "closing line: \"Umkodier\" beendet\\.");
}

TEST_F(ConverterTest, ColourDialogAcceptsSmallGAndRefusesOtherKeys) {
  Enter();                     // about box
  OpenColourDialog();
  Type("B1");                  // not taken by the field
  Enter();                     // OK with the letter unchanged: still A
  EXPECT_EQ(Run(), kStillRunning);
  EXPECT_EQ(ReadSettings()[0], 'A');
  // No key is left to close the message, so it is still on the screen and can be read.
  EXPECT_NE(Waited().Text.find("Farbwahl A"), std::string::npos) << Waited().Text;
  TearDown();
  SetUp();
  Enter();
  OpenColourDialog();
  // The small g is taken as a capital; the new scheme is both saved and already in use in this
  // run.
  Type("g");
  Enter();  // OK
  Enter();  // the message about the next start
  Run();
  EXPECT_EQ(Waited().ColourLetter, 'G');
  EXPECT_EQ(ReadSettings()[0], 'G');
  EXPECT_EQ(Waited().Menu, 0xF0);
  const std::string screen = Waited().Text;
  EXPECT_EQ(screen.find("In Zukunft"), std::string::npos) << screen;  // the message was closed
  EXPECT_EQ(Waited().Windows, 0);
}

// The first run records the dialog with no further keys; the second adds F5 and F3 and must end
// with the same text and still just one window.
TEST_F(ConverterTest, FunctionKeysOfCommandsDoNothingInsideTheColourDialog) {
  Enter();
  OpenColourDialog();
  Run();
  const std::string before = Waited().Text;
  EXPECT_EQ(Waited().Topic, "Farben");
  TearDown();
  SetUp();
  Enter();
  OpenColourDialog();
  Key(F(5));
  Key(F(3));
  Run();
  EXPECT_EQ(Waited().Text, before);
  EXPECT_EQ(Waited().Windows, 1);
}

TEST_F(ConverterTest, InformationWindowsCloseOnAKeyAndRestoreTheScreen) {
  device.Key(platform::keys::kEnter);
  Run();
  // The reference is taken after the about box was closed, the state each information window has
  // to return to.
  const std::string mainScreen = Waited().Text;
  for (const char item : {'a', 'l'}) {
    SCOPED_TRACE(item);
    TearDown();
    SetUp();
    Enter();
    Alt('h');
    Type(std::string(1, item));
    Run();
    // The first pass shows that the item really opens a window. Without it, the second pass would
    // also succeed if the menu item did nothing.
    EXPECT_EQ(Waited().Windows, 1);
    EXPECT_NE(Waited().Text, mainScreen);
    TearDown();
    SetUp();
    Enter();
    Alt('h');
    Type(std::string(1, item));
    Type("x");
    Run();
    EXPECT_EQ(Waited().Windows, 0);
    EXPECT_EQ(Waited().Text, mainScreen);
  }
}

// A colour chosen while the disk takes no writes (full, or the stick pulled): the box names the
// file, and the choice holds for this run.
TEST_F(ConverterTest, AColourThatCannotBeSavedIsReportedAndKeptForThisRun) {
  WriteSettings("AUMK1");
  platform::dos::FailWritesAfter(0);
  Enter();  // about box
  OpenColourDialog();
  Type("g");
  Enter();  // OK
  Enter();  // the message about the next start
  EXPECT_EQ(Run(), kStillRunning);
  platform::dos::FailWritesAfter(-1);
  const std::string screen = Waited().Text;
  const std::string file = "... beim Diskzugriff auf " + scratch->DosPath + "\\Umkodier.CFG";
  EXPECT_NE(screen.find(file), std::string::npos) << screen;
  EXPECT_NE(screen.find("Option(en) nicht dauerhaft gespeichert!"), std::string::npos);
  EXPECT_NE(screen.find("(Disk voll, schreibgeschützt oder defekt?)"), std::string::npos);
  EXPECT_EQ(Waited().Windows, 1);
  EXPECT_EQ(Waited().ColourLetter, 'G');
  // The write that failed cost nothing: the file still holds the choice of before, and no part of
  // the new record is left beside it.
  EXPECT_EQ(ReadSettings(), "AUMK1");
  for (const auto& entry : std::filesystem::directory_iterator(SettingsPath().parent_path()))
    EXPECT_EQ(entry.path().filename(), "Umkodier.CFG") << "a part left beside it";
}

// Two terminals opened together start two runs that save at the same moment: neither may fail
// (a false "Kein Platz" box) or leave the file short, and no part stays behind.
TEST_F(ConverterTest, RunsSavingAtTheSameMomentAllSucceed) {
  WriteSettings("AUMK1");
  constexpr int kRuns = 4, kSaves = 300;
  std::vector<pid_t> runs;
  for (int run = 0; run < kRuns; ++run) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      converter::ColourLetter = "AFGM"[run];
      int failed = 0;
      for (int save = 0; save < kSaves; ++save) failed += converter::StoreSettings() ? 0 : 1;
      _exit(failed == 0 ? 0 : 1);
    }
    runs.push_back(pid);
  }
  for (const pid_t pid : runs) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed in run " << pid;
  }
  const std::string record = ReadSettings();
  EXPECT_TRUE(record == "AUMK1" || record == "FUMK1" || record == "GUMK1" || record == "MUMK1") << record;
  for (const auto& entry : std::filesystem::directory_iterator(SettingsPath().parent_path()))
    EXPECT_EQ(entry.path().filename(), "Umkodier.CFG") << "a part left beside it";
}

}  // namespace
}  // namespace converter_test
