// The conversion command: the boxes and reports around the file steps.
#include <string>

#include "converter/app_state.h"
#include "converter/conversion.h"
#include "converter/encoding_question.h"
#include "converter/main_menu.h"
#include "platform/counted.h"
#include "platform/cp437.h"
#include "platform/video.h"
#include "tui/colours.h"
#include "tui/help_topic.h"
#include "tui/input.h"
#include "tui/message_box.h"
#include "tui/screen.h"

namespace converter {

using platform::Quoted;
using platform::operator""_cp;

namespace {

constexpr int kBusyColumn = 29, kBusyRow = 16;

// The blinking line stays on screen, unattended, for the whole copy.
void ShowBusyLine(std::string_view text) {
  {
    tui::PointerHidden hidden;
    tui::WriteText(kBusyColumn, kBusyRow, tui::desktop | 0x80, text);
  }
  platform::FlushScreen();
}

void ReportPreparationFailure(PrepareResult result, const ConversionFiles& files) {
  const std::string temporary =
      Quoted(files.Temporary.empty() ? TemporaryName(ChosenText.str()) : files.Temporary);
  switch (result) {
    case PrepareResult::kReadOnlyKept:
      tui::ShowError(Quoted(ChosenText.str()) +
                     "| ist schreibgeschützt und kann nicht verwandelt |werden!|Nur Texte auf "
                     "ungeschützter Diskette oder Festplatte|können verändert werden. CD-Texte nie!"_cp
                         .str());
      break;
    case PrepareResult::kTemporaryInUse:
      tui::ShowError("Temporäre Datei "_cp.str() + temporary +
                     "|existiert schon und konnte nicht genutzt werden!"_cp.str());
      break;
    case PrepareResult::kTemporaryFailed:
      tui::ShowError("Temporäre Datei "_cp.str() + temporary +
                     "|konnte nicht erzeugt werden!|Disk voll, schreibgeschützt oder CD?"_cp.str());
      break;
    case PrepareResult::kTextBusy:
      tui::ShowError(Quoted(ChosenText.str()) +
                     "|wird gerade von einem anderen Programm gewandelt!|Nichts wurde verändert. "
                     "Bitte warten und danach|erneut wandeln."_cp.str());
      break;
    case PrepareResult::kNameTaken:
      tui::ShowError("Temporäre Datei "_cp.str() + temporary + "|kann nicht angelegt werden: Dort steht schon|"_cp.str() +
                     Quoted(files.InTheWay) + ". Nichts wurde verändert."_cp.str());
      break;
    case PrepareResult::kReady:
      break;
  }
}

// Words the result of a copy that went through. With toAnsi, 120 lines and 0 umlauts it says that
// the text apparently was in ANSI format already; with 7 umlauts it says that the text is in that
// format now.
std::string CountReport(Direction direction, const Counts& counts) {
  std::string text = "Im Text "_cp.str() + Quoted(ChosenText.str()) + "| wurden in " +
                     std::to_string(counts.Lines) + " Zeilen " + std::to_string(counts.Umlauts) +
                     " Umlaute verwandelt.|";
  text += counts.Umlauts > 0 ? "Der Text liegt jetzt im " : "Offenbar lag der Text bereits im ";
  text += direction == Direction::toAnsi ? "ANSI-Format|für Windows-Anwendungen vor."_cp.str()
                                         : "ASCII-(=OEM-)|Format für Dos vor."_cp.str();
  return text;
}

// After a failed copy the original is normally the text again; only when it could not be put
// back does the box say where it lies.
void ReportCopyFailure(const ConversionFiles& files) {
  if (files.ChangedMeanwhile) {
    tui::ShowError(Quoted(ChosenText.str()) +
                   "|wurde während der Wandlung von einem anderen|Programm geändert! Es wurde nichts "
                   "verwandelt;|der Text bleibt, wie er ist."_cp.str());
    return;
  }
  std::string text = "Fehler bei der Wandlung von|"_cp.str() + Quoted(ChosenText.str());
  if (files.OriginalBack) {
    text += "|Die unfertige Kopie wurde verworfen;|der Text ist unverändert."_cp.str();
  } else {
    text += "|Text evtl. unbrauchbar!|Das Original liegt in "_cp.str() + Quoted(files.Temporary) + ".";
  }
  tui::ShowError(text);
}

// Step 10; true when the user asks for the other direction.
bool Report(Direction direction, const ConversionFiles& files, ErrorNumber copyError,
            const Counts& counts) {
  // The copy error is tested first: after a failed copy the counts may cover only part of the
  // text, so they are not looked at.
  if (copyError != platform::dos::kOk) {
    ReportCopyFailure(files);
    return false;
  }
  if (counts.Lines == 0) {
    tui::ShowMessage("Im leeren Text "_cp.str() + Quoted(ChosenText.str()) +
                     "|war keine Wandlung möglich bzw. nötig!"_cp.str());
    return false;
  }
  // Only a run over a non-empty text that changed nothing leads to the question below, since the
  // text then seems to be in the target format already.
  if (counts.Umlauts > 0) {
    tui::ShowMessage(CountReport(direction, counts));
    return false;
  }
  return tui::AskYesNo(CountReport(direction, counts) +
                       "|Soll in umgekehrter Richtung gewandelt werden?"_cp.str());
}

}  // namespace

void ConvertText(Direction direction) {
  tui::HelpTopic = std::string_view(tui::kIdleHelpTopic);
  if (ChosenText.empty()) {
    tui::ShowMessage(
        " Vor dem Wandeln muss zunächst mit <F3> bzw.|'Datei│Öffnen' ein Text ausgesucht werden!"_cp);
    return;
  }
  tui::HelpTopic = std::string_view("Probleme");
  if (!MayConvertBytewise(ChosenText.str())) {
    tui::HelpTopic = std::string_view(tui::kIdleHelpTopic);
    return;
  }
  ConversionFiles files;
  const PrepareResult prepared = PrepareConversion(ChosenText.str(), files);
  if (prepared != PrepareResult::kReady) {
    ReportPreparationFailure(prepared, files);
    tui::HelpTopic = std::string_view(tui::kIdleHelpTopic);
    return;
  }
  // Chosen as "A.TXT" on a file system that ignores case, the text is "a.txt" there: the title
  // and every box name it as its directory spells it.
  if (files.Text != ChosenText.str() && ChosenText.Set(files.Text)) RefreshScreen();
  tui::HelpTopic = std::string_view("Umlaute");
  const auto& busy = "Wandlung läuft -- Geduld!"_cp;
  ShowBusyLine(busy);
  Counts counts;
  const ErrorNumber copyError = RunCopy(files, direction, counts);
  ShowBusyLine(std::string(platform::kScreenColumns - kBusyColumn + 1, ' '));
  if (Report(direction, files, copyError, counts)) {
    // The other direction starts from the original, not from this run's output: otherwise its
    // backup would replace the only copy of what the user had before the first run. A text
    // changed since this run wrote it is no longer this run's to replace.
    const PutBackResult back = PutOriginalBack(files);
    const std::string original = files.Temporary;  // where the original lies, for the box
    files = ConversionFiles();  // the other run takes its own locks
    if (back == PutBackResult::kBack || back == PutBackResult::kOriginalGone) {
      ConvertText(Opposite(direction));
    } else if (back == PutBackResult::kTextChanged) {
      tui::ShowError(Quoted(ChosenText.str()) +
                     "|wurde inzwischen von einem anderen Programm geändert!|Er bleibt, wie er ist; "
                     "in umgekehrter Richtung|wird nicht gewandelt."_cp.str());
    } else {
      tui::ShowError("Das Original "_cp.str() + Quoted(original) +
                     "|konnte nicht zurückgeholt werden;|in umgekehrter Richtung wird nicht gewandelt."_cp
                         .str());
    }
  }
  tui::HelpTopic = std::string_view(tui::kIdleHelpTopic);
}

void ConvertToAnsi() { ConvertText(Direction::toAnsi); }
void ConvertToAscii() { ConvertText(Direction::toAscii); }

}  // namespace converter
