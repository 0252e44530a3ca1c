// The toolkit's part of the fresh machine of every test (fresh_state.h).
#include "support/fresh_state.h"
#include "tui/colours.h"
#include "tui/file_dialog.h"
#include "tui/help_topic.h"
#include "tui/help_viewer.h"
#include "tui/input.h"
#include "tui/line_editor.h"
#include "tui/menus.h"
#include "tui/screen.h"

namespace test_support {

namespace {

void ResetToolkit() {
  tui::ResetScreen();
  tui::ResetMenus();
  tui::ResetColours();
  tui::ResetHelpTopic();
  tui::ResetHelpViewer();
  tui::ResetLineEditor();
  tui::ResetFileMask();
  tui::ResetInput();
}

[[maybe_unused]] const bool kToolkitReset = ResetBeforeEveryTest(ResetToolkit);

}  // namespace

}  // namespace test_support
