// The encoding check before a conversion: well-formed UTF-8 told from ASCII and from the code page
// texts the conversion is for, in one piece and fed in blocks; German DOS and Windows texts are
// not taken for UTF-8.
#include "converter/text_encoding.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "text_files.h"

namespace {

using converter::ClassifyText;
using converter::TextEncoding;

TEST(TextEncoding, TellsWellFormedUtf8FromAsciiAndFromEverythingElse) {
  const struct {
    const char* What;
    std::string Text;
    TextEncoding Expected;
  } cases[] = {
      {"empty", "", TextEncoding::kAscii},
      {"ASCII with line ends and controls", "abc\r\n\tdef\n\x07", TextEncoding::kAscii},
      {"Grüße in UTF-8", "Gr\xC3\xBC\xC3\x9F" "e\n", TextEncoding::kUtf8},
      {"the report's example", "Gr\xC3\xBC\xC3\x9F" "e aus M\xC3\xBCnchen \xE2\x80\x94 \xE2\x80\x9E\xC3\x84pfel\xE2\x80\x9C f\xC3\xBCr 5 \xE2\x82\xAC",
       TextEncoding::kUtf8},
      {"four-byte character", "\xF0\x9F\x98\x80", TextEncoding::kUtf8},
      {"byte order mark", "\xEF\xBB\xBF" "abc", TextEncoding::kUtf8},
      {"highest character", "\xF4\x8F\xBF\xBF", TextEncoding::kUtf8},
      {"Grüße in code page 437", "Gr\x81\xE1" "e\r\n", TextEncoding::kOther},
      {"Grüße in Windows-1252", "Gr\xFC\xDF" "e\r\n", TextEncoding::kOther},
      {"lone continuation byte", "a\x84", TextEncoding::kOther},
      {"lead without continuation", "\xC3" "a", TextEncoding::kOther},
      {"cut off at the end", "ab\xE2\x80", TextEncoding::kOther},
      {"overlong two bytes", "\xC0\xAF", TextEncoding::kOther},
      {"overlong three bytes", "\xE0\x80\xAF", TextEncoding::kOther},
      {"overlong four bytes", "\xF0\x80\x80\xAF", TextEncoding::kOther},
      {"surrogate", "\xED\xA0\x80", TextEncoding::kOther},
      {"past U+10FFFF", "\xF4\x90\x80\x80", TextEncoding::kOther},
      {"F5 and up", "\xF5\x80\x80\x80", TextEncoding::kOther},
      {"FF", "\xFF", TextEncoding::kOther},
      {"too many continuation bytes", "\xC3\xBC\xBC", TextEncoding::kOther},
      // The text ends at its first Ctrl-Z, as the conversion reads it.
      {"UTF-8 before a Ctrl-Z, code page after", "\xC3\xBC\x1A\x81\xE1", TextEncoding::kUtf8},
      {"code page before a Ctrl-Z, UTF-8 after", "\x81\x1A\xC3\xBC", TextEncoding::kOther},
      {"ASCII before a Ctrl-Z", "abc\x1A\xC3\xBC", TextEncoding::kAscii},
      {"a sequence cut by a Ctrl-Z", "\xC3\x1A\xBC", TextEncoding::kOther},
      {"UTF-8 after a long ASCII run", std::string(1000, 'a') + "\xC3\xA4", TextEncoding::kUtf8},
      {"a Ctrl-Z after a long ASCII run", std::string(1001, 'a') + "\x1A\x84", TextEncoding::kAscii},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(ClassifyText(c.Text), c.Expected);
    // Fed in every split into two blocks, and byte by byte: the answer stays.
    for (std::size_t cut = 0; cut <= c.Text.size() && c.Text.size() < 64; ++cut) {
      converter::Utf8Scanner scanner;
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.Text.data());
      if (scanner.Feed(std::span(bytes, cut))) scanner.Feed(std::span(bytes + cut, c.Text.size() - cut));
      EXPECT_EQ(scanner.Result(), c.Expected) << "cut at " << cut;
    }
    converter::Utf8Scanner single;
    for (const char byte : c.Text)
      single.Feed(std::span(reinterpret_cast<const std::uint8_t*>(&byte), 1));
    EXPECT_EQ(single.Result(), c.Expected);
  }
}

