// Handing jobs over through the real binary: jobs in ENVELOP.FAX, the
// selection confirmed with its defaults (the list sorted by short name), then
// the options menu of the job list.  Drive C: is the test directory; the
// output files go to C:\OUT\.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/core_handover_support.h"
#include "tests/harness.h"

namespace {

namespace fs = std::filesystem;
using handover_test::SettingsRecord;
using harness::Frame;

const std::vector<std::string> kConfirmSelection = {"Enter", "F10", "text:j"};
const std::vector<std::string> kTransmitAll = {"Esc", "text:2"};
const std::vector<std::string> kTransmitOne = {"Esc", "text:3"};
const std::vector<std::string> kDeleteJob = {"Esc", "text:5"};
const std::vector<std::string> kSettings = {"Esc", "text:7"};
const std::vector<std::string> kLeaveList = {"Esc", "text:1"};
const std::string kYes = "text:j";
const std::string kNo = "text:n";

struct TestJob {
  std::string name;
  std::string fax;
  bool document = true;  // false: the document file is missing
};

std::string DocumentOf(const TestJob& job) { return "Dokument " + job.name + "\r\n"; }
std::string DocumentName(const TestJob& job) { return "DOC_" + job.name + ".TXT"; }

std::string EnvelopeLine(const TestJob& job, const std::string& mark = "") {
  return "\"C:\\" + DocumentName(job) + "\",\"" + mark + job.fax + "\",\"" + job.name +
         "\",\"01.06.94\",\"10:00\",\"001\",\"002\"\r\n";
}

std::vector<std::string> Keys(std::initializer_list<std::vector<std::string>> groups) {
  std::vector<std::string> keys;
  for (const auto& group : groups) keys.insert(keys.end(), group.begin(), group.end());
  return keys;
}

class TransmitRun : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directory(dir_ / "out"); }

  void WriteJobs(const std::vector<TestJob>& jobs) {
    std::string envelope;
    for (const auto& job : jobs) {
      envelope += EnvelopeLine(job);
      if (job.document) harness::WriteFile(dir_ / DocumentName(job), DocumentOf(job));
    }
    harness::WriteFile(dir_ / "ENVELOP.FAX", envelope);
  }
  void WriteSettings(int collect, const std::string& firstLine = "#FAX #KBEZ") {
    harness::WriteFile(dir_ / "FAXINST", SettingsRecord({firstLine}, "C:\\OUT\\", collect, "--"));
  }
  harness::Run RunKeys(const std::vector<std::string>& listKeys) {
    std::vector<std::string> keys = kConfirmSelection;
    keys.insert(keys.end(), listKeys.begin(), listKeys.end());
    // TXJOBQ.TMP of the write-back goes to this test's directory, away from
    // the runs of other tests.
    harness::Run run = harness::RunSpooler(
        dir_.path(), keys, {"--drive", "C=" + dir_.path().string(), "--temp-dir", dir_.path().string()});
    EXPECT_EQ(run.status, 3) << run.output;
    return run;
  }
  // The output files' contents in the order they were made (without the
  // job files beside them).
  std::vector<std::string> Outputs() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir_ / "out")) {
      if (entry.path().extension() != ".JOB") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> contents;
    for (const auto& file : files) {
      EXPECT_EQ(file.extension(), ".FAX") << file;
      contents.push_back(harness::ReadFile(file));
    }
    return contents;
  }
  std::string Envelope() const { return harness::ReadFile(dir_ / "ENVELOP.FAX"); }
  static std::string Handed(const TestJob& job) { return job.fax + " " + job.name + "\r\n" + DocumentOf(job); }
  static std::string NameOnRow(const Frame& frame, int row) {
    return row < static_cast<int>(frame.rows.size()) && frame.rows[row].size() > 1
               ? frame.rows[row].substr(1, frame.rows[row].find(' ', 1) - 1)
               : std::string();
  }

  harness::TempDir dir_;
};

const TestJob kAnna{"Anna", "30"}, kBert{"Bert", "10"}, kCarl{"Carl", "20"}, kDora{"Dora", "15"};

