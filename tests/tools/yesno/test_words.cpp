// The question's words: the command tail split at blanks, whatever the shell made of it.
#include <gtest/gtest.h>

#include "platform/cp437.h"
#include "tools/yesno/question.h"

namespace {

using platform::operator""_cp;
using Words = std::vector<std::string>;

TEST(FragerWords, TailSplitAtBlanks) {
  EXPECT_EQ(yesno::Words({}), Words{});
  EXPECT_EQ(yesno::Words({"", "  "}), Words{});
  EXPECT_EQ(yesno::Words({"Weiter   mit   Teil 2?"}), (Words{"Weiter", "mit", "Teil", "2?"}));
  EXPECT_EQ(yesno::Words({"Weiter", " mit\t", "Teil"}), (Words{"Weiter", "mit", "Teil"}));
  EXPECT_EQ(yesno::Words({"/? und mehr"}), (Words{"/?", "und", "mehr"}));
  EXPECT_EQ(yesno::Words({"Größe?"}), Words{"Größe?"_cp.str()});
}

}  // namespace
