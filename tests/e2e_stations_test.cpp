// Several stations and other programs on one envelope directory: claims keep
// them apart, appended jobs are never lost, and a write-back killed at any
// moment leaves ENVELOP.FAX whole.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness.h"

namespace fs = std::filesystem;
using harness::Claim;
using harness::ReadFile;
using harness::RunSpooler;
using harness::TempDir;
using harness::WriteFile;

namespace {

const std::vector<std::string> kConfirm = {"F10", "F10", "text:J"};
const std::string kFaxsubmit = std::string(TXJOBQ_TOOLS_DIR) + "/faxsubmit";

std::string Line(const std::string& doc, const std::string& name, const std::string& fax = "0721 100") {
  return "\"" + doc + "\",\"" + fax + "\",\"" + name + "\",\"01.06.26\",\"10:00\",\"001\",\"001\"\r\n";
}

// An envelope directory with documents D0001.TXT ... for the given names.
void WriteJobs(const fs::path& dir, const std::vector<std::string>& names) {
  fs::create_directories(dir / "DOCS");
  std::string envelope;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string doc = "DOC" + std::to_string(i) + ".TXT";
    WriteFile(dir / "DOCS" / doc, "Fax " + names[i] + "\r\n");
    envelope += Line((dir / "DOCS" / doc).string(), names[i]);
  }
  WriteFile(dir / "ENVELOP.FAX", envelope);
}

// Everything the child needs is made before the fork: tests start tools
// from several threads, and a child that allocates can hang on a lock that
// another thread held at the moment of the fork.
int RunTool(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(bytes.substr(start, end - start));
  if (start < bytes.size()) lines.push_back(bytes.substr(start));
  return lines;
}

TEST(Stations, SecondIntakeIsRefusedTheJobStoreWhileTheFirstListRuns) {
  TempDir dir;
  WriteJobs(dir.path(), {"Alpha", "Beta"});
  // The first station stays in its list for a while, then leaves it and the program.
  auto first = std::async(std::launch::async, [&] {
    std::vector<std::string> keys = kConfirm;
    keys.insert(keys.end(), {"sleep:6000", "Esc", "text:1", "Esc"});
    return RunSpooler(dir.path(), keys);
  });
  while (!fs::exists(dir / "FAXENVLP")) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::vector<std::string> keys = kConfirm;
  keys.insert(keys.end(), {"Enter", "Enter"});
  const auto second = RunSpooler(dir.path(), keys);
  const auto firstRun = first.get();

  EXPECT_EQ(firstRun.status, 0) << firstRun.output;
  EXPECT_NE(second.Find("Ein anderer Arbeitsplatz"), nullptr);
  EXPECT_NE(second.Find("Keine S\xC3\xA4tze im Auswahlbereich"), nullptr);
  EXPECT_TRUE(second.Last().Contains("Faxspooler - Selektion"));
  // The refused station touched neither the store nor its claim: the first
  // station's list ran on and its store was removed at its end.
  EXPECT_FALSE(fs::exists(dir / "FAXENVLP"));
}

TEST(Stations, IntakeWaitsWhileAnotherStationHoldsTheEnvelopeClaim) {
  TempDir dir;
  WriteJobs(dir.path(), {"Alpha"});
  Claim claim(dir / "ENVELOP.LCK");
  ASSERT_TRUE(claim.held());
  const auto start = std::chrono::steady_clock::now();
  auto station = std::async(std::launch::async, [&] { return RunSpooler(dir.path(), kConfirm); });
  EXPECT_EQ(station.wait_for(std::chrono::milliseconds(1500)), std::future_status::timeout);
  claim.Release();
  const auto run = station.get();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_EQ(run.status, 3);
  EXPECT_TRUE(run.Last().Contains("Faxspooler - Job Bearbeitung"));
  EXPECT_TRUE(run.Last().Contains("Alpha"));
}

// Stations on different envelope directories may share one temporary
// directory: a write-back waits while another holds the temporary copy.
TEST(Stations, WriteBackWaitsWhileAnotherStationUsesTheTemporaryCopy) {
  TempDir dir, temp;
  WriteJobs(dir.path(), {"Alpha", "Beta"});
  Claim claim(temp / "TXJOBQ.LCK");
  ASSERT_TRUE(claim.held());
  WriteFile(temp / "TXJOBQ.TMP", "another station's copy\r\n");
  std::vector<std::string> keys = kConfirm;
  keys.insert(keys.end(), {"Esc", "text:5", "Esc", "text:1", "Esc"});
  auto station = std::async(std::launch::async, [&] {
    return RunSpooler(dir.path(), keys, {"--temp-dir", temp.path().string()});
  });
  EXPECT_EQ(station.wait_for(std::chrono::milliseconds(1500)), std::future_status::timeout);
  EXPECT_EQ(ReadFile(temp / "TXJOBQ.TMP"), "another station's copy\r\n");
  claim.Release();
  const auto run = station.get();
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(Lines(ReadFile(dir / "ENVELOP.FAX")).size(), 1u);
  EXPECT_FALSE(fs::exists(temp / "TXJOBQ.TMP"));
}

