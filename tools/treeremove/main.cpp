// Q-Rem-: empties a directory tree, asking as it goes, and removes it.
#include <string>
#include <vector>

#include "platform/program_info.h"
#include "tools/treeremove/info_screen.h"
#include "tools/treeremove/program.h"

int main(int argc, char** argv) {
  // --help or --version alone: the answer on standard output, the terminal untouched.
  if (const platform::InformationFlag flag = platform::InformationFlagOf(argc, argv);
      flag != platform::InformationFlag::kNone)
    return platform::AnswerInformationFlag(flag, "Q-Rem-", treeremove::InformationLines());
  return treeremove::RunTreeRemove(std::vector<std::string>(argv + 1, argv + argc));
}
