#include "tools/yesno/question.h"

#include <cstdint>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/dos_path.h"

namespace yesno {

namespace {

namespace console = platform::console;

using platform::operator""_cp;

constexpr std::uint8_t kCtrlC = 0x03, kEscape = 0x1B;
constexpr auto kAbortText = "- Abbruch!"_cp;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The next key that can answer. An extended key comes as 0 and its scan code; the scan code is
// read and dropped, so that no function key (Alt-F3 has the scan code of `j`) ever answers.
std::uint8_t ReadCharacterKey() {
  while (true) {
    const std::uint8_t key = console::ReadKey();
    if (key != 0) return static_cast<std::uint8_t>(platform::dos::UpperAscii(static_cast<char>(key)));
    console::ReadKey();
  }
}

}  // namespace

std::vector<std::string> Words(const std::vector<std::string>& arguments) {
  std::string tail;
  // Nothing of a question is lost or acts: a character the code page lacks shows a mark, a
  // control code its glyph.
  for (const auto& argument : arguments) tail += " " + platform::Utf8ToCp437Shown(argument);
  std::vector<std::string> words;
  std::size_t pos = 0;
  while (pos < tail.size()) {
    while (pos < tail.size() && IsBlank(tail[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < tail.size() && !IsBlank(tail[pos])) ++pos;
    if (pos > start) words.push_back(tail.substr(start, pos - start));
  }
  return words;
}

int AskQuestion(const std::vector<std::string>& words) {
  // Text from outside (a file, a user) cannot move the cursor or rewrite what is shown.
  for (const auto& word : words) console::WriteGlyphs(word + " ");
  console::Write("(J/N)? ");
  while (true) {
    const std::uint8_t key = ReadCharacterKey();
    if (key == kCtrlC || key == kEscape) {
      console::Write(kAbortText);
      console::Bell();
      console::WriteLine();
      console::WriteLine();
      return kExitAborted;
    }
    if (key == 'J' || key == 'N') {
      console::WriteLine(std::string(1, static_cast<char>(key)));
      console::WriteLine();
      return key == 'J' ? kExitYes : kExitNo;
    }
  }
}

}  // namespace yesno
