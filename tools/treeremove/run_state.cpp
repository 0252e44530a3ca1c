#include "tools/treeremove/run_state.h"

namespace treeremove {

// Built on first use, so that it is there whenever the run starts.
RunState& State() {
  static RunState state;
  return state;
}

void ResetRunState() { State() = RunState{}; }

}  // namespace treeremove
