// The conversion command on the headless screen: each report is exactly the box the toolkit draws
// for its text, over the desktop that the command leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "converter/app_state.h"
#include "converter/conversion.h"
#include "platform/dos_files.h"
#include "text_files.h"
#include "tui/dialog_fixture.h"
#include "tui/message_box.h"

namespace {

namespace dos = platform::dos;
using converter::Direction;
using platform::operator""_cp;
using tui_test::Palette;

// What one wait for a key looked like: the flushed screen and the help topic in force at that
// moment, which may be a different one again by the time the command returns.
struct Waited {
  platform::VideoFrame Screen;
  std::string HelpTopic;
};
std::vector<Waited>& Waits() {
  static std::vector<Waited> waits;
  return waits;
}
// RecordWait is a free function without access to the fixture, so it reaches the device through
// this pointer. It is set between SetUp and TearDown and null otherwise, which makes the hook do
// nothing.
platform::HeadlessDevice*& Recorder() {
  static platform::HeadlessDevice* recorder = nullptr;
  return recorder;
}
// Flushes before the copy, since drawn cells reach the device's screen only with a flush. Calls
// with an empty LastKey leave no entry, so the tests can match entries one to one with boxes.
void RecordWait() {
  if (tui::LastKey.empty() || Recorder() == nullptr) return;
  platform::FlushScreen();
  Waits().push_back({Recorder()->Screen(), tui::HelpTopic.str()});
}

class ConvertTextScreen : public tui_test::DialogFixture {
 protected:
  // The base SetUp comes first so that this fixture's own device is the one left attached.
  // Desktop() needs that device, because its frame is read back from recorder_.
  void SetUp() override {
    DialogFixture::SetUp();
    recorder_.KeepFrames(true);  // the line shown only while the copy runs
    platform::AttachDevice(&recorder_);
    Recorder() = &recorder_;
    tui::KeyHook = RecordWait;
    Waits().clear();
    desktop_ = Desktop();
    converter::ChosenText.Clear();
  }
  // Write failures are switched off here as well, so a test that stops early at an assertion
  // cannot pass them on to the next one.
  void TearDown() override {
    dos::FailWritesAfter(-1);
    Recorder() = nullptr;
    converter::ChosenText.Clear();
    DialogFixture::TearDown();
  }
  platform::VideoFrame Desktop() {
    for (int row = 1; row <= platform::kScreenRows; ++row)
      tui::WriteText(1, row, Palette::desktop, std::string(80, ' '));
    platform::FlushScreen();
    return recorder_.Screen();
  }
  platform::VideoFrame Shown() {
    platform::FlushScreen();
    return recorder_.Screen();
  }
  void Choose(const std::string& name) { ASSERT_TRUE(converter::ChosenText.Set(files_.Dos(name))); }

  // The desktop once the busy line is cleared: its cells stay in the blinking attribute.
  test_support::WholeScreen AfterCopy() const {
    // The bit 0x80 is the blink bit of a text-mode attribute. It shows on blank cells too when
    // attributes are compared, so the plain desktop would not match after a copy.
    test_support::WholeScreen picture(desktop_);
    picture.Fill(29, 16, 80, 16, Palette::desktop | 0x80);
    return picture;
  }

  // The screen the toolkit shows for this box over `below`: the reference the report must match.
  platform::VideoFrame BoxOver(const test_support::WholeScreen& below, std::string_view title,
                               const std::string& text) {
    // RecordWait stores the reference box in the same list as the command's boxes. Emptying it
    // makes front() the reference, but also destroys earlier entries, so callers must copy those
    // first.
    Waits().clear();
    // The key has to be queued before the box opens, as the box call returns only once it is
    // answered. The answer itself is not used.
    recorder_.Key(0x1C0D);
    for (int row = 1; row <= platform::kScreenRows; ++row)
      for (int column = 1; column <= platform::kScreenColumns; ++column) {
        // Rows and columns count from 1, cells from 0 in row order: row 16, column 29 is cell 15 *
        // 80 + 28 = 1228.
        const auto& cell = below.Frame().Cells[(row - 1) * 80 + column - 1];
        tui::PutCell(column, row, cell.Attribute, cell.Character);
      }
    std::string scratch;
    if (title == "Frage")
      tui::AskYesNo(text);
    else if (title == "Fehler")
      tui::ShowError(text);
    else
      tui::ShowMessage(text);
    EXPECT_EQ(Waits().size(), 1u);
    return Waits().empty() ? platform::VideoFrame{} : Waits().front().Screen;
  }

