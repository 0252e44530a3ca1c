// Q-Rem- in a pseudo-terminal on real trees: the questions, their answers and the whole screen.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <ostream>

#include "tree_fixture.h"

namespace treeremove_test {
namespace {

using test_support::PtySession;

const std::string kOpening1 = "Q-Rem- löscht ganze Verzeichnisse einschl. evtl. Unterverzeichnisse";
const std::string kOpening2 = "und zwar (im Ggs. zu Q-Rem) ohne einzelne Rückfragen!";
const std::string kAsk = " völlig leeren und löschen (Ja/Nein/Alle/Keine)? ";
// The screen drops trailing blanks, so waits look for the questions without their last blank.
const std::string kAskShown = " völlig leeren und löschen (Ja/Nein/Alle/Keine)?";
// The leading full stop closes the sentence "<name> ist <words>" that stands before it in the row.
const std::string kAskFile = ". Löschen (Ja/Nein/Alle/Keine)? ";
const std::string kFinished = "Q-Rem- beendet. (Infos zum Nutzungsrecht mit Q-Rem- /?)";

// The empty first entry is the blank row above the text, so the opening fills rows 1 to 3 and the
// next output starts in row 4.
std::vector<std::string> Opening() { return {"", kOpening1, kOpening2}; }

// Joins row lists so that an expected screen reads from top to bottom. A braced list cannot be an
// operand of +, which is why the tests spell out std::vector<std::string>{...}. The left side is
// taken by value, so appending leaves the caller's list alone.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The answer is the capital letter the program echoes, whichever case the test typed: a sent j
// shows as J.
std::vector<std::string> FinalQuestion(const std::string& shown, char answer) {
  return {"", "Soll das geleerte Verzeichnis " + shown + " selbst entfernt werden (J/N)? " + answer};
}

// Follows the final question when the top could not be removed, and also a subdirectory's own
// question when that one stays.
std::vector<std::string> NotRemoved(const std::string& shown) { return {"", "Verzeichnis " + shown + " nicht entfernt!"}; }

std::vector<std::string> Finished() { return {"", kFinished}; }

// Gives each test its own scratch directory and names the tree "t" in it without creating it; the
// tests build what they need. Members are initialised from top to bottom, tree from temp and shown
// from tree, so their order matters. The session is declared last and therefore destroyed first,
// before the directory it was started in.
class QRemSession : public ::testing::Test {
 protected:
  test_support::ScratchDir temp{"q"};  // short, so that lines fit 80 columns
  std::string tree = temp.Host("t");
  std::string shown = Shown(tree);

  // Runs Q-Rem- on the tree, answering the questions in turn; the exit code.
  int Run(const std::string& answers, PtySession** kept = nullptr) {
    // The program starts in the scratch directory, so the relative name "t" means the tree. The
    // options are read here, so a test has to set them before calling Run.
    session = StartQRem({"t"}, temp.HostPath, options);
    Answer(*session, answers);
    const int code = session->WaitExit();
    if (kept) *kept = session.get();
    return code;
  }

