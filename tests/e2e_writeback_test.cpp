// ENVELOP.FAX after the job list, through the real binary: the selection
// confirmed, the operator's keys on the list, the list left, and the file
// compared byte for byte.  Every run has its own temporary directory, so no
// other run's TXJOBQ.TMP can meet it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace fs = std::filesystem;

namespace {

// Field 1 "von", on to "bis", finish the form, confirm.
const std::vector<std::string> kAll = {"Enter", "F10", "text:j"};
// Short names from "Job 2" to "Job 3" only.
const std::vector<std::string> kJobs2To3 = {"text:Job 2", "Enter", "text:Job 3", "F10", "text:j"};
const std::vector<std::string> kLeave = {"Esc", "text:1"};
const std::vector<std::string> kDelete = {"Esc", "text:5"};

std::vector<std::string> Keys(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> keys;
  for (const auto& part : parts) keys.insert(keys.end(), part.begin(), part.end());
  return keys;
}

class WriteBackRun : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "DOCS");
    fs::create_directories(dir_ / "tmp");
    for (int n = 1; n <= 4; ++n) harness::WriteFile(Document(n), "Fax " + std::to_string(n) + "\r\n");
  }

  fs::path Document(int n) const { return dir_ / "DOCS" / ("DOC" + std::to_string(n) + ".TXT"); }
  std::string DocumentName(int n) const { return Document(n).string(); }

  // Four jobs as other programs write them: job 1 bare with blanks, job 2
  // with a fax number of 20 characters, job 3 sent, job 4 quoted.
  std::string Envelope() const {
    return DocumentName(1) + ", 0301 111 ,Job 1,01.06.94,10:00,001,001\r\n" + "\"" + DocumentName(2) +
           "\",\"0301 2222 3333 4444\",\"Job 2\",\"02.06.94\",\"11:00\",\"002\",\"001\"\r\n" + "\"" + DocumentName(3) +
           "\",\"!0301 333\",\"Job 3, Sent\",\"03.06.1994\",\"12:00\",\"003\",\"002\"\r\n" + "\"" + DocumentName(4) +
           "\",\"0301 444\",\"Job 4\",\"04.06.94\",\"13:00\",\"004\",\"002\"\r\n";
  }
  // The lines as the write-back writes them for the jobs as they were; a
  // fax number the operator did not edit keeps all its characters.
  std::string Line(int n, const std::string& fax = "") const {
    const char* faxes[] = {"", "0301 111", "0301 2222 3333 4444", "!0301 333", "0301 444"};
    const char* rest[] = {
        "", "\"Job 1\",\"01.06.94\",\"10:00\",\"001\",\"001\"", "\"Job 2\",\"02.06.94\",\"11:00\",\"002\",\"001\"",
        "\"Job 3, Sent\",\"03.06.1994\",\"12:00\",\"003\",\"002\"", "\"Job 4\",\"04.06.94\",\"13:00\",\"004\",\"002\""};
    return "\"" + DocumentName(n) + "\",\"" + (fax.empty() ? faxes[n] : fax) + "\"," + rest[n] + "\r\n";
  }

  harness::Run Run(const std::vector<std::string>& keys) {
    harness::WriteFile(dir_ / "ENVELOP.FAX", Envelope());
    harness::Run run = harness::RunSpooler(dir_.path(), keys, {"--temp-dir", (dir_ / "tmp").string()});
    EXPECT_EQ(run.status, 3) << run.output;
    return run;
  }

  std::string EnvelopeNow() const { return harness::ReadFile(dir_ / "ENVELOP.FAX"); }

  harness::TempDir dir_;
};

TEST_F(WriteBackRun, ListLeftWithoutChangesLeavesTheFileAsItWas) {
  const std::vector<std::vector<std::string>> flows = {
      Keys({kAll, kLeave}),
      Keys({kAll, {"Down", "Del"}, kLeave}),
      Keys({kAll, {"Del", "Del", "Del", "Del"}}),
  };
  for (const auto& keys : flows) {
    SCOPED_TRACE(keys[3]);
    Run(keys);
    EXPECT_EQ(EnvelopeNow(), Envelope());
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp")) << "no temporary copy is made";
  }
}