// German prose as a DOS editor (code page 437) and a Windows editor (1252) save it, and as UTF-8:
// words with umlauts and ß, Windows quotes, dashes and the euro sign. Every code page text holds
// at least one letter from 80h up.
struct GermanTexts {
  std::string Dos, Windows, Utf8;
};
GermanTexts GermanText(std::mt19937& random, int words) {
  struct Word {
    const char* Dos;
    const char* Windows;
    const char* Utf8;
  };
  static const Word kWords[] = {
      {"Gr\x81\xE1" "e", "Gr\xFC\xDF" "e", "Gr\xC3\xBC\xC3\x9F" "e"},
      {"M\x81nchen", "M\xFCnchen", "M\xC3\xBCnchen"},
      {"\x8E" "rger", "\xC4" "rger", "\xC3\x84rger"},
      {"\x99l", "\xD6l", "\xC3\x96l"},
      {"\x9A" "bung", "\xDC" "bung", "\xC3\x9C" "bung"},
      {"Stra\xE1" "e", "Stra\xDF" "e", "Stra\xC3\x9F" "e"},
      {"sch\x94n", "sch\xF6n", "sch\xC3\xB6n"},
      {"K\x84se", "K\xE4se", "K\xC3\xA4se"},
      {"Ma\xE1", "Ma\xDF", "Ma\xC3\x9F"},
      {"\x84hnlich", "\xE4hnlich", "\xC3\xA4hnlich"},
      {"F\x81\xE1" "e", "F\xFC\xDF" "e", "F\xC3\xBC\xC3\x9F" "e"},
      {"und", "und", "und"}, {"der", "der", "der"}, {"Haus", "Haus", "Haus"},
      {"heute", "heute", "heute"}, {"Zeit", "Zeit", "Zeit"}, {"5", "5", "5"},
  };
  // Signs of Windows-1252 from 80h to BFh (the continuation range of UTF-8) around words.
  static const struct {
    const char* Windows;
    const char* Utf8;
  } kSigns[] = {{"\x84", "\xE2\x80\x9E"}, {"\x93", "\xE2\x80\x9C"}, {"\x96", "\xE2\x80\x93"},
                {"\x85", "\xE2\x80\xA6"}, {"\x80", "\xE2\x82\xAC"}, {"\xA7", "\xC2\xA7"},
                {"\xB0", "\xC2\xB0"}, {"\xBB", "\xC2\xBB"}};
  GermanTexts text;
  bool letter = false;
  for (int w = 0; w < words || !letter; ++w) {
    const Word& word = kWords[random() % std::size(kWords)];
    letter = letter || std::string(word.Dos) != word.Utf8;
    const std::string gap = w % 12 == 11 ? "\r\n" : " ";
    text.Dos += word.Dos + gap;
    if (random() % 4 == 0) {  // a Windows sign right after the word
      const auto& sign = kSigns[random() % std::size(kSigns)];
      text.Windows += word.Windows + std::string(sign.Windows) + gap;
      text.Utf8 += word.Utf8 + std::string(sign.Utf8) + gap;
    } else {
      text.Windows += word.Windows + gap;
      text.Utf8 += word.Utf8 + gap;
    }
  }
  return text;
}

// A Windows text passes as UTF-8 only when each of its letters from 80h up is a word-final Ä, Ö, Ü
// or ß right before a sign such as "“" or "…", and it has no ä, ö or ü: a text of a few words at
// most. A text of a line or more never passes; a DOS text never does.
TEST(TextEncoding, GermanCodePageTextsAreNotTakenForUtf8AndTheirUtf8FormsAre) {
  std::mt19937 random(1252);
  struct Tally {
    int Texts = 0, DosAsUtf8 = 0, WindowsAsUtf8 = 0, Utf8Missed = 0;
  } shortTexts, longTexts;
  for (int i = 0; i < 6000; ++i) {
    const bool isShort = i % 2 == 0;
    const int words = isShort ? 1 + static_cast<int>(random() % 3) : 12 + static_cast<int>(random() % 300);
    const GermanTexts text = GermanText(random, words);
    Tally& tally = isShort ? shortTexts : longTexts;
    ++tally.Texts;
    tally.DosAsUtf8 += ClassifyText(text.Dos) == TextEncoding::kUtf8;
    tally.WindowsAsUtf8 += ClassifyText(text.Windows) == TextEncoding::kUtf8;
    tally.Utf8Missed += ClassifyText(text.Utf8) != TextEncoding::kUtf8;
  }
  for (const Tally* tally : {&shortTexts, &longTexts}) {
    EXPECT_EQ(tally->DosAsUtf8, 0);
    EXPECT_EQ(tally->Utf8Missed, 0);
  }
  EXPECT_EQ(longTexts.WindowsAsUtf8, 0);
  EXPECT_LE(shortTexts.WindowsAsUtf8, shortTexts.Texts / 50);  // 1.1 % measured
}

class EncodingOfAFile : public conversion_test::TextFiles {};

// The file is read block by block to its end or first Ctrl-Z; what lies past a block boundary
// counts as much as its head.
TEST_F(EncodingOfAFile, IsDecidedOverTheWholeTextAsTheConversionReadsIt) {
  const std::string ascii(300 * 1024, 'a');
  const struct {
    const char* What;
    std::string Bytes;
    TextEncoding Expected;
  } cases[] = {
      {"UTF-8 past the first block", ascii + "\xC3\xBC\n", TextEncoding::kUtf8},
      {"a code page byte past the first block", ascii + "\xC3\xBC\x81\n", TextEncoding::kOther},
      {"a sequence across the first block's end", std::string(256 * 1024 - 1, 'a') + "\xC3\xBC", TextEncoding::kUtf8},
      {"ASCII throughout", ascii, TextEncoding::kAscii},
      {"code page after a Ctrl-Z", "\xC3\xBC\x1A\x81", TextEncoding::kUtf8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    Write("T.TXT", c.Bytes);
    TextEncoding encoding = TextEncoding::kAscii;
    EXPECT_EQ(converter::ExamineEncoding(Dos("T.TXT"), encoding), platform::dos::kOk);
    EXPECT_EQ(encoding, c.Expected);
  }
  TextEncoding encoding = TextEncoding::kUtf8;
  EXPECT_NE(converter::ExamineEncoding(Dos("FEHLT.TXT"), encoding), platform::dos::kOk);
  EXPECT_EQ(encoding, TextEncoding::kOther);
}

}  // namespace