  test_support::PtyOptions options;
  std::unique_ptr<PtySession> session;
};

// The n answers the top's question and the j the final one. After the n the walk goes no deeper,
// so no row for \S appears. The final yes then meets a directory that still has contents, which
// gives the "nicht entfernt" row but still exit code 0.
TEST_F(QRemSession, NoForTheTopEmptiesNothingAndReportsTheFailedRemoval) {
  MakeDir(tree + "/s");
  MakeFile(tree + "/a");
  MakeFile(tree + "/s/b");
  options.StdinPath = "/dev/null";  // the questions read the terminal, never standard input
  EXPECT_EQ(Run("nj"), 0);
  EXPECT_EQ(session->Screen(),
            Rows(Opening() + std::vector<std::string>{shown + kAsk + "N"} + FinalQuestion(shown, 'J') +
                 NotRemoved(shown) + Finished()));
  EXPECT_TRUE(Exists(tree + "/a"));
  EXPECT_TRUE(Exists(tree + "/s/b"));
}

// One a covers the top and everything below it: later directories show only their path, without a
// question. The rows also fix the order, each directory before its own subdirectories. Host names
// in small letters appear in capitals.
TEST_F(QRemSession, AllOnceAsksNoMoreAndRemovesTheWholeTree) {
  MakeDir(tree + "/s1");
  MakeDir(tree + "/s2/s3");
  MakeFile(tree + "/a");
  MakeFile(tree + "/s1/x");
  MakeFile(tree + "/s2/s3/y");
  EXPECT_EQ(Run("aj"), 0);
  EXPECT_EQ(session->Screen(), Rows(Opening() +
                                    std::vector<std::string>{shown + kAsk + "A", shown + "\\S1", shown + "\\S2",
                                                             shown + "\\S2\\S3"} +
                                    FinalQuestion(shown, 'J') + Finished()));
  EXPECT_FALSE(Exists(tree));
}

// The keys are j for the top, k at S1 and j for the final question. S2 gets a path row but no
// question, because the k still holds. S1 keeps its file, so neither it nor the top can be
// removed, and both report it.
TEST_F(QRemSession, NoneOnceLeavesEveryLaterDirectoryUnemptied) {
  MakeDir(tree + "/s1");
  MakeDir(tree + "/s2");
  MakeFile(tree + "/a");
  MakeFile(tree + "/s1/x");
  EXPECT_EQ(Run("jkj"), 0);
  EXPECT_EQ(session->Screen(),
            Rows(Opening() + std::vector<std::string>{shown + kAsk + "J", shown + "\\S1" + kAsk + "K"} +
                 NotRemoved(shown + "\\S1") + std::vector<std::string>{shown + "\\S2"} + FinalQuestion(shown, 'J') +
                 NotRemoved(shown) + Finished()));
  EXPECT_FALSE(Exists(tree + "/a"));
  EXPECT_TRUE(Exists(tree + "/s1/x"));
  EXPECT_FALSE(Exists(tree + "/s2"));  // empty, so its removal works unemptied
}

// One run over files with given attributes. An empty Remaining also means that the top itself can
// be removed, so the test then expects no "nicht entfernt" row.
struct ProtectedCase {
  const char* Title;
  std::vector<std::pair<std::string, std::uint8_t>> Files;  // host name and DOS attributes
  std::string Answers;                                      // after the top's J, before the final J
  std::vector<std::string> Rows;                            // after the top's question row
  std::vector<std::string> Remaining;
};
// Test names and failure messages show the case by its title.
void PrintTo(const ProtectedCase& c, std::ostream* out) { *out << c.Title; }

class ProtectedFiles : public QRemSession, public ::testing::WithParamInterface<ProtectedCase> {};

// The same steps serve every case: create the files, set their attributes, answer, then compare
// both the screen and the disk. A row saying "gelöscht" is therefore not enough; the file must
// really be gone.
TEST_P(ProtectedFiles, AsksWithTheAttributeWordsAndDeletesAsAnswered) {
  const ProtectedCase& c = GetParam();
  MakeDir(tree);
  for (const auto& [name, attribute] : c.Files) {
    MakeFile(tree + "/" + name);
    SetDosAttributes(tree + "/" + name, attribute);
  }
  // For YesThenNo this gives "jjnj": the top, A.SYS, B.SYS, the final question.
  EXPECT_EQ(Run("j" + c.Answers + "j"), 0);
  const bool removed = c.Remaining.empty();
  EXPECT_EQ(session->Screen(),
            Rows(Opening() + std::vector<std::string>{shown + kAsk + "J ..."} + c.Rows + FinalQuestion(shown, 'J') +
                 (removed ? std::vector<std::string>{} : NotRemoved(shown)) + Finished()));
  // Checks both directions, so a file deleted against the answer fails the test just as one
  // wrongly left behind does.
  for (const auto& [name, attribute] : c.Files) {
    const bool kept = std::find(c.Remaining.begin(), c.Remaining.end(), name) != c.Remaining.end();
    EXPECT_EQ(Exists(tree + "/" + name), kept) << name;
  }
}

// After A or K the next protected file gets no question, and its row goes straight from the
// attribute words to the result. That is why the last case needs a single answer for five files.
// File rows keep the host's spelling, as in ".h", unlike the capitals of directory rows.
INSTANTIATE_TEST_SUITE_P(
    Answers, ProtectedFiles,
    ::testing::Values(
        ProtectedCase{"YesThenNo",
                      {{"A.SYS", 0x01}, {"B.SYS", 0x01}},
                      "jn",
                      {" A.SYS ist schreibgeschützt" + kAskFile + "J - gelöscht",
                       " B.SYS ist schreibgeschützt" + kAskFile + "N - nicht gelöscht"},
                      {"B.SYS"}},
        ProtectedCase{"AllAtTheFirst",
                      {{"A.SYS", 0x01}, {"B.SYS", 0x01}},
                      "a",
                      {" A.SYS ist schreibgeschützt" + kAskFile + "A - gelöscht",
                       " B.SYS ist schreibgeschützt - gelöscht"},
                      {}},
        ProtectedCase{"NoneAtTheFirst",
                      {{"A.SYS", 0x01}, {"B.SYS", 0x01}},
                      "k",
                      {" A.SYS ist schreibgeschützt" + kAskFile + "K - nicht gelöscht",
                       " B.SYS ist schreibgeschützt - nicht gelöscht"},
                      {"A.SYS", "B.SYS"}},
        ProtectedCase{"EveryAttributeWord",
                      {{".h", 0x02}, {"IO.SYS", 0x03}, {"MSDOS.SYS", 0x07}, {"SYS", 0x04}, {"W", 0x06}},
                      "a",
                      {" .h ist verborgen" + kAskFile + "A - gelöscht",
                       " IO.SYS ist schreibgeschützt & verborgen - gelöscht",
                       " MSDOS.SYS ist schreibgeschützt & verborgen & Systemdatei - gelöscht",
                       " SYS ist Systemdatei - gelöscht", " W ist verborgen & Systemdatei - gelöscht"},
                      {}}),
    [](const auto& info) { return std::string(info.param.Title); });

// No attributes are set for .h, so its leading dot alone makes it count as hidden. The a given for
// it also covers IO.SYS, whose row therefore has no question in it.
TEST_F(QRemSession, AttributeWordsAreLightRedAndTheRestLightGrey) {
  MakeDir(tree);
  MakeFile(tree + "/.h");
  MakeFile(tree + "/IO.SYS");
  SetDosAttributes(tree + "/IO.SYS", 0x03);
  EXPECT_EQ(Run("jaj"), 0);
  // Rows count from 1: three for the opening, the top's question in row 4, .h in row 5, IO.SYS in
  // row 6.
  const int row = 6;
  ASSERT_EQ(session->Line(row), " IO.SYS ist schreibgeschützt & verborgen - gelöscht");
  for (int column = 1; column <= 51; ++column) {
    // " IO.SYS ist" fills columns 1 to 11, the 29 characters of the words columns 12 to 40, and "
    // - gelöscht" columns 41 to 51.
    const bool word = column > 11 && column <= 40;  // " schreibgeschützt & verborgen"
    EXPECT_EQ(session->Cell(column, row).Foreground, word ? 9 : 7) << "column " << column;
  }
  EXPECT_EQ(session->Cell(5, row - 1).Foreground, 7);   // " .h ist" before the first colour change
  // " .h ist" ends in column 7, so the words begin in column 8 and column 10 lies inside them.
  EXPECT_EQ(session->Cell(10, row - 1).Foreground, 9);  // " verborgen"
}

// Four questions come up: the top, .d as a protected entry, .D as a directory, and the final one.
// The first yes for .d does not remove it, so its row carries both result texts, and the directory
// is then visited and asked about again under its path.
TEST_F(QRemSession, HiddenSubdirectoryIsOfferedAsAFileThenEmptiedWhenAnsweredYes) {
  MakeDir(tree + "/.d");
  MakeFile(tree + "/.d/f");
  EXPECT_EQ(Run("jjjj"), 0);
  EXPECT_EQ(session->Screen(),
            Rows(Opening() +
                 std::vector<std::string>{shown + kAsk + "J ...",
                                          " .d ist verborgen" + kAskFile + "J - gelöscht nicht gelöscht!",
                                          shown + "\\.D" + kAsk + "J"} +
                 FinalQuestion(shown, 'J') + Finished()));
  EXPECT_FALSE(Exists(tree));
}

// The no at the file question also settles the directory: no question for \.D follows, its file
// stays, and the top cannot be removed.
TEST_F(QRemSession, HiddenSubdirectoryKeptWhenAnsweredNo) {
  MakeDir(tree + "/.d");
  MakeFile(tree + "/.d/f");
  EXPECT_EQ(Run("jnj"), 0);
  EXPECT_EQ(session->Screen(),
            Rows(Opening() +
                 std::vector<std::string>{shown + kAsk + "J ...", " .d ist verborgen" + kAskFile + "N - nicht gelöscht"} +
                 FinalQuestion(shown, 'J') + NotRemoved(shown) + Finished()));
  EXPECT_TRUE(Exists(tree + "/.d/f"));
}

// Unprotected files get no rows of their own, only dots behind the answer in row 4, the first row
// after the opening.
TEST_F(QRemSession, TwentyFivePlainFilesGiveTwoDots) {
  MakeDir(tree);
  for (int i = 0; i < 25; ++i) MakeFile(tree + "/f" + std::to_string(i));
  EXPECT_EQ(Run("jj"), 0);
  EXPECT_EQ(session->Line(4), shown + kAsk + "J..");
  EXPECT_FALSE(Exists(tree));
}

TEST_F(QRemSession, TypedAheadKeysAnswerButTheFinalQuestionDropsThem) {
  MakeDir(tree + "/s");
  MakeFile(tree + "/s/f");
  // The keys are sent by hand here instead of through Run, because the test depends on when each
  // one arrives.
  session = StartQRem({"t"}, temp.HostPath);
  ASSERT_TRUE(session->WaitForText(kAskShown));
  session->Send("jjn");  // T, then S typed ahead, and an N the final question must not take
  // The last j has to wait for this text; sent together with the others it would be dropped like
  // the n.
  ASSERT_TRUE(session->WaitForText("(J/N)?"));
  session->Send("j");  // taken by the final question, as the screen shows, where the N was dropped
  EXPECT_EQ(session->WaitExit(), 0);
  EXPECT_EQ(session->Screen(), Rows(Opening() + std::vector<std::string>{shown + kAsk + "J", shown + "\\S" + kAsk + "J"} +
                                    FinalQuestion(shown, 'J') + Finished()));
  EXPECT_FALSE(Exists(tree));
}

// Keys that break off a run, and the top's row as it must look afterwards.
struct AbortCase {
  const char* Title;
  std::string Keys;        // sent once the first question shows
  std::string QuestionRow; // the top's row as it stays
};
// Test names and failure messages show the case by its title.
void PrintTo(const AbortCase& c, std::ostream* out) { *out << c.Title; }

class Abort : public QRemSession, public ::testing::WithParamInterface<AbortCase> {};

// An abort also ends with exit code 0. Its message stands directly under the question row, and
// neither the final question nor the usual closing line follows.
TEST_P(Abort, StopsAtOnceAndDeletesNothingMore) {
  MakeDir(tree + "/s");
  for (int i = 0; i < 5; ++i) MakeFile(tree + "/f" + std::to_string(i));
  session = StartQRem({"t"}, temp.HostPath);
  ASSERT_TRUE(session->WaitForText(kAskShown));
  session->Send(GetParam().Keys);
  EXPECT_EQ(session->WaitExit(), 0);
  EXPECT_EQ(session->Screen(), Rows(Opening() + std::vector<std::string>{shown + GetParam().QuestionRow,
                                                                           "Q-rem- wurde mit ^C oder Esc abgebrochen."}));
  // All five files must still be there, so a single deletion before the abort was noticed would
  // fail the test.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(Exists(tree + "/f" + std::to_string(i)));
  EXPECT_TRUE(Exists(tree + "/s"));
}

// Esc comes in place of an answer, so nothing is echoed, and the expected row loses its last blank
// because the screen drops it. In the other case the j is accepted and shown, and the ^C behind it
// must take effect before any file is deleted.
INSTANTIATE_TEST_SUITE_P(Keys, Abort,
                         ::testing::Values(AbortCase{"EscAtTheQuestion", "\x1b", kAsk.substr(0, kAsk.size() - 1)},
                                           AbortCase{"CtrlCBeforeTheFirstFile", "j\x03", kAsk + "J"}),
                         [](const auto& info) { return std::string(info.param.Title); });

TEST_F(QRemSession, StartedInsideTheTreeReturnsToTheRoot) {
  MakeDir(tree + "/s");
  session = StartQRem({tree}, tree + "/s");
  Answer(*session, "aj");
  EXPECT_EQ(session->WaitExit(), 0);
  EXPECT_EQ(session->Screen(),
            Rows(Opening() + std::vector<std::string>{shown + kAsk + "A", shown + "\\S"} + FinalQuestion(shown, 'J') +
                 std::vector<std::string>{"", "Rückkehr zu C:\\ (" + DosPath(tree + "/s") + " nicht mehr gefunden)",
                                          kFinished}));
  EXPECT_FALSE(Exists(tree));
}

// Without a parameter the program asks for the name. From there on the run must match one started
// with "t", with the typed line as the only extra row.
TEST_F(QRemSession, TypedNameIsRemovedLikeAParameter) {
  MakeDir(tree);
  session = StartQRem({}, temp.HostPath);
  ASSERT_TRUE(session->WaitForText("angeben:"));
  session->Send("t\r");
  Answer(*session, "jj");
  EXPECT_EQ(session->WaitExit(), 0);
  EXPECT_EQ(session->Screen(), Rows(Opening() + std::vector<std::string>{"Bitte Name des Verzeichnisses angeben: t",
                                                                         shown + kAsk + "J"} +
                                    FinalQuestion(shown, 'J') + Finished()));
  EXPECT_FALSE(Exists(tree));
}

// A start that ends before any question. Typed is used only when Arguments is empty, and "%T" in a
// row stands for the shown path of the scratch directory, which is known only at run time.
struct CommandLineCase {
  const char* Title;
  std::vector<std::string> Arguments;
  std::string Typed;  // a line typed at the name question
  std::vector<std::string> Rows;  // after the opening
};
// Test names and failure messages show the case by its title.
void PrintTo(const CommandLineCase& c, std::ostream* out) { *out << c.Title; }

class CommandLine : public QRemSession, public ::testing::WithParamInterface<CommandLineCase> {};

// None of these ever asks a question; a test that sees one fails by time-out and answers nothing.
TEST_P(CommandLine, EndsWithItsMessageAndTouchesNothing) {
  MakeDir(tree);
  MakeFile(tree + "/a");
  // The link leads to the real tree, so following it would put the file inside at risk.
  fs::create_directory_symlink(tree, temp.Host("l"));
  // Taken after the setup and compared after the run, so a change the program makes shows up even
  // when the screen looks right.
  const auto before = OutsideState(temp.HostPath);
  const CommandLineCase& c = GetParam();
  session = StartQRem(c.Arguments, temp.HostPath);
  if (c.Arguments.empty()) {
    ASSERT_TRUE(session->WaitForText("angeben:"));
    session->Send(c.Typed + "\r");
  }
  EXPECT_EQ(session->WaitExit(), 0);
  std::vector<std::string> rows = c.Rows;
  // Works on a copy because the parameter is const. Only the first "%T" of a row is replaced, so a
  // row may hold one at most.
  for (auto& row : rows)
    if (const auto at = row.find("%T"); at != std::string::npos) row.replace(at, 2, Shown(temp.HostPath));
  EXPECT_EQ(session->Screen(), Rows(Opening() + rows));
  EXPECT_EQ(OutsideState(temp.HostPath), before);
}

// In HostRootThroughDots the first ".." cancels "t" and the other two climb from the scratch
// directory, which must therefore lie no more than two levels below the root. The overlong name
// wraps at 80 columns: 290 = 3 * 80 + 50. That name and those with a character outside the code
// page are shown without the directory in front.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLine,
    ::testing::Values(
        CommandLineCase{"MinusQuestionMarkIsAName", {"-?"}, "", {"%T\\-? ungültig/nicht vorhanden!", kFinished}},
        CommandLineCase{"TwoParameters", {"t", "u"}, "",
                        {"Zuviele/falsche Parameter (nur 1 Verzeichnis oder /? angeben!): Q-rem- beendet"}},
        CommandLineCase{"EmptyLine", {}, "",
                        {"Bitte Name des Verzeichnisses angeben:",
                         "Kein Verzeichnis angegeben: Q-rem- beendet.  (Infos mit Q-Rem- /?)"}},
        CommandLineCase{"HostRoot", {"C:\\"}, "",
                        {"C:\\ ist das Stammverzeichnis des ganzen Systems und wird nicht geleert!", "", kFinished}},
        CommandLineCase{"HostRootAsHostPath", {"/"}, "",
                        {"C:\\ ist das Stammverzeichnis des ganzen Systems und wird nicht geleert!", "", kFinished}},
        CommandLineCase{"HostRootThroughDots", {"t\\..\\..\\.."}, "",
                        {"C:\\ ist das Stammverzeichnis des ganzen Systems und wird nicht geleert!", "", kFinished}},
        // Dropping the character would leave "t", the tree next to it.
        CommandLineCase{"CharacterOutsideTheCodePage", {"t€"}, "", {"T ungültig/nicht vorhanden!", kFinished}},
        CommandLineCase{"TypedCharacterOutsideTheCodePage", {}, "t€",
                        {"Bitte Name des Verzeichnisses angeben: t¿", "T¿ ungültig/nicht vorhanden!", kFinished}},
        CommandLineCase{"LinkAsTheTop", {"l"}, "", {"%T\\L ungültig/nicht vorhanden!", kFinished}},
        CommandLineCase{"PathLongerThanItsLimit", {std::string(290, 'x')}, "",
                        {std::string(80, 'X'), std::string(80, 'X'), std::string(80, 'X'),
                         std::string(50, 'X') + " ungültig/nicht vorhanden!", kFinished}}),
    [](const auto& info) { return std::string(info.param.Title); });

// The only run here that expects exit code 1. Text typed before Enter is ignored.
TEST_F(QRemSession, InformationScreenWaitsForEnterAndEndsWithOne) {
  session = StartQRem({"/?"}, temp.HostPath);
  ASSERT_TRUE(session->WaitForText("[Eingabe]-Taste drücken --"));
  EXPECT_EQ(session->Line(1), "Q-Rem-  --  leert und entfernt ganze Verzeichnisbäume");
  // Shows that the program is really waiting, not that it printed the page and ended.
  EXPECT_TRUE(session->Running());
  session->Send("egal\r");
  EXPECT_EQ(session->WaitExit(), 1);
  const std::string screen = session->Screen();
  // Takes what follows the last line break, so the closing message must be the bottom row of the
  // screen.
  EXPECT_EQ(screen.substr(screen.rfind('\n') + 1), "\"Q-Rem-\" beendet.");
  EXPECT_EQ(screen.find("Eingabe"), std::string::npos);  // the prompt line was cleared
  for (int column = 1; column <= 20; ++column) EXPECT_EQ(session->Cell(column, 1).Foreground, 7);
}

// Looks for a part of the message in the raw output instead of comparing a whole screen. The exit
// code is 0 here too, so only the text and the surviving file tell this run from a successful one.
TEST_F(QRemSession, WithoutATerminalSaysSoAndDeletesNothing) {
  MakeDir(tree);
  MakeFile(tree + "/a");
  options.NoControllingTerminal = true;
  session = StartQRem({"t"}, temp.HostPath, options);
  EXPECT_EQ(session->WaitExit(), 0);
  EXPECT_NE(session->Output().find("braucht ein Terminal"), std::string::npos);
  EXPECT_TRUE(Exists(tree + "/a"));
}

// The tree is given by its full path and could be reached, so it is the start directory alone that
// stops the run. The check comes before the opening text, which is why the message is the whole
// screen.
TEST_F(QRemSession, UnreadableStartDirectoryEndsWithoutTryingToReturn) {
  MakeDir(tree);
  MakeFile(tree + "/a");
  const std::string start = temp.Host("a:b");  // a name DOS cannot hold
  MakeDir(start);
  session = StartQRem({tree}, start);
  EXPECT_EQ(session->WaitExit(), 0);
  EXPECT_EQ(session->Screen(), "Aktuelles Laufwerk/Verzeichnis nicht erkannt. Q-rem- abgebrochen.");
  EXPECT_TRUE(Exists(tree + "/a"));
}

}  // namespace
}  // namespace treeremove_test
