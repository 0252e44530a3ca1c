// Q-Rem- with a walk hook, for the containment tests: when QREM_TEST_SWAP names a directory, at
// the moment QREM_TEST_SWAP_AT names ("enter", the default: just before the walk
// opens it; "directory", "file" or "final": while that question waits about it), the hook moves
// it aside and puts a link to QREM_TEST_SWAP_TO in its place, or, when that is empty, a fresh
// directory holding a file "keep".
// QREM_TEST_UID: started as root, the program runs as that user and group (no other groups), as
// an ordinary user would. QREM_TEST_MOUNT_ID ("fdinfo" or "none"): the mount ids as an older
// kernel gives them.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dir_handle.h"
#include "platform/dos_path.h"
#include "tools/treeremove/empty_tree.h"
#include "tools/treeremove/program.h"

namespace {

using treeremove::WalkEvent;

std::string gSwapDirectory, gSwapTarget;
WalkEvent gSwapAt = WalkEvent::kEnterDirectory;

void Swap(WalkEvent event, const std::string& dosPath) {
  std::string host;
  if (event != gSwapAt || platform::dos::HostPath(dosPath, host) != 0 || host != gSwapDirectory) return;
  gSwapDirectory.clear();  // once
  std::rename(host.c_str(), (host + ".moved").c_str());
  if (!gSwapTarget.empty()) {
    (void)!symlink(gSwapTarget.c_str(), host.c_str());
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

// False when the user cannot be taken on: the program must not then run as root.
bool BecomeUser() {
  const char* uid = std::getenv("QREM_TEST_UID");
  if (uid == nullptr || geteuid() != 0) return true;
  const auto id = static_cast<uid_t>(std::strtoul(uid, nullptr, 10));
  return setgroups(0, nullptr) == 0 && setgid(id) == 0 && setuid(id) == 0 && geteuid() == id;
}

void LimitMountIds() {
  const std::string source = std::getenv("QREM_TEST_MOUNT_ID") ? std::getenv("QREM_TEST_MOUNT_ID") : "";
  namespace dirs = platform::dirs;
  if (source == "fdinfo") dirs::LimitMountIdSource(dirs::MountIdSource::kFdinfo);
  if (source == "none") dirs::LimitMountIdSource(dirs::MountIdSource::kNone);
}

int main(int argc, char** argv) {
  if (!BecomeUser()) {
    std::perror("treeremove_hooked: QREM_TEST_UID");
    return 2;
  }
  LimitMountIds();
  if (const char* directory = std::getenv("QREM_TEST_SWAP")) {
    gSwapDirectory = directory;
    const char* target = std::getenv("QREM_TEST_SWAP_TO");
    gSwapTarget = target ? target : "";
    gSwapAt = EventNamed(std::getenv("QREM_TEST_SWAP_AT"));
    treeremove::CurrentWalkHook = Swap;
  }
  return treeremove::RunTreeRemove(std::vector<std::string>(argv + 1, argv + argc));
}
