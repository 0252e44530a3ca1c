#include "tui/listed_names.h"

#include "tui/input.h"

namespace tui {

void ListedNames::Count(std::string_view name) { ++lowered_[LowerText(name)]; }

std::string ListedNames::Shown(std::string_view name) const {
  std::string lowered = LowerText(name);
  const auto found = lowered_.find(lowered);
  if (found != lowered_.end() && found->second > 1) return std::string(name);
  return lowered;
}

}  // namespace tui
