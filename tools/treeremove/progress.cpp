/*
 * Gathers progress text in gHeld and writes it once 4096 bytes are held or 30 ms have passed since
 * the last write; this is tested only when text is added, so the remainder waits for a FlushHeld
 * call.
 */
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

std::string gHeld;
std::chrono::steady_clock::time_point gLastWritten{};

void FlushWhenDue() {
  if (gHeld.size() >= kHoldBytes || std::chrono::steady_clock::now() - gLastWritten >= kHoldAtMost)
    FlushHeld();
}

}  // namespace

void HoldText(std::string_view text) {
  gHeld += text;
  FlushWhenDue();
}

bool Holding() { return !gHeld.empty(); }

void FlushHeld() {
  if (gHeld.empty()) return;
  platform::console::Write(gHeld);
  gHeld.clear();
  gLastWritten = std::chrono::steady_clock::now();
}

void CountDeletedFile(int& deletedInDirectory) {
  if (++deletedInDirectory < kFilesPerDot) return;
  // The counter belongs to the caller's directory: 25 files give two dots and leave it at 5.
  deletedInDirectory = 0;
  gHeld += '.';
  FlushWhenDue();
}

}  // namespace treeremove
