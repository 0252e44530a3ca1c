// How the file dialog shows the names of one directory: in small letters, except where two names
// differ only in case. Those keep their own spelling, so that a user can tell them apart and
// choosing one chooses exactly that file (an exact spelling is always found first).
//
//   ShowNamesApart   every name of a directory listing, in place, in its listed form
#pragma once

#include <span>
#include <string>

namespace tui {

// `names` holds every listed name of one directory (files and directories together, as the disk
// spells them). Names without capitals cost one scan; only those with capitals are compared.
void ShowNamesApart(std::span<std::string* const> names);

}  // namespace tui
