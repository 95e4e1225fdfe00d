// The fax view through the real binary: from the job list, "6 Auftrag zeigen"
// and F7 show the current job's document full-screen under its short name,
// Esc returns to the list, and viewing changes nothing in the envelope file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

// Field 1 "von", on to "bis", finish the form, confirm: the list follows.
const std::vector<std::string> kConfirmSelection = {"Enter", "F10", "text:j"};
const std::string kListTitle = "Faxspooler - Job Bearbeitung";

std::string EnvelopeLine(const std::string& document, const std::string& name) {
  return "\"" + document + "\",\"0301234\",\"" + name + "\",\"01.06.94\",\"10:00\",\"001\",\"001\"\r\n";
}

// Meier GmbH's one job with document as MEIER.TXT, through the selection and
// then keys.
harness::Run ViewMeier(const harness::TempDir& dir, const std::string& document, const std::vector<std::string>& keys) {
  harness::WriteFile(dir / "MEIER.TXT", document);
  harness::WriteFile(dir / "ENVELOP.FAX", EnvelopeLine((dir / "MEIER.TXT").string(), "Meier GmbH"));
  std::vector<std::string> all = kConfirmSelection;
  all.insert(all.end(), keys.begin(), keys.end());
  return harness::RunSpooler(dir.path(), all);
}

TEST(FaxView, TheCurrentJobsDocumentIsShownUntilEsc) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;  // after the selection, up to the one that views
    std::string title;              // empty: nothing is shown
    std::vector<std::string> lines;
    bool missing = false;           // the message names the missing document
  };
  const std::vector<Case> cases = {
      {"6 Auftrag zeigen",
       {"Esc", "text:6"},
       "Fax Ansicht - Meier GmbH",
       {"Sehr geehrte Damen und Herren,", "anbei das Angebot."}},
      {"F7", {"F7"}, "Fax Ansicht - Meier GmbH", {"Sehr geehrte Damen und Herren,"}},
      {"the second job",
       {"Down", "F7"},
       "Fax Ansicht - M\xC3\xBCller & S\xC3\xB6hne",
       {"Zweites Fax", "Seite 1 \xE2\x88\x99"}},
      {"a job whose document is gone", {"Down", "Down", "F7"}, "", {}, true},
      {"the same through the menu", {"Down", "Down", "Esc", "text:6"}, "", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness::TempDir dir;
    harness::WriteFile(dir / "MEIER.TXT", "Sehr geehrte Damen und Herren,\r\nanbei das Angebot.\r\n");
    harness::WriteFile(dir / "MUELLER.TXT", "Zweites Fax\r\nSeite 1 \xF9\r\nSeite 2\r\n");
    const std::string envelope =
        EnvelopeLine((dir / "MEIER.TXT").string(), "Meier GmbH") +
        EnvelopeLine((dir / "MUELLER.TXT").string(), harness::Cp437("M\xC3\xBCller & S\xC3\xB6hne")) +
        EnvelopeLine((dir / "FEHLT.TXT").string(), "Zimmer KG");
    harness::WriteFile(dir / "ENVELOP.FAX", envelope);
    // Esc leaves the view, then the list is left through its menu.
    std::vector<std::string> keys = kConfirmSelection;
    keys.insert(keys.end(), c.keys.begin(), c.keys.end());
    const std::size_t viewed = keys.size();
    if (!c.title.empty()) keys.push_back("Esc");
    if (c.missing) keys.push_back("Enter");
    const std::size_t back = keys.size();
    keys.insert(keys.end(), {"Esc", "text:1"});
    const harness::Run run = harness::RunSpooler(dir.path(), keys);
    ASSERT_EQ(run.status, 3) << run.output;

    // Frame k is the screen after the first k keys.
    ASSERT_GT(run.frames.size(), back);
    const harness::Frame& viewing = run.frames[viewed];
    if (c.title.empty()) {
      EXPECT_TRUE(viewing.Contains(kListTitle)) << viewing.Text();
      EXPECT_FALSE(viewing.Contains("Fax Ansicht")) << viewing.Text();
      // The hand-over's message, and the document on the line below it.
      // clang-format off
      const std::string message = "Fehler beim \xC3\x96" "ffnen der FAX - Eingabedatei";
      // clang-format on
      const auto row = std::find_if(viewing.rows.begin(), viewing.rows.end(),
                                    [&](const std::string& r) { return r.find(message) != std::string::npos; });
      ASSERT_NE(row, viewing.rows.end()) << viewing.Text();
      ASSERT_NE(row + 1, viewing.rows.end());
      EXPECT_NE(row[1].find((dir / "FEHLT.TXT").string()), std::string::npos) << viewing.Text();
    } else {
      EXPECT_TRUE(viewing.Contains(c.title)) << viewing.Text();
      EXPECT_FALSE(viewing.Contains(kListTitle)) << viewing.Text();
      for (std::size_t i = 0; i < c.lines.size(); ++i) {
        EXPECT_EQ(
            viewing.rows.at(1 + i),
            "\xE2\x94\x82" + c.lines[i] + std::string(78 - harness::Cp437(c.lines[i]).size(), ' ') + "\xE2\x94\x82");
      }
      EXPECT_NE(viewing.rows.at(23).find("Esc=Ende"), std::string::npos);
    }
    const harness::Frame& list = run.frames[back];
    EXPECT_TRUE(list.Contains(kListTitle)) << list.Text();
    EXPECT_TRUE(list.Contains("Meier GmbH")) << list.Text();
    EXPECT_TRUE(run.Last().Contains("Faxspooler - Selektion")) << run.Last().Text();
    EXPECT_EQ(harness::ReadFile(dir / "ENVELOP.FAX"), envelope);
    EXPECT_FALSE(std::filesystem::exists(dir / "FEHLT.TXT")) << "viewing creates no document";
  }
}

