// Frager's run: the usage screen, the terms screen or the question, chosen by the command line.
//
//   RunFrager   the whole run on an open console; the errorlevel
#pragma once

#include <string>
#include <vector>

namespace yesno {

// `arguments` are the command-line parameters after the program name, as the host gives them.
int RunFrager(const std::vector<std::string>& arguments);

}  // namespace yesno