TEST(Stations, SubmissionToolChecksItsArgumentsAndWritesNothingOnBadInput) {
  TempDir dir;
  WriteFile(dir / "brief.txt", "Hallo\r\n");
  const std::string doc = (dir / "brief.txt").string();
  WriteFile(dir / "ENVELOP.FAX", Line(doc, "Alt").substr(0, Line(doc, "Alt").size() - 2));  // no final line end
  const std::string before = ReadFile(dir / "ENVELOP.FAX");
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const std::string d = dir.path().string();
  const Case bad[] = {
      {{"--envelope-dir", d, "--document", d + "/fehlt.txt", "--fax", "123", "--name", "X"}, 2},
      {{"--envelope-dir", d, "--document", doc, "--fax", "12\"3", "--name", "X"}, 2},
      {{"--envelope-dir", d, "--document", doc, "--fax", "12345678901234567", "--name", "X"}, 2},
      {{"--envelope-dir", d, "--document", doc, "--fax", "123", "--name", "Zeile\nBruch"}, 2},
      {{"--envelope-dir", d, "--document", doc, "--fax", "123", "--name", "X", "--date", "32.13.26"}, 2},
      {{"--envelope-dir", d, "--document", doc, "--fax", "123", "--name", "X", "--client", "1000"}, 2},
      {{"--envelope-dir", d, "--document", doc, "--fax", "123"}, 2},
      {{"--envelope-dir", d, "--document", doc, "--fax", "123", "--name", "\xE2\x82\xAC uro"}, 2},
      // Read as unsent, written back as sent.
      {{"--envelope-dir", d, "--document", doc, "--fax", " !123", "--name", "X"}, 2},
      {{"--envelope-dir", d, "--document", doc, "--fax", "   !", "--name", "X"}, 2},
      // A "?" of its own does not hide a character code page 437 lacks.
      {{"--envelope-dir", d, "--document", doc, "--fax", "123", "--name", "Wer? \xE2\x82\xAC"}, 2},
      {{"--envelope-dir", d, "--document", doc, "--fax", "123", "--name", "X", "--date", "31.02.26"}, 2},
      {{"--envelope-dir", d, "--document", doc, "--fax", "123", "--name", "X", "--date", "29.02.25"}, 2},
      {{"--envelope-dir", d, "--document", doc, "--fax", "123", "--name", "X", "--date", "31.04.2026"}, 2},
      {{"--envelope-dir", d, "--document", doc, "--fax", "123", "--name", "X", "--date", "29.02.1900"}, 2},
      {{"--envelope-dir", d, "--document", doc, "--fax", "123", "--name", "   "}, 2},
      // Numbers no fax program can dial; sendfax dials what follows an "@".
      {{"--envelope-dir", d, "--document", doc, "--fax", "abc-kein-fax", "--name", "X"}, 2},
      {{"--envelope-dir", d, "--document", doc, "--fax", "0221 44@0900 123", "--name", "X"}, 2},
      {{"--envelope-dir", d, "--document", doc, "--fax", "+-/( )", "--name", "X"}, 2},
      {{"--envelope-dir", d, "--document", doc, "--fax", "0221,445566", "--name", "X"}, 2},
      {{"--envelope-dir", d, "--document", doc, "--fax", "0221.445566", "--name", "X"}, 2},
      {{"--envelope-dir", d, "--document", doc, "--fax", "0221!4455", "--name", "X"}, 2},
  };
  for (const auto& c : bad) {
    std::vector<std::string> args = {kFaxsubmit};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(RunTool(args), c.status) << c.args[5] << " " << c.args.back();
    EXPECT_EQ(ReadFile(dir / "ENVELOP.FAX"), before);
  }
  // Days the calendar has, and a "?" that is the character itself.
  const std::string goodDates[] = {"29.02.24", "29.02.2000", "31.12.49"};
  std::string after = before + "\r\n";
  for (const auto& date : goodDates) {
    ASSERT_EQ(RunTool({kFaxsubmit, "--envelope-dir", d, "--document", doc, "--fax", "1", "--name", "Wer?", "--date",
                       date, "--time", "10:15"}),
              0)
        << date;
    after += "\"" + doc + "\",\"1\",\"Wer?\",\"" + date + "\",\"10:15\",\"0\",\"0\"\r\n";
  }
  // Numbers with the usual separators.
  for (const std::string fax : {"+49 (221) 445-56", "0221/445566", " 0221 44 55 66"}) {
    ASSERT_EQ(RunTool({kFaxsubmit, "--envelope-dir", d, "--document", doc, "--fax", fax, "--name", "Nr", "--date",
                       "01.06.26", "--time", "10:15"}),
              0)
        << fax;
    after += "\"" + doc + "\",\"" + fax + "\",\"Nr\",\"01.06.26\",\"10:15\",\"0\",\"0\"\r\n";
  }
  EXPECT_EQ(ReadFile(dir / "ENVELOP.FAX"), after);
  WriteFile(dir / "ENVELOP.FAX", before);
  ASSERT_EQ(
      RunTool({kFaxsubmit, "--envelope-dir", d, "--document", doc, "--fax", "0721 4711", "--name",
               "M\xC3\xBCller, Sohn", "--date", "01.06.94", "--time", "10:15", "--subscriber", "7", "--client", "2"}),
      0);
  EXPECT_EQ(ReadFile(dir / "ENVELOP.FAX"),
            before + "\r\n\"" + doc + "\",\"0721 4711\",\"M\x81ller, Sohn\",\"01.06.94\",\"10:15\",\"7\",\"2\"\r\n");
}

