// Q-Rem-: empties a directory tree, asking as it goes, and removes it.
#include <string>
#include <vector>

#include "tools/treeremove/program.h"

int main(int argc, char** argv) {
  return treeremove::RunTreeRemove(std::vector<std::string>(argv + 1, argv + argc));
}
