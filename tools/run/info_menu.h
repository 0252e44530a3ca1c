// The information menu: a message with a beep, then "1 = Anleitung, 2 = Lizenz-Info, sonst = Ende"
// until a key other than 1 or 2 ends it.
#pragma once

#include <string_view>

namespace run {

// Writes `message` (CP437) and runs the menu; the prompt line becomes ""run" abgebrochen." at the end.
void InformationMenu(std::string_view message);

}  // namespace run
