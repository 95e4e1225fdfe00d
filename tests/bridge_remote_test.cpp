// The bridge against a HylaFAX server on another host: the server runs on a
// fax line of its own (bridge_test::FaxLine), the bridge in the network of a
// second one, the station's, and a veth pair joins the two networks with
// addresses of theirs alone (10.251.0.1 the station, 10.251.0.2 the
// server), so nothing of the machine's network is touched.  hosts.hfaxd of
// the server lets the station in.  nftables in the station's network cuts
// the link while a file is being submitted.
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/bridge_support.h"
#include "tests/harness.h"

namespace {

namespace fs = std::filesystem;
using bridge_test::Ended;
using bridge_test::FaxLine;
using bridge_test::RunProgram;
using bridge_test::WaitUntil;

const char* const kStationAddress = "10.251.0.1";
const char* const kServerAddress = "10.251.0.2";
const char* const kNsenter = "/usr/bin/nsenter";

class RemoteHylafax : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = FaxLine::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    if (access("/usr/sbin/nft", X_OK) != 0) GTEST_SKIP() << "/usr/sbin/nft is missing: install nftables (tools/setup.sh)";
    server_ = std::make_unique<FaxLine>(scratch_ / "server");
    station_ = std::make_unique<FaxLine>(scratch_ / "station");
    ASSERT_EQ(server_->Error(), "");
    ASSERT_EQ(station_->Error(), "");
    // The pair is made straight in the two networks.
    const Ended pair = RunProgram({"/usr/sbin/ip", "link", "add", "fbstation", "netns", std::to_string(station_->Pid()),
                                   "type", "veth", "peer", "name", "fbserver", "netns",
                                   std::to_string(server_->Pid())});
    ASSERT_EQ(pair.status, 0) << pair.log;
    In(*station_, {"/usr/sbin/ip", "addr", "add", std::string(kStationAddress) + "/30", "dev", "fbstation"});
    In(*station_, {"/usr/sbin/ip", "link", "set", "fbstation", "up"});
    In(*server_, {"/usr/sbin/ip", "addr", "add", std::string(kServerAddress) + "/30", "dev", "fbserver"});
    In(*server_, {"/usr/sbin/ip", "link", "set", "fbserver", "up"});
    harness::WriteFile(scratch_ / ".hylarc", "JobFmt: \"%j|%a|%e|%J\"\n");
    ASSERT_EQ(server_->StartServer("any"), "");
  }

  // A program in the network of a line; it must succeed.
  static void In(const FaxLine& line, const std::vector<std::string>& argv) {
    std::vector<std::string> command = line.Enter();
    command.insert(command.end(), argv.begin(), argv.end());
    const Ended run = RunProgram(command);
    ASSERT_EQ(run.status, 0) << run.log;
  }

  // hosts.hfaxd of the server (its /etc/hylafax is the spool's etc/): the
  // station's address, matched in what hfaxd makes of the client.
  void AllowStation() const {
    std::ofstream hosts(server_->Spool() / "etc" / "hosts.hfaxd", std::ios::app);
    hosts << "10\\.251\\.0\\.1:21::\n";
  }

  // Every packet between the station and the server dropped, or let through again.
  void CutLink() const {
    In(*station_, {"/usr/sbin/nft", "add table inet cut"});
    In(*station_, {"/usr/sbin/nft", "add chain inet cut out { type filter hook output priority 0; }"});
    In(*station_, {"/usr/sbin/nft", "add chain inet cut in { type filter hook input priority 0; }"});
    In(*station_, {"/usr/sbin/nft", std::string("add rule inet cut out ip daddr ") + kServerAddress + " drop"});
    In(*station_, {"/usr/sbin/nft", std::string("add rule inet cut in ip saddr ") + kServerAddress + " drop"});
  }
  void MendLink() const { In(*station_, {"/usr/sbin/nft", "delete table inet cut"}); }

  // A daemon of the server stopped or let go on (SIGSTOP, SIGCONT), by its
  // pid in the line's pid namespace.
  void Signal(const std::string& daemon, const char* signal) const {
    const std::string pid = harness::ReadFile(scratch_ / "server" / "line" / (daemon + ".pid"));
    const Ended sent = RunProgram({kNsenter, "--target", std::to_string(server_->Pid()), "--pid", "--", "/bin/kill",
                                   signal, pid.substr(0, pid.find('\n'))});
    ASSERT_EQ(sent.status, 0) << sent.log;
  }

  // The jobs of the server's send queue with this tag: "STATE|NUMBER".
  std::vector<std::string> JobsTagged(const std::string& tag) const {
    std::vector<std::string> jobs;
    const std::string text = server_->Client({"/usr/bin/faxstat", "-h", "localhost", "-s"}, scratch_.path()).log;
    static const std::regex line(R"((\d+)\|(\w)\|([^|]*)\|([^|]*?)\s*\r?)");
    std::istringstream lines(text);
    std::smatch m;
    for (std::string l; std::getline(lines, l);) {
      if (std::regex_match(l, m, line) && m[4] == tag) jobs.push_back(std::string(m[2]) + "|" + std::string(m[3]));
    }
    return jobs;
  }

  // A watching bridge in the station's network, submitting to the server.
  std::unique_ptr<bridge_test::Bridge> Watch(const bridge_test::Station& station, int timeoutSeconds) const {
    std::vector<std::string> args = station.Args();
    args.insert(args.end(), {"--host", kServerAddress, "--settle", "0", "--retry-after", "1", "--command-timeout",
                             std::to_string(timeoutSeconds)});
    return std::make_unique<bridge_test::Bridge>(scratch_ / "bridge.log", args,
                                                 std::vector<std::string>{"HOME=" + scratch_.path().string()},
                                                 station_->Enter());
  }

  // A bridge run with --once in the station's network, submitting to the server.
  Ended Once(const bridge_test::Station& station, const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> args = station.Args();
    args.insert(args.end(), {"--once", "--settle", "0", "--host", kServerAddress});
    args.insert(args.end(), extra.begin(), extra.end());
    return bridge_test::RunBridge(scratch_.path(), args, {"HOME=" + scratch_.path().string()}, station_->Enter());
  }

  harness::TempDir scratch_;
  std::unique_ptr<FaxLine> server_, station_;
};

