// A full disk while the intake writes the job store: the operator is told
// "Fehler 61" and is back at the selection, with nothing changed: no store
// left behind, ENVELOP.FAX as it was, no list of empty jobs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "tests/runtime_files_support.h"

namespace {

namespace fs = std::filesystem;

TEST(FullDisk, AStoreTheDiskCannotTakeIsReportedAndNothingChanges) {
  harness::TempDir dir;
  // 128 KiB hold the envelope file of 1,000 jobs (some 70 KiB) but not their
  // store (192 bytes a job).
  files_test::SmallTmpfs disk(dir / "voll", "128k");
  if (!disk.mounted()) GTEST_SKIP() << "this machine allows no tmpfs mount";
  std::string envelope;
  for (int i = 0; i < 1000; ++i) {
    envelope += harness::EnvelopeLine({"F:\\FAXDOC\\D" + std::to_string(i) + ".TXT", "0721 " + std::to_string(i),
                                       "Kunde " + std::to_string(i), "01.06.94", "10:00", "001", "001"});
  }
  harness::WriteFile(dir / "voll" / "ENVELOP.FAX", envelope);

  const harness::Run run = harness::RunSpooler(dir / "voll", {"Enter", "F10", "text:j", "Enter"});
  ASSERT_EQ(run.status, 3) << run.output;
  const harness::Frame* message = run.Find("Fehler 61: Der Job-Speicher FAXENVLP kann nicht geschrieben werden.");
  ASSERT_NE(message, nullptr) << run.Last().Text();
  EXPECT_TRUE(
      message->Contains("Es wurden keine Auftr\xC3\xA4ge \xC3\xBC"
                        "bernommen."))
      << message->Text();
  EXPECT_EQ(run.Find("Faxspooler - Job Bearbeitung"), nullptr) << "no list was shown";
  EXPECT_EQ(run.Find("Keine S\xC3\xA4tze"), nullptr);
  EXPECT_TRUE(run.Last().Contains("Faxspooler - Selektion")) << run.Last().Text();
  EXPECT_FALSE(fs::exists(dir / "voll" / "FAXENVLP"));
  EXPECT_EQ(harness::ReadFile(dir / "voll" / "ENVELOP.FAX"), envelope);
}

}  // namespace
