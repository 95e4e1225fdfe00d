// A claim whose lock file cannot be used, through the real programs: the
// submission tool writes nothing and fails, the intake says why and returns
// to the selection, the write-back says why, leaves ENVELOP.FAX alone and
// tries again at the next end of a list.  And TXJOBQ.TMP in a shared
// temporary directory is never written through someone else's link.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace fs = std::filesystem;
using harness::ReadFile;
using harness::TempDir;
using harness::WriteFile;

namespace {

const std::string kFaxsubmit = std::string(TXJOBQ_TOOLS_DIR) + "/faxsubmit";
const std::vector<std::string> kConfirm = {"F10", "F10", "text:J"};
const char kSelection[] = "Faxspooler - Selektion";
const char kJobList[] = "Faxspooler - Job Bearbeitung";
const char kNoJobs[] = "Keine S\xC3\xA4tze im Auswahlbereich";

std::vector<std::string> Keys(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> keys;
  for (const auto& part : parts) keys.insert(keys.end(), part.begin(), part.end());
  return keys;
}

int CountFrames(const harness::Run& run, const std::string& utf8) {
  int count = 0;
  for (const auto& frame : run.frames) count += frame.Contains(utf8) ? 1 : 0;
  return count;
}

// One way a lock file cannot be used; asUser: run the program as another
// user, for whom the lock file is root's file of mode 0644.
struct Spoil {
  const char* what;
  bool asUser;
  std::function<void(const fs::path& lock)> make;
};

// Jobs with their documents in a directory that the other user may use as
// fully as its owner, so that only the lock file stands in the way.
class SpoiledClaim : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "tmp");
    WriteFile(dir_ / "DOC1.TXT", "Fax 1\r\n");
    WriteFile(dir_ / "DOC2.TXT", "Fax 2\r\n");
    WriteFile(Envelope(),
              harness::EnvelopeLine({Document(1), "0721 1", "Alpha", "01.06.26", "10:00", "001", "001"}) +
                  harness::EnvelopeLine({Document(2), "0721 2", "Beta", "01.06.26", "10:00", "001", "001"}));
    WriteFile(dir_ / "victim", "root's own file\r\n");
    ::chmod((dir_ / "victim").c_str(), 0600);
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
      if (entry.path().filename() != "victim") fs::permissions(entry.path(), fs::perms::all);
    }
    fs::permissions(dir_.path(), fs::perms::all);
    before_ = ReadFile(Envelope());
  }

  std::vector<Spoil> Spoils() const {
    std::vector<Spoil> spoils = {
        {"a directory", false, [](const fs::path& lock) { fs::create_directory(lock); }},
        {"a link", false, [this](const fs::path& lock) { fs::create_symlink(dir_ / "victim", lock); }},
    };
    if (harness::CanRunAsAnotherUser()) {
      spoils.push_back({"another user's file of mode 0644", true, [](const fs::path& lock) {
                          WriteFile(lock, "");
                          ::chmod(lock.c_str(), 0644);
                        }});
    }
    return spoils;
  }

  harness::Run Station(const Spoil& spoil, const std::vector<std::string>& keys) const {
    const std::vector<std::string> args = {"--temp-dir", (dir_ / "tmp").string()};
    return spoil.asUser ? harness::RunSpoolerAs(harness::kOtherUser, dir_.path(), keys, args)
                        : harness::RunSpooler(dir_.path(), keys, args);
  }

  // faxsubmit's exit status; its error output in errors.
  int Submit(const Spoil& spoil, std::string& errors) const {
    std::vector<std::string> args = spoil.asUser ? harness::AsUser(harness::kOtherUser) : std::vector<std::string>{};
    args.insert(args.end(), {kFaxsubmit, "--envelope-dir", dir_.path().string(), "--document", Document(1), "--fax",
                             "0721 3", "--name", "Gamma"});
    const fs::path errorFile = dir_ / "tmp" / "errors.txt";
    std::vector<char*> argv;  // made before the fork: the child allocates nothing
    for (auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int out = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(out, 2);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    errors = ReadFile(errorFile);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  }

  // The spoiled lock file goes, so the next case starts clean.
  void Restore(const fs::path& lock) const { fs::remove_all(lock); }

  std::string Document(int n) const { return (dir_ / ("DOC" + std::to_string(n) + ".TXT")).string(); }
  fs::path Envelope() const { return dir_ / "ENVELOP.FAX"; }

  TempDir dir_;
  std::string before_;
};

TEST_F(SpoiledClaim, SubmissionWritesNothingAndFails) {
  for (const auto& spoil : Spoils()) {
    SCOPED_TRACE(spoil.what);
    spoil.make(dir_ / "ENVELOP.LCK");
    std::string errors;
    EXPECT_EQ(Submit(spoil, errors), 1);
    EXPECT_NE(errors.find("ENVELOP.LCK"), std::string::npos) << errors;
    EXPECT_EQ(ReadFile(Envelope()), before_);
    EXPECT_EQ(ReadFile(dir_ / "victim"), "root's own file\r\n");
    Restore(dir_ / "ENVELOP.LCK");
  }
}

