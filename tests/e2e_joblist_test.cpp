// The job list through the real binary: small envelope files with jobs
// "Job 01", "Job 02", ..., the selection confirmed with its defaults, then
// the operator's keys.  A frame shows the screen before the key it names, so
// frame k is the screen after the first k keys of the script.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

using harness::Frame;
using SpoolerRun = harness::Run;

// Field 1 "von", on to "bis", finish the form, confirm: the list follows.
const std::vector<std::string> kConfirmSelection = {"Enter", "F10", "text:j"};

std::string JobName(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "Job %02d", n);
  return name;
}

std::string FaxOf(int n) { return "0301234" + std::to_string(100 + n); }

std::string EnvelopeLine(int n, const std::string& faxPrefix = "") {
  return "\"DOC" + std::to_string(n) + ".TXT\",\"" + faxPrefix + FaxOf(n) + "\",\"" + JobName(n) +
         "\",\"01.06.94\",\"10:00\",\"001\",\"001\"\r\n";
}

std::string Envelope(int jobs) {
  std::string text;
  for (int n = 1; n <= jobs; ++n) text += EnvelopeLine(n);
  return text;
}

std::vector<std::string> Keys(std::vector<std::string> keys, const std::vector<std::string>& more = {}) {
  keys.insert(keys.end(), more.begin(), more.end());
  return keys;
}
std::vector<std::string> Repeat(const std::string& key, int times) { return std::vector<std::string>(times, key); }

class JobListRun : public ::testing::Test {
 protected:
  // A run ends where its script runs out, its list still open; the job store
  // it leaves would be taken over by the next run's intake, so each run
  // starts without it.
  SpoolerRun RunList(const std::string& envelope, const std::vector<std::string>& listKeys) {
    std::filesystem::remove(dir_ / "FAXENVLP");
    harness::WriteFile(dir_ / "ENVELOP.FAX", envelope);
    SpoolerRun run = harness::RunSpooler(dir_.path(), Keys(kConfirmSelection, listKeys));
    EXPECT_EQ(run.status, 3) << run.output;
    return run;
  }
  // The screen after the first `keys` keys after the selection.
  static const Frame& After(const SpoolerRun& run, std::size_t keys) {
    const std::size_t index = kConfirmSelection.size() + keys;
    EXPECT_LT(index, run.frames.size());
    return run.frames.at(std::min(index, run.frames.size() - 1));
  }
  static std::string Row(const Frame& frame, int row) {
    return row < static_cast<int>(frame.rows.size()) ? frame.rows[row] : std::string();
  }
  static std::string NameOnRow(const Frame& frame, int row) {
    const std::string text = Row(frame, row);
    return text.size() > 1 ? text.substr(1, 6) : std::string();
  }
  // The names on rows 5.. for each shown job; the rest of the window blank.
  static void ExpectWindow(const Frame& frame, const std::vector<int>& jobs) {
    for (int row = 5; row <= 20; ++row) {
      const std::size_t index = static_cast<std::size_t>(row - 5);
      SCOPED_TRACE("row " + std::to_string(row));
      if (index < jobs.size()) {
        EXPECT_EQ(NameOnRow(frame, row), JobName(jobs[index]));
      } else {
        EXPECT_EQ(Row(frame, row), "");
      }
    }
  }
  static std::vector<int> Jobs(int first, int last) {
    std::vector<int> jobs;
    for (int n = first; n <= last; ++n) jobs.push_back(n);
    return jobs;
  }
  static void ExpectBar(const Frame& frame, int row) {
    EXPECT_EQ(frame.cursorRow, row) << "bar expected on row " << row;
  }

  harness::TempDir dir_;
};

TEST_F(JobListRun, ScreenShowsTextsAndJobColumns) {
  const SpoolerRun run = RunList(EnvelopeLine(1) + EnvelopeLine(2, "!"), {});
  const Frame& list = After(run, 0);
  EXPECT_EQ(Row(list, 1), " Faxspooler - Job Bearbeitung                              Datum Di 22.12.2026");
  EXPECT_EQ(Row(list, 3), " Kurzbezeichung               │Fax-Nummer       │Datum    │Zeit  │Tln │Mandant");
  EXPECT_EQ(Row(list, 4), " ─────────────────────────────┴─────────────────┴─────────┴──────┴────┴────────");
  // Name (28) at 1, fax (16) at 31, date at 49, time at 59, subscriber at 66,
  // client at 71, the sent mark at 74.
  EXPECT_EQ(Row(list, 5), " Job 01                        0301234101        01.06.94  10:00  001  001");
  EXPECT_EQ(Row(list, 6), " Job 02                        0301234102        01.06.94  10:00  001  001*");
  ExpectBar(list, 5);
}

