// The README's screen pictures: how a frame becomes SVG, and that every checked-in picture is
// still what the converter draws.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "doc/pictures_tool/scenes.h"
#include "doc/pictures_tool/screen_svg.h"
#include "platform/cp437.h"

namespace {

// Every element of one kind ("<text" or "<rect") of an SVG, whole, in document order.
std::vector<std::string> Elements(const std::string& svg, const std::string& open) {
  std::vector<std::string> found;
  for (std::size_t at = svg.find(open); at != std::string::npos; at = svg.find(open, at + 1)) {
    const std::string close = open == "<text" ? "</text>" : "/>";
    const std::size_t end = svg.find(close, at);
    found.push_back(svg.substr(at, end == std::string::npos ? std::string::npos : end + close.size() - at));
  }
  return found;
}

void Put(platform::VideoFrame& frame, int column, int row, std::uint8_t attribute, std::string_view utf8) {
  for (char byte : platform::Utf8ToCp437(utf8))
    frame.Cells[static_cast<std::size_t>((row - 1) * 80 + column++ - 1)] = {static_cast<std::uint8_t>(byte), attribute};
}

TEST(ScreenSvg, ABlankScreenIsOnlyItsGround) {
  const std::string svg = pictures::ScreenSvg(platform::VideoFrame{});
  EXPECT_EQ(Elements(svg, "<rect"), std::vector<std::string>{"<rect width=\"100%\" height=\"100%\" class=\"c0\"/>"});
  EXPECT_TRUE(Elements(svg, "<text").empty());
  EXPECT_NE(svg.find("width=\"720\" height=\"450\""), std::string::npos);
}

TEST(ScreenSvg, RunsOfOneColourShareOneElementAndBlanksJoinThem) {
  platform::VideoFrame frame;
  Put(frame, 1, 1, 0x1E, "A&<>");      // yellow on blue, characters XML must escape
  Put(frame, 5, 1, 0x1F, "   ");       // blanks in another foreground join the yellow run...
  Put(frame, 8, 1, 0x1E, "x");
  Put(frame, 9, 1, 0x1F, "╔ü");        // ...up to the next glyph of another colour
  Put(frame, 1, 3, 0x70, "  Datei  "); // black on grey, blanks around the word left out
  const std::string svg = pictures::ScreenSvg(frame);
  EXPECT_EQ(Elements(svg, "<text"), (std::vector<std::string>{
                                        "<text x=\"0\" y=\"14\" textLength=\"72\" class=\"c14\">A&amp;&lt;&gt;   x</text>",
                                        "<text x=\"72\" y=\"14\" textLength=\"18\" class=\"c15\">╔ü</text>",
                                        "<text x=\"18\" y=\"50\" textLength=\"45\" class=\"c0\">Datei</text>"}));
  const std::vector<std::string> rects = Elements(svg, "<rect");
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_EQ(rects[1], "<rect x=\"0\" y=\"0\" width=\"90\" height=\"18\" class=\"c1\"/>");
  EXPECT_EQ(rects[2], "<rect x=\"0\" y=\"36\" width=\"81\" height=\"18\" class=\"c7\"/>");
}

TEST(ScreenSvg, ABackgroundRunJoinsTheSameRunInTheRowsBelow) {
  platform::VideoFrame frame;
  for (int row = 5; row <= 7; ++row) Put(frame, 3, row, 0x20, "    ");  // a green block, 4 by 3
  Put(frame, 3, 8, 0x20, "     ");                                      // one cell wider: a run of its own
  Put(frame, 3, 9, 0x30, "    ");                                       // another colour below it
  EXPECT_EQ(Elements(pictures::ScreenSvg(frame), "<rect"),
            (std::vector<std::string>{"<rect width=\"100%\" height=\"100%\" class=\"c0\"/>",
                                      "<rect x=\"18\" y=\"72\" width=\"36\" height=\"54\" class=\"c2\"/>",
                                      "<rect x=\"18\" y=\"126\" width=\"45\" height=\"18\" class=\"c2\"/>",
                                      "<rect x=\"18\" y=\"144\" width=\"36\" height=\"18\" class=\"c3\"/>"}));
}

TEST(ScreenSvg, BitSevenBlinksOrBrightensTheBackground) {
  platform::VideoFrame frame;
  Put(frame, 1, 1, 0x9E, "!");
  frame.BrightBackground = false;
  std::string svg = pictures::ScreenSvg(frame);
  EXPECT_EQ(Elements(svg, "<text"), std::vector<std::string>{"<text x=\"0\" y=\"14\" textLength=\"9\" class=\"c14 k\">!</text>"});
  EXPECT_EQ(Elements(svg, "<rect").back(), "<rect x=\"0\" y=\"0\" width=\"9\" height=\"18\" class=\"c1\"/>");
  EXPECT_NE(svg.find("@keyframes k"), std::string::npos);
  frame.BrightBackground = true;
  svg = pictures::ScreenSvg(frame);
  EXPECT_EQ(Elements(svg, "<text"), std::vector<std::string>{"<text x=\"0\" y=\"14\" textLength=\"9\" class=\"c14\">!</text>"});
  EXPECT_EQ(Elements(svg, "<rect").back(), "<rect x=\"0\" y=\"0\" width=\"9\" height=\"18\" class=\"c9\"/>");
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The screen as UTF-8 with ASCII letters in small case: the file dialog may show names in either.
std::string ScreenText(const platform::VideoFrame& frame) {
  std::string text;
  for (const platform::Cell& cell : frame.Cells) {
    const std::uint8_t c = cell.Character;
    platform::AppendUtf8(text, platform::Cp437ToUnicode(c >= 'A' && c <= 'Z' ? c + 32 : c));
  }
  return text;
}
std::string Small(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return text;
}

// Each scene must show what its caption promises, so that a script gone wrong is not
// checked in as a picture of the wrong screen; and the checked-in picture must be its drawing.
TEST(Pictures, EachCheckedInPictureIsWhatTheConverterDraws) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> shows = {
      {"hauptmenue", {"F6  Wandeln ASCII -> ANSI", "Text zur Kontrolle einsehen"}},
      {"dateiauswahl", {"Brief.txt", "Einkauf.txt", "Archiv"}},
      {"bericht", {"Umlaute verwandelt", "Brief.txt]"}},
      {"hilfe", {"Hilfe: "}},
      {"dos-shell", {"DOS-Fenster", "$ ls", "Brief.txt", "$ exit"}},
  };
  ASSERT_EQ(pictures::Scenes().size(), shows.size());
  for (std::size_t i = 0; i < shows.size(); ++i) {
    const pictures::Scene& scene = pictures::Scenes()[i];
    SCOPED_TRACE(scene.Name);
    ASSERT_EQ(scene.Name, shows[i].first);
    std::string error;
    const auto frame = pictures::Shoot(scene, error);
    ASSERT_TRUE(frame.has_value()) << error;
    for (const std::string& text : shows[i].second)
      EXPECT_NE(ScreenText(*frame).find(Small(text)), std::string::npos) << text << " not on the screen";
    const std::string path = std::string(UMK_PICTURES_DIR) + "/" + scene.Name + ".svg";
    EXPECT_TRUE(ReadFile(path) == pictures::ScreenSvg(*frame))
        << path << " no longer matches what the program draws: run make pictures";
  }
}

}  // namespace
