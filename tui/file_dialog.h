// The file selection dialog: a name field, the matching files of the current directory and a
// list of drives and subdirectories to move around in.
//
//   FileMask              the wildcard mask of the file list; the caller sets it, the dialog puts
//                         it back on return
//   FileDialog            runs the dialog; the chosen file's full path, "" or the Esc answer
//   kFileDialogCancelled  the one-character answer to "Abbruch" and Esc
//   MaskExtension         the extension a typed name without a dot gets from the mask
//
// While the dialog is open the current directory is the listed one, so that relative names typed
// into the name field refer to it; the directory current before the call is set again on return.
// A name is never cut to fit: a full path longer than `kMaxPathLength` (file_helpers.h) is refused
// with an error box and the dialog stays open.
#pragma once

#include <string>
#include <string_view>

#include "platform/counted.h"

namespace tui {

inline constexpr std::size_t kFileMaskLength = 12;
extern platform::Counted<kFileMaskLength> FileMask;  // "*.*" at start
void ResetFileMask();  // back to "*.*" (tests)

inline const std::string kFileDialogCancelled(1, '\0');

// After "Ok" the chosen file's full path (at most kMaxPathLength characters), or "" when the name
// field was empty; after "Abbruch" or Esc kFileDialogCancelled. An empty start directory means the
// current one.
std::string FileDialog(std::string_view title, std::string_view startDirectory);

// The part of `mask` from its first dot, when that dot is not its last character and the part
// holds no wildcard ("*.txt" gives ".txt"; "*.*", "*.t?t" and "*" give "").
std::string MaskExtension(std::string_view mask);

}  // namespace tui
