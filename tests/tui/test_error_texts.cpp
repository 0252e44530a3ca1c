#include <gtest/gtest.h>

#include "platform/dos_error.h"
#include "tui/file_helpers.h"

namespace tui {
namespace {

// Whatever the host reports, the user reads a German sentence, never the bare "Dos-Fehler ‹n›"
// that stands in for a number nobody worded.
TEST(ErrorTextTest, EveryNumberTheFileLayerGivesHasAGermanText) {
  for (int error = 1; error < 4096; ++error)
    for (const bool writing : {false, true})
      for (const bool directoryMissing : {false, true}) {
        const ErrorNumber number = platform::dos::FromErrno(error, writing, directoryMissing);
        const std::string text = ErrorText(number, "BRIEF.TXT");
        EXPECT_FALSE(text.empty()) << number;
        EXPECT_EQ(text.find("Dos-Fehler"), std::string::npos) << "errno " << error << ": " << text;
      }
}

}  // namespace
}  // namespace tui
