// The job store: record bytes in their slots, the chain after relinking and
// unlinking, the buffered read, the sort choices, the claim around the
// store's life, and the list window when a job leaves it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/joblist.h"
#include "core/jobstore.h"
#include "rtlib/rtlib.h"
#include "runtime/base/config.h"
#include "runtime/testing/testing.h"
#include "screen/scroll.h"
#include "tests/runtime_files_support.h"

namespace {

using files_test::FilesTest;
using files_test::LockedByOthers;
using files_test::Slurp;

// One job as a test gives it, in plain strings; Fill copies them with AssignText into the record's
// fixed-width fields, so what is read back is padded and has to be trimmed before comparing.
struct Job {
  std::string name;
  std::string fax;
  std::string line;
};

class JobStoreTest : public files_test::StartedLibraryTest {
 protected:
  // A new store with the jobs as records 1..n, their links left as garbage
  // for RelinkJobs to put right.
  void Fill(const std::vector<Job>& jobs) {
    ASSERT_TRUE(CreateStore());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      JobBuffer = JobRecord{};
      JobBuffer.PrevJob = 77;
      JobBuffer.NextJob = 77;
      AssignText(JobBuffer.ShortName, jobs[i].name);
      AssignText(JobBuffer.FaxNumber, jobs[i].fax);
      AssignText(JobBuffer.EnvelopeLine, jobs[i].line);
      // WriteJob writes JobBuffer to the slot that BufferedRecord names, and slots count from 1,
      // so jobs[0] becomes record 1.
      BufferedRecord = static_cast<Long>(i + 1);
      WriteJob();
    }
    // The count has to be right before FileOrder is called, which walks records 1 to JobCount.
    JobCount = static_cast<Long>(jobs.size());
  }

  // Record r is named by the r-th letter, so 3 jobs are A, B, C and a chain such as "AC" shows at
  // once that record 2 is out of it. Fax number and envelope line stay blank.
  void FillNamed(int count) {
    std::vector<Job> jobs;
    for (int i = 0; i < count; ++i) jobs.push_back({std::string(1, static_cast<char>('A' + i)), "", ""});
    Fill(jobs);
  }

  // Leaves the record in JobBuffer and its number in BufferedRecord, so a test that checks either
  // must do so before it asks for names.
  static std::string NameOf(Long record) {
    ReadJob(record);
    return Trim(TextOf(JobBuffer.ShortName));
  }

  // The names along NextJob from FirstJob; checks that PrevJob mirrors it.
  static std::string Chain() {
    std::string names;
    Long previous = 0;
    for (Long record = FirstJob; record != 0;) {
      ReadJob(record);
      EXPECT_EQ(JobBuffer.PrevJob, previous) << "record " << record;
      names += NameOf(record);
      previous = record;
      record = NextRecordOf(record);
      // A chain that loops back on itself would otherwise keep the test running for ever; the
      // cut-off leaves a long string that matches no expected chain.
      if (names.size() > 100) break;
    }
    // With an empty chain previous is still 0, so LastJob must be 0 as well.
    EXPECT_EQ(LastJob, previous);
    return names;
  }

  // Records 1..n in file order.
  static std::string FileOrder() {
    std::string names;
    for (Long record = 1; record <= JobCount; ++record) names += NameOf(record);
    return names;
  }
};