// DOS tools end a text file with the mark 1A; a job the tool appends behind
// it is listed like every other.
TEST(Stations, JobSubmittedBehindAnEndMarkIsListed) {
  const std::string tails[] = {"\r\n\x1A", "\x1A", "\x1A\x1A\x1A"};
  for (const auto& tail : tails) {
    TempDir dir;
    WriteFile(dir / "brief.txt", "Hallo\r\n");
    const std::string doc = (dir / "brief.txt").string();
    const std::string old = Line(doc, "Alt");
    WriteFile(dir / "ENVELOP.FAX", old.substr(0, old.size() - 2) + tail);
    ASSERT_EQ(RunTool({kFaxsubmit, "--envelope-dir", dir.path().string(), "--document", doc, "--fax", "0721 5",
                       "--name", "Neu", "--date", "01.06.26"}),
              0);
    const auto run = RunSpooler(dir.path(), kConfirm);
    EXPECT_TRUE(run.Last().Contains("Alt") && run.Last().Contains("Neu")) << run.Last().Text();
  }
}

// Appenders add jobs with the tool while a station imports, deletes the first
// jobs of its list and writes back, again and again.  Every appended job ends
// either in ENVELOP.FAX or deleted (its document gone with it), never both,
// never lost, never twice, and every line stays well formed.
TEST(Stations, JobsAppendedDuringWriteBacksAreNeverLostOrDuplicated) {
  TempDir dir;
  // Seed jobs sort after the appended ones ("Z..." against "A..."), so the
  // list always has enough jobs for the station's script.
  std::vector<std::string> seeds;
  for (int i = 0; i < 120; ++i) seeds.push_back("Zeta " + std::to_string(1000 + i));
  WriteJobs(dir.path(), seeds);
  fs::create_directories(dir / "SUB");

  constexpr int kAppenders = 4, kJobsEach = 600, kRounds = 25;
  std::vector<std::thread> appenders;
  for (int p = 0; p < kAppenders; ++p) {
    appenders.emplace_back([&, p] {
      for (int i = 0; i < kJobsEach; ++i) {
        const std::string name = "A" + std::to_string(p) + "-" + std::to_string(10000 + i);
        const fs::path doc = dir / "SUB" / (name + ".TXT");
        WriteFile(doc, "Fax\r\n");
        if (RunTool({kFaxsubmit, "--envelope-dir", dir.path().string(), "--document", doc.string(), "--fax",
                     "0721 " + std::to_string(p), "--name", name}) != 0)
          ADD_FAILURE() << "faxsubmit failed for " << name;
      }
    });
  }
  std::vector<std::string> keys;
  for (int round = 0; round < kRounds; ++round) {
    keys.insert(keys.end(), kConfirm.begin(), kConfirm.end());
    for (int k = 0; k < 3; ++k) keys.insert(keys.end(), {"Esc", "text:5"});
    keys.insert(keys.end(), {"Esc", "text:1"});
  }
  keys.push_back("Esc");
  const auto station = RunSpooler(dir.path(), keys);
  for (auto& t : appenders) t.join();
  ASSERT_EQ(station.status, 0) << station.output;

  const std::regex wellFormed(R"("[^"]*","[^"]*","[^"]*","[^"]*","[^"]*","[^"]*","[^"]*")");
  std::map<std::string, int> listed;
  for (const auto& line : Lines(ReadFile(dir / "ENVELOP.FAX"))) {
    EXPECT_TRUE(std::regex_match(line, wellFormed)) << line;
    const auto nameStart = line.find("\",\"", line.find("\",\"") + 3) + 3;
    ++listed[line.substr(nameStart, line.find('"', nameStart) - nameStart)];
  }
  int deleted = 0;
  for (int p = 0; p < kAppenders; ++p) {
    for (int i = 0; i < kJobsEach; ++i) {
      const std::string name = "A" + std::to_string(p) + "-" + std::to_string(10000 + i);
      const bool documentKept = fs::exists(dir / "SUB" / (name + ".TXT"));
      EXPECT_EQ(listed[name], documentKept ? 1 : 0) << name;
      deleted += documentKept ? 0 : 1;
    }
  }
  int seedsDeleted = 0;
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    const bool documentKept = fs::exists(dir / "DOCS" / ("DOC" + std::to_string(i) + ".TXT"));
    EXPECT_EQ(listed[seeds[i]], documentKept ? 1 : 0) << seeds[i];
    seedsDeleted += documentKept ? 0 : 1;
  }
  EXPECT_EQ(deleted + seedsDeleted, 3 * kRounds);
}

