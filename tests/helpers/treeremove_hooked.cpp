// Q-Rem- with a walk hook, for the containment tests: when QREM_TEST_SWAP names a directory, at
// the moment QREM_TEST_SWAP_AT names ("enter", the default: just before the walk
// opens it; "directory", "file" or "final": while that question waits about it), the hook moves
// it aside and puts a link to QREM_TEST_SWAP_TO in its place, or, when that is empty, a fresh
// directory holding a file "keep".
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos_path.h"
#include "tools/treeremove/empty_tree.h"
#include "tools/treeremove/program.h"

namespace {

using treeremove::WalkEvent;

std::string swapDirectory, swapTarget;
WalkEvent swapAt = WalkEvent::kEnterDirectory;

void Swap(WalkEvent event, const std::string& dosPath) {
  std::string host;
  if (event != swapAt || platform::dos::HostPath(dosPath, host) != 0 || host != swapDirectory) return;
  swapDirectory.clear();  // once
  std::rename(host.c_str(), (host + ".moved").c_str());
  if (!swapTarget.empty()) {
    (void)!symlink(swapTarget.c_str(), host.c_str());
  } else {
    mkdir(host.c_str(), 0755);
    std::ofstream(host + "/keep") << "keep";
  }
}

WalkEvent EventNamed(const char* name) {
  const std::string text = name ? name : "";
  if (text == "directory") return WalkEvent::kDirectoryQuestion;
  if (text == "file") return WalkEvent::kFileQuestion;
  if (text == "final") return WalkEvent::kFinalQuestion;
  return WalkEvent::kEnterDirectory;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* directory = std::getenv("QREM_TEST_SWAP")) {
    swapDirectory = directory;
    const char* target = std::getenv("QREM_TEST_SWAP_TO");
    swapTarget = target ? target : "";
    swapAt = EventNamed(std::getenv("QREM_TEST_SWAP_AT"));
    treeremove::walkHook = Swap;
  }
  return treeremove::RunTreeRemove(std::vector<std::string>(argv + 1, argv + argc));
}
