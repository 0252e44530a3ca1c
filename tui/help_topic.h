// The current help context: commands set it while they run and put "Bedienung" back at their
// end; a focused control with a topic of its own sets it; the help viewer looks it up.
#pragma once

#include "platform/counted.h"

namespace tui {

inline constexpr char kIdleHelpTopic[] = "Bedienung";  // no command is running
extern platform::Counted<255> HelpTopic;               // starts as "Bedienung"
void ResetHelpTopic();  // back to kIdleHelpTopic (tests)

}  // namespace tui
