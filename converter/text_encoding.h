// Which encoding a text is in, as far as the conversion must know it: a text in UTF-8 holding
// characters beyond ASCII would be damaged by a byte-by-byte conversion of its umlauts (their
// bytes and the continuation bytes of other characters are among the table's bytes).
//
//   TextEncoding      ASCII only, UTF-8 with characters beyond ASCII, or anything else
//   Utf8Scanner       the check, fed block by block: linear, a few bytes of state
//   ClassifyText      the check over a text in memory
//   ExamineEncoding   the check over a file, read in blocks, stopping as soon as it is decided
//
// The text is what the conversion reads: it ends at the end of the file or at its first Ctrl-Z.
// UTF-8 means well-formed throughout: no overlong form, no surrogate, nothing past U+10FFFF, no
// sequence cut off by the end; and at least one character of two or more bytes. A DOS or Windows
// text passes only when every byte from 80h up stands in such a sequence, which German words do
// not build (an umlaut of code page 437 is a lone continuation byte; ö and ü of Windows-1252 are
// never part of UTF-8; its other letters need one to three continuation bytes, signs such as
// "…€„“" in the code page, right after them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/dos_error.h"

namespace converter {

enum class TextEncoding {
  kAscii,  // no byte from 80h up: the same in every code page
  kUtf8,   // well-formed UTF-8 with at least one character beyond ASCII
  kOther,  // a code page text (or anything that is not UTF-8)
};

class Utf8Scanner {
 public:
  // Takes the next bytes of the text; false once the answer is known (a byte broke UTF-8, or the
  // text ended at a Ctrl-Z), so that nothing more need be read.
  bool Feed(std::span<const std::uint8_t> bytes);
  // The answer for the bytes fed so far, taken as the whole text.
  TextEncoding Result() const;

 private:
  std::uint8_t owed_ = 0;                      // continuation bytes the current sequence still needs
  std::uint8_t lower_ = 0x80, upper_ = 0xBF;   // the range of the next continuation byte
  bool broken_ = false;
  bool ended_ = false;
  bool beyondAscii_ = false;
};

TextEncoding ClassifyText(std::span<const std::uint8_t> text);
TextEncoding ClassifyText(std::string_view text);

// The encoding of the file `name` (a DOS path); an error number when it cannot be opened or read,
// and then `encoding` is kOther. Memory: one block, whatever the size.
platform::dos::ErrorNumber ExamineEncoding(std::string_view name, TextEncoding& encoding);

}  // namespace converter
