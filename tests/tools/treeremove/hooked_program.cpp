// This test program doubles as Q-Rem- with the walk hook installed when QREM_TEST_SWAP names a
// directory: at the moment QREM_TEST_SWAP_AT names ("enter", the default: just before the walk
// opens it; "directory", "file" or "final": while that question waits about it), the hook moves
// it aside and puts a link to QREM_TEST_SWAP_TO in its place, or, when that is empty, a fresh
// directory holding a file "keep".
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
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

std::vector<std::string> OwnArguments() {
  std::ifstream file("/proc/self/cmdline");
  const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  for (std::size_t start = 0; start < all.size();) {
    const std::size_t end = all.find('\0', start);
    arguments.push_back(all.substr(start, end - start));
    start = end == std::string::npos ? all.size() : end + 1;
  }
  if (!arguments.empty()) arguments.erase(arguments.begin());
  return arguments;
}

int RunAsProgramIfAsked() {
  const char* directory = std::getenv("QREM_TEST_SWAP");
  if (directory == nullptr) return 0;
  swapDirectory = directory;
  const char* target = std::getenv("QREM_TEST_SWAP_TO");
  swapTarget = target ? target : "";
  swapAt = EventNamed(std::getenv("QREM_TEST_SWAP_AT"));
  treeremove::walkHook = Swap;
  std::exit(treeremove::RunTreeRemove(OwnArguments()));
}

[[maybe_unused]] const int ranAsProgram = RunAsProgramIfAsked();

}  // namespace
