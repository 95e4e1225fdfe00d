// Waits for a taken claim, through the real programs: the waiters block in
// the kernel on the lock file and are woken when the holder lets go (not
// when it dies), every job they were to append lands; and a station asked to
// end while it waits still ends in order: it takes a claim that comes free
// soon and goes on its way out, and one that stays taken ends the run where
// it stands, leaving nothing held and nothing the next station cannot take
// over.  In a terminal the status line says what the station waits for.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "rtlib/rtlib.h"
#include "runtime/base/config.h"
#include "tests/harness.h"
#include "tests/runtime_files_support.h"
#include "tests/tmux_session.h"

namespace fs = std::filesystem;
using harness::Claim;
using harness::ReadFile;
using harness::TempDir;
using harness::WriteFile;

namespace {

const std::string kFaxsubmit = std::string(TXJOBQ_TOOLS_DIR) + "/faxsubmit";
const std::vector<std::string> kConfirm = {"F10", "F10", "text:J"};

// Lock requests that wait in the kernel for the lock of the file, as
// /proc/locks lists them ("->" before the waiting one).
int BlockedOn(const fs::path& lockFile) {
  struct stat st {};
  if (::stat(lockFile.c_str(), &st) != 0) return 0;
  char id[64];
  std::snprintf(id, sizeof id, " %02x:%02x:%lu ", ::major(st.st_dev), ::minor(st.st_dev),
                static_cast<unsigned long>(st.st_ino));
  std::ifstream locks("/proc/locks");
  int blocked = 0;
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") != std::string::npos && line.find(id) != std::string::npos) ++blocked;
  }
  return blocked;
}

// False when that many never came (a run that sleeps between tries never
// shows up there).
bool AwaitBlockedOn(const fs::path& lockFile, int waiters) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (BlockedOn(lockFile) < waiters) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

bool StillRunning(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == 0; }

