#include "tools/yesno/frager.h"

#include "tools/yesno/question.h"
#include "tools/yesno/screens.h"

namespace yesno {

int RunFrager(const std::vector<std::string>& arguments) {
  const std::vector<std::string> words = Words(arguments);
  if (words.empty()) return ShowUsage();
  // Only these three spellings, and only in first place: /HELP or -? are words of a question.
  if (words[0] == "/?" || words[0] == "/h" || words[0] == "/H") return ShowTerms();
  return AskQuestion(words);
}

}  // namespace yesno
