// The author and terms windows on the headless device: the whole window as drawn (characters and
// attributes), the help topic while it is open, and which keys and clicks close it.
#include "converter/info_screens.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/key_decoder.h"
#include "tui/dialog_fixture.h"

namespace {

using tui_test::Palette;
using test_support::WholeScreen;
using test_support::SameScreen;

constexpr std::uint8_t kMenu = 0x6A, kMenuHotkey = 0x6E;

class InfoScreenTest : public tui_test::DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    tui::MenuBarRow = 2;
    tui::StatusRow = 25;
    tui::menu = kMenu;
    tui::menuHotkey = kMenuHotkey;
    TopicWhileOpen().clear();
    tui::KeyHook = [] {
      if (!tui::LastKey.empty()) TopicWhileOpen() = tui::HelpTopic.str();
      tui_test::SnapshotOnKey();
    };
    desktop_ = Desktop();
  }

  static std::string& TopicWhileOpen() {
    static std::string topic;
    return topic;
  }

  // True when the window closed before the script ran out.
  static bool Closes(void (*show)()) {
    try {
      show();
      return true;
    } catch (const platform::ScriptExhausted&) {
      return false;
    }
  }

  platform::VideoFrame desktop_;
};

// A single-framed window with a 1-by-1 shadow; (left, top, right, bottom) is its inside.
WholeScreen& SingleFrame(WholeScreen& p, int left, int top, int right, int bottom, std::uint8_t attribute) {
  const int l = left - 1, t = top - 1, r = right + 1, b = bottom + 1;
  p.Fill(l, t, r, b, attribute, '\xC4').Fill(l, t + 1, r, b - 1, attribute, '\xB3');
  p.Fill(left, top, right, bottom, attribute);
  p.Set(l, t, attribute, '\xDA').Set(r, t, attribute, '\xBF').Set(l, b, attribute, '\xC0').Set(r, b, attribute, '\xD9');
  p.Shade(r + 1, t + 1, r + 1, b + 1).Shade(l + 1, b + 1, r + 1, b + 1);
  return p;
}

TEST_F(InfoScreenTest, AuthorWindowAsDrawn) {
  device.Type("x");
  converter::ShowAuthor();

  WholeScreen p(desktop_);
  SingleFrame(p, 13, 7, 68, 19, kMenu);
  p.Text(14, 6, tui::SwapAttr(kMenu), "Autor");  // a single top edge has no side marks
  p.Text(17, 8, kMenu, "Autor und Alleininhaber sämtlicher Rechte ist");
  p.Text(17, 10, kMenuHotkey, "Die Umkodier-Entwickler");
  p.Text(17, 12, kMenu, "Homepage: (keine angegeben)");
  p.Text(17, 13, kMenu, "e-Mail: (keine angegeben)");
  p.Text(17, 15, kMenu, "Quelltext und Fehlerberichte beim Projekt selbst.");
  p.Text(17, 16, kMenu, "Ihre (schriftliche) Rückmeldung ist willkommen!");
  p.Text(28, 20, kMenu, "(Ende mit Mausklick oder Tastendruck)");
  ASSERT_EQ(tui_test::Snapshots().size(), 1u);
  EXPECT_TRUE(SameScreen(p, tui_test::Snapshots()[0]));
  EXPECT_EQ(TopicWhileOpen(), "Und..");
  EXPECT_EQ(tui::HelpTopic, "Bedienung");
  EXPECT_TRUE(SameScreen(WholeScreen(desktop_), Shown()));
}

