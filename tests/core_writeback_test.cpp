#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/intake.h"
#include "core/jobstore.h"
#include "core/selection.h"
#include "core/settings.h"
#include "core/writeback.h"
#include "runtime/base/config.h"
#include "runtime/testing/testing.h"
#include "tests/harness.h"
#include "tests/runtime_files_support.h"
#include "tests/util_answering_console.h"

namespace fs = std::filesystem;

namespace {

const std::string kCrLf = "\r\n";

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + kCrLf;
  return text;
}

// The envelope file as other programs write it: not every line in the
// quoted form.  The selection "07" keeps jobs 1 to 4.
const std::vector<std::string> kEnvelope = {
    "\"F:\\DOCS\\D1.TXT\",\"0711 1111\",\"M\x81ller GmbH\",\"01.06.94\",\"10:00\",\"001\",\"001\"",
    "F:\\DOCS\\D2.TXT, 0711 2222,Schmidt,02.06.94,11:00,002,001",
    "\"F:\\DOCS\\D3.TXT\",\"!0711 3333\",\"Sent AG\",\"03.06.94\",\"12:00\",\"003\",\"002\"",
    "\"F:\\DOCS\\D4.TXT\",\"0711 4444 5555 6666 77\",\"Lang, Nummer\",\"04.06.1994\",\"13:00\",\"004\",\"002\"",
    "\"F:\\DOCS\\D5.TXT\",\"0899 5555\",\"Au\xE1"
    "en\",\"05.06.94\",\"14:00\",\"005\",\"003\"",
    "F:\\DOCS\\D6.TXT,0899 1234567890123456789,Fern,06.06.94,15:00,006,003",
};

// The same lines as the write-back writes them when nothing changed; the
// stored job 4 keeps its fax number of 22 characters, though the record holds
// only 16 of them: the operator did not change it.
const std::vector<std::string> kCanonical = {
    "\"F:\\DOCS\\D1.TXT\",\"0711 1111\",\"M\x81ller GmbH\",\"01.06.94\",\"10:00\",\"001\",\"001\"",
    "\"F:\\DOCS\\D2.TXT\",\"0711 2222\",\"Schmidt\",\"02.06.94\",\"11:00\",\"002\",\"001\"",
    "\"F:\\DOCS\\D3.TXT\",\"!0711 3333\",\"Sent AG\",\"03.06.94\",\"12:00\",\"003\",\"002\"",
    "\"F:\\DOCS\\D4.TXT\",\"0711 4444 5555 6666 77\",\"Lang, Nummer\",\"04.06.1994\",\"13:00\",\"004\",\"002\"",
    "\"F:\\DOCS\\D5.TXT\",\"0899 5555\",\"Au\xE1"
    "en\",\"05.06.94\",\"14:00\",\"005\",\"003\"",
    "\"F:\\DOCS\\D6.TXT\",\"0899 1234567890123456789\",\"Fern\",\"06.06.94\",\"15:00\",\"006\",\"003\"",
};

std::vector<std::string> Except(std::vector<std::string> lines, std::vector<std::size_t> indexes) {
  for (auto it = indexes.rbegin(); it != indexes.rend(); ++it)
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*it));
  return lines;
}

std::vector<std::string> With(std::vector<std::string> lines, std::size_t index, const std::string& line) {
  lines[index] = line;
  return lines;
}

const char kChangedMessage[] = "Die Auftragsdatei ENVELOP.FAX wurde von einem anderen Programm ge\xC3\xA4ndert.";
// clang-format off
const char kNothingWritten[] = "Es wurde nichts zur\xC3\xBC" "ckgeschrieben.";
// clang-format on

bool ClaimHeld(const fs::path& lockFile) { return files_test::LockedByOthers(lockFile.string()); }

bool ScreensShow(const std::vector<std::string>& screens, const std::string& utf8) {
  for (const auto& screen : screens) {
    if (screen.find(utf8) != std::string::npos) return true;
  }
  return false;
}

struct SmallDisk {
  fs::path path;
  bool mounted;
  explicit SmallDisk(const fs::path& where)
      : path(where), mounted(::mount("tmpfs", where.c_str(), "tmpfs", 0, "size=16k") == 0) {}
  ~SmallDisk() {
    if (mounted) ::umount2(path.c_str(), MNT_DETACH);
  }
};

class WriteBackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = runtime::config();
    fs::create_directories(envelopeDir());
    fs::create_directories(tempDir());
    fs::create_directories(docsDir());
    runtime::config().envelopeDir = envelopeDir().string() + "/";
    runtime::config().tempDir = tempDir().string() + "/";
    runtime::config().settingsDir = runtime::config().envelopeDir;
    runtime::config().dataDir = runtime::config().envelopeDir;
    runtime::config().drives['F'] = dir.path().string();
    EnvelopeDeletions = EnvelopeEdits = kFalse;
  }
  void TearDown() override {
    runtime::StopForTest();
    runtime::config() = saved_;
    EnvelopeDeletions = EnvelopeEdits = kFalse;
  }

  fs::path envelopeDir() const { return dir / "env"; }
  fs::path tempDir() const { return dir / "tmp"; }
  fs::path docsDir() const { return dir / "DOCS"; }
  fs::path envelope() const { return envelopeDir() / "ENVELOP.FAX"; }
  fs::path tempCopy() const { return tempDir() / "TXJOBQ.TMP"; }
  fs::path document(int n) const { return docsDir() / ("D" + std::to_string(n) + ".TXT"); }

  // The envelope file and a document for each of its jobs; the jobs whose
  // fax number starts with "07" are taken into the store.
  void Imported(const std::string& envelopeBytes, std::vector<testconsole::Answer> answers = {},
                const std::string& fax = "07") {
    harness::WriteFile(envelope(), envelopeBytes);
    for (int n = 1; n <= 6; ++n) harness::WriteFile(document(n), "document " + std::to_string(n));
    testconsole::StartAnswering(std::move(answers), screens);
    InitSelection();
    Selection.FaxFrom = fax;
    Selection.FaxTo = fax;
    ASSERT_TRUE(ImportJobs());
  }

  // The operator's work on the list: each stored job changed as it says.
  void Change(const std::function<void(JobRecord&)>& change) {
    for (Long record = 1; record <= JobCount; ++record) {
      Long number = record;
      ReadJob(number);
      change(JobBuffer);
      WriteJob();
    }
  }

  void ListEnds() {
    WriteBackEnvelope();
    DiscardStore();
  }

  static bool Is(const JobRecord& job, int n) {
    return Trim(TextOf(job.DocumentPath)) == "F:\\DOCS\\D" + std::to_string(n) + ".TXT";
  }

  harness::TempDir dir;
  std::vector<std::string> screens;

 private:
  runtime::Config saved_;
};

TEST_F(WriteBackTest, WithoutChangesInTheRunTheEnvelopeFileIsNotTouched) {
  Imported(Lines(kEnvelope));
  ListEnds();
  EXPECT_EQ(harness::ReadFile(envelope()), Lines(kEnvelope));
  EXPECT_TRUE(fs::is_empty(tempDir())) << "no temporary copy is made";
  EXPECT_TRUE(screens.empty());
}