pid_t Start(const std::vector<std::string>& args) {
  std::vector<char*> argv;  // made before the fork: the child allocates nothing
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

int ExitStatus(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string Line(const fs::path& document, const std::string& name) {
  return harness::EnvelopeLine({document.string(), "0721 1", name, "01.06.26", "10:00", "0", "0"});
}

// A station of the library in a child process: it claims the envelope file,
// and on SIGUSR1 appends a job of its own and lets go of the claim, living on.
class Holder {
 public:
  Holder(const fs::path& dir, const std::string& line) {
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &usr1, &before);
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      runtime::config().envelopeDir = dir.string() + "/";
      Long r1 = 0, r2 = 0, r3 = 0;
      LockRequest("5" + PadText("ENVELOP", 8), r1, r2, r3);
      (void)!::write(ready[1], &r1, sizeof r1);
      int signal = 0;
      ::sigwait(&usr1, &signal);
      const int fd = ::open((dir / "ENVELOP.FAX").c_str(), O_WRONLY | O_APPEND);
      (void)!::write(fd, line.data(), line.size());
      ::fsync(fd);
      ::close(fd);
      LockRequest("6" + PadText("ENVELOP", 8), r1, r2, r3);
      for (;;) ::pause();
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::close(ready[1]);
    Long r1 = 0;
    granted_ = ::read(ready[0], &r1, sizeof r1) == static_cast<ssize_t>(sizeof r1) && r1 == 1;
    ::close(ready[0]);
  }
  ~Holder() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  bool granted() const { return granted_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool granted_ = false;
};

TEST(ClaimWaits, SubmissionsWaitingInTheKernelAreWokenWhenTheHolderLetsGo) {
  TempDir dir;
  const fs::path document = dir / "BRIEF.TXT";
  WriteFile(document, "Fax\r\n");
  const std::string before = Line(document, "Alt");
  WriteFile(dir / "ENVELOP.FAX", before);
  Holder holder(dir.path(), Line(document, "Halter"));
  ASSERT_TRUE(holder.granted());

  constexpr int kWaiters = 3;
  std::vector<pid_t> submissions;
  for (int i = 1; i <= kWaiters; ++i) {
    submissions.push_back(Start({kFaxsubmit, "--envelope-dir", dir.path().string(), "--document", document.string(),
                                 "--fax", "0721 1", "--name", "Wartend " + std::to_string(i), "--date", "01.06.26",
                                 "--time", "10:00", "--subscriber", "0", "--client", "0"}));
  }
  ASSERT_TRUE(AwaitBlockedOn(dir / "ENVELOP.LCK", kWaiters)) << BlockedOn(dir / "ENVELOP.LCK");
  for (const pid_t pid : submissions) EXPECT_TRUE(StillRunning(pid));
  EXPECT_EQ(ReadFile(dir / "ENVELOP.FAX"), before);

  ::kill(holder.pid(), SIGUSR1);
  for (const pid_t pid : submissions) EXPECT_EQ(ExitStatus(pid), 0);
  EXPECT_TRUE(StillRunning(holder.pid())) << "the release woke them, not the holder's end";

  const std::string now = ReadFile(dir / "ENVELOP.FAX");
  const std::string heldFirst = before + Line(document, "Halter");
  ASSERT_EQ(now.substr(0, heldFirst.size()), heldFirst);
  std::map<std::string, int> appended;
  for (std::size_t at = heldFirst.size(); at < now.size();) {
    const std::size_t end = now.find("\r\n", at) + 2;
    ++appended[now.substr(at, end - at)];
    at = end;
  }
  ASSERT_EQ(appended.size(), static_cast<std::size_t>(kWaiters));
  for (int i = 1; i <= kWaiters; ++i) EXPECT_EQ(appended[Line(document, "Wartend " + std::to_string(i))], 1);
  EXPECT_EQ(BlockedOn(dir / "ENVELOP.LCK"), 0);
}

// A station that imports two jobs and deletes the first; SIGTERM comes while
// it waits for a claim another station holds: the envelope claim at the
// intake, or the temporary copy's at the write-back on its way out.
TEST(ClaimWaits, AStationAskedToEndWhileItWaitsForAClaimEndsInOrder) {
  struct Case {
    const char* what;
    bool atIntake;   // else at the write-back
    bool comesFree;  // the other station lets go soon after the signal
  };
  const Case cases[] = {
      {"intake, the claim comes free", true, true},
      {"intake, the claim stays taken", true, false},
      {"write-back, the claim comes free", false, true},
      {"write-back, the claim stays taken", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::create_directory(dir / "tmp");
    fs::create_directory(dir / "DOCS");
    const fs::path document1 = dir / "DOCS" / "DOC1.TXT", document2 = dir / "DOCS" / "DOC2.TXT";
    WriteFile(document1, "Fax 1\r\n");
    WriteFile(document2, "Fax 2\r\n");
    const std::string first = Line(document1, "Alpha"), second = Line(document2, "Beta");
    WriteFile(dir / "ENVELOP.FAX", first + second);
    const std::vector<std::string> args = {"--temp-dir", (dir / "tmp").string()};
    const fs::path lock = c.atIntake ? dir / "ENVELOP.LCK" : dir / "tmp" / "TXJOBQ.LCK";
    Claim other(lock);
    ASSERT_TRUE(other.held());

    std::vector<std::string> keys = kConfirm;
    keys.insert(keys.end(), {"Esc", "text:5", "F8", "sleep:600000"});
    harness::SpoolerProcess station(dir.path(), keys, args);
    if (c.atIntake) {
      ASSERT_TRUE(AwaitBlockedOn(lock, 1));
      station.Signal(SIGTERM);
    } else {
      ASSERT_TRUE(station.WaitForKeyTaken("F8"));
      station.Signal(SIGTERM);
      ASSERT_TRUE(AwaitBlockedOn(lock, 1));
    }
    if (c.comesFree) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      other.Release();
    }
    const harness::Run run = station.Finish();
    EXPECT_EQ(run.status, 128 + SIGTERM) << run.output;
    EXPECT_NE(run.output.find("txjobq: beendet (SIGTERM)"), std::string::npos) << run.output;
    EXPECT_FALSE(files_test::LockedByOthers((dir / "FAXENVLP.LCK").string()));
    // Whatever the station held is free again; the other station's claim is its own.
    for (const fs::path& held : {dir / "ENVELOP.LCK", dir / "tmp" / "TXJOBQ.LCK"}) {
      if (held != lock || c.comesFree) {
        EXPECT_FALSE(files_test::LockedByOthers(held.string())) << held;
      }
    }
    const bool writtenBack = !c.atIntake && c.comesFree;
    EXPECT_EQ(ReadFile(dir / "ENVELOP.FAX"), writtenBack ? second : first + second);
    EXPECT_EQ(fs::exists(document1), !writtenBack);
    EXPECT_FALSE(fs::exists(dir / "tmp" / "TXJOBQ.TMP"));
    if (c.comesFree) {
      // The run went its own way out: the list (when it was reached) left,
      // the store discarded, the end at the selection.
      EXPECT_FALSE(fs::exists(dir / "FAXENVLP"));
      ASSERT_FALSE(run.frames.empty());
      EXPECT_TRUE(run.Last().Contains("Faxspooler - Selektion")) << run.Last().Text();
      continue;
    }
    // The run ended where it stood; the next station finds everything it needs.
    other.Release();
    std::vector<std::string> nextKeys = kConfirm;
    if (!c.atIntake) nextKeys.push_back("Enter");  // the message of the session taken over
    const harness::Run next = harness::RunSpooler(dir.path(), nextKeys, args);
    EXPECT_EQ(next.status, 3) << next.output;
    ASSERT_FALSE(next.frames.empty());
    EXPECT_TRUE(next.Last().Contains("Faxspooler - Job Bearbeitung")) << next.Last().Text();
    if (c.atIntake) {
      EXPECT_TRUE(next.Last().Contains("Alpha") && next.Last().Contains("Beta")) << next.Last().Text();
    } else {
      // The deletion the write-back could not make is taken over from the store left behind.
      // clang-format off
      EXPECT_NE(next.Find("\xC3\x84nderungen einer abgebrochenen Sitzung wurden \xC3\xBC" "bernommen."), nullptr);
      // clang-format on
      EXPECT_EQ(ReadFile(dir / "ENVELOP.FAX"), second);
      EXPECT_FALSE(fs::exists(document1));
    }
  }
}

// In a real terminal the operator sees the wait on the status line for as
// long as the station waits in the kernel, and the list as soon as the
// other station lets go.
TEST(ClaimWaits, InATerminalTheStatusLineSaysWhatTheStationWaitsFor) {
  if (!tmux::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  fs::create_directory(dir / "DOCS");
  WriteFile(dir / "DOCS" / "DOC1.TXT", "Fax 1\r\n");
  WriteFile(dir / "ENVELOP.FAX", Line(dir / "DOCS" / "DOC1.TXT", "Alpha"));
  Claim other(dir / "ENVELOP.LCK");
  ASSERT_TRUE(other.held());
  const std::string command = "env LANG=C.UTF-8 TXJOBQ_NOW=2026-12-22T10:00:00 " + tmux::Quoted(TXJOBQ_BINARY) +
                              " --envelope-dir " + tmux::Quoted(dir.path().string()) + " --temp-dir " +
                              tmux::Quoted(dir.path().string());
  tmux::TmuxSession session(command, 80, 25, "tmux-256color");
  ASSERT_TRUE(session.WaitForText("Faxspooler - Selektion")) << session.Screen();
  session.SendKey("F10");
  session.SendKey("F10");
  ASSERT_TRUE(session.WaitForText("Korrekt")) << session.Screen();
  session.SendText("J");
  const std::string waiting = "Warte auf Freigabe der Auftragsdatei ENVELOP.FAX ...";
  ASSERT_TRUE(session.WaitForText(waiting)) << session.Screen();
  EXPECT_NE(session.Rows().at(23).find(waiting), std::string::npos) << session.Screen();
  EXPECT_TRUE(AwaitBlockedOn(dir / "ENVELOP.LCK", 1));

  other.Release();
  ASSERT_TRUE(session.WaitForText("Faxspooler - Job Bearbeitung")) << session.Screen();
  EXPECT_TRUE(session.WaitForText("Alpha")) << session.Screen();
  for (const std::string& row : session.Rows()) EXPECT_EQ(row.find("Warte auf Freigabe"), std::string::npos) << row;
}

}  // namespace