TEST_F(TransmitRun, AllJobsGoOutInFaxNumberOrderWithoutTheDeletedOne) {
  WriteJobs({kAnna, kBert, kCarl, kDora});
  WriteSettings(1);
  // Dora is fourth by short name; she is deleted before the run.
  RunKeys(Keys({{"Down", "Down", "Down"}, kDeleteJob, kTransmitAll, {kNo}}));
  EXPECT_EQ(Outputs(), (std::vector<std::string>{Handed(kBert), Handed(kCarl), Handed(kAnna)}));
  // Answered no: the jobs stay in the envelope file, marked as sent.
  EXPECT_EQ(Envelope(), EnvelopeLine(kAnna, "!") + EnvelopeLine(kBert, "!") + EnvelopeLine(kCarl, "!"));
  EXPECT_TRUE(fs::exists(dir_ / DocumentName(kAnna)));
  EXPECT_FALSE(fs::exists(dir_ / DocumentName(kDora)));
}

TEST_F(TransmitRun, YesAtTheQuestionDropsTheLinesAndDeletesTheDocuments) {
  WriteJobs({kAnna, kBert});
  WriteSettings(1);
  const harness::Run run = RunKeys(Keys({kTransmitAll, {kYes}}));
  // clang-format off
  ASSERT_NE(run.Find("\xC3\x9C" "bertragene Faxe aus Fax-Stapel entfernen ?"), nullptr);
  // clang-format on
  EXPECT_EQ(Outputs(), (std::vector<std::string>{Handed(kBert), Handed(kAnna)}));
  EXPECT_EQ(Envelope(), "");
  EXPECT_FALSE(fs::exists(dir_ / DocumentName(kAnna)));
  EXPECT_FALSE(fs::exists(dir_ / DocumentName(kBert)));
  EXPECT_NE(run.Last().Text().find("Faxspooler - Selektion"), std::string::npos);
}

TEST_F(TransmitRun, NoAfterASingleJobTakesOnlyThatJobOutOfTheList) {
  WriteJobs({kAnna, kBert, kCarl});
  WriteSettings(1);
  const harness::Run run = RunKeys(Keys({{"Down"}, kTransmitOne, {kNo}, {"Up"}, kLeaveList}));
  EXPECT_EQ(Outputs(), std::vector<std::string>{Handed(kBert)});
  const Frame& list = run.frames.at(kConfirmSelection.size() + kTransmitOne.size() + 2);
  EXPECT_EQ(NameOnRow(list, 5), "Anna");
  EXPECT_EQ(NameOnRow(list, 6), "Carl");
  EXPECT_EQ(NameOnRow(list, 7), "");
  EXPECT_EQ(Envelope(), EnvelopeLine(kAnna) + EnvelopeLine(kBert, "!") + EnvelopeLine(kCarl));
}

TEST_F(TransmitRun, JobsToOneNumberAreCollectedInARunButNotOneByOne) {
  const TestJob first{"Erna", "10"}, second{"Fritz", "10"};
  WriteJobs({first, second});
  WriteSettings(0);
  RunKeys(Keys({kTransmitAll, {kNo}}));
  // Equal fax numbers may come in either order from the sort.
  const auto collected = Outputs();
  ASSERT_EQ(collected.size(), 1u);
  EXPECT_TRUE(collected[0] == Handed(first) + "--\r\n" + Handed(second) ||
              collected[0] == Handed(second) + "--\r\n" + Handed(first))
      << collected[0];

  fs::remove_all(dir_ / "out");
  fs::create_directory(dir_ / "out");
  WriteJobs({first, second});
  RunKeys(Keys({kTransmitOne, {kNo}, kTransmitOne, {kNo}}));
  EXPECT_EQ(Outputs(), (std::vector<std::string>{Handed(first), Handed(second)}));
}