TEST_F(JobStoreTest, RecordFillsItsSlotAtTheLayoutsOffsets) {
  ASSERT_TRUE(CreateStore());
  JobBuffer = JobRecord{};
  // Four different bytes show the byte order: the low byte comes first in the file, 04 03 02 01,
  // and -2 becomes FE FF FF FF.
  JobBuffer.PrevJob = 0x01020304;
  JobBuffer.NextJob = -2;
  AssignText(JobBuffer.ShortName, "M\x81ller & S\x94hne GmbH Elektrotechnik");  // cut at 28
  AssignText(JobBuffer.FaxNumber, "0221/123");
  AssignText(JobBuffer.JobDate, "241226");
  AssignText(JobBuffer.JobTime, "10:05");
  AssignText(JobBuffer.SubscriberNo, "7");
  AssignText(JobBuffer.ClientNo, "12");
  AssignText(JobBuffer.DocumentPath, "F:\\FAXDOC\\A.TXT");
  AssignText(JobBuffer.EnvelopeLine, "00042");
  JobBuffer.RemovalMark = 2;
  JobBuffer.NumberEdited = 1;
  JobBuffer.SentMark = 1;
  // Writing record 2 into an empty store makes the file two slots long, so the record must begin
  // at byte 192.
  BufferedRecord = 2;
  WriteJob();
  runtime::CloseAllFiles();

  const std::string bytes = Slurp(Path("FAXENVLP"));
  ASSERT_EQ(bytes.size(), 2u * 192u);
  const std::string slot = bytes.substr(192);
  // The widths add up to the slot: 4 + 4 for the links, 28 name, 16 fax number, 6 date, 5 time, 3
  // + 3 for the two numbers, 100 path (15 characters and 85 blanks), 5 envelope line, 6 for three
  // 16-bit marks and 12 zero bytes, together 192. The marks need an explicit length, or the string
  // would end at their first zero byte.
  const std::string expected = std::string("\x04\x03\x02\x01", 4) + std::string("\xFE\xFF\xFF\xFF", 4) +
                               "M\x81ller & S\x94hne GmbH Elektrot" + "0221/123        " + "241226" + "10:05" + "7  " +
                               "12 " + "F:\\FAXDOC\\A.TXT" + std::string(85, ' ') + "00042" +
                               std::string("\x02\x00\x01\x00\x01\x00", 6) + std::string(12, '\0');
  EXPECT_EQ(slot, expected);
}

TEST_F(JobStoreTest, RelinkChainsEveryRecordInFileOrder) {
  struct Case {
    int count;
    std::string chain;
  };
  const Case cases[] = {{1, "A"}, {2, "AB"}, {5, "ABCDE"}};
  for (const auto& c : cases) {
    FillNamed(c.count);
    RelinkJobs();
    EXPECT_EQ(FirstJob, 1);
    EXPECT_EQ(LastJob, c.count);
    EXPECT_EQ(Chain(), c.chain) << c.count << " records";
    Long last = c.count;
    ReadJob(last);
    EXPECT_EQ(JobBuffer.NextJob, 0);
    DiscardStore();
  }
}

TEST_F(JobStoreTest, UnlinkTakesJobsOutOfTheChainAndKeepsTheirSlots) {
  struct Case {
    const char* what;
    int count;
    // Unlinked in this order. For {4, 1, 5} of ABCDE the chain goes ABCE, BCE, BC, so both ends
    // move and record 5 is last only in the chain that the earlier steps left.
    std::vector<Long> unlinked;
    std::string chain;
    Long first, last;
  };
  const Case cases[] = {
      {"the only job: the list is empty", 1, {1}, "", 0, 0},
      {"the first job: its successor is first", 3, {1}, "BC", 2, 3},
      {"the last job: its predecessor is last", 3, {3}, "AB", 1, 2},
      {"a job in the middle", 4, {2}, "ACD", 1, 4},
      {"several, in any order", 5, {4, 1, 5}, "BC", 2, 3},
      {"all of them", 3, {2, 3, 1}, "", 0, 0},
  };
  for (const auto& c : cases) {
    FillNamed(c.count);
    RelinkJobs();
    for (Long record : c.unlinked) UnlinkJob(record, 1, kTrue);
    EXPECT_EQ(Chain(), c.chain) << c.what;
    EXPECT_EQ(FirstJob, c.first) << c.what;
    EXPECT_EQ(LastJob, c.last) << c.what;
    // JobCount counts the slots in the file, not the jobs still chained, so unlinking must not
    // lower it.
    EXPECT_EQ(JobCount, c.count) << c.what;
    for (Long record : c.unlinked) {
      ReadJob(record);
      EXPECT_EQ(JobBuffer.PrevJob, 0) << c.what;
      EXPECT_EQ(JobBuffer.NextJob, 0) << c.what;
      EXPECT_EQ(JobBuffer.RemovalMark, 1) << c.what;
      EXPECT_EQ(Trim(TextOf(JobBuffer.ShortName)), std::string(1, static_cast<char>('A' + record - 1)));
    }
    runtime::CloseAllFiles();
    EXPECT_EQ(Slurp(Path("FAXENVLP")).size(), static_cast<std::size_t>(c.count) * 192u) << c.what;
    DiscardStore();
  }
}

