// How the file dialog shows the names of one directory: in small letters, except where two names
// differ only in case. Those keep their own spelling, so that a user can tell them apart and
// choosing one chooses exactly that file (an exact spelling is always found first).
//
//   ListedNames::Count   every name of the directory, before any is shown
//   ListedNames::Shown   the name as the list shows it
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace tui {

class ListedNames {
 public:
  void Count(std::string_view name);
  std::string Shown(std::string_view name) const;

 private:
  std::unordered_map<std::string, int> lowered_;  // small-letter form -> names that have it
};

}  // namespace tui
