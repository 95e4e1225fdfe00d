// Claims between processes: the job store refused at once while another
// process holds it and free again when that process dies, the envelope file
// waited for, claims held twice and released when not held.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "rtlib/rtlib.h"
#include "runtime/console/console.h"
#include "runtime/testing/testing.h"
#include "tests/runtime_files_support.h"

namespace {

using files_test::FilesTest;
using files_test::LockedByOthers;
using files_test::Slurp;
using files_test::Spit;

Long Request(const Text& command) {
  Long r1 = -7, r2 = -7, r3 = -7;
  LockRequest(command, r1, r2, r3);
  EXPECT_EQ(r2, 0);
  EXPECT_EQ(r3, 0);
  return r1;
}

// A child process that takes the claim, reports r1 through a pipe and then
// waits to be killed.
pid_t HoldInChild(const Text& command, Long& r1) {
  int channel[2];
  if (::pipe(channel) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    Long result = 0, unused2 = 0, unused3 = 0;
    LockRequest(command, result, unused2, unused3);
    (void)!::write(channel[1], &result, sizeof result);
    for (;;) ::pause();
  }
  ::close(channel[1]);
  r1 = -1;
  if (::read(channel[0], &r1, sizeof r1) != static_cast<ssize_t>(sizeof r1)) r1 = -1;
  ::close(channel[0]);
  return child;
}

class RuntimeClaims : public FilesTest {};

TEST_F(RuntimeClaims, JobStoreRefusedWhileHeldAndFreeWhenTheHolderDies) {
  // An envelope directory open to all, as stations of several users share it.
  std::filesystem::permissions(Dir(), std::filesystem::perms::all);
  const Text claim = "7" + PadText("FAXENVLP", 8) + "1";
  Long childResult = 0;
  const pid_t holder = HoldInChild(claim, childResult);
  ASSERT_GT(holder, 0);
  ASSERT_EQ(childResult, 1);
  EXPECT_TRUE(LockedByOthers(Dir() + "FAXENVLP.LCK"));

  EXPECT_EQ(Request(claim), 0);  // refused at once

  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  EXPECT_EQ(Request(claim), 1);
  EXPECT_EQ(Request(claim), 1);  // held already: again at once
  EXPECT_TRUE(LockedByOthers(Dir() + "FAXENVLP.LCK"));
  Request("8" + PadText("FAXENVLP", 8));
  EXPECT_FALSE(LockedByOthers(Dir() + "FAXENVLP.LCK"));
  EXPECT_TRUE(std::filesystem::exists(Path("FAXENVLP.LCK")));  // lock files stay
  // Stations of other users must be able to open it for their write lock.
  const auto perms = std::filesystem::status(Path("FAXENVLP.LCK")).permissions();
  EXPECT_NE(perms & std::filesystem::perms::others_write, std::filesystem::perms::none);
}

// A console that keeps the status row of every screen it is shown, and says
// so through a pipe when the waiting text appears.
class StatusRecorder : public runtime::Backend {
 public:
  explicit StatusRecorder(int signalFd) : signalFd_(signalFd) {}
  void Present(const runtime::Screen& screen) override {
    rows.push_back(screen.RowText(23));
    if (rows.back().find("Warte auf Freigabe") != std::string::npos && signalFd_ >= 0) {
      (void)!::write(signalFd_, "w", 1);
      signalFd_ = -1;
    }
  }
  runtime::Key WaitKey(const runtime::Screen&) override { throw runtime::ScriptExhausted(); }
  void Bell() override {}
  void Shutdown() override {}
  std::vector<std::string> rows;

 private:
  int signalFd_;
};

std::vector<Text> delivered;

void RecordMessage() {
  FetchLibraryMessage();
  delivered.push_back(Shared.LibraryMessage);
}

TEST_F(RuntimeClaims, RefusedJobStoreRaisesTheLibrarysMessage) {
  runtime::StartForTest({});
  delivered.clear();
  RegisterLibraryHandler(&RecordMessage);
  const Text claim = "7" + PadText("FAXENVLP", 8) + "1";
  Long childResult = 0;
  const pid_t holder = HoldInChild(claim, childResult);
  ASSERT_EQ(childResult, 1);
  EXPECT_EQ(Request(claim), 0);
  EXPECT_EQ(delivered, (std::vector<Text>{"Ein anderer Arbeitsplatz arbeitet gerade mit dem Job-Speicher."}));
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  EXPECT_EQ(Request(claim), 1);
  EXPECT_EQ(delivered.size(), 1u);
}

TEST_F(RuntimeClaims, EnvelopeClaimWaitsWithAStatusTextUntilTheHolderLetsGo) {
  const Text claim = "5" + PadText("ENVELOP", 8);
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    ::close(release[1]);
    Long r1 = 0, r2 = 0, r3 = 0;
    LockRequest(claim, r1, r2, r3);
    (void)!::write(ready[1], "x", 1);
    // Until the waiting text is on the screen; should it never come, the
    // holder still goes after a while so that the test fails instead of hanging.
    pollfd wait{release[0], POLLIN, 0};
    ::poll(&wait, 1, 10000);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);

