// The bridge against the real HylaFAX server of this machine (Debian's
// hylafax-server and hylafax-client, installed by tools/setup.sh): the
// spooler hands jobs over, faxbridge submits them with its default command,
// and the server's own faxstat must list each job with its number and job
// tag.  The server runs on the loopback only.  Without a modem the jobs
// wait in its queue (state W) until the test removes them with faxrm; one
// test gives it iaxmodem's soft modem, so that the server converts the job
// and counts its pages (the call itself reaches no one).
//
// The fixture starts faxq and hfaxd itself, stops them by their process ids
// and undoes the bind mount their spool needs.  The tests of every process
// that runs them (ctest starts one per test) take turns through a lock file,
// as there is one spool and one port on the machine.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/bridge_support.h"
#include "tests/childprocess.h"
#include "tests/harness.h"

namespace {

namespace fs = std::filesystem;
using bridge_test::Ended;
using bridge_test::RunProgram;
using bridge_test::WaitUntil;

const char* const kSpool = "/var/spool/hylafax";
const char* const kConfig = "/etc/hylafax";
const char* const kSpoolConfig = "/var/spool/hylafax/etc";
// Where the machine keeps lock files; /tmp where it has no /run/lock.
std::string LockFile() {
  return access("/run/lock", W_OK) == 0 ? "/run/lock/txjobq-hylafax-test.lock" : "/tmp/txjobq-hylafax-test.lock";
}
constexpr int kPort = 4559;

bool SameDirectory(const char* a, const char* b) {
  struct stat x {
  }, y{};
  return stat(a, &x) == 0 && stat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

bool PortInUse(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool used = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return used;
}

// Root in a container may lack the capability to mount (bit 21 of the
// effective set).
bool MayMount() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("CapEff:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> 21) & 1U;
  }
  return false;
}

// How many mounts stand on path: faxq's faxsend is a wrapper script that
// mounts the configuration once more while it runs.
int MountsOn(const std::string& path) {
  std::ifstream mounts("/proc/self/mounts");
  int count = 0;
  for (std::string device, point, rest; mounts >> device >> point && std::getline(mounts, rest);)
    count += point == path;
  return count;
}

// The processes whose command line holds every one of the words.
std::vector<pid_t> ProcessesWith(const std::vector<std::string>& words) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline");
    std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bool all = !line.empty();
    for (const auto& w : words) all = all && line.find(w) != std::string::npos;
    if (all) found.push_back(std::stoi(name));
  }
  return found;
}

// A daemon of the fax server, started in its spool directory.
pid_t StartDaemon(const std::vector<std::string>& argv, const fs::path& logFile) {
  child_process::Options options;
  options.workingDirectory = kSpool;
  return child_process::Start(argv, logFile, options);
}

// The process and everything below it, read from /proc while it runs.
void CollectTree(pid_t pid, std::vector<pid_t>& tree) {
  tree.push_back(pid);
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  for (pid_t child = 0; children >> child;) CollectTree(child, tree);
}

// Ended, or only waiting for its parent to reap it.
bool Gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  const auto state = text.find(") ");
  return state == std::string::npos || text[state + 2] == 'Z' || text[state + 2] == 'X';
}

void StopProcess(pid_t pid) {
  kill(pid, SIGTERM);
  const bool ended = WaitUntil([&] { return Gone(pid); }, std::chrono::seconds(5));
  if (!ended) kill(pid, SIGKILL);
}

// The daemon and what it started (faxq starts a faxsend for each job it
// takes to a modem, which would outlive it), each by its process id.
void StopDaemon(pid_t& pid) {
  if (pid <= 0) return;
  std::vector<pid_t> tree;
  CollectTree(pid, tree);
  for (std::size_t i = 1; i < tree.size(); ++i) StopProcess(tree[i]);
  kill(pid, SIGTERM);
  const bool ended = WaitUntil([&] { return waitpid(pid, nullptr, WNOHANG) == pid; }, std::chrono::seconds(5));
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  pid = -1;
}

// One job of the server's queue as faxstat shows it with the JobFmt below.
struct QueuedJob {
  std::string state, number, tag, pages;  // pages: "done:total"
};

