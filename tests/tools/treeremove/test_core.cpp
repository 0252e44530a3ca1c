// The attribute words and the shortening of shown paths, in the process.
#include <gtest/gtest.h>

#include "platform/cp437.h"
#include "tools/treeremove/empty_tree.h"
#include "tools/treeremove/protected_file.h"

namespace treeremove_test {
namespace {

// The words come out in the order read-only, hidden, system, joined by " & ", each text starting
// with a blank. 0x23 is 0x20 + 0x02 + 0x01, and the 0x20 bit adds no word.
TEST(ProtectionWords, InTheirOrderWithoutTheLastAmpersand) {
  using platform::operator""_cp;
  const struct {
    std::uint8_t Attribute;
    std::string_view Words;
  } cases[] = {
      {0x01, " schreibgeschützt"_cp},
      {0x02, " verborgen"_cp},
      {0x04, " Systemdatei"_cp},
      {0x23, " schreibgeschützt & verborgen"_cp},
      {0x07, " schreibgeschützt & verborgen & Systemdatei"_cp},
      {0x16, " verborgen & Systemdatei"_cp},
  };
  for (const auto& c : cases) EXPECT_EQ(treeremove::ProtectionWords(c.Attribute), c.Words) << int(c.Attribute);
}

TEST(ShownPath, WholeUpToTheLimitThenCutVisiblyBetweenNames) {
  // Each name carries the path length reached so far (\D4, \D7, \D10 ...), so no two names are
  // alike and a cut at the wrong place cannot pass by chance.
  std::string deep = "C:\\T";
  while (deep.size() < 600) deep += "\\D" + std::to_string(deep.size());
  // The second path has 3 + 252 = 255 characters and must still come back whole.
  const struct {
    std::string Path;
    std::string Expected;
  } cases[] = {
      {"C:\\T\\S", "C:\\T\\S"},
      {"C:\\" + std::string(252, 'X'), "C:\\" + std::string(252, 'X')},
  };
  for (const auto& c : cases) EXPECT_EQ(treeremove::ShownPath(c.Path), c.Expected);
  const std::string shown = treeremove::ShownPath(deep);
  EXPECT_LE(shown.size(), treeremove::kMaximumPath);
  EXPECT_EQ(shown.substr(0, 7), "C:\\...\\");  // the gap shows, and a whole name follows it
  // "C:\..." takes 6 characters, so the rest of the shown path must equal an equally long tail of
  // the full one.
  EXPECT_EQ(deep.substr(deep.size() - (shown.size() - 6)), shown.substr(6));  // the end is kept
}

}  // namespace
}  // namespace treeremove_test