TEST_F(JobListRun, CursorStepsScrollAtTheWindowEdges) {
  const SpoolerRun run =
      RunList(Envelope(20), Keys(Repeat("Down", 15), Keys({"Down"}, Keys(Repeat("Up", 16), {"Up"}))));
  const Frame& atBottom = After(run, 15);
  ExpectWindow(atBottom, Jobs(1, 16));
  ExpectBar(atBottom, 20);

  const Frame& scrolledUp = After(run, 16);
  ExpectWindow(scrolledUp, Jobs(2, 17));
  ExpectBar(scrolledUp, 20);
  EXPECT_EQ(scrolledUp.bells, atBottom.bells);

  const Frame& atTop = After(run, 31);
  ExpectWindow(atTop, Jobs(2, 17));
  ExpectBar(atTop, 5);

  const Frame& scrolledDown = After(run, 32);
  ExpectWindow(scrolledDown, Jobs(1, 16));
  ExpectBar(scrolledDown, 5);
  EXPECT_EQ(scrolledDown.bells, atTop.bells);

  const Frame& beyondFirst = After(run, 33);
  ExpectWindow(beyondFirst, Jobs(1, 16));
  EXPECT_EQ(beyondFirst.bells, scrolledDown.bells + 1);
}

TEST_F(JobListRun, PagesEndAndHome) {
  const std::vector<std::string> keys =
      Keys({"PgDn", "PgDn", "PgUp"}, Keys(Repeat("Down", 9), {"PgDn", "End", "Enter", "Home"}));
  const SpoolerRun run = RunList(Envelope(20), keys);

  const Frame& shortPage = After(run, 1);
  ExpectWindow(shortPage, Jobs(17, 20));
  ExpectBar(shortPage, 5);

  const Frame& beyondLast = After(run, 2);
  ExpectWindow(beyondLast, Jobs(17, 20));
  EXPECT_EQ(beyondLast.bells, shortPage.bells + 1);

  const Frame& pageBack = After(run, 3);  // fewer predecessors than fit: filled from the first job
  ExpectWindow(pageBack, Jobs(1, 16));

  const Frame& shortPageCursor = After(run, 13);  // the bar was on row 14, the new page has four lines
  ExpectWindow(shortPageCursor, Jobs(17, 20));
  ExpectBar(shortPageCursor, 8);

  const Frame& last = After(run, 14);
  ExpectWindow(last, {20});
  ExpectBar(last, 5);

  const Frame& acceptOnLast = After(run, 15);
  ExpectWindow(acceptOnLast, {20});
  EXPECT_EQ(acceptOnLast.bells, last.bells + 1);

  const Frame& first = After(run, 16);
  ExpectWindow(first, Jobs(1, 16));
  ExpectBar(first, 5);
}

TEST_F(JobListRun, OptionsMenuShowsItsNineEntries) {
  const SpoolerRun run = RunList(Envelope(2), {"Esc"});
  const Frame& menu = After(run, 1);
  for (const char* entry : {"Optionen", "1 Faxspooler verlassen", "2 Faxsimile übergeben", "3 Einzel-FAX übergeben",
                            "──────────────────────", "4 Fax-Nummer ändern", "5 Auftrag löschen", "6 Auftrag zeigen",
                            "7 Grundeinstellungen"}) {
    EXPECT_TRUE(menu.Contains(entry)) << entry << "\n" << menu.Text();
  }
}

// Flows that take the second of three jobs off the list, and ones that leave
// the bar where it was.
struct LineFlow {
  const char* name;
  std::vector<std::string> keys;  // after the bar was moved to the second job
  std::vector<int> shown;
  int barRow;
};

TEST_F(JobListRun, TakingOutDeletingAndMenusThatChangeNothing) {
  const std::vector<LineFlow> flows = {
      {"Del takes the job out", {"Del"}, {1, 3}, 6},
      {"5 Auftrag löschen deletes it", {"Esc", "text:5"}, {1, 3}, 6},
      {"a cancelled menu returns to the same line", {"Esc", "Esc"}, {1, 2, 3}, 6},
      {"after a cancelled menu Del takes out the same job", {"Esc", "Esc", "Del"}, {1, 3}, 6},
      {"taking out the last job moves the bar up", {"Down", "Del"}, {1, 2}, 6},
      {"taking out the job shown alone brings in its predecessor", {"End", "Del"}, {2}, 5},
  };
  for (const LineFlow& flow : flows) {
    SCOPED_TRACE(flow.name);
    const SpoolerRun run = RunList(Envelope(3), Keys({"Down"}, flow.keys));
    const Frame& end = run.Last();
    ExpectWindow(end, flow.shown);
    ExpectBar(end, flow.barRow);
  }
}