  runtime::StartForTest({});
  auto recorder = std::make_unique<StatusRecorder>(release[1]);
  StatusRecorder& seen = *recorder;
  runtime::SetBackend(std::move(recorder));
  Request(claim);  // returns only once the holder has gone
  ::close(release[1]);
  ::waitpid(holder, nullptr, 0);

  const std::string waiting = "Warte auf Freigabe der Auftragsdatei ENVELOP.FAX ...";
  EXPECT_TRUE(std::any_of(seen.rows.begin(), seen.rows.end(),
                          [&](const std::string& row) { return row.find(waiting) != std::string::npos; }));
  EXPECT_EQ(runtime::screen().RowText(23).find("Warte"), std::string::npos);  // cleared after
  EXPECT_TRUE(LockedByOthers(Dir() + "ENVELOP.LCK"));
  const std::size_t shown = seen.rows.size();
  Request(claim);  // held already: no wait
  EXPECT_EQ(seen.rows.size(), shown);
  Request("6" + PadText("ENVELOP", 8));
  EXPECT_FALSE(LockedByOthers(Dir() + "ENVELOP.LCK"));
  runtime::SetBackend(nullptr);
}

// The wait borrows SIGALRM to look up now and then: a handler and a mask of
// the program's own are as they were afterwards, and its handler never ran.
volatile sig_atomic_t programAlarms = 0;
void ProgramAlarm(int) { programAlarms = programAlarms + 1; }

TEST_F(RuntimeClaims, AWaitLeavesTheAlarmSignalAsItFoundIt) {
  const Text claim = "5" + PadText("ENVELOP", 8);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    Long r1 = 0, r2 = 0, r3 = 0;
    LockRequest(claim, r1, r2, r3);
    (void)!::write(ready[1], "x", 1);
    ::poll(nullptr, 0, 500);  // several of the wait's looks
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  struct sigaction own {};
  own.sa_handler = ProgramAlarm;
  sigemptyset(&own.sa_mask);
  struct sigaction saved {};
  ASSERT_EQ(::sigaction(SIGALRM, &own, &saved), 0);
  sigset_t alarm, maskBefore, maskAfter;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  ::pthread_sigmask(SIG_BLOCK, &alarm, &maskBefore);

  EXPECT_EQ(Request(claim), 1);
  ::waitpid(holder, nullptr, 0);

  struct sigaction after {};
  ::sigaction(SIGALRM, &saved, &after);
  ::pthread_sigmask(SIG_SETMASK, &maskBefore, &maskAfter);
  EXPECT_EQ(after.sa_handler, &ProgramAlarm);
  EXPECT_EQ(::sigismember(&maskAfter, SIGALRM), 1) << "blocked as the program had it";
  EXPECT_EQ(programAlarms, 0);
  Request("6" + PadText("ENVELOP", 8));
}

