// The write-back and the directory test on directories others share: the
// envelope claim refused and tried again, the temporary files of killed
// copies removed, and no file made or opened through a link.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/intake.h"
#include "core/jobstore.h"
#include "core/selection.h"
#include "core/txjobq.h"
#include "core/writeback.h"
#include "runtime/base/config.h"
#include "runtime/testing/testing.h"
#include "tests/core_handover_support.h"
#include "tests/harness.h"
#include "tests/util_answering_console.h"
#include "util/filecopy.h"

namespace fs = std::filesystem;

namespace {

bool Shows(const std::vector<std::string>& screens, const std::string& utf8) {
  for (const auto& screen : screens) {
    if (screen.find(utf8) != std::string::npos) return true;
  }
  return false;
}

// Two jobs in one directory that is the envelope and the temporary directory
// alike; the first job deleted in the list.
class SharedDirectoryWriteBack : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = runtime::config();
    runtime::UseDirectoryForTest(dir_.path().string() + "/");
    for (int n = 1; n <= 2; ++n) harness::WriteFile(Document(n), "document");
    harness::WriteFile(dir_ / "ENVELOP.FAX", Line(1) + Line(2));
    EnvelopeDeletions = EnvelopeEdits = kFalse;
  }
  void TearDown() override {
    runtime::StopForTest();
    RegisterLibraryHandler(nullptr);  // its messages wait for a key no later test gives
    runtime::config() = saved_;
    EnvelopeDeletions = EnvelopeEdits = kFalse;
  }

  void ImportAndDeleteTheFirstJob(std::vector<testconsole::Answer> answers) {
    testconsole::StartAnswering(std::move(answers), screens_);
    RegisterLibraryHandler(ShowLibraryMessage);
    InitSelection();
    ASSERT_TRUE(ImportJobs());
    Long first = 1;
    ReadJob(first);
    JobBuffer.RemovalMark = 1;
    WriteJob();
    EnvelopeDeletions = kTrue;
  }

  fs::path Document(int n) const { return dir_ / ("DOC" + std::to_string(n) + ".TXT"); }
  std::string Line(int n) const {
    return harness::EnvelopeLine({Document(n).string(), "0721 " + std::to_string(n), "Job " + std::to_string(n),
                                  "01.06.26", "10:00", "001", "001"});
  }

  harness::TempDir dir_;
  std::vector<std::string> screens_;

 private:
  runtime::Config saved_;
};

// Between the intake and the end of the list the envelope file's lock file
// is spoiled: nothing is written back and the operator is told; once the
// lock file can be used again, the next write-back does it all.
TEST_F(SharedDirectoryWriteBack, RefusedEnvelopeClaimWritesNothingAndTheNextTryWritesAll) {
  harness::WriteFile(dir_ / "victim", "victim");
  const std::pair<const char*, void (*)(const fs::path&, const fs::path&)> spoils[] = {
      {"a directory", [](const fs::path& lock, const fs::path&) { fs::create_directory(lock); }},
      {"a link", [](const fs::path& lock, const fs::path& victim) { fs::create_symlink(victim, lock); }},
  };
  for (const auto& [what, spoil] : spoils) {
    SCOPED_TRACE(what);
    screens_.clear();
    harness::WriteFile(Document(1), "document");
    harness::WriteFile(dir_ / "ENVELOP.FAX", Line(1) + Line(2));
    ImportAndDeleteTheFirstJob({{"Enter", nullptr}, {"Enter", nullptr}});
    fs::remove(dir_ / "ENVELOP.LCK");
    spoil(dir_ / "ENVELOP.LCK", dir_ / "victim");
    WriteBackEnvelope();
    EXPECT_TRUE(Shows(screens_, "Die Sperrdatei ENVELOP.LCK kann nicht benutzt werden."));
    EXPECT_TRUE(Shows(screens_, "Die Auftragsdatei ENVELOP.FAX kann nicht gesperrt werden."));
    EXPECT_EQ(harness::ReadFile(dir_ / "ENVELOP.FAX"), Line(1) + Line(2));
    EXPECT_TRUE(fs::exists(Document(1)));
    EXPECT_FALSE(fs::exists(dir_ / "TXJOBQ.TMP"));
    EXPECT_EQ(EnvelopeDeletions, kTrue);

    fs::remove(dir_ / "ENVELOP.LCK");
    WriteBackEnvelope();
    EXPECT_EQ(harness::ReadFile(dir_ / "ENVELOP.FAX"), Line(2));
    EXPECT_FALSE(fs::exists(Document(1)));
    EXPECT_EQ(harness::ReadFile(dir_ / "victim"), "victim");
    DiscardStore();
    runtime::StopForTest();
  }
}