TEST_F(JobStoreTest, ReadingTheBufferedRecordKeepsTheBuffer) {
  FillNamed(2);
  Long one = 1, two = 2;
  ReadJob(one);
  AssignText(JobBuffer.FaxNumber, "typed 0221");
  // Record 1 is already buffered, so this read must not fetch it again and lose the text typed but
  // not yet written.
  ReadJob(one);
  EXPECT_EQ(Trim(TextOf(JobBuffer.FaxNumber)), "typed 0221");
  // Reading another record gives up the unwritten text; record 1 then comes from the file, where
  // its fax number is blank.
  ReadJob(two);
  ReadJob(one);
  EXPECT_EQ(Trim(TextOf(JobBuffer.FaxNumber)), "");
  Long none = 0;
  EXPECT_EQ(NextRecordOf(none), 0);
  EXPECT_EQ(PreviousRecordOf(none), 0);
  EXPECT_EQ(BufferedRecord, 1);  // neither looked at the file
}

TEST_F(JobStoreTest, SortStoreOrdersByTheChosenKeyOnBothPaths) {
  // clang-format off
  const std::vector<Job> jobs = {
      {"Zander", "9", "00003"}, {"\x8E" "rzte", "0211", "00001"}, {"Abel", "10", "00002"}};
  // clang-format on
  struct Case {
    // Choice 0 orders by short name, 1 by fax number; the order expected for 3 is that of the
    // envelope lines, 00001 to 00003.
    Int16 choice;
    std::string order;
  };
  // clang-format off
  const Case cases[] = {
      {0, "AbelZander\x8E" "rzte"},  // umlauts after the ASCII letters
      {1, "\x8E" "rzteAbelZander"},  // "0211" < "10" < "9": the key is text, not a number
      {3, "\x8E" "rzteAbelZander"},
  };
  // clang-format on
  for (bool service : {true, false}) {
    runtime::config().sortService = service;
    for (const auto& c : cases) {
      Fill(jobs);
      Long one = 1;
      // Buffers a record first, so that the zero expected in BufferedRecord after the sort is a
      // change made by SortStore.
      ReadJob(one);
      Int16 choice = c.choice;
      SortStore(choice);
      EXPECT_EQ(BufferedRecord, 0) << "nothing buffered matches the sorted file";
      // Taken before RelinkJobs, because the links are still the 77s from Fill; only the slot
      // order means anything here.
      EXPECT_EQ(FileOrder(), c.order) << "choice " << c.choice << (service ? ", service" : ", own sort");
      RelinkJobs();
      EXPECT_EQ(Chain(), c.order);
      DiscardStore();
    }
  }
}

TEST_F(JobStoreTest, SortChoiceNoneLeavesFileAndNumberAlone) {
  Fill({{"Zander", "1", "00001"}, {"Abel", "2", "00002"}});
  Long two = 2;
  ReadJob(two);
  runtime::CloseAllFiles();
  const std::string before = Slurp(Path("FAXENVLP"));
  Int16 error = 0;
  // The store was closed to take the snapshot, so it is opened again under StoreFile; the number
  // is noted to show that this choice does not reopen the file.
  OpenFile(StorePath(), kModeRandom, kJobSlotLength, StoreFile, error);
  const Int16 number = StoreFile;
  Int16 choice = 2;
  SortStore(choice);
  EXPECT_EQ(StoreFile, number);
  EXPECT_EQ(BufferedRecord, 2);
  // Must follow the check of BufferedRecord, since FileOrder reads each record and moves it on.
  EXPECT_EQ(FileOrder(), "ZanderAbel");
  runtime::CloseAllFiles();
  EXPECT_EQ(Slurp(Path("FAXENVLP")), before);
}