// faxq and hfaxd of this machine.
class Server {
 public:
  // Why the real server cannot be had here; "" when it can.
  static std::string Unavailable() {
    if (geteuid() != 0) return "the HylaFAX daemons need root (they run as uucp from their spool)";
    if (!MayMount()) return "the spool's bind mount needs CAP_SYS_ADMIN, which this machine does not give";
    for (const char* program : {"/usr/sbin/faxq", "/usr/sbin/hfaxd", "/usr/bin/sendfax", "/usr/bin/faxstat"}) {
      if (access(program, X_OK) != 0) {
        return std::string(program) + " is missing: install hylafax-server and hylafax-client (tools/setup.sh)";
      }
    }
    return "";
  }

  explicit Server(const fs::path& scratch) : scratch_(scratch) {
    harness::WriteFile(scratch_ / ".hylarc", "JobFmt: \"%j|%a|%e|%J|%P\"\n");
  }
  ~Server() { Stop(); }

  void Start() {
    ASSERT_FALSE(PortInUse(kPort)) << "another HylaFAX server (or program) uses port " << kPort;
    mountsBefore_ = MountsOn(kSpoolConfig);
    if (!SameDirectory(kConfig, kSpoolConfig)) {
      ASSERT_EQ(mount(kConfig, kSpoolConfig, nullptr, MS_BIND, nullptr), 0)
          << "bind mount of " << kConfig << " on " << kSpoolConfig << ": " << std::strerror(errno);
      mounted_ = true;
    }
    faxq_ = StartDaemon({"/usr/sbin/faxq", "-D"}, scratch_ / "faxq.log");
    hfaxd_ =
        StartDaemon({"/usr/sbin/hfaxd", "-d", "-l", "127.0.0.1", "-i", std::to_string(kPort)}, scratch_ / "hfaxd.log");
    const bool running = WaitUntil([&] {
      const std::string status = Client({"/usr/bin/faxstat", "-h", "localhost", "-s"}).log;
      return status.find("scheduler on") != std::string::npos && status.find(": Running") != std::string::npos;
    });
    ASSERT_TRUE(running) << "faxq: " << harness::ReadFile(scratch_ / "faxq.log")
                         << "hfaxd: " << harness::ReadFile(scratch_ / "hfaxd.log");
  }

  void Stop() {
    StopDaemon(hfaxd_);
    StopDaemon(faxq_);
    if (mounted_) {
      // Down to what was there before, the mounts of faxsend's wrapper too;
      // the daemons' last children may hold a file of it for a moment.
      int error = 0;
      const bool done = WaitUntil(
          [&] {
            if (MountsOn(kSpoolConfig) <= mountsBefore_) return true;
            if (umount(kSpoolConfig) != 0 && (error = errno) != EBUSY) return true;
            return false;
          },
          std::chrono::seconds(10));
      EXPECT_TRUE(done && MountsOn(kSpoolConfig) == mountsBefore_)
          << "umount " << kSpoolConfig << ": " << std::strerror(error);
      mounted_ = false;
    }
  }

  // A client program with this test's ~/.hylarc.
  Ended Client(const std::vector<std::string>& argv) const {
    return RunProgram(argv, {"HOME=" + scratch_.string(), "FAXSERVER=localhost"});
  }

  // The send queue by job id.
  std::map<std::string, QueuedJob> Queue() const {
    std::map<std::string, QueuedJob> jobs;
    const std::string text = Client({"/usr/bin/faxstat", "-h", "localhost", "-s"}).log;
    static const std::regex line(R"((\d+)\|(\w)\|([^|]*)\|([^|]*)\|\s*(\d+:\d+)\s*\r?)");
    std::istringstream lines(text);
    std::smatch m;
    for (std::string l; std::getline(lines, l);) {
      if (std::regex_match(l, m, line)) jobs[m[1]] = {m[2], m[3], m[4], m[5]};
    }
    return jobs;
  }

