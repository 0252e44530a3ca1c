// Before a text is converted byte by byte: a UTF-8 text is not converted unless the user insists.
//
//   MayConvertBytewise   the check and, for a UTF-8 text, the question; true when the conversion
//                        may go on
#pragma once

#include <string_view>

namespace converter {

// A text that is not UTF-8 (or cannot be read: the conversion then reports that itself) goes on
// at once. For a UTF-8 text with characters beyond ASCII a box says so and that a conversion would
// damage it; "Nein" (focused, also Esc) leaves the text untouched, "Trotzdem wandeln" goes on.
bool MayConvertBytewise(std::string_view name);

}  // namespace converter