// What the operator did to the stored jobs, and the envelope file and
// documents afterwards.  Every line comes back quoted.
TEST_F(WriteBackTest, StoredJobsAreRewrittenAndOtherLinesCarriedOver) {
  struct Case {
    const char* what;
    Int16 deletions, edits;
    std::function<void(JobRecord&)> change;
    std::vector<std::string> expected;
    std::vector<int> deletedDocuments;
  };
  const Case cases[] = {
      {"flags raised, nothing changed this time", kFalse, kTrue, [](JobRecord&) {}, kCanonical, {}},
      {"deleted job",
       kTrue,
       kFalse,
       [](JobRecord& job) {
         if (Is(job, 2)) job.RemovalMark = 1;
       },
       Except(kCanonical, {1}),
       {2}},
      {"two deleted jobs side by side",
       kTrue,
       kFalse,
       [](JobRecord& job) {
         if (Is(job, 3) || Is(job, 4)) job.RemovalMark = 1;
       },
       Except(kCanonical, {2, 3}),
       {3, 4}},
      {"taken out of the list and transmitted",
       kFalse,
       kTrue,
       [](JobRecord& job) {
         if (Is(job, 1)) job.RemovalMark = 2, job.SentMark = 1;
       },
       With(kCanonical, 0,
            "\"F:\\DOCS\\D1.TXT\",\"!0711 1111\",\"M\x81ller GmbH\",\"01.06.94\",\"10:00\",\"001\",\"001\""),
       {}},
      {"edited number of a job marked as sent in the file",
       kFalse,
       kTrue,
       [](JobRecord& job) {
         if (Is(job, 3)) AssignText(job.FaxNumber, "0800 999"), job.SentMark = 0, job.NumberEdited = 1;
       },
       With(kCanonical, 2, "\"F:\\DOCS\\D3.TXT\",\"!0800 999\",\"Sent AG\",\"03.06.94\",\"12:00\",\"003\",\"002\""),
       {}},
      {"edited number",
       kFalse,
       kTrue,
       [](JobRecord& job) {
         if (Is(job, 2)) AssignText(job.FaxNumber, "  0711 99  "), job.NumberEdited = 1;
       },
       With(kCanonical, 1, "\"F:\\DOCS\\D2.TXT\",\"0711 99\",\"Schmidt\",\"02.06.94\",\"11:00\",\"002\",\"001\""),
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    screens.clear();
    Imported(Lines(kEnvelope));
    Change(c.change);
    EnvelopeDeletions = c.deletions;
    EnvelopeEdits = c.edits;
    ListEnds();
    EXPECT_EQ(harness::ReadFile(envelope()), Lines(c.expected));
    for (int n = 1; n <= 6; ++n) {
      const bool deleted =
          std::find(c.deletedDocuments.begin(), c.deletedDocuments.end(), n) != c.deletedDocuments.end();
      EXPECT_EQ(fs::exists(document(n)), !deleted) << "document " << n;
    }
    EXPECT_FALSE(fs::exists(tempCopy()));
    EXPECT_TRUE(screens.empty()) << screens.front();
    EXPECT_FALSE(ClaimHeld(envelopeDir() / "ENVELOP.LCK"));
    runtime::StopForTest();
  }
}

TEST_F(WriteBackTest, DeletedJobWhoseDocumentIsGoneStillLosesItsLine) {
  Imported(Lines(kEnvelope));
  fs::remove(document(2));
  Change([](JobRecord& job) {
    if (Is(job, 2)) job.RemovalMark = 1;
  });
  EnvelopeDeletions = kTrue;
  ListEnds();
  EXPECT_EQ(harness::ReadFile(envelope()), Lines(Except(kCanonical, {1})));
  EXPECT_TRUE(screens.empty()) << "no message";
}

// A job handed in twice gives two equal lines; each is a job of its own.
TEST_F(WriteBackTest, EqualLinesAreTwoJobs) {
  Imported(Lines({kEnvelope[0], kEnvelope[0], kEnvelope[4]}));
  ASSERT_EQ(JobCount, 2);
  Long first = 1;
  ReadJob(first);
  JobBuffer.RemovalMark = 1;
  WriteJob();
  EnvelopeDeletions = kTrue;
  ListEnds();
  EXPECT_EQ(harness::ReadFile(envelope()), Lines({kCanonical[0], kCanonical[4]}));
  EXPECT_TRUE(screens.empty()) << screens.front();
}

TEST_F(WriteBackTest, LinesAppendedWhileTheListWasOpenAreKept) {
  Imported(Lines(kEnvelope));
  harness::WriteFile(envelope(), Lines(kEnvelope) + "F:\\DOCS\\D7.TXT,0711 7777,Neu,07.06.94,16:00,007,001\r\n" +
                                     "\"F:\\DOCS\\D8.TXT\",\"!0711 8888\",\"Neu 2\",\"08.06.94\",\"17:00\",\"008\","
                                     "\"001\"\r\n");
  Change([](JobRecord& job) {
    if (Is(job, 1)) job.RemovalMark = 1;
  });
  EnvelopeDeletions = kTrue;
  ListEnds();
  std::vector<std::string> expected(kCanonical.begin() + 1, kCanonical.end());
  expected.push_back("\"F:\\DOCS\\D7.TXT\",\"0711 7777\",\"Neu\",\"07.06.94\",\"16:00\",\"007\",\"001\"");
  expected.push_back("\"F:\\DOCS\\D8.TXT\",\"!0711 8888\",\"Neu 2\",\"08.06.94\",\"17:00\",\"008\",\"001\"");
  EXPECT_EQ(harness::ReadFile(envelope()), Lines(expected));
}

// A line a writer left damaged (killed in the middle of it, here inside a
// quoted field; faxsubmit ended it before appending) is never stored and
// goes back byte for byte.  Where the whole job behind it is deleted and no
// whole job follows it any more, it gets its missing fields empty on a line
// of their own, rather than take the next job's first fields.
TEST_F(WriteBackTest, ADamagedLineComesBackAsItStands) {
  const std::string damaged = "\"F:\\DOCS\\D9.TXT\",\"0711 9\",\"Hal";
  const std::string completion = "\"\",\"\",\"\",\"\"\r\n";
  const std::string quoted = "F:\\DOCS\\D5.TXT,0899 5555,3\" Disk,05.06.94,14:00,005,003";
  const std::string quotedBack = "\"F:\\DOCS\\D5.TXT\",\"0899 5555\",3\" Disk,\"05.06.94\",\"14:00\",\"005\",\"003\"";
  const auto head = [](const std::vector<std::string>& lines, std::size_t n) {
    return Lines(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(n)));
  };
  struct Case {
    const char* what;
    std::string tail;  // behind the damaged line
    std::function<void(JobRecord&)> change;
    std::string expectedTail;
    int jobsAfter;  // jobs the file gives then; the completed one has no date, which no selection passes
  };
  const Case cases[] = {
      {"nothing changed", Lines({kEnvelope[2], kEnvelope[3]}), [](JobRecord&) {},
       Lines({kCanonical[2], kCanonical[3]}), 4},
      {"a job after it edited", Lines({kEnvelope[2], kEnvelope[3]}),
       [](JobRecord& job) {
         if (Is(job, 4)) AssignText(job.FaxNumber, "0711 44"), job.NumberEdited = 1;
       },
       Lines({kCanonical[2], With(kCanonical, 3, "\"F:\\DOCS\\D4.TXT\",\"0711 44\",\"Lang, Nummer\",\"04.06.1994\","
                                                "\"13:00\",\"004\",\"002\"")[3]}),
       4},
      {"the whole job behind it deleted, another whole one follows", Lines({kEnvelope[2], kEnvelope[3]}),
       [](JobRecord& job) {
         if (Is(job, 3)) job.RemovalMark = 1;
       },
       Lines({kCanonical[3]}), 3},
      {"the whole job behind it deleted, a line in another form follows", Lines({kEnvelope[2], quoted}),
       [](JobRecord& job) {
         if (Is(job, 3)) job.RemovalMark = 1;
       },
       completion + Lines({quotedBack}), 3},
      {"the whole job behind it deleted at the end of the file", Lines({kEnvelope[2]}),
       [](JobRecord& job) {
         if (Is(job, 3)) job.RemovalMark = 1;
       },
       completion, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    screens.clear();
    Imported(Lines({kEnvelope[0], kEnvelope[1], damaged}) + c.tail);
    ASSERT_EQ(JobCount, 2 + (c.tail.find("D4.TXT") != std::string::npos ? 2 : 1)) << "the damaged job is not stored";
    Change(c.change);
    EnvelopeDeletions = EnvelopeEdits = kTrue;
    ListEnds();
    const std::string after = harness::ReadFile(envelope());
    EXPECT_EQ(after, head(kCanonical, 2) + damaged + "\r\n" + c.expectedTail);
    EXPECT_TRUE(screens.empty()) << screens.front();
    runtime::StopForTest();

    // Read again: the jobs after the damaged line are still the jobs they were.
    testconsole::StartAnswering({}, screens);
    InitSelection();
    ASSERT_TRUE(ImportJobs());
    EXPECT_EQ(JobCount, c.jobsAfter);
    DiscardStore();
    EXPECT_EQ(harness::ReadFile(envelope()), after);
    runtime::StopForTest();
  }
}

// How the file ends: a job cut short by the end of the file keeps the fields
// it has; the end mark 1A counts as nothing, so jobs behind it stay.
TEST_F(WriteBackTest, TheEndOfTheFileIsCarriedOver) {
  struct Case {
    const char* what;
    std::string tail;      // after the six lines
    std::string expected;  // after the six lines as written back
  };
  const Case cases[] = {
      {"job cut short", "\"F:\\DOCS\\D7.TXT\",0711 7777,\"\"", "\"F:\\DOCS\\D7.TXT\",\"0711 7777\"\r\n"},
      {"job cut short after a line end", "F:\\DOCS\\D7.TXT,\r\n", "\"F:\\DOCS\\D7.TXT\"\r\n"},
      {"last line without its line end", "a,b,c,d,e,f,g", "\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",\"g\"\r\n"},
      {"end mark", "\x1A", ""},
      {"jobs appended behind the end mark", "\x1A\r\na,b,c,d,e,f,g\r\n\x1A\x1A\"h\",i,j,k,l,m,n\x1A",
       "\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",\"g\"\r\n\"h\",\"i\",\"j\",\"k\",\"l\",\"m\",\"n\"\r\n"},
      {"blank lines", "\r\n  \r\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    screens.clear();
    Imported(Lines(kEnvelope) + c.tail);
    EnvelopeEdits = kTrue;
    ListEnds();
    EXPECT_EQ(harness::ReadFile(envelope()), Lines(kCanonical) + c.expected);
    EXPECT_TRUE(screens.empty()) << screens.front();
    runtime::StopForTest();
  }
}

// Another program changed the envelope file while the list was open (cut
// it short, or wrote it back from another station without a line): the
// store no longer matches it, so nothing is written back or deleted.
TEST_F(WriteBackTest, ChangedEnvelopeFileIsLeftAloneWithAMessage) {
  struct Case {
    const char* what;
    std::vector<std::string> changedTo;
  };
  const Case cases[] = {
      {"shortened before a stored job", {kEnvelope[0], kEnvelope[1]}},
      {"shortened to nothing", {}},
      {"a stored job's line removed by another station", Except(kEnvelope, {0})},
      {"a line inserted among the stored jobs", {kEnvelope[0], kEnvelope[5], kEnvelope[1], kEnvelope[2], kEnvelope[3]}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    screens.clear();
    Imported(Lines(kEnvelope), {{"Enter", nullptr}});
    harness::WriteFile(envelope(), Lines(c.changedTo));
    Change([](JobRecord& job) {
      if (Is(job, 1) || Is(job, 4)) job.RemovalMark = 1;
    });
    EnvelopeDeletions = kTrue;
    ListEnds();
    EXPECT_EQ(harness::ReadFile(envelope()), Lines(c.changedTo));
    EXPECT_TRUE(fs::exists(document(1)) && fs::exists(document(4)));
    EXPECT_FALSE(fs::exists(tempCopy()));
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_TRUE(ScreensShow(screens, kChangedMessage)) << screens[0];
    EXPECT_TRUE(ScreensShow(screens, kNothingWritten)) << screens[0];
    EXPECT_FALSE(ClaimHeld(envelopeDir() / "ENVELOP.LCK"));
    EXPECT_EQ(EnvelopeDeletions, kTrue) << "flags are never lowered";
    runtime::StopForTest();
  }
}

// The copy over the envelope file fails and the operator gives up: the old
// file stays, TXJOBQ.TMP keeps the new content, and since the envelope file
// still names the deleted jobs' documents, they stay too.
TEST_F(WriteBackTest, FailedCopyKeepsTheDocumentsAndTheTemporaryCopy) {
  Imported(Lines(kEnvelope), {{"text:N", nullptr}});
  ::chmod(envelope().c_str(), 0444);
  Change([](JobRecord& job) {
    if (Is(job, 2)) job.RemovalMark = 1;
  });
  EnvelopeDeletions = kTrue;
  ListEnds();
  EXPECT_EQ(harness::ReadFile(envelope()), Lines(kEnvelope));
  EXPECT_EQ(harness::ReadFile(tempCopy()), Lines(Except(kCanonical, {1})));
  EXPECT_TRUE(fs::exists(document(2)));
  EXPECT_TRUE(ScreensShow(screens, "Fehler 87 beim Kopieren.  Neuer Versuch ?"));
  EXPECT_FALSE(ClaimHeld(envelopeDir() / "ENVELOP.LCK"));
}

TEST_F(WriteBackTest, NoTemporaryCopyMeansNothingChangesAndTheOperatorIsTold) {
  struct Case {
    const char* what;
    std::function<void()> spoil;
    const char* message;
  };
  // Without its directory not even the copy's claim can be taken.
  const Case cases[] = {
      {"temporary directory missing", [&] { fs::remove_all(tempDir()); }, "TXJOBQ.TMP kann nicht gesperrt werden."},
      {"a directory in its place", [&] { fs::create_directories(tempCopy()); },
       "TXJOBQ.TMP kann nicht angelegt werden."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    screens.clear();
    fs::create_directories(tempDir());
    Imported(Lines(kEnvelope), {{"Enter", nullptr}});
    c.spoil();
    Change([](JobRecord& job) {
      if (Is(job, 2)) job.RemovalMark = 1;
    });
    EnvelopeDeletions = kTrue;
    ListEnds();
    EXPECT_EQ(harness::ReadFile(envelope()), Lines(kEnvelope));
    EXPECT_TRUE(fs::exists(document(2)));
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_TRUE(ScreensShow(screens, c.message)) << screens.front();
    EXPECT_TRUE(ScreensShow(screens, kNothingWritten)) << screens.front();
    EXPECT_FALSE(ClaimHeld(envelopeDir() / "ENVELOP.LCK"));
    runtime::StopForTest();
  }
}

TEST_F(WriteBackTest, MissingEnvelopeFileIsNotCreated) {
  Imported(Lines(kEnvelope));
  fs::remove(envelope());
  EnvelopeEdits = kTrue;
  ListEnds();
  EXPECT_FALSE(fs::exists(envelope()));
  EXPECT_TRUE(fs::is_empty(tempDir()));
  EXPECT_FALSE(ClaimHeld(envelopeDir() / "ENVELOP.LCK"));
}

// A temporary directory that fills up: the envelope file stays whole.
TEST_F(WriteBackTest, FullTemporaryDirectoryLeavesTheEnvelopeFileWhole) {
  std::vector<std::string> many;
  for (int n = 0; n < 2000; ++n) many.push_back(kEnvelope[n % 6]);
  SmallDisk disk(tempDir());
  if (!disk.mounted) GTEST_SKIP() << "mounting a small file system is not allowed here";
  Imported(Lines(many), {{"Enter", nullptr}});
  Change([](JobRecord& job) { job.RemovalMark = 1; });
  EnvelopeDeletions = kTrue;
  ListEnds();
  EXPECT_EQ(harness::ReadFile(envelope()), Lines(many));
  EXPECT_TRUE(fs::exists(document(1)));
  EXPECT_TRUE(ScreensShow(screens, "Fehler 61 beim Schreiben von TXJOBQ.TMP."));
  EXPECT_FALSE(ClaimHeld(envelopeDir() / "ENVELOP.LCK"));
}

// The five digits of a job's line start again after 99999: line 100000 has
// the digits 00000 and line 100001 those of line 1.  Each job still meets
// its own line, and of two equal lines with the same digits each is met once.
TEST_F(WriteBackTest, JobsBeyondLine99999MeetTheirOwnLines) {
  std::string bytes = Lines({kEnvelope[0]});
  for (int n = 2; n < 100000; ++n) bytes += kCanonical[4] + kCrLf;
  const std::string before = bytes;
  bytes += Lines({kEnvelope[2], kEnvelope[0], kEnvelope[1]});
  Imported(bytes);
  ASSERT_EQ(JobCount, 4);
  Change([](JobRecord& job) {
    if (Is(job, 1)) job.RemovalMark = 1;
    if (Is(job, 2)) AssignText(job.FaxNumber, "0711 22"), job.NumberEdited = 1;
    if (Is(job, 3)) AssignText(job.FaxNumber, "0711 33"), job.NumberEdited = 1;
  });
  EnvelopeDeletions = EnvelopeEdits = kTrue;
  ListEnds();
  const std::string expected =
      before.substr(kCanonical[0].size() + 2) +
      "\"F:\\DOCS\\D3.TXT\",\"!0711 33\",\"Sent AG\",\"03.06.94\",\"12:00\",\"003\",\"002\"\r\n" +
      "\"F:\\DOCS\\D2.TXT\",\"0711 22\",\"Schmidt\",\"02.06.94\",\"11:00\",\"002\",\"001\"\r\n";
  EXPECT_TRUE(harness::ReadFile(envelope()) == expected) << "the file is not as expected (too long to show)";
  EXPECT_FALSE(fs::exists(document(1)));
  EXPECT_TRUE(fs::exists(document(2)) && fs::exists(document(3)));
  EXPECT_TRUE(screens.empty()) << screens.front();
}

}  // namespace

namespace {

// A field longer than the reader keeps (4096 bytes): its line comes back as
// it stands, in its own form, but for a fax field the operator changed.
TEST_F(WriteBackTest, LinesWithOverlongFieldsComeBackWhole) {
  const std::string longName(5000, 'L');
  const std::string stored = "F:\\DOCS\\D1.TXT, \"0711 1\" x," + longName + ",01.06.94,10:00,001,001\r\n";
  const std::string other = "\"F:\\DOCS\\D5.TXT\",\"0899 5\",\"" + longName + "\",\"05.06.94\",\"14:00\",\"005\"";
  const std::string cutShort = "\"F:\\DOCS\\D6.TXT\",\"" + longName + "\"";
  struct Case {
    const char* what;
    std::function<void(JobRecord&)> change;
    std::string storedAfter;
  };
  const Case cases[] = {
      {"unchanged", [](JobRecord&) {}, stored},
      {"number edited", [](JobRecord& job) { AssignText(job.FaxNumber, "0711 99"), job.NumberEdited = 1; },
       "F:\\DOCS\\D1.TXT, \"0711 99\"," + longName + ",01.06.94,10:00,001,001\r\n"},
      {"transmitted", [](JobRecord& job) { job.SentMark = 1; },
       "F:\\DOCS\\D1.TXT, \"!0711 1\" x," + longName + ",01.06.94,10:00,001,001\r\n"},
      {"deleted", [](JobRecord& job) { job.RemovalMark = 1; }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    screens.clear();
    // The last job lacks its line end; the file ends inside a job cut short.
    Imported(stored + other + ",\"001\"" + "\r\n" + cutShort);
    ASSERT_EQ(JobCount, 1);
    Change(c.change);
    EnvelopeDeletions = EnvelopeEdits = kTrue;
    ListEnds();
    EXPECT_TRUE(harness::ReadFile(envelope()) == c.storedAfter + other + ",\"001\"\r\n" + cutShort)
        << "the file is not as expected (too long to show)";
    EXPECT_TRUE(screens.empty()) << screens.front();
    runtime::StopForTest();
  }
}

// Random envelope bytes, random work on the stored jobs: every job the
// operator did not touch reads back with the same fields, exactly the
// deleted jobs vanish, and the rest read back as they were changed.
class WriteBackFieldsTest : public WriteBackTest {
 protected:
  std::vector<EnvelopeFields> JobsOf(const std::string& bytes) {
    harness::WriteFile(dir / "read" / "ENVELOP.FAX", bytes);
    const std::string saved = runtime::config().envelopeDir;
    Shared.EnvelopeDir = (dir / "read").string() + "/";
    std::vector<EnvelopeFields> jobs;
    EXPECT_TRUE(OpenEnvelope());
    for (EnvelopeFields fields; ReadEnvelopeFields(fields);) jobs.push_back(fields);
    CloseEnvelope();
    Shared.EnvelopeDir = saved;
    return jobs;
  }

  // Pieces that meet every rule of the reader: quotes, line ends, the end
  // mark, NUL, blanks, commas and a field longer than the reader keeps.
  std::string RandomEnvelope(std::mt19937& random) {
    // clang-format off
    static const std::vector<std::string> pieces = {
        "\"", ",", ",", ",", "\r\n", "\n", "\r", "\x1A", std::string(1, '\0'), " ", "\t", "!",
        "0711 1", "01.06.94", "001", "F:\\DOCS\\X", "M\x81ller", std::string(4100, 'x'), "a\"b", "\"\"",
        "\"F:\\DOCS\\Y\",\"0711 2\",\"Name\",\"01.06.94\",\"10:00\",\"001\",\"001\"\r\n",
        "F:\\DOCS\\Z, !0711 3 ,Name 2,02.06.1994,11:00,002,001\r\n"};
    // clang-format on
    std::string bytes;
    const int count = std::uniform_int_distribution<int>(0, 60)(random);
    for (int i = 0; i < count; ++i)
      bytes += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
    return bytes;
  }
};

TEST_F(WriteBackFieldsTest, EveryJobNotTouchedKeepsItsFields) {
  fs::create_directories(dir / "read");
  std::mt19937 random(20261222);
  int rewrites = 0;
  for (int round = 0; round < 300; ++round) {
    const std::string bytes = RandomEnvelope(random);
    harness::WriteFile(envelope(), bytes);
    screens.clear();
    testconsole::StartAnswering({}, screens);
    std::vector<EnvelopeFields> expected = JobsOf(bytes);
    InitSelection();
    if (!ImportJobs()) {
      runtime::StopForTest();
      continue;
    }
    std::vector<bool> deleted(expected.size(), false);
    Change([&](JobRecord& job) {
      const auto line = std::stoul(TextOf(job.EnvelopeLine)) - 1;
      EnvelopeFields& fields = expected[line];
      switch (std::uniform_int_distribution<int>(0, 4)(random)) {
        case 0:
          job.RemovalMark = 1;
          deleted[line] = true;
          break;
        case 1:
          AssignText(job.FaxNumber, "0800-" + std::to_string(line));
          job.NumberEdited = 1;
          fields[1] = (fields[1].starts_with('!') ? "!" : "") + ("0800-" + std::to_string(line));
          break;
        case 2:
          // The mark makes a field at the reader's limit one longer.
          if (!fields[1].starts_with('!')) fields[1] = ("!" + fields[1]).substr(0, 4096);
          job.SentMark = 1;
          break;
        case 3: job.RemovalMark = 2; break;
        default: break;
      }
    });
    EnvelopeDeletions = EnvelopeEdits = kTrue;
    ListEnds();
    ++rewrites;
    for (std::size_t i = deleted.size(); i-- > 0;) {
      if (deleted[i]) expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(i));
    }
    ASSERT_TRUE(screens.empty()) << screens.front();
    ASSERT_TRUE(JobsOf(harness::ReadFile(envelope())) == expected) << "round " << round;
    runtime::StopForTest();
  }
  EXPECT_GT(rewrites, 100);
}

}  // namespace

namespace {

// A deleted job's document is deleted only when it is a regular file that is
// no one else's; otherwise the job's line goes and the file stays.
TEST_F(WriteBackTest, DeletingAJobDeletesOnlyADocumentOfItsOwn) {
  const fs::path out = dir / "OUT";
  harness::TempDir elsewhere;  // beside the drive's directory, not in it
  const fs::path foreign = elsewhere / "X.TXT";
  struct Case {
    const char* what;
    std::string document;           // field 1 of the deleted job's line
    fs::path stays;                 // the file that must still be there
    std::function<bool()> prepare;  // false: the machine does not allow it
    std::string keptLine = "";      // a line outside the selection, kept
  };
  const auto writes = [](const fs::path& file) { return [file] { return harness::WriteFile(file, "keep"), true; }; };
  const Case cases[] = {
      {"the envelope file itself", "F:\\env\\ENVELOP.FAX", envelope(), [] { return true; }},
      {"the envelope file spelt otherwise", "f:\\ENV\\.\\envelop.fax", envelope(), [] { return true; }},
      {"the job store", "F:\\env\\FAXENVLP", envelopeDir() / "FAXENVLP", [] { return true; }},
      {"the settings file", "F:\\env\\FAXINST", envelopeDir() / "FAXINST", writes(envelopeDir() / "FAXINST")},
      {"a lock file", "F:\\tmp\\TXJOBQ.LCK", tempDir() / "TXJOBQ.LCK", writes(tempDir() / "TXJOBQ.LCK")},
      {"a file in the output path of the settings file", "F:\\OUT\\A.FAX", out / "A.FAX",
       [&] {
         fs::create_directories(out);
         SetDefaultSettings();
         AssignText(Settings.OutputPath, "F:\\OUT\\");
         WriteSettings();
         SetDefaultSettings();
         return writes(out / "A.FAX")();
       }},
      {"a file in the output path of the last transmission", "F:\\OUT\\B.FAX", out / "B.FAX",
       [&] {
         fs::create_directories(out);
         AssignText(Settings.OutputPath, "F:\\OUT\\");
         return writes(out / "B.FAX")();
       }},
      {"a FIFO", "F:\\DOCS\\FIFO", docsDir() / "FIFO",
       [&] { return ::mkfifo((docsDir() / "FIFO").c_str(), 0600) == 0; }},
      {"a device", "F:\\DOCS\\NULL", docsDir() / "NULL",
       [&] { return ::mknod((docsDir() / "NULL").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; }},
      {"a symbolic link to a document", "F:\\DOCS\\LINK.TXT", docsDir() / "LINK.TXT",
       [&] { return fs::create_symlink(document(6), docsDir() / "LINK.TXT"), true; }},
      {"a document a kept job still names", "F:\\DOCS\\D6.TXT", document(6), [] { return true; },
       "\"f:\\docs\\d6.txt\",\"0899 6\",\"Rundschreiben\",\"06.06.94\",\"15:00\",\"006\",\"003\""},
      {"a document a kept job names through a link", "F:\\DOCS\\D6.TXT", document(6),
       [&] { return fs::create_symlink(document(6), docsDir() / "LINK.TXT"), true; },
       "\"F:\\DOCS\\LINK.TXT\",\"0899 6\",\"Rundschreiben\",\"06.06.94\",\"15:00\",\"006\",\"003\""},
      {"a document a kept job names through a linked directory", "F:\\DOCS\\D6.TXT", document(6),
       [&] { return fs::create_directory_symlink(docsDir(), dir / "LINKED"), true; },
       "\"F:\\LINKED\\..\\LINKED\\D6.TXT\",\"0899 6\",\"Rundschreiben\",\"06.06.94\",\"15:00\",\"006\",\"003\""},
      {"a file reached through a linked directory that leads out of the drive", "F:\\LINK\\X.TXT", foreign,
       [&] { return writes(foreign)(), fs::create_directory_symlink(elsewhere.path(), dir / "LINK"), true; }},
      {"a host path beside the drives", foreign.string(), foreign, writes(foreign)},
      {"a name without a drive that climbs out of the current drive", "\\..\\..\\" + foreign.string(), foreign,
       writes(foreign)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    screens.clear();
    fs::remove_all(out);
    fs::remove(docsDir() / "LINK.TXT");
    fs::remove(dir / "LINKED");
    fs::remove(dir / "LINK");
    fs::remove(envelopeDir() / "FAXINST");
    AssignText(Settings.OutputPath, "");
    const std::string victim = "\"" + c.document + "\",\"0711 9\",\"Opfer\",\"09.06.94\",\"10:00\",\"009\",\"001\"";
    std::vector<std::string> lines = {kEnvelope[0], kEnvelope[1], victim};
    if (!c.keptLine.empty()) lines.push_back(c.keptLine);
    Imported(Lines(lines));
    if (!c.prepare()) {
      std::printf("skipped: %s is not allowed here\n", c.what);
      DiscardStore();
      runtime::StopForTest();
      continue;
    }
    Change([](JobRecord& job) {
      if (Trim(TextOf(job.ShortName)) == "Opfer" || Is(job, 2)) job.RemovalMark = 1;
    });
    EnvelopeDeletions = kTrue;
    WriteBackEnvelope();
    // The job store goes only with the list.
    EXPECT_TRUE(fs::exists(fs::symlink_status(c.stays))) << c.stays;
    DiscardStore();
    EXPECT_FALSE(fs::exists(document(2))) << "an ordinary document of a deleted job is deleted";
    std::vector<std::string> expected = {kCanonical[0]};
    if (!c.keptLine.empty()) expected.push_back(c.keptLine);
    EXPECT_EQ(harness::ReadFile(envelope()), Lines(expected));
    EXPECT_TRUE(screens.empty()) << screens.front();
    runtime::StopForTest();
  }
  EXPECT_TRUE(fs::exists(document(1)) && fs::exists(document(6)));
}

// A name without a drive letter is on the current drive: by default the
// drive of the envelope directory, the host's root only when the station is
// set up so or maps no drive.
TEST_F(WriteBackTest, DocumentsWithoutADriveAreDeletedOnTheCurrentDrive) {
  harness::TempDir elsewhere;
  const fs::path foreign = elsewhere / "X.TXT";
  struct Case {
    const char* what;
    std::string currentDrive;  // the setting
    bool mapped;               // F: is the test directory
    std::string document;
    fs::path gone, stays;
  };
  const Case cases[] = {
      {"a DOS name on the envelope directory's drive", "", true, "\\DOCS\\D3.TXT", document(3), foreign},
      {"a host path on the envelope directory's drive", "", true, "/DOCS/D3.TXT", document(3), foreign},
      {"the drive set", "F", true, "DOCS\\D3.TXT", document(3), foreign},
      {"the host's root set", "/", true, foreign.string(), foreign, document(3)},
      {"no drive mapped", "", false, foreign.string(), foreign, document(3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    screens.clear();
    harness::WriteFile(foreign, "fremd");
    runtime::config().currentDrive = c.currentDrive;
    if (!c.mapped) runtime::config().drives.clear();
    const std::string line = "\"" + c.document + "\",\"0711 9\",\"Ohne\",\"09.06.94\",\"10:00\",\"009\",\"001\"";
    Imported(Lines({line}));
    Change([](JobRecord& job) { job.RemovalMark = 1; });
    EnvelopeDeletions = kTrue;
    ListEnds();
    EXPECT_FALSE(fs::exists(c.gone)) << c.gone;
    EXPECT_TRUE(fs::exists(c.stays)) << c.stays;
    EXPECT_EQ(harness::ReadFile(envelope()), "");
    EXPECT_TRUE(screens.empty()) << screens.front();
    runtime::StopForTest();
    runtime::config().drives['F'] = dir.path().string();
  }
}

}  // namespace

namespace {

void InAnotherProcess(const std::function<void()>& work) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    work();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// Each write-back reads the documents' directory once and finds every name
// in that listing, in whatever case it is written.  Two write-backs: the
// first deletes a job whose document it finds in other letters, then another
// process changes the directory, then the second deletes a job whose
// document it must find in the directory as it stands now.  Of two names
// that differ only in case, the one as written is taken, else the smaller.
TEST_F(WriteBackTest, EachWriteBackFindsTheDocumentsAsTheDirectoryStandsThen) {
  struct Case {
    const char* what;
    std::vector<std::string> before;               // in DOCS before the first write-back
    std::function<void(const fs::path&)> between;  // another process, on DOCS
    std::string named;                             // the document of the second write-back's job
    std::vector<std::string> gone, stays;
  };
  const auto nothing = [](const fs::path&) {};
  // clang-format off
  const Case cases[] = {
      {"made after the first", {}, [](const fs::path& docs) { harness::WriteFile(docs / "neu.txt", "x"); },
       "F:\\DOCS\\NEU.TXT", {"neu.txt"}, {}},
      {"made anew in other letters", {"X2.TXT"},
       [](const fs::path& docs) { fs::rename(docs / "X2.TXT", docs / "x2.Txt"); }, "F:\\docs\\X2.txt", {"x2.Txt"},
       {}},
      {"deleted after the first", {"X2.TXT", "x2.txt"}, [](const fs::path& docs) { fs::remove(docs / "X2.TXT"); },
       "F:\\DOCS\\X2.tXT", {"x2.txt"}, {}},
      {"two alike but for case: the smaller", {"X3.TXT", "x3.txt"}, nothing, "F:\\DOCS\\X3.Txt", {"X3.TXT"},
       {"x3.txt"}},
      {"two alike but for case: the one as written", {"X3.TXT", "x3.txt"}, nothing, "F:\\DOCS\\x3.txt", {"x3.txt"},
       {"X3.TXT"}},
  };
  // clang-format on
  const auto line = [](const std::string& document, const std::string& name) {
    return "\"" + document + "\",\"0711 1\",\"" + name + "\",\"01.06.94\",\"10:00\",\"001\",\"001\"";
  };
  const auto deleteJob = [this](const std::string& name) {
    Change([&](JobRecord& job) {
      if (Trim(TextOf(job.ShortName)) == name) job.RemovalMark = 1;
    });
    EnvelopeDeletions = kTrue;
    ListEnds();
    runtime::StopForTest();
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(docsDir());
    fs::create_directories(docsDir());
    Imported(Lines({line("F:\\DOCS\\d1.txt", "Erst"), line(c.named, "Zweit"), line("F:\\DOCS\\D4.TXT", "Bleibt")}));
    for (const auto& name : c.before) harness::WriteFile(docsDir() / name, "x");
    deleteJob("Erst");
    EXPECT_FALSE(fs::exists(document(1))) << "found in other letters";
    InAnotherProcess([&] { c.between(docsDir()); });
    Imported(harness::ReadFile(envelope()));
    deleteJob("Zweit");
    for (const auto& name : c.gone) EXPECT_FALSE(fs::exists(docsDir() / name)) << name;
    for (const auto& name : c.stays) EXPECT_TRUE(fs::exists(docsDir() / name)) << name;
    EXPECT_TRUE(fs::exists(document(4)));
    EXPECT_EQ(harness::ReadFile(envelope()), Lines({line("F:\\DOCS\\D4.TXT", "Bleibt")}));
  }
}

}  // namespace