// A document named without a drive is on the current drive: by default the
// drive that holds the envelope directory, whatever the station's working
// directory; a host path beside that drive is looked for on it, not beside it.
TEST(FaxView, ADocumentWithoutADriveIsOnTheCurrentDrive) {
  harness::TempDir drive, elsewhere;
  std::filesystem::create_directories(drive / "envelop");
  std::filesystem::create_directories(drive / "FAXDOC");
  harness::WriteFile(drive / "FAXDOC" / "MEIER.TXT", "Auf Laufwerk F, Zeile eins\r\n");
  harness::WriteFile(elsewhere / "MEIER.TXT", "Neben dem Laufwerk\r\n");
  struct Case {
    const char* what;
    std::string document;
    std::vector<std::string> options;  // beside --drive F=...
    std::string shown;                 // empty: the message naming the document
  };
  const Case cases[] = {
      {"a DOS name", "\\FAXDOC\\MEIER.TXT", {}, "Auf Laufwerk F"},
      {"a relative name, from the drive's root", "faxdoc\\meier.txt", {}, "Auf Laufwerk F"},
      {"a host path beside the drive", (elsewhere / "MEIER.TXT").string(), {}, ""},
      {"the host's root set", (elsewhere / "MEIER.TXT").string(), {"--current-drive", "/"}, "Neben dem Laufwerk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path envelopeDir = drive / "envelop";
    harness::WriteFile(envelopeDir / "ENVELOP.FAX", EnvelopeLine(c.document, "Meier GmbH"));
    std::vector<std::string> keys = kConfirmSelection;
    keys.insert(keys.end(), {"F7", c.shown.empty() ? "Enter" : "Esc", "Esc", "text:1"});
    std::vector<std::string> options = {"--drive", "F=" + drive.path().string(), "--temp-dir", envelopeDir.string()};
    options.insert(options.end(), c.options.begin(), c.options.end());
    const harness::Run run = harness::RunSpooler(envelopeDir, keys, options);
    ASSERT_EQ(run.status, 3) << run.output;
    ASSERT_GT(run.frames.size(), kConfirmSelection.size() + 1);
    const harness::Frame& viewing = run.frames[kConfirmSelection.size() + 1];
    if (c.shown.empty()) {
      EXPECT_FALSE(viewing.Contains("Fax Ansicht")) << viewing.Text();
      EXPECT_TRUE(viewing.Contains("Eingabedatei")) << viewing.Text();
      EXPECT_TRUE(viewing.Contains("F:" + c.document)) << viewing.Text();
    } else {
      EXPECT_TRUE(viewing.Contains("Fax Ansicht - Meier GmbH")) << viewing.Text();
      EXPECT_TRUE(viewing.Contains(c.shown)) << viewing.Text();
    }
  }
}

}  // namespace

