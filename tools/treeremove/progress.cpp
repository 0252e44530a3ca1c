#include "tools/treeremove/progress.h"

#include <chrono>
#include <string>

#include "platform/console.h"

namespace treeremove {

namespace {

constexpr int kFilesPerDot = 10;
constexpr auto kHoldAtMost = std::chrono::milliseconds(30);
// Beyond this much the text goes at once: it never grows with the tree.
constexpr std::size_t kHoldBytes = 4096;

std::string held;
std::chrono::steady_clock::time_point lastWritten{};

void FlushWhenDue() {
  if (held.size() >= kHoldBytes || std::chrono::steady_clock::now() - lastWritten >= kHoldAtMost) FlushHeld();
}

}  // namespace

void HoldText(std::string_view text) {
  held += text;
  FlushWhenDue();
}

bool Holding() { return !held.empty(); }

void FlushHeld() {
  if (held.empty()) return;
  platform::console::Write(held);
  held.clear();
  lastWritten = std::chrono::steady_clock::now();
}

void CountDeletedFile(int& deletedInDirectory) {
  if (++deletedInDirectory < kFilesPerDot) return;
  deletedInDirectory = 0;
  held += '.';
  FlushWhenDue();
}

}  // namespace treeremove
