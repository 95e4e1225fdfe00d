// F1 on each screen of the program, through the real binary: the key bar the
// screen offers before, its own help page after, the screen again once the
// page is left.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

const std::string kEnvelope = "\"DOC1.TXT\",\"0301234101\",\"Job 01\",\"01.06.94\",\"10:00\",\"001\",\"001\"\r\n";

struct HelpCase {
  const char* screen;
  std::vector<std::string> keys;  // up to the input where F1 is pressed
  const char* bar;                // row 24 while that input waits (UTF-8)
  const char* page;               // a line of the screen's help page (UTF-8)
};

TEST(ScreensHelp, EachScreenShowsItsKeyBarAndItsOwnHelpPage) {
  // clang-format off
  const std::vector<HelpCase> cases = {
      {"selection", {}, " F1 Hilfe  F2 Auswahl", "Legen Sie fest, welche Auftr\xC3\xA4ge bearbeitet werden:"},
      {"job list", {"Enter", "F10", "text:j"},
       " F1 Hilfe  F5 \xC3\x9C" "bergeben  F6 Einzel-FAX  F7 Zeigen  F9 Einstellungen  F10 Men\xC3\xBC",
       "F6               Einzel-FAX \xC3\xBC" "bergeben"},
      {"fax number", {"Enter", "F10", "text:j", "Esc", "text:4"},
       " F1 Hilfe  F5 \xC3\x9C" "bergeben  F6 Einzel-FAX  F7 Zeigen  F9 Einstellungen  F10 Men\xC3\xBC",
       "* nach dem Mandanten: der Auftrag wurde schon \xC3\xBC" "bergeben."},
      {"settings", {"Enter", "F10", "text:j", "F9"}, " F1 Hilfe  F10 Fertig",
       "Makros #FAX #TLN #DAT #KBEZ #MDT #ZEIT."},
      {"selection's confirmation", {"Enter", "F10"}, " J Ja  N Nein  Nr+Enter Feld  F1 Hilfe",
       "Best\xC3\xA4tigung: J startet die Bearbeitung, N beendet das"},
  };
  // clang-format on
  for (const HelpCase& c : cases) {
    SCOPED_TRACE(c.screen);
    harness::TempDir dir;
    harness::WriteFile(dir / "ENVELOP.FAX", kEnvelope);
    std::vector<std::string> keys = c.keys;
    keys.insert(keys.end(), {"F1", "Esc"});
    const harness::Run run = harness::RunSpooler(dir.path(), keys);
    ASSERT_EQ(run.status, 3) << run.output;
    ASSERT_EQ(run.frames.size(), keys.size() + 1);
    const harness::Frame& before = run.frames[c.keys.size()];
    const harness::Frame& help = run.frames[c.keys.size() + 1];
    const harness::Frame& after = run.frames[c.keys.size() + 2];
    EXPECT_EQ(before.rows.at(24), c.bar) << before.Text();
    EXPECT_FALSE(before.Contains(c.page)) << before.Text();
    EXPECT_TRUE(help.Contains(c.page)) << help.Text();
    // clang-format off
    EXPECT_EQ(help.rows.at(24), " Esc Zur\xC3\xBC" "ck") << help.Text();
    // clang-format on
    EXPECT_EQ(after.Text(), before.Text()) << "the screen comes back";
  }
}

}  // namespace