  // Runs the command with the keys given, then checks each box it waited in against its reference.
  struct Box {
    std::string Title;
    std::string Text;
    std::string HelpTopic;
  };
  void RunAndExpect(Direction direction, const std::vector<std::uint16_t>& keys,
                    const std::vector<Box>& boxes) {
    // All keys are queued up front, one for each expected box, because ConvertText runs through to
    // its end without returning to the test in between.
    for (const std::uint16_t key : keys) recorder_.Key(key);
    converter::ConvertText(direction);
    EXPECT_EQ(tui::HelpTopic, "Bedienung");
    // Both the copy of the waits and the final screen must be taken before the loop below, where
    // BoxOver clears the list and paints over the screen.
    const std::vector<Waited> waits = Waits();
    const platform::VideoFrame after = Shown();
    ASSERT_EQ(waits.size(), boxes.size());
    // One background serves all boxes of a run: a second box is expected over the cleared desktop,
    // with nothing left of the first.
    const test_support::WholeScreen below = BusyLineShown() ? AfterCopy() : test_support::WholeScreen(desktop_);
    EXPECT_TRUE(test_support::SameScreen(below, after));
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      SCOPED_TRACE(boxes[i].Text);
      EXPECT_EQ(waits[i].HelpTopic, boxes[i].HelpTopic);
      EXPECT_TRUE(test_support::SameScreen(test_support::WholeScreen(BoxOver(below, boxes[i].Title, boxes[i].Text)),
                                       waits[i].Screen));
    }
  }
  // The text takes 25 cells, columns 29 to 53 of row 16; the rest of the row still has the plain
  // desktop attribute, unlike in AfterCopy.
  test_support::WholeScreen Busy() const {
    test_support::WholeScreen picture(desktop_);
    picture.Text(29, 16, Palette::desktop | 0x80, "Wandlung läuft -- Geduld!");
    return picture;
  }
  // Searches the frames kept since SetUp, not just the current screen, for one that equals the
  // busy picture in full. In a test with several runs, a hit may therefore stem from an earlier
  // run.
  bool BusyLineShown() const {
    return std::any_of(recorder_.Frames().begin(), recorder_.Frames().end(),
                       [&](const auto& f) { return bool(test_support::SameScreen(Busy(), f)); });
  }
  std::string Quoted(const std::string& name) const { return "\"" + files_.Dos(name) + "\""; }

  // Key codes in BIOS form, scan code in the high byte and character in the low byte: Enter is
  // 0x1C with 0x0D, Esc 0x01 with 0x1B.
  static constexpr std::uint16_t kEnter = 0x1C0D, kEsc = 0x011B;
  platform::HeadlessDevice recorder_;
  platform::VideoFrame desktop_;
  conversion_test::ScratchDir files_;
};

TEST_F(ConvertTextScreen, WithoutAChosenTextItAsksForOne) {
  RunAndExpect(Direction::toAnsi, {kEnter},
               {{"Meldung",
                 " Vor dem Wandeln muss zunächst mit <F3> bzw.|'Datei│Öffnen' ein Text ausgesucht werden!"_cp.str(),
                 "Bedienung"}});
  EXPECT_FALSE(BusyLineShown());
}

TEST_F(ConvertTextScreen, ReportsTheLettersAndLinesConverted) {
  files_.Write("BRIEF.TXT", "Gr\x81\xE1" "e");
  Choose("BRIEF.TXT");
  RunAndExpect(Direction::toAnsi, {kEnter},
               {{"Meldung",
                 "Im Text " + Quoted("BRIEF.TXT") +
                     "| wurden in 1 Zeilen 2 Umlaute verwandelt.|Der Text liegt jetzt im "
                     "ANSI-Format|für Windows-Anwendungen vor."_cp.str(),
                 "Umlaute"}});
  EXPECT_TRUE(BusyLineShown());
  // The last line had no line end: it still counts as one line and gains a CR LF. The two letters
  // counted are 0x81, now 0xFC, and 0xE1, now 0xDF.
  EXPECT_EQ(files_.Read("BRIEF.TXT"), "Gr\xFC\xDF" "e\r\n");
  EXPECT_EQ(files_.Read("BRIEF.$$$"), "Gr\x81\xE1" "e");
}

// Ja runs the other direction from the original: the bytes after a Ctrl-Z, which the first run
// dropped, stay in the temporary file.
TEST_F(ConvertTextScreen, NothingToConvertOffersTheOtherDirectionAndAsksAgain) {
  files_.Write("PLAIN.TXT", "abc\x1a" "ANHANG");
  Choose("PLAIN.TXT");
  const std::string found = "Im Text " + Quoted("PLAIN.TXT") +
                            "| wurden in 1 Zeilen 0 Umlaute verwandelt.|Offenbar lag der Text bereits im ";
  const std::string question = "|Soll in umgekehrter Richtung gewandelt werden?";
  // Enter accepts the first question and starts the run toAscii, which again finds nothing; Esc
  // declines the second and ends the command. The format named follows the direction just run.
  RunAndExpect(Direction::toAnsi, {kEnter, kEsc},
               {{"Frage", found + "ANSI-Format|für Windows-Anwendungen vor."_cp.str() + question, "Umlaute"},
                {"Frage", found + "ASCII-(=OEM-)|Format für Dos vor."_cp.str() + question, "Umlaute"}});
  EXPECT_EQ(files_.Read("PLAIN.TXT"), "abc\r\n");
  // Had the second run read the converted PLAIN.TXT instead, the temporary file would now hold
  // only "abc" and a line end.
  EXPECT_EQ(files_.Read("PLAIN.$$$"), "abc\x1a" "ANHANG");
}