TEST_F(WriteBackRun, TheOperatorsChangesReachTheFile) {
  struct Flow {
    const char* what;
    std::vector<std::string> keys;
    std::string expected;
    std::vector<int> deletedDocuments;
  };
  const std::vector<Flow> flows = {
      {"second job deleted", Keys({kAll, {"Down"}, kDelete, kLeave}), Line(1) + Line(3) + Line(4), {2}},
      {"first and last deleted, the list ends",
       Keys({kAll, kDelete, {"End"}, kDelete, {"Del", "Del"}}),
       Line(2) + Line(3),
       {1, 4}},
      {"fax number edited",
       Keys({kAll, {"Esc", "text:4", "text:0409999", "Enter"}, kLeave}),
       Line(1, "0409999") + Line(2) + Line(3) + Line(4),
       {}},
      {"number of a sent job edited",
       Keys({kAll, {"Down", "Down", "Esc", "text:4", "text:0409999", "Enter"}, kLeave}),
       Line(1) + Line(2) + Line(3, "!0409999") + Line(4),
       {}},
      {"number edit left without accepting",
       Keys({kAll, {"Esc", "text:4", "text:0409999", "Down"}, kLeave}),
       Line(1) + Line(2) + Line(3) + Line(4),
       {}},
      {"deleted outside the selection kept", Keys({kJobs2To3, kDelete, kLeave}), Line(1) + Line(3) + Line(4), {2}},
      {"deleted in one list, edited in the next",
       Keys({kAll, kDelete, kLeave, kJobs2To3, {"Esc", "text:4", "text:0409999", "Enter"}, kLeave}),
       Line(2, "0409999") + Line(3) + Line(4),
       {1}},
  };
  for (const auto& flow : flows) {
    SCOPED_TRACE(flow.what);
    SetUp();
    Run(flow.keys);
    EXPECT_EQ(EnvelopeNow(), flow.expected);
    for (int n = 1; n <= 4; ++n) {
      const bool deleted =
          std::find(flow.deletedDocuments.begin(), flow.deletedDocuments.end(), n) != flow.deletedDocuments.end();
      EXPECT_EQ(fs::exists(Document(n)), !deleted) << "document " << n;
    }
    // Only the claim's lock file stays in the temporary directory.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "tmp"), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::exists(dir_ / "tmp" / "TXJOBQ.LCK"));
  }
}

// The copy over the envelope file fails: the operator is asked, and after
// no the old file stands, TXJOBQ.TMP holds the new content and the deleted
// job's document is still there.
TEST_F(WriteBackRun, FailedCopyAsksAndKeepsEverything) {
  harness::WriteFile(dir_ / "ENVELOP.FAX", Envelope());
  ::chmod((dir_ / "ENVELOP.FAX").c_str(), 0444);
  const auto run = harness::RunSpooler(dir_.path(), Keys({kAll, {"Down"}, kDelete, kLeave, {"text:J", "text:N"}}),
                                       {"--temp-dir", (dir_ / "tmp").string()});
  EXPECT_EQ(run.status, 3) << run.output;
  const std::string question = "Fehler 87 beim Kopieren.  Neuer Versuch ?";
  int asked = 0;
  for (const auto& frame : run.frames) asked += frame.Contains(question) ? 1 : 0;
  EXPECT_EQ(asked, 2) << "asked again after yes";
  EXPECT_TRUE(run.Last().Contains("Faxspooler - Selektion")) << run.Last().Text();
  EXPECT_EQ(EnvelopeNow(), Envelope());
  EXPECT_EQ(harness::ReadFile(dir_ / "tmp" / "TXJOBQ.TMP"), Line(1) + Line(3) + Line(4));
  EXPECT_TRUE(fs::exists(Document(2)));
}

}  // namespace
