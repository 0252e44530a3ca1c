// The three colour schemes and the rule that picks one from `ColourLetter`.
//
//   ApplyColourScheme   fills all seventeen colour slots; grey switches blinking off for good
//   SchemeFor           which scheme a letter gives in a video mode (pure)
#pragma once

#include <cstdint>

namespace converter {

enum class Scheme { kMono, kGrey, kColour };

// M, or A on a monochrome adapter (mode 7): mono; G: grey; everything else: colour.
Scheme SchemeFor(char colourLetter, std::uint8_t videoMode);

// Reads `ColourLetter` and the video mode; draws nothing (the caller redraws).
void ApplyColourScheme();

}  // namespace converter