  // faxrm exits 0 whatever happened: its answer tells.
  void Remove(const std::string& id) const {
    const Ended removed = Client({"/usr/bin/faxrm", "-h", "localhost", id});
    EXPECT_NE(removed.log.find("Job " + id + " removed."), std::string::npos) << removed.log;
  }

 private:
  fs::path scratch_;
  pid_t faxq_ = -1, hfaxd_ = -1;
  bool mounted_ = false;
  int mountsBefore_ = 0;
};

// A soft modem for the server: iaxmodem makes a pseudo-terminal that answers
// as a fax modem (its calls go to an IAX peer on the loopback, where none
// listens), and faxgetty gives it to faxq.  With a modem the server converts
// each job and counts its pages.  Its configuration files are this test's
// own and are removed again: a leftover /etc/hylafax/config.* would break a
// later reinstall of the package.
class Modem {
 public:
  static std::string Unavailable() {
    for (const char* program : {"/usr/bin/iaxmodem", "/usr/sbin/faxgetty"}) {
      if (access(program, X_OK) != 0) return std::string(program) + " is missing: install iaxmodem (tools/setup.sh)";
    }
    for (const std::string& file : {kModemConfig, kServerConfig}) {
      if (access(file.c_str(), F_OK) == 0) return file + " exists already; it is not this test's to replace";
    }
    return "";
  }

  explicit Modem(const fs::path& scratch) : scratch_(scratch) {}
  ~Modem() { Stop(); }

