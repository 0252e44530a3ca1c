// Message, question and input boxes: a centred, double-framed box with the lines of a text
// (| starts a new line, lines break after 76 characters), optionally one input field, and one or
// two buttons, run by the dialog runner.
//
//   MessageBox     the general box: type 1 message, 2 question, 3 input
//   ShowMessage    "Meldung" with OK
//   ShowError      "Fehler" with OK, in the error colours
//   AskYesNo       "Frage" with Ja / Nein; true only for Ja
//   InputBox       an input field with OK / Abbruch; true only for OK
//   SplitMessage   the lines a box shows for a text (pure)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tui/controls.h"

namespace tui {

inline constexpr std::uint8_t boxMessage = 1;
inline constexpr std::uint8_t boxQuestion = 2;
inline constexpr std::uint8_t boxInput = 3;

inline constexpr std::size_t kMessageLineLength = 76;

// The lines of `text`: split at each | and after every 76th character of a line.
std::vector<std::string> SplitMessage(std::string_view text);

// Returns the Text of the button that closed the box ("" when the window could not be opened).
// `value` is the input field's text in and out (type 3 only).
std::string MessageBox(std::string_view text, std::string_view title, std::string& value,
                       std::uint8_t boxType, std::uint8_t mode, int width, int maxLen,
                       const CharSet& accept, std::string_view button1, std::string_view button2);

void ShowMessage(std::string_view text);
void ShowError(std::string_view text);
bool AskYesNo(std::string_view text);
// `value` holds the field's text afterwards whichever button closed the box.
bool InputBox(std::string_view title, std::string_view text, std::string& value, std::uint8_t mode,
              int width, int maxLen, const CharSet& accept);

}  // namespace tui
