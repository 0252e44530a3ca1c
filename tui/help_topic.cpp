/*
 * Holds the shared help topic and puts its idle value back.
 */
#include "tui/help_topic.h"

namespace tui {

platform::Counted<255> HelpTopic = kIdleHelpTopic;

void ResetHelpTopic() { HelpTopic = kIdleHelpTopic; }

}  // namespace tui