TEST_F(InfoScreenTest, TermsWindowAsDrawn) {
  device.Type("x");
  converter::ShowLicence();

  const std::uint8_t e = Palette::errorBox;
  WholeScreen p(desktop_);
  SingleFrame(p, 7, 7, 73, 20, e);
  p.Text(33, 6, kMenu, "\"Laut-Wandler\"");
  const std::vector<std::string> terms = {
      "Nutzungsbedingungen",
      "",
      "Dieses Programm darf kostenlos benutzt, kopiert und weitergegeben",
      "werden, solange es unverändert und vollständig bleibt.",
      "",
      "Eine Weitergabe gegen Entgelt ist nicht gestattet.",
      "",
      "Das Programm wird ohne jede Gewähr geliefert. Für Schäden, die",
      "aus seiner Benutzung entstehen, wird keine Haftung übernommen.",
      "Vor dem Wandeln wichtiger Texte empfiehlt sich eine Sicherung;",
      "die unveränderte Fassung bleibt zudem als .$$$-Datei erhalten.",
      "Mit der Benutzung gelten diese Bedingungen als anerkannt.",
  };
  for (std::size_t i = 0; i < terms.size(); ++i) p.Text(9, 8 + static_cast<int>(i), e, terms[i]);
  p.Text(35, 21, e, "(Ende mit Mausklick oder Tastendruck)");
  ASSERT_EQ(tui_test::Snapshots().size(), 1u);
  EXPECT_TRUE(SameScreen(p, tui_test::Snapshots()[0]));
  EXPECT_EQ(TopicWhileOpen(), "Freeware");
  EXPECT_EQ(tui::HelpTopic, "Bedienung");
  EXPECT_TRUE(SameScreen(WholeScreen(desktop_), Shown()));
}

// Any key, a left click below the menu-bar row and a right click anywhere close both windows; a
// left click on the menu-bar row is passed over (and opens no menu).
// Ctrl-F1 (or a menu) inside a dialog: the screen shows its own topic and gives the dialog's back,
// so F1 afterwards still shows the dialog's help.
TEST_F(InfoScreenTest, EachScreenGivesTheCallersTopicBack) {
  const std::tuple<const char*, void (*)(), const char*> screens[] = {
      {"about", converter::ShowAbout, "Zum Programm"},
      {"author", converter::ShowAuthor, "Und.."},
      {"terms", converter::ShowLicence, "Freeware"},
  };
  for (const auto& [name, show, ownTopic] : screens) {
    for (const char* caller : {"Datei", "Ansicht", "Bedienung"}) {
      SCOPED_TRACE(std::string(name) + " called under " + caller);
      tui::HelpTopic = caller;
      device.Key(platform::keys::kEnter);
      show();
      EXPECT_EQ(TopicWhileOpen(), ownTopic);
      EXPECT_EQ(tui::HelpTopic, caller);
    }
  }
}

TEST_F(InfoScreenTest, KeysAndClicksThatCloseTheWindows) {
  struct Case {
    const char* Name;
    std::function<void(platform::HeadlessDevice&)> Input;
    bool Closes;
  };
  const std::vector<Case> cases = {
      {"key", [](platform::HeadlessDevice& d) { d.Key(platform::keys::kEnter); }, true},
      {"left click inside", [](platform::HeadlessDevice& d) { d.Click(40, 12); }, true},
      {"left click on the desktop", [](platform::HeadlessDevice& d) { d.Click(2, 24); }, true},
      {"left click on the menu bar", [](platform::HeadlessDevice& d) { d.Click(40, 2); }, false},
      {"right click on the menu bar", [](platform::HeadlessDevice& d) { d.Click(40, 2, 2); }, true},
  };
  const std::pair<const char*, void (*)()> windows[] = {{"author", converter::ShowAuthor},
                                                         {"terms", converter::ShowLicence}};
  for (const auto& [window, show] : windows) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(window) + ": " + c.Name);
      TearDown();
      SetUp();
      c.Input(device);
      EXPECT_EQ(Closes(show), c.Closes);
      if (c.Closes) {
        EXPECT_TRUE(SameScreen(WholeScreen(desktop_), Shown()));
      } else {
        EXPECT_EQ(tui::OpenWindowCount(), 1);
      }
    }
  }
}

}  // namespace
