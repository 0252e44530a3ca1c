// The conversion command on the headless screen: each report is exactly the box the toolkit draws
// for its text, over the desktop that the command leaves behind.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "converter/app_state.h"
#include "converter/conversion.h"
#include "platform/dos_files.h"
#include "platform/host_calls.h"
#include "support/disk_image.h"
#include "text_files.h"
#include "tui/dialog_fixture.h"
#include "tui/message_box.h"

namespace {

namespace dos = platform::dos;
using converter::Direction;
using platform::operator""_cp;
using tui_test::Palette;

// One wait for a key as RecordWait saw it: the complete screen, and the help topic in force at
// that moment, so a test can check both after the box has closed.
struct Waited {
  platform::VideoFrame Screen;
  std::string HelpTopic;
};
// A function-local static, because RecordWait is a free function without access to the fixture.
// The list outlives each test, so SetUp empties it.
std::vector<Waited>& Waits() {
  static std::vector<Waited> waits;
  return waits;
}
// Returns a reference to the pointer, so that SetUp can assign the fixture's device through it and
// TearDown can set it back to null.
platform::HeadlessDevice*& Recorder() {
  static platform::HeadlessDevice* recorder = nullptr;
  return recorder;
}
void RecordWait() {
  // With no key in LastKey there is nothing to record, and between fixtures there is no device to
  // read from.
  if (tui::LastKey.empty() || Recorder() == nullptr) return;
  // Flushing comes first; the frame is read from the device, so it has to hold what the toolkit
  // has drawn so far.
  platform::FlushScreen();
  Waits().push_back({Recorder()->Screen(), tui::HelpTopic.str()});
}

// Runs ConvertText against a scratch directory and a scripted keyboard. Expected screens are not
// typed out cell by cell: BoxOver lets the toolkit draw the same box over the expected background,
// and RunAndExpect compares that with what was recorded.
class ConvertTextScreen : public tui_test::DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    recorder_.KeepFrames(true);  // the line shown only while the copy runs
    // This has to follow the base set-up, so that recorder_ is the device in use and RecordWait
    // the hook in force when the desktop is drawn below.
    platform::AttachDevice(&recorder_);
    Recorder() = &recorder_;
    tui::KeyHook = RecordWait;
    Waits().clear();
    desktop_ = Desktop();
    converter::ChosenText.Clear();
  }
  void TearDown() override {
    // Lifts the write limit here as well, so a test that ends early cannot pass it on to the next
    // one.
    dos::FailWritesAfter(-1);
    // Cleared before recorder_ is destroyed with the fixture; from here on the hook returns at
    // once.
    Recorder() = nullptr;
    converter::ChosenText.Clear();
    DialogFixture::TearDown();
  }
  // Paints every row with 80 blanks in the desktop colour and returns the resulting frame, the
  // background that all expected pictures start from.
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
  // The ASSERT leaves only this helper when it fails; the calling test carries on.
  void Choose(const std::string& name) { ASSERT_TRUE(converter::ChosenText.Set(files_.Dos(name))); }

  // The desktop once the busy line is cleared: its cells stay in the blinking attribute.
  test_support::WholeScreen AfterCopy() const {
    test_support::WholeScreen picture(desktop_);
    // The busy text has 25 characters and covers columns 29 to 53 of row 16, but the blinking
    // attribute remains up to column 80, so the fill runs to the edge.
    picture.Fill(29, 16, 80, 16, Palette::desktop | 0x80);
    return picture;
  }

  // The screen the toolkit shows for this box over `below`: the reference the report must match.
  platform::VideoFrame BoxOver(const test_support::WholeScreen& below, std::string_view title,
                               const std::string& text) {
    // Empties the list that RecordWait fills, so callers must copy the waits they still need
    // before calling this.
    Waits().clear();
    // The box waits for a key inside the call below, so the Enter that closes it has to be queued
    // beforehand.
    recorder_.Key(0x1C0D);
    for (int row = 1; row <= platform::kScreenRows; ++row)
      for (int column = 1; column <= platform::kScreenColumns; ++column) {
        // Cells are stored row by row from index 0 while rows and columns count from 1: row 16,
        // column 29 is 15 * 80 + 28 = 1228.
        const auto& cell = below.Frame().Cells[(row - 1) * 80 + column - 1];
        tui::PutCell(column, row, cell.Attribute, cell.Character);
      }
    std::string scratch;
    // The title picks the toolkit call: "Frage" asks yes or no, "Fehler" shows an error, and
    // anything else becomes a plain message.
    if (title == "Frage")
      tui::AskYesNo(text);
    else if (title == "Fehler")
      tui::ShowError(text);
    else
      tui::ShowMessage(text);
    EXPECT_EQ(Waits().size(), 1u);
    // Without a recorded wait an empty frame is returned, since front() on an empty vector is
    // undefined.
    return Waits().empty() ? platform::VideoFrame{} : Waits().front().Screen;
  }

  // Runs the command with the keys given, then checks each box it waited in against its reference.
  struct Box {
    std::string Title;
    std::string Text;
    std::string HelpTopic;
  };
  // Boxes are expected in the order in which they appear, and the keys must be enough to answer
  // them all.
  void RunAndExpect(Direction direction, const std::vector<std::uint16_t>& keys,
                    const std::vector<Box>& boxes) {
    for (const std::uint16_t key : keys) recorder_.Key(key);
    converter::ConvertText(direction);
    EXPECT_EQ(tui::HelpTopic, "Bedienung");
    // A copy, because BoxOver clears the shared list; the final screen is likewise taken before
    // BoxOver draws over it.
    const std::vector<Waited> waits = Waits();
    const platform::VideoFrame after = Shown();
    // Equal sizes are required before the loop indexes both vectors with the same i.
    ASSERT_EQ(waits.size(), boxes.size());
    // A run that reached the copy leaves the blinking strip behind, while a run refused earlier
    // leaves the plain desktop. Every box is then expected over that same background.
    const test_support::WholeScreen below = BusyLineShown() ? AfterCopy() : test_support::WholeScreen(desktop_);
    EXPECT_TRUE(test_support::SameScreen(below, after));
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      SCOPED_TRACE(boxes[i].Text);
      EXPECT_EQ(waits[i].HelpTopic, boxes[i].HelpTopic);
      EXPECT_TRUE(test_support::SameScreen(test_support::WholeScreen(BoxOver(below, boxes[i].Title, boxes[i].Text)),
                                       waits[i].Screen));
    }
  }
  test_support::WholeScreen Busy() const {
    test_support::WholeScreen picture(desktop_);
    picture.Text(29, 16, Palette::desktop | 0x80, "Wandlung läuft -- Geduld!");
    return picture;
  }
  // Compares whole screens, so only a frame with the busy line over the otherwise bare desktop
  // counts. The frames of earlier runs in the same test are searched too.
  bool BusyLineShown() const {
    return std::any_of(recorder_.Frames().begin(), recorder_.Frames().end(),
                       [&](const auto& f) { return bool(test_support::SameScreen(Busy(), f)); });
  }
  std::string Quoted(const std::string& name) const { return "\"" + files_.Dos(name) + "\""; }

  // Each key code holds the scan code in the high byte and the character in the low byte: 0x1C and
  // 0x0D for Enter, 0x01 and 0x1B for Esc.
  static constexpr std::uint16_t kEnter = 0x1C0D, kEsc = 0x011B;
  platform::HeadlessDevice recorder_;
  platform::VideoFrame desktop_;
  conversion_test::ScratchDir files_;
};