// Copies killed before they could remove their new files left them beside
// the envelope file; the next write-back removes them, and only them: no
// link is followed, nothing else of the directory is touched.
TEST_F(SharedDirectoryWriteBack, TemporaryFilesOfKilledCopiesAreRemoved) {
  harness::WriteFile(dir_ / "victim", "victim");
  const std::vector<std::string> stale = {"~CPY0000ABCD.TMP", "~CPYFFFFFFFF.TMP"};
  for (const auto& name : stale) harness::WriteFile(dir_ / name, std::string(4096, 'x'));
  const std::vector<std::string> kept = {"~CPY1234ABCD.TMP", "~CPY12345678.TMP", "~CPY123.TMP", "~cpy0000abcd.tmp",
                                         "X~CPY0000ABCD.TMP"};
  fs::create_symlink(dir_ / "victim", dir_ / kept[0]);
  fs::create_directory(dir_ / kept[1]);
  for (std::size_t i = 2; i < kept.size(); ++i) harness::WriteFile(dir_ / kept[i], "someone's");
  ImportAndDeleteTheFirstJob({});
  WriteBackEnvelope();
  EXPECT_EQ(harness::ReadFile(dir_ / "ENVELOP.FAX"), Line(2));
  for (const auto& name : stale) EXPECT_FALSE(fs::exists(dir_ / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(fs::symlink_status(dir_ / name))) << name;
  EXPECT_EQ(harness::ReadFile(dir_ / "victim"), "victim");
  DiscardStore();
}

// A copy killed for real leaves its file; it is gone after the next write-back.
TEST_F(SharedDirectoryWriteBack, TheFileOfACopyKilledForRealIsRemoved) {
  harness::WriteFile(dir_ / "big", std::string(16 << 20, 'x'));
  auto leftOver = [&] {
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      if (entry.path().filename().string().rfind("~CPY", 0) == 0) return true;
    }
    return false;
  };
  // Killed while its file exists; should it have been between two files
  // just then, it is copying again and killed again.
  for (int attempt = 0; attempt < 10 && !leftOver(); ++attempt) {
    const pid_t copier = ::fork();
    ASSERT_GE(copier, 0);
    if (copier == 0) {
      for (;;) {
        Text buffer(4096, ' ');
        Int16 status = 0;
        CopyFileData((dir_ / "big").string(), (dir_ / "ENVELOP.OLD").string(), buffer, status);
      }
    }
    for (int poll = 0; poll < 20000 && !leftOver(); ++poll) ::usleep(500);
    ::kill(copier, SIGKILL);
    ::waitpid(copier, nullptr, 0);
  }
  ASSERT_TRUE(leftOver());
  ImportAndDeleteTheFirstJob({});
  WriteBackEnvelope();
  EXPECT_FALSE(leftOver());
  EXPECT_EQ(harness::ReadFile(dir_ / "ENVELOP.FAX"), Line(2));
  DiscardStore();
}

// The directory test in a directory others may write to: a link left under
// the test file's name makes no file elsewhere and opens none.
class SharedDirectoryTest : public handover_test::HandoverTest {};

TEST_F(SharedDirectoryTest, TheDirectoryTestNeverGoesThroughALink) {
  const fs::path test = Path("out") / "TXJOBQ.TMP";
  handover_test::Spit(Path("victim"), "victim");
  fs::create_symlink(Path("victim"), test);
  EXPECT_TRUE(TestDirectoryWritable(OutDir()));
  EXPECT_EQ(handover_test::Slurp(Path("victim")), "victim");
  EXPECT_FALSE(fs::exists(fs::symlink_status(test)));

  fs::create_symlink(Path("made"), test);
  EXPECT_TRUE(TestDirectoryWritable(OutDir()));
  EXPECT_FALSE(fs::exists(Path("made"))) << "created through a dangling link";
  EXPECT_FALSE(fs::exists(fs::symlink_status(test)));
}

}  // namespace
