// Frager's two screens, each ended by Enter; both give errorlevel 1.
//
//   ShowUsage   no question given: what Frager does, with a batch example
//   ShowTerms   /?, /h or /H: the terms of use
//   UsageLines  the usage screen's lines above its prompt (CP437), also the text of --help
#pragma once

#include <string>
#include <vector>

namespace yesno {

std::vector<std::string> UsageLines();

int ShowUsage();
int ShowTerms();

}  // namespace yesno
