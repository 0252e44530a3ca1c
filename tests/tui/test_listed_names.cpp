#include "tui/listed_names.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "tui/input.h"

namespace {

// The rule stated plainly: a name with capitals shows in small letters unless another name of
// the listing has the same small-letter form.
std::vector<std::string> Model(const std::vector<std::string>& names) {
  std::map<std::string, int> forms;
  for (const std::string& name : names) ++forms[tui::LowerText(name)];
  std::vector<std::string> shown;
  for (const std::string& name : names) {
    const std::string small = tui::LowerText(name);
    shown.push_back(forms[small] == 1 ? small : name);
  }
  return shown;
}

std::vector<std::string> Shown(std::vector<std::string> names) {
  std::vector<std::string*> pointers;
  for (std::string& name : names) pointers.push_back(&name);
  tui::ShowNamesApart(pointers);
  return names;
}

TEST(ShowNamesApart, KeepsTheSpellingOfCaseTwinsOnlyAndLowersEveryOtherName) {
  const struct {
    std::vector<std::string> Names, Shown;
  } cases[] = {
      {{}, {}},
      {{"README.TXT", "brief.doc"}, {"readme.txt", "brief.doc"}},
      {{"ALPHA.TXT", "alpha.txt", "Beta"}, {"ALPHA.TXT", "alpha.txt", "beta"}},
      {{"Alpha", "ALPHA", "aLpha", "ALPHB"}, {"Alpha", "ALPHA", "aLpha", "alphb"}},
      {{"\x8E" "RGER", "\x84rger", "\x99L"}, {"\x8E" "RGER", "\x84rger", "\x94l"}},  // umlauts
      {{"X", "Y.TXT", "x"}, {"X", "y.txt", "x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Shown(c.Names), c.Shown);
}

// Many names of few letters, so that forms collide in the table and twins are frequent.
TEST(ShowNamesApart, AgreesWithTheRuleOnLargeRandomListings) {
  std::mt19937 random(1252);
  const char letters[] = {'a', 'A', 'b', 'B', '\x84', '\x8E', '.'};
  for (const std::size_t size : {1u, 7u, 100u, 5000u, 40000u}) {
    SCOPED_TRACE(size);
    std::vector<std::string> names(size);
    for (std::string& name : names) {
      name.resize(1 + random() % (size < 1000 ? 3 : 9));
      for (char& c : name) c = letters[random() % sizeof letters];
    }
    EXPECT_EQ(Shown(names), Model(names));
  }
}

}  // namespace