TEST_F(TransmitRun, AMissingDocumentStopsTheRunAndLeavesTheLaterJobsAlone) {
  const TestJob carlWithout{"Carl", "20", false};
  WriteJobs({kAnna, kBert, carlWithout});
  WriteSettings(1);
  const harness::Run run = RunKeys(Keys({kTransmitAll, {"Enter"}, kLeaveList}));
  // clang-format off
  const Frame* message = run.Find("Fehler beim \xC3\x96" "ffnen der FAX - Eingabedatei");
  // clang-format on
  ASSERT_NE(message, nullptr);
  EXPECT_TRUE(message->Contains("C:\\" + DocumentName(carlWithout))) << message->Text();
  // After the message the list goes on, now in fax-number order, and the
  // status text still names the job that failed.
  const Frame& list = run.frames.at(kConfirmSelection.size() + kTransmitAll.size() + 1);
  EXPECT_EQ(NameOnRow(list, 5), "Bert");
  EXPECT_EQ(NameOnRow(list, 6), "Carl");
  EXPECT_EQ(NameOnRow(list, 7), "Anna");
  // clang-format off
  EXPECT_TRUE(list.Contains("\xC3\x9C" "bertrage Fax - (Carl)"));
  EXPECT_EQ(run.Find("\xC3\x9C" "bertragene Faxe aus Fax-Stapel entfernen ?"), nullptr);
  // clang-format on

  EXPECT_EQ(Outputs(), std::vector<std::string>{Handed(kBert)});
  EXPECT_EQ(Envelope(), EnvelopeLine(kAnna) + EnvelopeLine(kBert, "!") + EnvelopeLine(carlWithout));
}

// The group before the failed job is published whole and its jobs are
// marked; nothing is left under an unfinished name.
TEST_F(TransmitRun, ARunStoppedByAFailedJobPublishesTheGroupBeforeIt) {
  const TestJob bea{"Bea", "10"}, carlWithout{"Carl", "20", false};
  WriteJobs({kAnna, kBert, bea, carlWithout});
  WriteSettings(0);
  const harness::Run run = RunKeys(Keys({kTransmitAll, {"Enter"}, kLeaveList}));
  // clang-format off
  ASSERT_NE(run.Find("Fehler beim \xC3\x96" "ffnen der FAX - Eingabedatei"), nullptr);
  // clang-format on
  const auto collected = Outputs();
  ASSERT_EQ(collected.size(), 1u);
  EXPECT_TRUE(collected[0] == Handed(kBert) + "--\r\n" + Handed(bea) ||
              collected[0] == Handed(bea) + "--\r\n" + Handed(kBert))
      << collected[0];
  EXPECT_EQ(Envelope(),
            EnvelopeLine(kAnna) + EnvelopeLine(kBert, "!") + EnvelopeLine(bea, "!") + EnvelopeLine(carlWithout));
}

// The program ends while the message of a failed job waits: whichever of the
// two jobs came first, nothing is left for the fax program or under an
// unfinished name, and both jobs stay unsent.
TEST_F(TransmitRun, AProgramEndingInsideAGroupLeavesNoFileBehind) {
  const TestJob erna{"Erna", "10"}, fritzWithout{"Fritz", "10", false};
  WriteJobs({erna, fritzWithout});
  WriteSettings(0);
  RunKeys(kTransmitAll);
  EXPECT_TRUE(fs::is_empty(dir_ / "out"));
  EXPECT_EQ(Envelope(), EnvelopeLine(erna) + EnvelopeLine(fritzWithout));
}

// The next run of the same program goes on with the file the last one left.
TEST_F(TransmitRun, TheNextRunJoinsTheFileTheLastRunLeft) {
  WriteJobs({kBert});
  WriteSettings(0);
  RunKeys(Keys({kTransmitAll, {kNo}, kConfirmSelection, kTransmitAll, {kNo}}));
  EXPECT_EQ(Outputs(), std::vector<std::string>{Handed(kBert) + "--\r\n" + Handed(kBert)});
  EXPECT_EQ(Envelope(), EnvelopeLine(kBert, "!"));
}

TEST_F(TransmitRun, SavedSettingsAreStoredNormalisedAndUsedByTheNextRun) {
  WriteJobs({kBert});
  harness::WriteFile(dir_ / "FAXINST", SettingsRecord({"OLD"}, "C:\\NOWHERE\\", 1, ""));
  RunKeys(Keys({kSettings,
                {"text:TO #FAX", "Enter", "Enter", "Enter", "Enter", "Enter", "Enter"},
                {"text:c:\\out", "Enter", "Enter", "Enter", kYes},
                kTransmitAll,
                {kNo}}));
  EXPECT_EQ(harness::ReadFile(dir_ / "FAXINST"), SettingsRecord({"TO #FAX"}, "C:\\OUT\\", 1, ""));
  EXPECT_EQ(Outputs(), std::vector<std::string>{"TO 10\r\n" + DocumentOf(kBert)});
}