// On a stick that ignores case, "A.TXT" chosen for the text "a.txt": the text keeps its spelling,
// and the title and the report name it so.
TEST_F(ConvertTextScreen, OnAStickTheTextIsNamedAsItsDirectorySpellsIt) {
  const test_support::DiskImage stick(files_, test_support::DiskImage::kFat);
  if (!stick.Mounted()) GTEST_SKIP() << stick.Why();
  { std::ofstream(stick.Host("a.txt"), std::ios::binary) << "Gr\x81\xE1" "e\r\n"; }
  std::string chosen;
  // The chosen path is built from the DOS name of the mount point, because ChosenText takes DOS
  // paths, not host paths.
  ASSERT_TRUE(dos::DosPathOfHost(stick.MountPoint(), chosen));
  ASSERT_TRUE(converter::ChosenText.Set(chosen + "\\A.TXT"));
  recorder_.Key(kEnter);
  converter::ConvertText(Direction::toAnsi);
  EXPECT_EQ(converter::ChosenText.str(), chosen + "\\a.txt");
  ASSERT_FALSE(Waits().empty());
  std::string report;
  // Joins all cells into one string of code page bytes, so the report can be searched without
  // knowing where its box stands.
  for (const auto& cell : Waits().back().Screen.Cells) report += static_cast<char>(cell.Character);
  EXPECT_NE(report.find("\"" + chosen + "\\a.txt\""), std::string::npos) << report;
  EXPECT_EQ(report.find("A.TXT"), std::string::npos) << report;
}

