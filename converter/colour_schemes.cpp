#include "converter/colour_schemes.h"

#include <array>

#include "converter/app_state.h"
#include "platform/video.h"
#include "tui/colours.h"
#include "tui/screen.h"

namespace converter {
namespace {

// One row per slot: the slot and its attribute in the mono, grey and colour schemes.
struct SlotValues {
  std::uint8_t* Slot;
  std::array<std::uint8_t, 3> Value;  // indexed by Scheme
};

const std::array<SlotValues, 17>& SchemeTable() {
  static const std::array<SlotValues, 17> table = {{
      {&tui::desktop, {0x07, 0x70, 0x70}},
      {&tui::menu, {0x70, 0xF0, 0x30}},
      {&tui::menuHotkey, {0x0F, 0xF1, 0x34}},
      {&tui::titleLine, {0x07, 0x8F, 0x47}},
      {&tui::dialog, {0x70, 0xF0, 0x20}},
      {&tui::dialogHotkey, {0x70, 0xF0, 0x28}},
      {&tui::dialogTitle, {0x70, 0xF0, 0x20}},
      {&tui::buttonFocused, {0x0F, 0x69, 0x31}},
      {&tui::buttonFocusedHotkey, {0x70, 0x69, 0x34}},
      {&tui::button, {0x70, 0xF0, 0x38}},
      {&tui::buttonHotkey, {0x70, 0xF8, 0x30}},
      {&tui::buttonDefault, {0x07, 0x0F, 0x38}},
      {&tui::buttonDefaultHotkey, {0x0F, 0x0F, 0x31}},
      {&tui::fieldFocused, {0x07, 0x70, 0x70}},
      {&tui::field, {0x70, 0xF0, 0x20}},
      {&tui::helpWindow, {0x70, 0xF0, 0x57}},
      {&tui::errorBox, {0x70, 0xF8, 0x4F}},
  }};
  return table;
}

}  // namespace

Scheme SchemeFor(char colourLetter, std::uint8_t videoMode) {
  if (colourLetter == 'M' || (colourLetter == 'A' && videoMode == 7)) return Scheme::kMono;
  if (colourLetter == 'G') return Scheme::kGrey;
  return Scheme::kColour;
}

void ApplyColourScheme() {
  const Scheme scheme = SchemeFor(ColourLetter, platform::VideoMode());
  // The grey scheme's backgrounds 8 and 15 need bit 7 as brightness; no scheme turns blinking
  // back on, so the blinking line stays readable once grey was chosen in a run.
  if (scheme == Scheme::kGrey) tui::SetBrightBackground(true);
  for (const SlotValues& row : SchemeTable()) *row.Slot = row.Value[static_cast<int>(scheme)];
}

}  // namespace converter