TEST_F(RemoteHylafax, TheJobsOfAStationAreQueuedByTheServerOnTheOtherHostOnceItLetsTheStationIn) {
  bridge_test::Station station;
  station.Hand("00000001.FAX", "0221 445566", "Entfernt");
  station.Hand("00000002.FAX", "030 1234", "Zweiter");
  // hosts.hfaxd does not name the station yet: the server lets no job in,
  // and the files wait.
  const Ended refused = Once(station);
  EXPECT_EQ(refused.status, 75) << refused.log;
  EXPECT_NE(refused.log.find("00000001.FAX: waiting: the fax server is not reachable: Login failed"),
            std::string::npos)
      << refused.log;
  EXPECT_EQ(station.Files(), (std::vector<std::string>{"00000001.FAX", "00000002.FAX"}));

  AllowStation();
  const Ended run = Once(station);
  ASSERT_EQ(run.status, 0) << run.log;
  EXPECT_EQ(station.Files(), std::vector<std::string>{});
  EXPECT_EQ(JobsTagged("Entfernt"), std::vector<std::string>{"W|0221 445566"}) << run.log;
  EXPECT_EQ(JobsTagged("Zweiter"), std::vector<std::string>{"W|030 1234"}) << run.log;
}

TEST_F(RemoteHylafax, ALinkCutBeforeTheJobIsHandedInLeavesTheFileWaitingUntilItIsBack) {
  AllowStation();
  bridge_test::Station station;
  CutLink();
  station.Hand("00000001.FAX", "0221 1", "Abgeschnitten");
  // sendfax cannot even connect; the bridge stops it and the file waits.
  // The time is only a bound for sendfax to begin: no connection gets
  // through, however long it is.
  const Ended cut = Once(station, {"--command-timeout", "10"});
  EXPECT_EQ(cut.status, 75) << cut.log;
  EXPECT_NE(cut.log.find("00000001.FAX: waiting: the command did not end within 10 s and was stopped before the job "
                         "was handed in"),
            std::string::npos)
      << cut.log;
  EXPECT_EQ(station.Files(), std::vector<std::string>{"00000001.FAX"});
  MendLink();
  // Back, with all the time the server takes.
  const Ended back = Once(station);
  ASSERT_EQ(back.status, 0) << back.log;
  EXPECT_EQ(JobsTagged("Abgeschnitten"), std::vector<std::string>{"W|0221 1"}) << back.log;
  EXPECT_EQ(station.Files("sent"), (std::vector<std::string>{"00000001.FAX", "00000001.FAX.log"}));
  EXPECT_EQ(station.Files(), std::vector<std::string>{});
  EXPECT_TRUE(station.Files("failed").empty());
}

