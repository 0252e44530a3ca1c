/*
 * Defines the commands' shared state; Set checks the length before replacing the name.
 */
#include "converter/app_state.h"

namespace converter {

TextName ChosenText;
char ColourLetter = 'A';

bool TextName::Set(std::string_view name) {
  if (name.size() > kMaximum) return false;
  name_ = std::string(name);
  return true;
}

}  // namespace converter
