#include "tui/colours.h"

namespace tui {

// Before the first scheme only an error box can appear, so it alone has readable colours.
std::uint8_t desktop = 0x00;
std::uint8_t menu = 0x00;
std::uint8_t menuHotkey = 0x00;
std::uint8_t titleLine = 0x00;
std::uint8_t dialog = 0x00;
std::uint8_t dialogHotkey = 0x00;
std::uint8_t dialogTitle = 0x00;
std::uint8_t buttonFocused = 0x07;
std::uint8_t buttonFocusedHotkey = 0x07;
std::uint8_t button = 0x00;
std::uint8_t buttonHotkey = 0x00;
std::uint8_t buttonDefault = 0x00;
std::uint8_t buttonDefaultHotkey = 0x00;
std::uint8_t fieldFocused = 0x00;
std::uint8_t field = 0x00;
std::uint8_t helpWindow = 0x00;
std::uint8_t errorBox = 0x70;

void ResetColours() {
  desktop = menu = menuHotkey = titleLine = dialog = dialogHotkey = dialogTitle = 0x00;
  buttonFocused = buttonFocusedHotkey = 0x07;
  button = buttonHotkey = buttonDefault = buttonDefaultHotkey = fieldFocused = field = helpWindow = 0x00;
  errorBox = 0x70;
}

}  // namespace tui
