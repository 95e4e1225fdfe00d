// The bridge against the real HylaFAX server (Debian's hylafax-server and
// hylafax-client, installed by tools/setup.sh): the spooler hands jobs
// over, faxbridge submits them with its default command, and the server's
// own faxstat must list each job with its number and job tag.  Without a
// modem the jobs wait in its queue (state W) until the test removes them
// with faxrm; one test gives it iaxmodem's soft modem, so that the server
// converts the job and counts its pages (the call itself reaches no one).
//
// Each test's server runs on a fax line of its own (bridge_test::FaxLine:
// private namespaces with their own spool, port, locks and devices), and
// the bridge runs in the line's network, where the server listens.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <map>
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
using bridge_test::WaitUntil;

// One job of the server's queue as faxstat shows it with the JobFmt below.
struct QueuedJob {
  std::string state, number, tag, pages;  // pages: "done:total"
};

// faxq and hfaxd of the test's line.
class Server {
 public:
  explicit Server(const fs::path& scratch) : scratch_(scratch) {
    harness::WriteFile(scratch_ / ".hylarc", "JobFmt: \"%j|%a|%e|%J|%P\"\n");
  }
  void On(FaxLine* line) { line_ = line; }

  void Start() {
    ASSERT_NE(line_, nullptr);
    ASSERT_EQ(line_->StartServer(), "");
  }

  // A client program with this test's ~/.hylarc.
  Ended Client(const std::vector<std::string>& argv) const { return line_->Client(argv, scratch_); }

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
  FaxLine* line_ = nullptr;
};

// A soft modem for the server: iaxmodem makes a pseudo-terminal that answers
// as a fax modem (its calls go to an IAX peer on the line's loopback, where
// none listens), and faxgetty gives it to faxq.  With a modem the server
// converts each job and counts its pages.
class Modem {
 public:
  static std::string Unavailable() {
    for (const char* program : {"/usr/bin/iaxmodem", "/usr/sbin/faxgetty"}) {
      if (access(program, X_OK) != 0) return std::string(program) + " is missing: install iaxmodem (tools/setup.sh)";
    }
    return "";
  }
  void On(FaxLine* line) { line_ = line; }
  void Start(const Server&) {
    ASSERT_NE(line_, nullptr);
    ASSERT_EQ(line_->StartModem({}), "");
  }

 private:
  FaxLine* line_ = nullptr;
};