// Every claim, one lock file spoiled in each way: the claim is refused with
// the library's message naming the lock file, nothing is held, nothing is
// made or changed through a link, and the claim is granted once the lock
// file is usable again.
TEST_F(RuntimeClaims, AClaimWhoseLockFileCannotBeUsedIsRefused) {
  runtime::config().tempDir = Dir();
  Spit(Path("victim"), "not a lock file");
  struct Spoil {
    const char* what;
    void (*make)(const std::filesystem::path& lock, const std::filesystem::path& dir);
  };
  const Spoil spoils[] = {
      {"a directory", [](const auto& lock, const auto&) { std::filesystem::create_directory(lock); }},
      {"a link to a file",
       [](const auto& lock, const auto& dir) { std::filesystem::create_symlink(dir / "victim", lock); }},
      {"a link to nothing",
       [](const auto& lock, const auto& dir) { std::filesystem::create_symlink(dir / "made", lock); }},
      {"a pipe", [](const auto& lock, const auto&) { ::mkfifo(lock.c_str(), 0666); }},
  };
  const std::pair<Text, Text> claims[] = {
      {"5" + PadText("ENVELOP", 8), "ENVELOP"},
      {"7" + PadText("FAXENVLP", 8) + "1", "FAXENVLP"},
      {"9" + PadText("TXJOBQ", 8), "TXJOBQ"},
      {"3" + PadText("A10110", 8) + "1", "A10110"},
  };
  for (const auto& spoil : spoils) {
    for (const auto& [command, name] : claims) {
      SCOPED_TRACE(std::string(spoil.what) + " for " + command);
      runtime::StartForTest({});
      delivered.clear();
      RegisterLibraryHandler(&RecordMessage);
      const auto lock = Path(name + ".LCK");
      spoil.make(lock, Path(""));
      EXPECT_EQ(Request(command), 0);
      EXPECT_EQ(delivered, (std::vector<Text>{"Die Sperrdatei " + name + ".LCK kann nicht benutzt werden."}));
      EXPECT_EQ(Slurp(Path("victim")), "not a lock file");
      EXPECT_FALSE(LockedByOthers(Dir() + "victim"));
      EXPECT_FALSE(std::filesystem::exists(Path("made")));
      std::filesystem::remove(lock);
      EXPECT_EQ(Request(command), 1) << "nothing of the refusal is held";
      runtime::ReleaseAllClaims();
      std::filesystem::remove(lock);
    }
  }
  RegisterLibraryHandler(nullptr);
}

// Stations of other users: a lock file that user may not write, and a
// directory where it may not make one.
TEST_F(RuntimeClaims, AnotherUsersLockFileThatCannotBeWrittenIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  std::filesystem::permissions(Path(""), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                             std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                             std::filesystem::perms::others_exec);
  Spit(Path("ENVELOP.LCK"), "");
  std::filesystem::permissions(Path("ENVELOP.LCK"),
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_read | std::filesystem::perms::others_read);
  const Text commands[] = {"5" + PadText("ENVELOP", 8), "7" + PadText("FAXENVLP", 8) + "1"};
  for (const Text& command : commands) {
    SCOPED_TRACE(command);
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Long r1 = -1, r2 = 0, r3 = 0;
      if (::setresgid(65534, 65534, 65534) == 0 && ::setresuid(65534, 65534, 65534) == 0) {
        LockRequest(command, r1, r2, r3);
      }
      (void)!::write(channel[1], &r1, sizeof r1);
      ::_exit(0);
    }
    ::close(channel[1]);
    Long r1 = -1;
    EXPECT_EQ(::read(channel[0], &r1, sizeof r1), static_cast<ssize_t>(sizeof r1));
    ::close(channel[0]);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(r1, 0);
  }
  EXPECT_FALSE(std::filesystem::exists(Path("FAXENVLP.LCK")));
}

TEST_F(RuntimeClaims, KeyedFilesAreClaimedInTheDataDirectory) {
  std::filesystem::create_directories(Path("data"));
  runtime::config().dataDir = Dir() + "data/";
  Request("3" + PadText("A10110", 8) + "1");
  EXPECT_TRUE(LockedByOthers(Dir() + "data/A10110.LCK"));
  EXPECT_FALSE(std::filesystem::exists(Path("A10110.LCK")));
  Request("4" + PadText("A10110", 8));
  EXPECT_FALSE(LockedByOthers(Dir() + "data/A10110.LCK"));
}

TEST_F(RuntimeClaims, ReleasingWhatIsNotHeldAndUnknownCommandsDoNothing) {
  for (const Text& command : {Text("6ENVELOP "), Text("8FAXENVLP"), Text("4A10110  "), Text("0X"), Text(""),
                              Text("2FAXENVLP 77"), Text("2FAXENVLP x")}) {
    Request(command);
  }
  EXPECT_FALSE(std::filesystem::exists(Path("ENVELOP.LCK")));
  EXPECT_EQ(Request("7" + PadText("FAXENVLP", 8) + "1"), 1);
}

TEST_F(RuntimeClaims, AForkedChildNeitherHoldsNorKeepsTheParentsClaims) {
  const Text claim = "7" + PadText("FAXENVLP", 8) + "1";
  EXPECT_EQ(Request(claim), 1);
  Long childResult = 0;
  pid_t child = HoldInChild(claim, childResult);
  EXPECT_EQ(childResult, 0);  // the parent's claim is the parent's
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  runtime::ReleaseAllClaims();
  child = HoldInChild(claim, childResult);
  EXPECT_EQ(childResult, 1);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

}  // namespace
