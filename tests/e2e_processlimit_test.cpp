// A station whose user is at its process limit, so that the system gives it
// no thread and no child, takes in a large envelope file to the same list
// and the same store as any other station, and says nothing of it.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/envelope_generator.h"
#include "tests/harness.h"

namespace {

namespace fs = std::filesystem;

// The selection confirmed with its defaults: short-name order.
const std::vector<std::string> kConfirm = {"F10", "F10", "text:J"};
const char* const kPrlimit = "/usr/bin/prlimit";

// Another user with room for one process: the program itself, no thread.
// The limit counts every process of the user on the machine, so it is a
// user of this test's own, a user id made from the test's process id that
// no account and no other run has (the other user of the tests runs
// programs of other tests meanwhile).
std::vector<std::string> AsUserWithoutThreads() {
  std::vector<std::string> launcher = {kPrlimit, "--nproc=1", "--"};
  for (const std::string& part : harness::AsUser((1 << 30) + static_cast<int>(::getpid()))) launcher.push_back(part);
  return launcher;
}

int Status(const std::vector<std::string>& command) {
  std::string line;
  for (const std::string& part : command) line += "'" + part + "' ";
  const int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Built {
  std::string store;
  std::string firstScreen;
};

TEST(ProcessLimit, AStationAtItsLimitBuildsTheSameStore) {
  if (!harness::CanRunAsAnotherUser() || ::access(kPrlimit, X_OK) != 0) {
    GTEST_SKIP() << "needs root, setpriv and prlimit for a user at its process limit";
  }
  std::vector<std::string> noFork = AsUserWithoutThreads();
  noFork.insert(noFork.end(), {"/bin/sh", "-c", "/bin/true"});
  ASSERT_NE(Status(noFork), 0) << "the process limit lets that user start another process";

  harness::TempDir dir;
  ::chmod(dir.path().c_str(), 0777);
  std::string envelope;
  for (long n = 1; envelope.size() < 3u * 1024 * 1024; ++n) envelope += bench::EnvelopeLine(bench::MakeJob(7, n, "F:"));
  harness::WriteFile(dir / "ENVELOP.FAX", envelope);
  ::chmod((dir / "ENVELOP.FAX").c_str(), 0666);

  // The leak checker of a sanitizer build needs a thread of its own at exit.
  const std::vector<std::string> environment = {"ASAN_OPTIONS=detect_leaks=0"};
  const auto build = [&](const std::vector<std::string>& launcher) {
    harness::SpoolerProcess station(dir.path(), kConfirm, {}, environment, launcher);
    const harness::Run run = station.Finish();
    Built built;
    EXPECT_EQ(run.status, 3) << run.output;
    if (!run.frames.empty()) built.firstScreen = run.Last().Text();
    built.store = harness::ReadFile(dir / "FAXENVLP");
    // The run ended inside the list: its store would be taken over next.
    fs::remove(dir / "FAXENVLP");
    return built;
  };
  const Built usual = build(harness::AsUser(harness::kOtherUser));
  const Built alone = build(AsUserWithoutThreads());
  EXPECT_GT(usual.store.size(), 30000u * 192);
  EXPECT_TRUE(alone.store == usual.store)
      << "the stores differ: " << alone.store.size() << " bytes at the limit, " << usual.store.size() << " without";
  EXPECT_EQ(alone.firstScreen, usual.firstScreen);
  EXPECT_EQ(harness::ReadFile(dir / "ENVELOP.FAX"), envelope);
}

}  // namespace