TEST_F(RemoteHylafax, ALinkCutAfterTheJobIsHandedInNeverHasItSubmittedASecondTime) {
  AllowStation();
  bridge_test::Station station;
  // faxq held: hfaxd has written the job and waits for the scheduler's
  // word, sendfax for hfaxd's reply to JSUBM.
  Signal("faxq", "-STOP");
  station.Hand("00000001.FAX", "0221 2", "Eingereicht");
  // The time bounds sendfax's way to JSUBM (a try that takes longer is
  // stopped before it and made again); after JSUBM sendfax waits for the
  // held scheduler, so the bridge stops it whatever the time.
  const auto bridge = Watch(station, 10);
  // hfaxd makes the job's file at JNEW and writes the number into it only at
  // JSUBM, just before it tells the scheduler.
  const fs::path sendq = server_->Spool() / "sendq";
  const auto handedIn = [&] {
    for (const auto& entry : fs::directory_iterator(sendq)) {
      if (entry.path().filename().string()[0] != 'q') continue;
      std::istringstream lines(harness::ReadFile(entry.path()));
      for (std::string line; std::getline(lines, line);) {
        if (line == "external:0221 2") return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(WaitUntil(handedIn, std::chrono::seconds(60))) << bridge->Log();
  // The link goes while the reply is due; the scheduler then takes the job.
  CutLink();
  Signal("faxq", "-CONT");
  ASSERT_TRUE(WaitUntil([&] { return station.Files("failed").size() == 2; }, std::chrono::seconds(60)))
      << bridge->Log();
  const Ended stopped = bridge->Stop(SIGTERM);
  EXPECT_NE(stopped.log.find("00000001.FAX: failed: the command did not end within 10 s and was stopped; the fax "
                             "server may have the job"),
            std::string::npos)
      << stopped.log;
  MendLink();
  ASSERT_TRUE(WaitUntil([&] { return JobsTagged("Eingereicht").size() == 1; }, std::chrono::seconds(30)))
      << "the server has the job";
  // A bridge started later, with all the time the server takes, finds the
  // file where it was and the server has the job once.
  station.Hand("00000002.FAX", "0221 3", "Danach");
  const Ended later = Once(station);
  ASSERT_EQ(later.status, 0) << later.log;
  EXPECT_EQ(JobsTagged("Eingereicht"), std::vector<std::string>{"W|0221 2"}) << later.log;
  EXPECT_EQ(JobsTagged("Danach"), std::vector<std::string>{"W|0221 3"}) << later.log;
  EXPECT_EQ(station.Files("failed"), (std::vector<std::string>{"00000001.FAX", "00000001.FAX.log"}));
  EXPECT_EQ(station.Files("sent"), (std::vector<std::string>{"00000002.FAX", "00000002.FAX.log"}));
  EXPECT_EQ(station.Files(), std::vector<std::string>{});
}

TEST_F(RemoteHylafax, WhileTheSchedulerIsDownTheFileWaitsAndIsQueuedOnceWhenItRuns) {
  AllowStation();
  bridge_test::Station station;
  station.Hand("00000001.FAX", "0221 4", "Ohne Scheduler");
  // hfaxd answers, faxq does not: sendfax gets "460 ... Unable to open
  // scheduler FIFO", which the server's queue forgets with the session.
  ASSERT_EQ(server_->Action({"stop", "scheduler"}).status, 0);
  const Ended down = Once(station);
  EXPECT_EQ(down.status, 75) << down.log;
  EXPECT_NE(down.log.find("00000001.FAX: waiting: the fax server cannot take the job now: 460 Failed to submit job "),
            std::string::npos)
      << down.log;
  EXPECT_NE(down.log.find("Unable to open scheduler FIFO"), std::string::npos) << down.log;
  EXPECT_EQ(station.Files(), std::vector<std::string>{"00000001.FAX"});
  EXPECT_TRUE(station.Files("failed").empty());

  ASSERT_EQ(server_->Action({"scheduler"}).status, 0);
  ASSERT_TRUE(WaitUntil(
      [&] {
        const std::string status = server_->Client({"/usr/bin/faxstat", "-h", "localhost"}, scratch_.path()).log;
        return status.find("scheduler on") != std::string::npos && status.find(": Running") != std::string::npos;
      },
      std::chrono::seconds(60)));
  const Ended up = Once(station);
  ASSERT_EQ(up.status, 0) << up.log;
  EXPECT_EQ(JobsTagged("Ohne Scheduler"), std::vector<std::string>{"W|0221 4"});
  EXPECT_EQ(station.Files("sent"), (std::vector<std::string>{"00000001.FAX", "00000001.FAX.log"}));
}

// What the unit gives the bridge, as far as the machine gives it without a
// running systemd (a stand-in for the unit's sandbox, whose seccomp filter
// and address families it does not apply): a user that is not root, of the
// group fax alone, that can gain no privileges, on a system read-only but
// for the output directory, without home directories.
TEST_F(RemoteHylafax, TheBridgeWorksAsItsUnitRunsItAUserOfTheGroupFaxOnASystemReadOnlyButTheOutputDirectory) {
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "/usr/bin/setpriv is missing (util-linux)";
  if (getgrnam("fax") == nullptr) GTEST_SKIP() << "this machine has no group fax";
  AllowStation();
  bridge_test::Station station;
  station.Hand("00000001.FAX", "0221 5", "Eingesperrt");
  // As the unit's comment says: the output directory the group's, with
  // set-group-ID; the station's FAXINST readable.
  fs::permissions(station.dir(), fs::perms(0755));
  ASSERT_EQ(chown(station.out().c_str(), static_cast<uid_t>(-1), getgrnam("fax")->gr_gid), 0);
  fs::permissions(station.out(), fs::perms(02775));
  const std::string sandbox =
      "set -e; out=$1; shift\n"
      "mount --bind \"$out\" \"$out\"\n"
      "mount -o remount,bind,ro /\n"
      "mount -t tmpfs -o ro,mode=0755 tmpfs /home\n"
      "mount -t tmpfs -o ro,mode=0755 tmpfs /root\n"
      "exec /usr/bin/setpriv --reuid=nobody --regid=fax --clear-groups --no-new-privs --inh-caps=-all "
      "--bounding-set=-all -- \"$@\"\n";
  std::vector<std::string> launcher = station_->Enter();
  launcher.insert(launcher.end(), {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", sandbox,
                                   "sh", station.out().string()});
  std::vector<std::string> args = station.Args();
  args.insert(args.end(), {"--once", "--settle", "0", "--host", kServerAddress});
  const Ended run = bridge_test::RunBridge(scratch_.path(), args, {"HOME=/nonexistent"}, launcher);
  ASSERT_EQ(run.status, 0) << run.log;
  EXPECT_EQ(JobsTagged("Eingesperrt"), std::vector<std::string>{"W|0221 5"}) << run.log;
  EXPECT_EQ(station.Files("sent"), (std::vector<std::string>{"00000001.FAX", "00000001.FAX.log"}));
  struct stat sent {};
  ASSERT_EQ(stat((station.out() / "sent").c_str(), &sent), 0);
  EXPECT_EQ(sent.st_uid, getpwnam("nobody")->pw_uid) << "made by the bridge's user";
  EXPECT_EQ(sent.st_gid, getgrnam("fax")->gr_gid);
}

}  // namespace