// The write-back killed at random moments: ENVELOP.FAX is always the old or
// the new content in full, and the next station works normally.
TEST(Stations, WriteBackKilledAtAnyMomentLeavesTheOldOrTheNewEnvelope) {
  TempDir dir;
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) names.push_back("Kunde " + std::to_string(10000 + i));
  WriteJobs(dir.path(), names);
  const std::string before = ReadFile(dir / "ENVELOP.FAX");
  std::vector<std::string> keys = kConfirm;
  keys.insert(keys.end(), {"Esc", "text:5", "Esc", "text:1", "Esc"});

  // The full run once, for the new content and its duration.
  TempDir reference;
  fs::copy(dir.path(), reference.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  const auto t0 = std::chrono::steady_clock::now();
  // Documents are named by absolute path: the reference deletes in its own copy.
  std::string referenceEnvelope = before;
  for (std::size_t at; (at = referenceEnvelope.find(dir.path().string())) != std::string::npos;)
    referenceEnvelope.replace(at, dir.path().string().size(), reference.path().string());
  WriteFile(reference / "ENVELOP.FAX", referenceEnvelope);
  ASSERT_EQ(RunSpooler(reference.path(), keys).status, 0);
  const auto fullRun = std::chrono::steady_clock::now() - t0;
  std::string after = ReadFile(reference / "ENVELOP.FAX");
  for (std::size_t at; (at = after.find(reference.path().string())) != std::string::npos;)
    after.replace(at, reference.path().string().size(), dir.path().string());
  ASSERT_NE(after, before);

  std::mt19937 random(1994);
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(fullRun).count();
  for (int attempt = 0; attempt < 15; ++attempt) {
    WriteFile(dir / "ENVELOP.FAX", before);
    // A station killed before its write-back leaves its store with the marks
    // set; the next intake would write that deletion back on top of this one.
    fs::remove(dir / "FAXENVLP");
    std::string script;
    for (const auto& k : keys) script += k + "\n";
    WriteFile(dir / "keys", script);
    const std::string keysFile = (dir / "keys").string();
    const pid_t pid = fork();
    if (pid == 0) {
      const int devnull = ::open("/dev/null", O_WRONLY);
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
      execl(TXJOBQ_BINARY, TXJOBQ_BINARY, "--keys", keysFile.c_str(), "--envelope-dir", dir.path().c_str(),
            "--temp-dir", dir.path().c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % std::uint64_t(micros + 1)));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    const std::string now = ReadFile(dir / "ENVELOP.FAX");
    EXPECT_TRUE(now == before || now == after) << "attempt " << attempt << ": " << now.size() << " bytes";
  }
  // No claim outlives a killed station.
  WriteFile(dir / "ENVELOP.FAX", before);
  fs::remove(dir / "FAXENVLP");
  const auto next = RunSpooler(dir.path(), kConfirm);
  EXPECT_TRUE(next.Last().Contains("Faxspooler - Job Bearbeitung"));
}

}  // namespace