TEST_F(ConvertTextScreen, AnEmptyTextHasNothingToConvert) {
  // No bytes at all and a Ctrl-Z at the very start both count as empty: no line end is added and
  // no other direction is offered. The second round also finds LEER.$$$ left by the first and must
  // replace it.
  for (const std::string& original : {std::string(), std::string("\x1A" "abc")}) {
    SCOPED_TRACE(original.size());
    files_.Write("LEER.TXT", original);
    Choose("LEER.TXT");
    // The previous round's last BoxOver left its own entry in the list, which would be counted as
    // a box of this run.
    Waits().clear();
    RunAndExpect(Direction::toAscii, {kEnter},
                 {{"Meldung",
                   "Im leeren Text " + Quoted("LEER.TXT") + "|war keine Wandlung möglich bzw. nötig!"_cp.str(),
                   "Umlaute"}});
    EXPECT_EQ(files_.Read("LEER.TXT"), "");
    EXPECT_EQ(files_.Read("LEER.$$$"), original);
  }
}

TEST_F(ConvertTextScreen, AFailedWriteGivesTheErrorBoxAndPutsTheOriginalBack) {
  std::string original;
  // Lines of 9 to 12 bytes add up to 58,890 bytes, far beyond the 4096 given to FailWritesAfter,
  // so the failure strikes in the middle of the copy.
  for (int i = 0; i < 5000; ++i) original += "Gr\x81\xE1" "e " + std::to_string(i) + "\r\n";
  files_.Write("TEXT.TXT", original);
  Choose("TEXT.TXT");
  dos::FailWritesAfter(4096);
  RunAndExpect(Direction::toAnsi, {kEnter},
               {{"Fehler",
                 "Fehler bei der Wandlung von|" + Quoted("TEXT.TXT") +
                     "|Die unfertige Kopie wurde verworfen;|der Text ist unverändert."_cp.str(),
                 "Umlaute"}});
  dos::FailWritesAfter(-1);
  EXPECT_TRUE(files_.Read("TEXT.TXT") == original);
  EXPECT_FALSE(files_.Exists("TEXT.$$$"));
}

TEST_F(ConvertTextScreen, ATextThatCannotBeMovedAsideIsReportedAndLeftAlone) {
  files_.Write("GONE.$$$", "earlier original");
  files_.Write("BRIEF.$$$", "chosen itself");
  // Two ways for the move to fail: GONE.TXT does not exist, though it can be chosen, and BRIEF.$$$
  // already bears the temporary name. The earlier GONE.$$$ must survive, so it may not be deleted
  // before the text is known to be there.
  for (const std::string name : {"GONE.TXT", "BRIEF.$$$"}) {
    SCOPED_TRACE(name);
    Choose(name);
    const std::string temporary = converter::TemporaryName(files_.Dos(name));
    Waits().clear();
    RunAndExpect(Direction::toAnsi, {kEnter},
                 {{"Fehler",
                   "Temporäre Datei \""_cp.str() + temporary +
                       "\"|konnte nicht erzeugt werden!|Disk voll, schreibgeschützt oder CD?"_cp.str(),
                   "Probleme"}});
    EXPECT_FALSE(BusyLineShown());
  }
  EXPECT_EQ(files_.Read("GONE.$$$"), "earlier original");
  EXPECT_EQ(files_.Read("BRIEF.$$$"), "chosen itself");
}

TEST_F(ConvertTextScreen, AnOldTemporaryFileThatCannotBeDeletedIsReported) {
  files_.Write("TEXT.TXT", "\x84");
  files_.Write("TEXT.$$$", "old");
  // On a POSIX host a file's own mode does not stop its deletion, the directory's does. The
  // refusal expected here thus has to come from the program's file layer honouring the read-only
  // mark, as DOS does.
  ASSERT_EQ(chmod(files_.Host("TEXT.$$$").c_str(), 0444), 0);
  Choose("TEXT.TXT");
  RunAndExpect(Direction::toAnsi, {kEnter},
               {{"Fehler",
                 "Temporäre Datei \""_cp.str() + files_.Dos("TEXT.$$$") +
                     "\"|existiert schon und konnte nicht genutzt werden!",
                 "Probleme"}});
  EXPECT_EQ(files_.Read("TEXT.TXT"), "\x84");
  EXPECT_EQ(files_.Read("TEXT.$$$"), "old");
}

}  // namespace
