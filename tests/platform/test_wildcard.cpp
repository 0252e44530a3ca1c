/*
 * Checks DOS-style mask matching without regard to case: a table of masks and names, then masks
 * with many stars on long names, then the helpers that fold case and detect wildcards. Names with
 * umlauts pass through the _cp literal first, because folding works on single CP437 bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/cp437.h"
#include "platform/wildcard.h"

namespace platform {
namespace {

struct MatchCase {
  std::string Pattern;
  std::string Name;
  bool Matches;
};

TEST(WildcardTest, DosMasksOnLongNames) {
  // A mask ending in a dot and star also takes a name without any dot, while a mask ending in a
  // bare dot takes just names without one.
  const MatchCase cases[] = {
      {"*.*", "Brief.txt", true},
      {"*.*", "README", true},
      {"*.*", ".profile", true},
      {"*", "Brief.txt", true},
      {"*.txt", "Brief.txt", true},
      {"*.txt", "Brief.TXT", true},
      {"*.TXT", "notes.txt", true},
      {"*.txt", "Brief.txt.bak", false},
      {"*.txt", "Brief.tx", false},
      {"*.txt", "txt", false},
      {"Brief.*", "Brief", true},
      {"Brief.*", "Brief.doc", true},
      {"Brief.*", "Briefe", false},
      {"*.", "README", true},
      {"*.", "Brief.txt", false},
      {"?.txt", "a.txt", true},
      {"?.txt", "ab.txt", false},
      {"B??ef.txt", "Brief.txt", true},
      {"*ef*", "Brief.txt", true},
      {"*a*b*c", "xaybzc", true},
      {"*a*b*c", "xaybzcz", false},
      {"brief.txt", "Brief.txt", true},
      {"brief.txt", "Brief.txt2", false},
      {"", "", true},
      {"", "a", false},
      {"Ä*"_cp.str(), "ärger.txt"_cp.str(), true},
      {"*ÖL*"_cp.str(), "Heizöl"_cp.str(), true},
      {"ü"_cp.str(), "Ü"_cp.str(), true},
      {"é"_cp.str(), "É"_cp.str(), false},  // of the accented letters only the umlauts fold
  };
  for (const MatchCase& c : cases)
    EXPECT_EQ(WildcardMatch(c.Pattern, c.Name), c.Matches) << c.Pattern << " ~ " << c.Name;
}

TEST(WildcardTest, ManyStarsAgainstALongNameFinishQuickly) {
  // A backtracking matcher takes exponential time on this; a bounded one answers at once.
  const std::string pattern = "*a*a*a*a*a*a*a*a*a*a*a*a*b";
  // The missing b shows only at the end, after which a naive matcher retries each way to share out
  // the a's.
  EXPECT_FALSE(WildcardMatch(pattern, std::string(255, 'a')));
  // Same length, but the last character fits: the quick answer must also be the right one.
  EXPECT_TRUE(WildcardMatch(pattern, std::string(254, 'a') + "b"));
}

TEST(WildcardTest, FoldAndWildcardDetection) {
  EXPECT_EQ(FoldCase('Q'), 'q');
  EXPECT_EQ(FoldCase('q'), 'q');
  EXPECT_EQ(FoldCase(0x8E), 0x84);  // Ä
  EXPECT_EQ(FoldCase(0x99), 0x94);  // Ö
  EXPECT_EQ(FoldCase(0x9A), 0x81);  // Ü
  // The bracket directly follows Z in ASCII, so this guards the upper end of the folded range.
  EXPECT_EQ(FoldCase('['), '[');
  EXPECT_TRUE(HasWildcard("a*"));
  EXPECT_TRUE(HasWildcard("?"));
  EXPECT_FALSE(HasWildcard("C:\\TEXTE\\Brief.txt"));
}

}  // namespace
}  // namespace platform