TEST_F(JobListRun, LastJobLeavingEndsTheList) {
  const std::vector<LineFlow> flows = {
      {"Del on the only job", {"Del"}, {}, 0},
      {"5 Auftrag löschen on the only job", {"Esc", "text:5"}, {}, 0},
      {"1 Faxspooler verlassen", {"Esc", "text:1"}, {}, 0},
  };
  for (const LineFlow& flow : flows) {
    SCOPED_TRACE(flow.name);
    const SpoolerRun run = RunList(Envelope(1), flow.keys);
    const Frame& end = run.Last();
    EXPECT_TRUE(end.Contains("Faxspooler - Selektion")) << end.Text();
    EXPECT_FALSE(end.Contains("Job Bearbeitung"));
  }
}

TEST_F(JobListRun, TakenOutJobIsListedAgainAtTheNextSelection) {
  const SpoolerRun run = RunList(Envelope(3), Keys({"Down", "Del", "Esc", "text:1"}, kConfirmSelection));
  ExpectWindow(run.Last(), {1, 2, 3});
}

TEST_F(JobListRun, FaxNumberEdit) {
  struct Edit {
    const char* name;
    std::vector<std::string> keys;
    std::string faxOnRow5;
  };
  const std::vector<Edit> edits = {
      {"accepted", {"Esc", "text:4", "text:0409999", "Enter", "Home"}, "0409999"},
      {"left upwards without accepting", {"Esc", "text:4", "text:0409999", "Up", "Home"}, FaxOf(1)},
      {"left downwards without accepting", {"Esc", "text:4", "text:0409999", "Down", "Home"}, FaxOf(1)},
  };
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.name);
    const SpoolerRun run = RunList(Envelope(2), edit.keys);
    const Frame& end = run.Last();
    EXPECT_EQ(Row(end, 5).substr(31, 16), edit.faxOnRow5 + std::string(16 - edit.faxOnRow5.size(), ' '));
    ExpectBar(end, 5);
  }
}

// A number without a digit can be handed to no one: accepting it rings the
// bell and offers the field again from the stored number, which the next
// number typed then replaces.
TEST_F(JobListRun, AFaxNumberWithoutADigitIsRefusedWithTheBell) {
  for (const char* typed : {"abc-kein-fax", "+-/()", "Zentrale"}) {
    SCOPED_TRACE(typed);
    const SpoolerRun run =
        RunList(Envelope(2), {"Esc", "text:4", std::string("text:") + typed, "Enter", "text:0409999", "Enter"});
    // Each character of a text is a key of its own.
    const std::size_t typedKeys = 2 + std::string(typed).size();
    const Frame& typedIn = After(run, typedKeys);
    const Frame& refused = After(run, typedKeys + 1);
    EXPECT_EQ(refused.bells, typedIn.bells + 1);
    EXPECT_EQ(Row(refused, 5).substr(31, 10), FaxOf(1)) << refused.Text();
    EXPECT_EQ(refused.cursorRow, 5);
    EXPECT_EQ(refused.cursorCol, 31) << "the field again";
    EXPECT_EQ(Row(run.Last(), 5).substr(31, 7), "0409999") << run.Last().Text();
    EXPECT_EQ(run.Last().bells, refused.bells);
  }
}

TEST_F(JobListRun, UnacceptedFaxNumberDoesNotStayOnTheLine) {
  const SpoolerRun run = RunList(Envelope(2), {"Esc", "text:4", "text:0409999", "Down"});
  EXPECT_EQ(Row(run.Last(), 5).substr(31, 10), FaxOf(1));
  ExpectBar(run.Last(), 6);
}

// A hand-over of every job that stops at the first one (the output directory
// is missing) leaves the store sorted by fax number; the list shows that
// order, and Del takes out the job the bar stands on.
TEST_F(JobListRun, StoppedHandOverShowsTheListInItsNewOrder) {
  std::string settings(532, ' ');
  const std::string output = (dir_ / "missing").string() + "/";
  ASSERT_LE(output.size(), 55u);
  settings.replace(420, output.size(), output);
  settings[475] = '\0';
  settings[476] = '\0';
  harness::WriteFile(dir_ / "FAXINST", settings);
  std::string envelope;
  for (const char* line :
       {"\"A.TXT\",\"30\",\"Job 01\"", "\"B.TXT\",\"10\",\"Job 02\"", "\"C.TXT\",\"20\",\"Job 03\""}) {
    envelope += std::string(line) + ",\"01.06.94\",\"10:00\",\"001\",\"001\"\r\n";
  }
  const SpoolerRun run = RunList(envelope, {"F5", "Enter", "Del"});
  EXPECT_TRUE(After(run, 1).Contains("Ausgabedatei")) << After(run, 1).Text();
  ExpectWindow(After(run, 2), {2, 3, 1});
  ExpectWindow(run.Last(), {3, 1});
}

}  // namespace