TEST_F(ConvertTextScreen, WithoutAChosenTextItAsksForOne) {
  RunAndExpect(Direction::toAnsi, {kEnter},
               {{"Meldung",
                 " Vor dem Wandeln muss zunächst mit <F3> bzw.|'Datei│Öffnen' ein Text ausgesucht werden!"_cp.str(),
                 "Bedienung"}});
  EXPECT_FALSE(BusyLineShown());
}

TEST_F(ConvertTextScreen, ReportsTheLettersAndLinesConverted) {
  // The literal is split before the "e" because that letter is a hex digit and would otherwise be
  // read as part of the \xE1 escape.
  files_.Write("BRIEF.TXT", "Gr\x81\xE1" "e");
  Choose("BRIEF.TXT");
  RunAndExpect(Direction::toAnsi, {kEnter},
               {{"Meldung",
                 "Im Text " + Quoted("BRIEF.TXT") +
                     "| wurden in 1 Zeilen 2 Umlaute verwandelt.|Der Text liegt jetzt im "
                     "ANSI-Format|für Windows-Anwendungen vor."_cp.str(),
                 "Umlaute"}});
  EXPECT_TRUE(BusyLineShown());
  // Two letters change, 0x81 to 0xFC and 0xE1 to 0xDF. The unfinished last line counts as one line
  // and gains a CR LF.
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
  // Enter accepts the first question, which starts the run towards ASCII; that run finds nothing
  // either and asks again, and Esc declines. Hence two boxes naming different formats.
  RunAndExpect(Direction::toAnsi, {kEnter, kEsc},
               {{"Frage", found + "ANSI-Format|für Windows-Anwendungen vor."_cp.str() + question, "Umlaute"},
                {"Frage", found + "ASCII-(=OEM-)|Format für Dos vor."_cp.str() + question, "Umlaute"}});
  EXPECT_EQ(files_.Read("PLAIN.TXT"), "abc\r\n");
  EXPECT_EQ(files_.Read("PLAIN.$$$"), "abc\x1a" "ANHANG");
}