namespace {

// Searching the document in the fax view: what lies after a DOS end mark is
// not shown and not found, and after a hit the text stays where the operator
// scrolls it.
TEST(FaxView, SearchFindsOnlyWhatIsShownAndKeepsTheOperatorsPosition) {
  const std::vector<std::string> search = {"F7", "F2", "text:Fax", "Enter", "Enter", "Enter"};
  struct Case {
    const char* name;
    std::string document;
    std::vector<std::string> keys;  // after the selection, up to the frame looked at
    std::string top;                // the first text row then
    bool notFound;                  // the frame shows "Suchbegriff nicht gefunden."
  };
  auto with = [&](std::initializer_list<std::string> more) {
    std::vector<std::string> keys = search;
    keys.insert(keys.end(), more);
    return keys;
  };
  const std::string lines = "Zeile eins\r\nZeile zwei\r\nZeile drei Fax\r\nZeile vier\r\n";
  const std::vector<Case> cases = {
      {"a hit", lines, search, "Zeile drei Fax", false},
      {"only after the end mark", "Zeile eins\r\nZeile zwei\r\n\x1A\r\nFax dahinter\r\n", search, "Zeile eins", true},
      {"scrolled after a hit, F2 and Esc", lines, with({"Up", "F2", "Esc"}), "Zeile zwei", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness::TempDir dir;
    const harness::Run run = ViewMeier(dir, c.document, c.keys);
    ASSERT_EQ(run.status, 3) << run.output;
    const harness::Frame& shown = run.Last();
    ASSERT_TRUE(shown.Contains("Fax Ansicht - Meier GmbH")) << shown.Text();
    EXPECT_EQ(shown.rows.at(1).substr(0, 3 + c.top.size()), "\xE2\x94\x82" + c.top) << shown.Text();
    EXPECT_EQ(shown.Contains("Suchbegriff nicht gefunden."), c.notFound) << shown.Text();
    EXPECT_FALSE(shown.Contains("dahinter")) << shown.Text();
  }
}

}  // namespace

namespace {

// F1 in the fax view explains its keys, and while the help or the search
// window waits, the key bar sits in the view's bottom border, which stays
// closed at both corners.
TEST(FaxView, HelpAndSearchNameTheirKeysInsideTheClosedFrame) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;  // after the selection
    std::string shows;
    std::string bar;
  };
  const std::vector<Case> cases = {
      {"F1", {"F7", "F1"}, "Strg+Bild \xE2\x86\x91 \xE2\x86\x93    vorige / n\xC3\xA4" "chste Seitenmarke",
       "Esc Zur\xC3\xBC" "ck"},
      {"F2", {"F7", "F2"}, "Textsuche", "F1 Hilfe  F10 Fertig"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness::TempDir dir;
    const harness::Run run = ViewMeier(dir, "Sehr geehrte Damen und Herren,\r\nanbei das Angebot.\r\n", c.keys);
    ASSERT_EQ(run.status, 3) << run.output;
    const harness::Frame& shown = run.Last();
    EXPECT_TRUE(shown.Contains(c.shows)) << shown.Text();
    const std::string& bottom = shown.rows.at(24);
    EXPECT_EQ(bottom.rfind("\xE2\x94\x94\xE2\x94\x80 " + c.bar + " \xE2\x94\x80", 0), 0u) << bottom;
    EXPECT_EQ(bottom.substr(bottom.size() - 3), "\xE2\x94\x98") << bottom;
  }
}

}  // namespace