  // After the server's Start (faxgetty needs the mounted spool).
  void Start(const Server& server) {
    fs::create_directories(fs::path(kModemConfig).parent_path());
    harness::WriteFile(kModemConfig, "device /dev/" + std::string(kDevice) +
                                         "\nowner uucp:uucp\nmode 660\nport 4570\nrefresh 0\n"
                                         "server 127.0.0.1\npeername iaxmodem\nsecret none\n"
                                         "cidname Test\ncidnumber 4711\ncodec slinear\n");
    harness::WriteFile(kServerConfig,
                       "CountryCode: 49\nAreaCode: 221\nFAXNumber: +49.221.4711\nLongDistancePrefix: 0\n"
                       "InternationalPrefix: 00\nDialStringRules: etc/dialrules\nServerTracing: 1\n"
                       "RingsBeforeAnswer: 0\nLocalIdentifier: Test\n" +
                           harness::ReadFile("/var/spool/hylafax/config/iaxmodem"));
    written_ = true;
    iaxmodem_ = StartDaemon({"/usr/bin/iaxmodem", kDevice}, scratch_ / "iaxmodem.log");
    ASSERT_TRUE(WaitUntil([] { return access((std::string("/dev/") + kDevice).c_str(), F_OK) == 0; }))
        << harness::ReadFile(scratch_ / "iaxmodem.log");
    faxgetty_ = StartDaemon({"/usr/sbin/faxgetty", kDevice}, scratch_ / "faxgetty.log");
    const bool ready = WaitUntil(
        [&] {
          return server.Client({"/usr/bin/faxstat", "-h", "localhost"}).log.find("Running and idle") !=
                 std::string::npos;
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(ready) << server.Client({"/usr/bin/faxstat", "-h", "localhost"}).log;
  }

  // faxgetty first: iaxmodem does not end while a fax server holds it.
  void Stop() {
    // faxq starts faxsend (through a wrapper script) for a job on the modem
    // and lets it go on by itself; it is this test's by its device.
    for (const pid_t pid : ProcessesWith({"faxsend", kDevice})) StopProcess(pid);
    StopDaemon(faxgetty_);
    StopDaemon(iaxmodem_);
    if (!written_) return;
    std::error_code ignored;
    for (const std::string& file : {kModemConfig, kServerConfig, std::string("/var/spool/hylafax/status/") + kDevice,
                                    std::string("/var/spool/hylafax/FIFO.") + kDevice}) {
      fs::remove(file, ignored);
    }
    written_ = false;
  }

 private:
  static constexpr const char* kDevice = "ttyIAX9";
  inline static const std::string kModemConfig = "/etc/iaxmodem/ttyIAX9";
  inline static const std::string kServerConfig = "/etc/hylafax/config.ttyIAX9";
  fs::path scratch_;
  pid_t iaxmodem_ = -1, faxgetty_ = -1;
  bool written_ = false;
};

class RealHylafax : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = Server::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    lock_ = open(LockFile().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(lock_, 0) << LockFile();
    ASSERT_EQ(flock(lock_, LOCK_EX), 0);
  }
  void TearDown() override {
    modem_.Stop();
    server_.Stop();
    if (lock_ >= 0) close(lock_);
  }

  // The bridge's default engine reaches the server through sendfax.
  std::vector<std::string> Environment() const { return {"FAXSERVER=localhost", "HOME=" + scratch_.path().string()}; }

  // The job ids that the bridge's log lines name, by short name.
  static std::map<std::string, std::string> SentIds(const std::string& log) {
    std::map<std::string, std::string> ids;
    static const std::regex sent(R"(: sent to ([^ ]+) \(([^)]*)\)[^:]*: job (\d+))");
    for (std::sregex_iterator it(log.begin(), log.end(), sent), end; it != end; ++it) ids[(*it)[2]] = (*it)[3];
    return ids;
  }

  harness::TempDir scratch_;
  Server server_{scratch_.path()};
  Modem modem_{scratch_.path()};
  int lock_ = -1;
};

std::string EnvelopeLine(const std::string& document, const std::string& fax, const std::string& name) {
  return harness::EnvelopeLine({document, fax, name, "22.12.26", "10:00", "001", "002"});
}

TEST_F(RealHylafax, JobsHandedOverByTheSpoolerAreQueuedWithTheirNumbersAndTags) {
  server_.Start();
  // The station: FAXINST names C:\OUT\ and collects jobs to one number.
  bridge_test::Station station;
  station.WriteSettings(bridge_test::kControlLines, 0, "--- #KBEZ ---");
  const fs::path dir = station.dir();
  // clang-format off
  harness::WriteFile(dir / "A.TXT", "Sehr geehrte Damen und Herren,\r\nGr\x81\xE1" "e aus K\x94ln\r\n");
  // clang-format on
  harness::WriteFile(dir / "B.TXT", "Seite 1\r\n\xF9\r\nSeite 2\r\n");
  harness::WriteFile(dir / "C.TXT", "Nachtrag\r\n");
  harness::WriteFile(dir / "ENVELOP.FAX", EnvelopeLine("C:\\A.TXT", "0221445566", "M\x81ller GmbH") +
                                              EnvelopeLine("C:\\B.TXT", "0301234", "Schulze") +
                                              EnvelopeLine("C:\\C.TXT", "0301234", "Schulze"));
  const harness::Run spooler = harness::RunSpooler(dir, {"Enter", "F10", "text:j", "Esc", "text:2", "text:n"},
                                                   {"--drive", "C=" + dir.string(), "--temp-dir", dir.string()});
  ASSERT_EQ(spooler.status, 3) << spooler.output;
  ASSERT_EQ(station.Files().size(), 2u) << "one file for each number";

  const Ended run = bridge_test::RunBridge(
      scratch_.path(), {"--once", "--settle", "0", "--settings-dir", dir.string(), "--drive", "C=" + dir.string()},
      Environment());
  ASSERT_EQ(run.status, 0) << run.log;
  EXPECT_EQ(station.Files(), std::vector<std::string>{});
  EXPECT_EQ(station.Files("sent").size(), 4u) << "two files and their journals";
  EXPECT_EQ(station.Files("work"), std::vector<std::string>{});

  // The log names the job ids the server gave; the server lists each of them.
  const auto ids = SentIds(run.log);
  ASSERT_EQ(ids.size(), 2u) << run.log;
  EXPECT_NE(run.log.find("sent to 0301234 (Schulze), 2 jobs, 3 pages: job"), std::string::npos) << run.log;
  const auto queue = server_.Queue();
  struct Expected {
    std::string tag, number;
  };
  for (const Expected& e : {Expected{"Müller GmbH", "0221445566"}, Expected{"Schulze", "0301234"}}) {
    SCOPED_TRACE(e.tag);
    ASSERT_TRUE(ids.count(e.tag));
    const std::string& id = ids.at(e.tag);
    ASSERT_TRUE(queue.count(id)) << "job " << id << " is not in the queue";
    EXPECT_EQ(queue.at(id).number, e.number);
    EXPECT_EQ(queue.at(id).tag, e.tag);
    EXPECT_EQ(queue.at(id).state, "W") << "waiting for a modem";
    server_.Remove(id);
  }
  for (const auto& [tag, id] : ids) EXPECT_FALSE(server_.Queue().count(id)) << "job " << id << " was removed";
}

TEST_F(RealHylafax, WhileTheServerIsDownTheFileWaitsAndIsSubmittedWhenItRuns) {
  bridge_test::Station station;
  station.Hand("00000001.FAX", "0221987654", "Wartend");
  bridge_test::Bridge bridge(
      scratch_ / "bridge.log",
      [&] {
        auto args = station.Args();
        args.insert(args.end(), {"--retry-after", "1", "--settle", "0"});
        return args;
      }(),
      Environment());
  // sendfax cannot reach the server: the file is back where it was and the
  // log says why.
  ASSERT_TRUE(WaitUntil([&] { return bridge.Log().find("waiting:") != std::string::npos; })) << bridge.Log();
  EXPECT_NE(bridge.Log().find("00000001.FAX: waiting: the fax server is not reachable: Can not reach service"),
            std::string::npos)
      << bridge.Log();
  EXPECT_NE(bridge.Log().find("tried again in 1 s"), std::string::npos) << bridge.Log();
  ASSERT_TRUE(WaitUntil([&] { return station.Files() == std::vector<std::string>{"00000001.FAX"}; }));
  EXPECT_EQ(station.Files("sent"), std::vector<std::string>{});

  server_.Start();
  ASSERT_TRUE(WaitUntil([&] { return !station.Files("sent").empty(); })) << bridge.Log();
  const Ended stopped = bridge.Stop(SIGTERM);
  EXPECT_EQ(stopped.status, 0) << stopped.log;
  const auto ids = SentIds(stopped.log);
  ASSERT_EQ(ids.size(), 1u) << stopped.log;
  const auto queue = server_.Queue();
  ASSERT_TRUE(queue.count(ids.at("Wartend"))) << stopped.log;
  EXPECT_EQ(queue.at(ids.at("Wartend")).number, "0221987654");
  EXPECT_EQ(queue.at(ids.at("Wartend")).tag, "Wartend");
  server_.Remove(ids.at("Wartend"));
}

TEST_F(RealHylafax, WithAModemTheServerConvertsTheJobToThePagesTheBridgeSet) {
  if (const std::string why = Modem::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  server_.Start();
  modem_.Start(server_);
  bridge_test::Station station;
  station.Hand("00000001.FAX", "0221555", "Drei Seiten", "Seite 1\r\n\xF9\r\nSeite 2\r\n\x0CSeite 3\r\n");
  const Ended run = bridge_test::RunBridge(
      scratch_.path(),
      [&] {
        auto args = station.Args();
        args.insert(args.end(), {"--once", "--settle", "0"});
        return args;
      }(),
      Environment());
  ASSERT_EQ(run.status, 0) << run.log;
  EXPECT_NE(run.log.find("sent to 0221555 (Drei Seiten), 3 pages: job"), std::string::npos) << run.log;
  const auto ids = SentIds(run.log);
  ASSERT_EQ(ids.size(), 1u) << run.log;
  const std::string id = ids.begin()->second;
  // The server takes the job to the modem, converts the PostScript and
  // counts its pages; the call itself finds no one on the loopback.
  std::string pages;
  const bool converted = WaitUntil(
      [&] {
        const auto queue = server_.Queue();
        pages = queue.count(id) ? queue.at(id).pages : "gone";
        return pages != "0:0";
      },
      std::chrono::seconds(60));
  EXPECT_TRUE(converted) << pages;
  EXPECT_EQ(pages, "0:3");
  server_.Remove(id);
}

}  // namespace
