// Frager's two screens, each ended by Enter; both give errorlevel 1.
//
//   ShowUsage   no question given: what Frager does, with a batch example
//   ShowTerms   /?, /h or /H: the terms of use
#pragma once

namespace yesno {

int ShowUsage();
int ShowTerms();

}  // namespace yesno
