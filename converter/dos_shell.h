// The menu command "DOS-Shell": the command interpreter in a framed window over the converter's
// screen, left with "exit".
//
//   DosShellCommand        the command (also named in main_menu.h, which wires it into the menu)
//   kShellFailedMessage    what the user is told when the interpreter could not be started
#pragma once

#include <string>

namespace converter {

void DosShellCommand();

extern const std::string kShellFailedMessage;

}  // namespace converter
