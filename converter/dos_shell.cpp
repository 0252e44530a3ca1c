#include "converter/dos_shell.h"

#include "converter/main_menu.h"
#include "platform/cp437.h"
#include "tui/colours.h"
#include "tui/help_topic.h"
#include "tui/input.h"
#include "tui/message_box.h"
#include "tui/screen.h"
#include "tui/shell_window.h"

namespace converter {

using platform::operator""_cp;

const std::string kShellFailedMessage =
    "Zu wenig Platz im Hauptspeicher,|um Dos-Shell zu öffnen!|Zu viele residente Hintergrundprogramme aktiv?"_cp
        .str();

namespace {

// The inside of the shell window; its frame lies one cell further out on every side.
constexpr int kLeft = 3, kTop = 5, kRight = 77, kBottom = 21;
constexpr int kHintColumn = 29, kHintRow = kBottom + 1;

}  // namespace

void DosShellCommand() {
  tui::HelpTopic = "Dos-Shell";
  std::uint8_t result = tui::kShellNotStarted;
  {
    tui::PointerHidden hidden;
    // Without its window the shell would write over the screen and close a window it never opened.
    if (tui::OpenWindow(kLeft, kTop, kRight, kBottom, 1, 1, tui::wfShadow | tui::wfClear, tui::MakeAttr(7, 0),
                        tui::dialog, "DOS-Fenster") >= 0) {
      tui::WriteText(kHintColumn, kHintRow, tui::SwapAttr(tui::dialog),
                     "Dos-Shell mit \"exit\" <Eingabetaste> verlassen...");
      tui::RestoreCursor();
      result = tui::RunInWindow(kLeft, kTop, kRight, kBottom, "");
      tui::HideCursor();
      tui::CloseWindow();
    }
  }
  if (result == tui::kShellRan) {
    RefreshScreen();
  } else {
    tui::ShowMessage(kShellFailedMessage);
  }
  tui::HelpTopic = tui::kIdleHelpTopic;
}

}  // namespace converter
