/*
 * Turns every tenth deletion in a directory into a pending dot and writes pending dots in groups.
 * The caller owns the count per directory; the pending dots and the time of the last output are
 * shared by all three functions.
 */
#include "tools/treeremove/progress.h"

#include <chrono>
#include <string>

#include "platform/console.h"

namespace treeremove {

namespace {

constexpr int kFilesPerDot = 10;
constexpr auto kHoldAtMost = std::chrono::milliseconds(30);

int pendingDots = 0;
std::chrono::steady_clock::time_point lastWritten{};

}  // namespace

void FlushDots() {
  if (pendingDots == 0) return;
  platform::console::Write(std::string(static_cast<std::size_t>(pendingDots), '.'));
  pendingDots = 0;
  lastWritten = std::chrono::steady_clock::now();
}

std::string TakeDots() {
  std::string dots(static_cast<std::size_t>(pendingDots), '.');
  if (pendingDots > 0) lastWritten = std::chrono::steady_clock::now();
  pendingDots = 0;
  return dots;
}

void CountDeletedFile(int& deletedInDirectory) {
  if (++deletedInDirectory < kFilesPerDot) return;
  deletedInDirectory = 0;
  ++pendingDots;
  // No timer runs: a held dot waits for a later dot, FlushDots or TakeDots.
  if (std::chrono::steady_clock::now() - lastWritten >= kHoldAtMost) FlushDots();
}

}  // namespace treeremove
