/*
 * Registers one gtest listener during static initialization and has it call a shared list of reset
 * functions, in the order they were added, as each test starts. The platform's own reset joins
 * that list through the same function other layers use.
 */
#include "support/fresh_state.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/device.h"
#include "platform/dos_files.h"
#include "platform/dos_path.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/tty.h"
#include "platform/video.h"

namespace test_support {

namespace {

std::vector<Reset>& Resets() {
  // Built on first use, because static initializers in other source files may add resets before
  // this file's own have run.
  static std::vector<Reset> resets;
  return resets;
}

class FreshState : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    for (const Reset reset : Resets()) reset();
  }
};

void ResetPlatform() {
  platform::tty::Close();
  platform::AttachDevice(nullptr);
  platform::ResetVideo();
  platform::ResetKeyboard();  // the input pump with it
  platform::ResetMouse();
  platform::dos::ResetCurrentDirectories();
  platform::dos::FailWritesAfter(-1);
}

// The listener goes in before the first test; gtest owns it from here.
[[maybe_unused]] const bool kListening = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshState);
  return ResetBeforeEveryTest(ResetPlatform);
}();

}  // namespace

bool ResetBeforeEveryTest(Reset reset) {
  Resets().push_back(reset);
  return true;
}

}  // namespace test_support
