// The job list in-process on a real store of three jobs: what each operator
// flow leaves in the store and in the flags that make the end of the list
// rewrite the envelope file, and the library settings while the list runs
// and after it.  A flow ends where the key script runs out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/joblist.h"
#include "core/jobstore.h"
#include "core/writeback.h"
#include "runtime/base/config.h"
#include "runtime/testing/testing.h"
#include "tests/harness.h"

namespace {

class JobListFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime::UseDirectoryForTest(temp_.path().string() + "/");
    EnvelopeDeletions = kFalse;
    EnvelopeEdits = kFalse;
    LineMode = 0;
  }
  void TearDown() override { Stop(); }

  void Stop() {
    if (!started_) return;
    DiscardStore();
    runtime::StopForTest();
    started_ = false;
    EnvelopeDeletions = kFalse;
    EnvelopeEdits = kFalse;
    LineMode = 0;
  }

  void StartWithJobs(const std::vector<std::string>& keys, Long count = 3) {
    Stop();
    runtime::StartForTest(keys);
    started_ = true;
    ASSERT_TRUE(CreateStore());
    for (Long r = 1; r <= count; ++r) {
      JobBuffer = JobRecord{};
      AssignText(JobBuffer.ShortName, "Job " + std::to_string(r));
      AssignText(JobBuffer.FaxNumber, "030123" + std::to_string(r));
      AssignText(JobBuffer.JobDate, "010694");
      AssignText(JobBuffer.EnvelopeLine, "0000" + std::to_string(r));
      BufferedRecord = r;
      WriteJob();
    }
    JobCount = count;
    RelinkJobs();
  }

  // Runs the list until the script runs out; false when the list ended first.
  static bool RunUntilKeysRunOut() {
    try {
      RunJobList();
    } catch (const runtime::ScriptExhausted&) {
      return true;
    }
    return false;
  }

  static JobRecord Stored(Long record) {
    BufferedRecord = 0;
    ReadJob(record);
    return JobBuffer;
  }

  harness::TempDir temp_;
  bool started_ = false;
};

struct FlowCase {
  const char* name;
  std::vector<std::string> keys;  // the bar starts on job 2
  Int16 deletions;
  Int16 edits;
  Int16 removalMark;      // of job 2
  std::string faxNumber;  // of job 2
  Int16 numberEdited;
  Long firstJob;
  Long nextOfFirst;
};

TEST_F(JobListFlow, FlowsLeaveStoreAndFlags) {
  const std::vector<FlowCase> cases = {
      {"moving changes nothing", {"Down", "Up", "PgDn", "Home", "Down"}, 0, 0, 0, "0301232", 0, 1, 2},
      {"Del takes the job out and keeps its line", {"Del"}, 0, 0, 2, "0301232", 0, 1, 3},
      {"5 Auftrag l\x94schen deletes it", {"Esc", "text:5"}, kTrue, 0, 1, "0301232", 0, 1, 3},
      {"an accepted number is stored", {"Esc", "text:4", "text:0409999", "Enter"}, 0, kTrue, 0, "0409999", 1, 1, 2},
      {"a number left without accepting is not, but the flag is raised",
       {"Esc", "text:4", "text:0409999", "Up"},
       0,
       kTrue,
       0,
       "0301232",
       0,
       1,
       2},
      {"a cancelled menu changes nothing", {"Esc", "Esc"}, 0, 0, 0, "0301232", 0, 1, 2},
  };
  for (const FlowCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> keys{"Down"};
    keys.insert(keys.end(), c.keys.begin(), c.keys.end());
    StartWithJobs(keys);
    ASSERT_TRUE(RunUntilKeysRunOut());
    EXPECT_EQ(EnvelopeDeletions, c.deletions);
    EXPECT_EQ(EnvelopeEdits, c.edits);
    EXPECT_EQ(LineMode, 0);
    const JobRecord job = Stored(2);
    EXPECT_EQ(job.RemovalMark, c.removalMark);
    EXPECT_EQ(TextOf(job.FaxNumber), c.faxNumber + std::string(16 - c.faxNumber.size(), ' '));
    EXPECT_EQ(job.NumberEdited, c.numberEdited);
    EXPECT_EQ(FirstJob, c.firstJob);
    EXPECT_EQ(Stored(1).NextJob, c.nextOfFirst);
  }
}

TEST_F(JobListFlow, LibrarySettingsWhileTheListRunsAndAfter) {
  StartWithJobs({});
  Shared.ColourClass = 3;
  ASSERT_TRUE(RunUntilKeysRunOut());
  EXPECT_EQ(Shared.ScreenContext, 1);
  EXPECT_EQ(Shared.InputContext, 2);
  EXPECT_EQ(Shared.KeyFlags, "1001111111");
  EXPECT_EQ(Shared.ListActive, kTrue);
  EXPECT_EQ(Shared.ColourClass, 1);
  EXPECT_EQ(Shared.PromptMode, 1);

  // The only job taken out ends the list; nothing was changed, so the
  // envelope file is left alone and no key is needed after it.
  StartWithJobs({"Del"}, 1);
  ASSERT_FALSE(RunUntilKeysRunOut());
  EXPECT_EQ(FirstJob, 0);
  EXPECT_EQ(Shared.ScreenContext, 0);
  EXPECT_EQ(Shared.InputContext, 1);
  EXPECT_EQ(Shared.KeyFlags, "1000000000");
  EXPECT_EQ(Shared.ListActive, 0);
  EXPECT_EQ(Shared.ColourClass, 1);
}

}  // namespace