TEST_F(SpoiledClaim, IntakeSaysWhyAndReturnsToTheSelection) {
  for (const auto& spoil : Spoils()) {
    SCOPED_TRACE(spoil.what);
    spoil.make(dir_ / "ENVELOP.LCK");
    const auto run = Station(spoil, Keys({kConfirm, {"Enter"}}));
    EXPECT_EQ(run.status, 3) << run.output;
    EXPECT_NE(run.Find("Die Sperrdatei ENVELOP.LCK kann nicht benutzt werden."), nullptr);
    EXPECT_EQ(run.Find(kNoJobs), nullptr) << "the reason alone is shown";
    EXPECT_EQ(run.Find(kJobList), nullptr);
    EXPECT_TRUE(run.Last().Contains(kSelection)) << run.Last().Text();
    EXPECT_FALSE(fs::exists(dir_ / "FAXENVLP"));
    EXPECT_EQ(ReadFile(Envelope()), before_);
    Restore(dir_ / "ENVELOP.LCK");
  }
}

// The claim of TXJOBQ.TMP is the write-back's alone: the list runs, a job is
// deleted, the write-back is refused, and the store stays for the next
// intake, which tries again (and, refused again, says so and stops there).
TEST_F(SpoiledClaim, WriteBackSaysWhyKeepsTheFileAndTriesAgainAtTheNextEndOfAList) {
  const std::vector<std::string> refused = {"Enter", "Enter"};  // the library's message, the write-back's
  for (const auto& spoil : Spoils()) {
    SCOPED_TRACE(spoil.what);
    spoil.make(dir_ / "tmp" / "TXJOBQ.LCK");
    const auto run =
        Station(spoil, Keys({kConfirm, {"Esc", "text:5", "Esc", "text:1"}, refused, kConfirm, refused, {"Enter"}}));
    EXPECT_EQ(run.status, 3) << run.output;
    EXPECT_EQ(CountFrames(run, "Die Sperrdatei TXJOBQ.LCK kann nicht benutzt werden."), 2);
    EXPECT_EQ(CountFrames(run, "TXJOBQ.TMP kann nicht gesperrt werden."), 2);
    EXPECT_TRUE(run.Last().Contains(kSelection)) << run.Last().Text();
    EXPECT_EQ(ReadFile(Envelope()), before_);
    EXPECT_TRUE(fs::exists(Document(1)));
    EXPECT_FALSE(fs::exists(dir_ / "tmp" / "TXJOBQ.TMP"));
    EXPECT_EQ(ReadFile(dir_ / "victim"), "root's own file\r\n");
    EXPECT_NE(run.Find("nderungen einer abgebrochenen Sitzung konnten nicht"), nullptr);
    EXPECT_TRUE(fs::exists(dir_ / "FAXENVLP")) << "the deletion is kept for a later write-back";
    fs::remove(dir_ / "FAXENVLP");
    Restore(dir_ / "tmp" / "TXJOBQ.LCK");
  }
}

// A temporary directory open to all, as /tmp: another user's link under the
// name TXJOBQ.TMP is removed, not written through, by a station of root;
// another user's file that this station may not remove stops the write-back.
TEST_F(SpoiledClaim, TheTemporaryCopyIsNeverWrittenThroughAnotherUsersEntry) {
  if (!harness::CanRunAsAnotherUser()) GTEST_SKIP() << "needs root and setpriv for a second user";
  const fs::path temp = dir_ / "tmp";
  ::chmod(temp.c_str(), 01777);
  const std::string afterDeletion =
      harness::EnvelopeLine({Document(2), "0721 2", "Beta", "01.06.26", "10:00", "001", "001"});
  const auto keys = Keys({kConfirm, {"Esc", "text:5", "Esc", "text:1"}});

  fs::create_symlink(dir_ / "victim", temp / "TXJOBQ.TMP");
  ASSERT_EQ(::lchown((temp / "TXJOBQ.TMP").c_str(), harness::kOtherUser, harness::kOtherUser), 0);
  auto run = harness::RunSpooler(dir_.path(), keys, {"--temp-dir", temp.string()});
  EXPECT_EQ(run.status, 3) << run.output;
  EXPECT_EQ(ReadFile(dir_ / "victim"), "root's own file\r\n");
  EXPECT_EQ(ReadFile(Envelope()), afterDeletion) << "written back through a file of its own";
  EXPECT_FALSE(fs::exists(fs::symlink_status(temp / "TXJOBQ.TMP")));

  WriteFile(Envelope(), before_);
  WriteFile(Document(1), "Fax 1\r\n");
  WriteFile(temp / "TXJOBQ.TMP", "root's copy\r\n");
  ::chmod((temp / "TXJOBQ.TMP").c_str(), 0644);
  run = harness::RunSpoolerAs(harness::kOtherUser, dir_.path(), Keys({keys, {"Enter"}}), {"--temp-dir", temp.string()});
  EXPECT_EQ(run.status, 3) << run.output;
  EXPECT_NE(run.Find("Fehler 75: TXJOBQ.TMP kann nicht angelegt werden."), nullptr);
  EXPECT_EQ(ReadFile(temp / "TXJOBQ.TMP"), "root's copy\r\n");
  EXPECT_EQ(ReadFile(Envelope()), before_);
  EXPECT_TRUE(fs::exists(Document(1)));
}

}  // namespace