TEST_F(ConvertTextScreen, AnEmptyTextHasNothingToConvert) {
  // A text of no bytes and one that starts with Ctrl-Z are both reported as empty, yet the
  // temporary file keeps the bytes after the Ctrl-Z.
  for (const std::string& original : {std::string(), std::string("\x1A" "abc")}) {
    SCOPED_TRACE(original.size());
    files_.Write("LEER.TXT", original);
    Choose("LEER.TXT");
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
  // The 5000 lines come to 58,890 bytes, so the limit of 4096 set below is reached in the middle
  // of the copy.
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
  // Compared inside EXPECT_TRUE so that a failure does not print both long texts.
  EXPECT_TRUE(files_.Read("TEXT.TXT") == original);
  EXPECT_FALSE(files_.Exists("TEXT.$$$"));
}

TEST_F(ConvertTextScreen, ATextThatCannotBeMovedAsideIsReportedAndLeftAlone) {
  files_.Write("GONE.$$$", "earlier original");
  files_.Write("BRIEF.$$$", "chosen itself");
  // GONE.TXT does not exist and only its temporary name is taken; BRIEF.$$$ already carries the
  // ending of a temporary file. Both must fail without touching the files present.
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
  // On the host, deleting a file depends on the directory's permissions, not the file's. The
  // refusal expected here therefore comes from the DOS layer respecting the missing write bit.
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

// A write-protected FAT stick as its driver shows it: every file read-only, and the attribute
// byte refused.
class WriteProtectedFat : public platform::host::HostCalls {
 public:
  long FileSystemType(int) override { return 0x4d44; }
  int GetFatAttributes(int fd, std::uint32_t& attributes) override {
    struct stat info {};
    fstat(fd, &info);
    // 0x10 marks a directory; 0x21 combines read-only (0x01) with archive (0x20).
    attributes = S_ISDIR(info.st_mode) ? 0x10 : 0x21;
    return 0;
  }
  // The comma expression sets errno first and then yields -1, the way a failed system call
  // reports.
  int SetFatAttributes(int, std::uint32_t) override { return errno = EROFS, -1; }
};

TEST_F(ConvertTextScreen, AReadOnlyBitThatCannotBeRemovedKeepsTheTextAsItIs) {
  files_.Write("CD.TXT", "\x84");
  Choose("CD.TXT");
  WriteProtectedFat stick;
  platform::host::ReplaceHostCalls(&stick);
  RunAndExpect(Direction::toAnsi, {kEnter},
               {{"Fehler",
                 Quoted("CD.TXT") +
                     "| ist schreibgeschützt und kann nicht verwandelt |werden!|Nur Texte auf ungeschützter "
                     "Diskette oder Festplatte|können verändert werden. CD-Texte nie!"_cp.str(),
                 "Probleme"}});
  // The real host calls return before `stick` goes out of scope and before the files are checked.
  platform::host::ReplaceHostCalls(nullptr);
  EXPECT_FALSE(BusyLineShown());
  EXPECT_EQ(files_.Read("CD.TXT"), "\x84");
  EXPECT_FALSE(files_.Exists("CD.$$$"));
}

TEST_F(ConvertTextScreen, ATextAnotherConversionHoldsIsLeftAlone) {
  files_.Write("TEXT.TXT", "\x84");
  files_.Write("TEXT.$$$", "old");
  Choose("TEXT.TXT");
  // Must stay alive until the run below is over, since it stands for the conversion still in
  // progress.
  converter::ConversionFiles other;  // the other conversion, between its preparation and its copy
  ASSERT_EQ(converter::PrepareConversion(files_.Dos("TEXT.TXT"), other), converter::PrepareResult::kReady);
  RunAndExpect(Direction::toAnsi, {kEnter},
               {{"Fehler",
                 Quoted("TEXT.TXT") +
                     "|wird gerade von einem anderen Programm gewandelt!|Nichts wurde verändert. Bitte warten "
                     "und danach|erneut wandeln."_cp.str(),
                 "Probleme"}});
  EXPECT_FALSE(BusyLineShown());
  EXPECT_EQ(files_.Read("TEXT.TXT"), "\x84");
  EXPECT_EQ(files_.Read("TEXT.$$$"), "old");
}

// While the question about the other direction waits, the directory stops taking new names (a
// read-only bind mount as root, its write bit gone otherwise): Ja cannot put the original back.
// The box names where the original lies, and the other direction is not run.
std::function<void()> gAtTheQuestion;
void RecordWaitAndAct() {
  RecordWait();
  // Exchanging the action for null makes it run once. BoxOver clears the list and records again,
  // so the size is 1 a second time while the reference boxes are drawn.
  if (Waits().size() == 1 && gAtTheQuestion) std::exchange(gAtTheQuestion, nullptr)();
}

TEST_F(ConvertTextScreen, AnOriginalThatCannotBePutBackIsNamedAndTheOtherDirectionNotRun) {
  files_.Write("PLAIN.TXT", "abc");
  Choose("PLAIN.TXT");
  const std::string dir = files_.HostPath;
  bool mounted = false;
  gAtTheQuestion = [&] {
    // Root is not held back by permission bits, so only a read-only mount stops it from creating
    // names.
    if (geteuid() == 0) {
      // Two calls are needed: Linux ignores the read-only flag when a bind mount is first made and
      // applies it on the remount.
      mounted = mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
      EXPECT_TRUE(mounted) << "no read-only bind mount";
    } else {
      EXPECT_EQ(chmod(dir.c_str(), 0555), 0);
    }
  };
  tui::KeyHook = RecordWaitAndAct;
  // The first Enter answers Ja, the second closes the error box.
  RunAndExpect(Direction::toAnsi, {kEnter, kEnter},
               {{"Frage",
                 "Im Text " + Quoted("PLAIN.TXT") +
                     "| wurden in 1 Zeilen 0 Umlaute verwandelt.|Offenbar lag der Text bereits im ANSI-Format|"
                     "für Windows-Anwendungen vor.|Soll in umgekehrter Richtung gewandelt werden?"_cp.str(),
                 "Umlaute"},
                {"Fehler",
                 "Das Original \"" + files_.Dos("PLAIN.$$$") +
                     "\"|konnte nicht zurückgeholt werden;|in umgekehrter Richtung wird nicht gewandelt."_cp.str(),
                 "Umlaute"}});
  if (mounted) {
    EXPECT_EQ(umount2(dir.c_str(), MNT_DETACH), 0);
  }
  // The directory must be writable again before the scratch directory can be cleared away.
  chmod(dir.c_str(), 0755);
  EXPECT_EQ(files_.Read("PLAIN.TXT"), "abc\r\n");
  EXPECT_EQ(files_.Read("PLAIN.$$$"), "abc");
}

}  // namespace