TEST_F(JobStoreTest, StoreIsClaimedForItsLifeAndGoneAfterwards) {
  // 500 bytes is no whole number of 192-byte slots, so any of it left over would show in the
  // length checked below.
  files_test::Spit(Path("FAXENVLP"), std::string(500, 'x'));  // left by a crashed run
  ASSERT_TRUE(CreateStore());
  EXPECT_TRUE(LockedByOthers(Dir() + "FAXENVLP.LCK"));
  EXPECT_EQ(FileLength(StoreFile), 0) << "an old store file is replaced";
  DiscardStore();
  EXPECT_FALSE(std::filesystem::exists(Path("FAXENVLP")));
  EXPECT_FALSE(LockedByOthers(Dir() + "FAXENVLP.LCK"));
}

TEST_F(JobStoreTest, RefusedClaimLeavesTheOtherStationsStoreAlone) {
  const std::string theirs(384, 'o');
  files_test::Spit(Path("FAXENVLP"), theirs);
  int channel[2];
  ASSERT_EQ(::pipe(channel), 0);
  // A child process plays the other station. It sends one byte only after its lock request has
  // returned, and the parent waits for that byte before trying to create the store; the child then
  // sleeps until it is killed, which keeps the claim in place during the checks.
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    Long granted = 0, r2 = 0, r3 = 0;
    LockRequest("7" + PadText("FAXENVLP", 8) + "1", granted, r2, r3);
    (void)!::write(channel[1], "x", 1);
    for (;;) ::pause();
  }
  char byte = 0;
  ASSERT_EQ(::read(channel[0], &byte, 1), 1);
  RegisterLibraryHandler([] { FetchLibraryMessage(); });

  EXPECT_FALSE(CreateStore());
  EXPECT_EQ(Slurp(Path("FAXENVLP")), theirs);
  EXPECT_TRUE(LockedByOthers(Dir() + "FAXENVLP.LCK")) << "their claim stands";

  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ::close(channel[0]);
  ::close(channel[1]);
}

// The job list's window is list 0: one line per job from row 5.
class JobStoreWindowTest : public JobStoreTest {
 protected:
  // The window's place and line height are set before ScrollShowFrom fills it. The cursor comes
  // last and counts lines of the window from 1, not records: shown from record 3, cursor 1 stands
  // on record 3.
  void ShowWindowFrom(Long record, Int16 cursor) {
    UseJobsInList(0);
    ScrollCurrentList = 0;
    ScrollWindow[0] = ScrollWindowRect{5, 1, 20, 78};
    ScrollLineHeight[0][1] = {1, 1};
    ScrollShowFrom(record);
    ScrollCursor[0] = cursor;
  }
  // Entries are counted from 1, so index 0 is left out.
  static std::vector<Long> WindowRecords() {
    std::vector<Long> records;
    for (int i = 1; i <= ScrollCount[0]; ++i) records.push_back(ScrollEntries[0][i].record);
    return records;
  }
  static std::string RowName(int row) { return Trim(runtime::ScreenRowUtf8(row).substr(0, 20)); }
};

TEST_F(JobStoreWindowTest, UnlinkedCursorEntryLeavesTheWindow) {
  struct Case {
    const char* what;
    int count;
    Long shownFrom;
    Int16 cursor;
    std::vector<Long> window;
    Int16 cursorAfter;
    std::vector<std::string> rows;  // rows 5, 6, 7
  };
  const Case cases[] = {
      {"the lines below move up", 3, 1, 2, {1, 3}, 2, {"A", "C", ""}},
      {"the only line left: its predecessor takes it", 3, 3, 1, {2}, 1, {"B", "", ""}},
      {"the only job: the window is empty", 1, 1, 1, {}, 0, {"", "", ""}},
  };
  for (const auto& c : cases) {
    FillNamed(c.count);
    RelinkJobs();
    ShowWindowFrom(c.shownFrom, c.cursor);
    UnlinkJob(ScrollEntries[0][c.cursor].record, 2, kFalse);
    EXPECT_EQ(WindowRecords(), c.window) << c.what;
    // An empty window has no line for the cursor to stand on, so its value is not compared.
    if (!c.window.empty()) {
      EXPECT_EQ(ScrollCursor[0], c.cursorAfter) << c.what;
    }
    // Three rows are compared even when fewer jobs remain, so a line left on the screen after its
    // job has gone is noticed.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(RowName(5 + i), c.rows[static_cast<std::size_t>(i)]) << c.what;
    DiscardStore();
  }
}

}  // namespace