TEST_F(TransmitRun, DiscardedEntriesNeverTakeEffect) {
  WriteJobs({kBert});
  WriteSettings(1, "SAVED #FAX");
  const std::string saved = harness::ReadFile(dir_ / "FAXINST");
  RunKeys(Keys({kSettings, {"text:CHANGED", "F10", kNo}, kTransmitAll, {kNo}}));
  EXPECT_EQ(harness::ReadFile(dir_ / "FAXINST"), saved);
  EXPECT_EQ(Outputs(), std::vector<std::string>{"SAVED 10\r\n" + DocumentOf(kBert)});
}

// A number without a digit reaches no one.  Such a job is not handed over:
// a message names it, and it stays in the envelope file unsent, as it was,
// whatever the answer; the jobs around it go out as ever.
TEST_F(TransmitRun, AJobWhoseNumberHoldsNoDigitIsNamedAndStaysUnsent) {
  const TestJob xaver{"Xaver", "kein Fax"}, yvonne{"Yvonne", ""};
  // clang-format off
  const auto named = [](const TestJob& job) {
    return "Fax-Nummer ohne Ziffer: Fax nicht \xC3\xBC" "bergeben - (" + job.name + ")";
  };
  const std::string question = "\xC3\x9C" "bertragene Faxe aus Fax-Stapel entfernen ?";
  // clang-format on
  struct Case {
    const char* what;
    std::string answer;
    std::string envelope;  // afterwards
  };
  const Case cases[] = {
      {"yes", kYes, EnvelopeLine(xaver) + EnvelopeLine(yvonne)},
      {"no", kNo,
       EnvelopeLine(kAnna, "!") + EnvelopeLine(kBert, "!") + EnvelopeLine(xaver) + EnvelopeLine(yvonne)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_ / "out");
    fs::create_directory(dir_ / "out");
    WriteJobs({kAnna, kBert, xaver, yvonne});
    WriteSettings(1);
    // By fax number: Yvonne's empty one first, Xaver's last.
    const harness::Run run = RunKeys(Keys({kTransmitAll, {"Enter", "Enter", c.answer}}));
    const Frame* first = run.Find(named(yvonne));
    const Frame* second = run.Find(named(xaver));
    ASSERT_NE(first, nullptr) << run.Last().Text();
    ASSERT_NE(second, nullptr) << run.Last().Text();
    EXPECT_LT(first->number, second->number);
    ASSERT_NE(run.Find(question), nullptr);
    EXPECT_EQ(Outputs(), (std::vector<std::string>{Handed(kBert), Handed(kAnna)}));
    EXPECT_EQ(Envelope(), c.envelope);
    EXPECT_TRUE(fs::exists(dir_ / DocumentName(xaver)));
    EXPECT_TRUE(fs::exists(dir_ / DocumentName(yvonne)));
    EXPECT_TRUE(run.Last().Contains("Faxspooler - Selektion")) << run.Last().Text();
  }

  // Alone, or as the current job: nothing is handed over, nothing is asked,
  // and the list goes on with the job in it.
  const std::vector<std::string> alone[] = {kTransmitAll, kTransmitOne};
  for (const auto& keys : alone) {
    fs::remove_all(dir_ / "out");
    fs::create_directory(dir_ / "out");
    WriteJobs({xaver});
    const harness::Run run = RunKeys(Keys({keys, {"Enter"}, kLeaveList}));
    ASSERT_NE(run.Find(named(xaver)), nullptr) << run.Last().Text();
    EXPECT_EQ(run.Find(question), nullptr);
    const Frame& list = run.frames.at(kConfirmSelection.size() + keys.size() + 1);
    EXPECT_EQ(NameOnRow(list, 5), "Xaver") << list.Text();
    EXPECT_TRUE(Outputs().empty());
    EXPECT_EQ(Envelope(), EnvelopeLine(xaver));
  }
}

}  // namespace
