// The yes/no question: the words with single blanks, "(J/N)? ", and the wait for J, N or Esc.
//
//   Words                the command tail split at blanks, as DOS gives the parameters
//   AskQuestion          writes the question, reads keys until one answers; the exit code
//   kExitYes/No/Aborted  the errorlevels the usage screen documents
#pragma once

#include <string>
#include <vector>

namespace yesno {

inline constexpr int kExitYes = 2, kExitAborted = 1, kExitNo = 0;

// The host's arguments (UTF-8) joined into one command tail and split again at blanks, in CP437.
std::vector<std::string> Words(const std::vector<std::string>& arguments);

int AskQuestion(const std::vector<std::string>& words);

}  // namespace yesno
