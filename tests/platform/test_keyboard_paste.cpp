// Pasted text at the BIOS keyboard: typed characters for a text field, nothing anywhere else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/video.h"

namespace platform {
namespace {

class KeyboardPaste : public ::testing::Test {
 protected:
  // Keyboard, mouse and video start afresh before every test (support/fresh_state).
  void SetUp() override { AttachDevice(&device); }
  void TearDown() override { AttachDevice(nullptr); }
  static std::string ReadAll() {
    std::string characters;
    while (KeyWaiting()) characters += static_cast<char>(keys::CharacterOf(ReadKeyWord()));
    return characters;
  }
  static std::string Pasted(const std::string& text) { return "\x1b[200~" + text + "\x1b[201~"; }

  HeadlessDevice device;
};

TEST_F(KeyboardPaste, WhereNoTextFieldReadsAPasteIsDropped) {
  device.Bytes("j" + Pasted("nJa\rA") + "k");
  EXPECT_EQ(ReadAll(), "jk");
}

TEST_F(KeyboardPaste, ATextFieldGetsItAsTypedInOrderWithTheKeysAround) {
  AcceptPastedText(true);
  device.Bytes("x" + Pasted("abc") + "y");
  EXPECT_EQ(ReadAll(), "xabcy");
}

TEST_F(KeyboardPaste, WhatTheFieldHasNotReadWhenItEndsIsNeverHandedOn) {
  AcceptPastedText(true);
  device.Bytes("\t" + Pasted("abc") + "q");
  ASSERT_TRUE(KeyWaiting());
  EXPECT_EQ(ReadKeyWord(), keys::kTab);  // the field ends at the Tab typed before the paste
  AcceptPastedText(false);
  EXPECT_EQ(ReadAll(), "q");

  AcceptPastedText(true);  // a pasted character already in the ring goes too
  device.Bytes(Pasted("de") + "r");
  ASSERT_TRUE(KeyWaiting());
  AcceptPastedText(false);
  EXPECT_EQ(ReadAll(), "r");
}

}  // namespace
}  // namespace platform