class RealHylafax : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = FaxLine::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    line_ = std::make_unique<FaxLine>(scratch_.path());
    ASSERT_EQ(line_->Error(), "");
    server_.On(line_.get());
    modem_.On(line_.get());
  }

  // The bridge's default engine reaches the server through sendfax, in the
  // line's network.
  std::vector<std::string> Environment() const { return {"FAXSERVER=localhost", "HOME=" + scratch_.path().string()}; }
  std::vector<std::string> Launcher() const { return line_->Enter(); }

  // The job ids that the bridge's log lines name, by short name.
  static std::map<std::string, std::string> SentIds(const std::string& log) {
    std::map<std::string, std::string> ids;
    static const std::regex sent(R"re(: queued to "([^"]+)" \("([^"]*)"\)[^:]*: job (\d+))re");
    for (std::sregex_iterator it(log.begin(), log.end(), sent), end; it != end; ++it) ids[(*it)[2]] = (*it)[3];
    return ids;
  }

  harness::TempDir scratch_;
  Server server_{scratch_.path()};
  Modem modem_;
  std::unique_ptr<FaxLine> line_;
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
  ASSERT_EQ(station.Files().size(), 4u) << "one file for each number, each with its job file";

  const Ended run = bridge_test::RunBridge(
      scratch_.path(), {"--once", "--settle", "0", "--settings-dir", dir.string(), "--drive", "C=" + dir.string()},
      Environment(), Launcher());
  ASSERT_EQ(run.status, 0) << run.log;
  EXPECT_EQ(station.Files(), std::vector<std::string>{});
  EXPECT_EQ(station.Files("sent").size(), 6u) << "two files, their job files and their journals";
  EXPECT_EQ(station.Files("work"), std::vector<std::string>{});

  // The log names the job ids the server gave; the server lists each of them.
  const auto ids = SentIds(run.log);
  ASSERT_EQ(ids.size(), 2u) << run.log;
  EXPECT_NE(run.log.find("queued to \"0301234\" (\"Schulze\"), 2 jobs, 3 pages: job"), std::string::npos) << run.log;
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

// With the control line "#FAX #KBEZ" a short name that begins with digits
// reads as the end of the number: the job file the spooler leaves beside
// each file gives the number as it was, and a file without one that can be
// read in two ways is set aside, never guessed.
TEST_F(RealHylafax, TheNumberTheSpoolerMeantIsDialledNeverOneReadFromTheShortName) {
  server_.Start();
  bridge_test::Station station;
  station.WriteSettings({"#FAX #KBEZ"});
  const fs::path dir = station.dir();
  harness::WriteFile(dir / "A.TXT", "Ihr Termin\r\n");
  harness::WriteFile(dir / "B.TXT", "Ihre Rechnung\r\n");
  harness::WriteFile(dir / "ENVELOP.FAX", EnvelopeLine("C:\\A.TXT", "0221 445566", "4 Pfoten Tierarzt") +
                                              EnvelopeLine("C:\\B.TXT", "030 1234", "Meier"));
  const harness::Run spooler = harness::RunSpooler(dir, {"Enter", "F10", "text:j", "Esc", "text:2", "text:n"},
                                                   {"--drive", "C=" + dir.string(), "--temp-dir", dir.string()});
  ASSERT_EQ(spooler.status, 3) << spooler.output;
  std::vector<std::string> faxes;
  for (const auto& name : station.Files()) {
    if (name.ends_with(".FAX")) faxes.push_back(name);
  }
  ASSERT_EQ(faxes.size(), 2u);
  ASSERT_EQ(station.Files().size(), 4u) << "each file with its job file";
  // The same file once more, as a program that writes no job file leaves it.
  fs::copy_file(station.out() / faxes[0], station.out() / "0000FFFF.FAX");

  const Ended run = bridge_test::RunBridge(
      scratch_.path(), {"--once", "--settle", "0", "--settings-dir", dir.string(), "--drive", "C=" + dir.string()},
      Environment(), Launcher());
  EXPECT_EQ(run.status, 1) << run.log;
  const auto ids = SentIds(run.log);
  ASSERT_EQ(ids.size(), 2u) << run.log;
  const auto queue = server_.Queue();
  const auto digits = [](std::string number) {
    std::erase(number, ' ');
    return number;
  };
  for (const auto& [name, number] : {std::pair<std::string, std::string>{"4 Pfoten Tierarzt", "0221 445566"},
                                     std::pair<std::string, std::string>{"Meier", "030 1234"}}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(ids.count(name)) << run.log;
    ASSERT_TRUE(queue.count(ids.at(name)));
    EXPECT_EQ(digits(queue.at(ids.at(name)).number), digits(number));
    EXPECT_EQ(queue.at(ids.at(name)).tag, name);
    server_.Remove(ids.at(name));
  }
  EXPECT_NE(run.log.find("0000FFFF.FAX: failed: the control lines can be read in more than one way"), std::string::npos)
      << run.log;
  EXPECT_EQ(station.Files("failed"), (std::vector<std::string>{"0000FFFF.FAX", "0000FFFF.FAX.log"}));
  EXPECT_EQ(station.Files("sent").size(), 6u) << "two files, their job files and their journals";
}

// sendfax reads "NAME@NUMBER" as a name and another number, and a word
// beginning with "-" as an option: such a number from an envelope file,
// which another program may have written, goes to failed/ and never to the
// server.
TEST_F(RealHylafax, ANumberTheServerWouldDialOtherwiseNeverReachesIt) {
  server_.Start();
  bridge_test::Station station;
  station.WriteSettings(bridge_test::kControlLines, 0);
  const fs::path dir = station.dir();
  harness::WriteFile(dir / "A.TXT", "Umgeleitet\r\n");
  harness::WriteFile(dir / "B.TXT", "Als Option\r\n");
  harness::WriteFile(dir / "ENVELOP.FAX", EnvelopeLine("C:\\A.TXT", "0221 44@0900 123", "Umleitung") +
                                              EnvelopeLine("C:\\B.TXT", "-1234", "Option"));
  const harness::Run spooler = harness::RunSpooler(dir, {"Enter", "F10", "text:j", "Esc", "text:2", "text:n"},
                                                   {"--drive", "C=" + dir.string(), "--temp-dir", dir.string()});
  ASSERT_EQ(spooler.status, 3) << spooler.output;
  ASSERT_EQ(station.Files().size(), 4u) << "each file with its job file";

  const Ended run = bridge_test::RunBridge(
      scratch_.path(), {"--once", "--settle", "0", "--settings-dir", dir.string(), "--drive", "C=" + dir.string()},
      Environment(), Launcher());
  EXPECT_EQ(run.status, 1) << run.log;
  EXPECT_NE(run.log.find("failed: the fax number \"0221 44@0900 123\" holds what cannot be dialled"),
            std::string::npos)
      << run.log;
  EXPECT_NE(run.log.find("failed: the fax number \"-1234\" begins with \"-\""), std::string::npos) << run.log;
  EXPECT_EQ(station.Files("failed").size(), 6u) << "two files, their job files and their journals";
  EXPECT_EQ(server_.Queue().size(), 0u) << "the server has no job";
  const Ended done = server_.Client({"/usr/bin/faxstat", "-h", "localhost", "-d"});
  EXPECT_EQ(done.log.find("0900"), std::string::npos) << done.log;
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
      Environment(), Launcher());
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
      Environment(), Launcher());
  ASSERT_EQ(run.status, 0) << run.log;
  EXPECT_NE(run.log.find("queued to \"0221555\" (\"Drei Seiten\"), 3 pages: job"), std::string::npos) << run.log;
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
