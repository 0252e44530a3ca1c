#include "tools/treeremove/run_state.h"

namespace treeremove {

namespace {
RunState state;
}

RunState& State() { return state; }

void ResetRunState() { state = RunState{}; }

}  // namespace treeremove
