// The record sort: records end in key order by either path; the own sort
// leaves sorted ranges unwritten, settles two records with one exchange, is
// not stable, shows no progress for a negative key length, and stays correct
// when its stack fills up.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "rtlib/rtlib.h"
#include "runtime/base/config.h"
#include "runtime/testing/testing.h"
#include "tests/runtime_files_support.h"
#include "util/recordsort.h"

namespace {

using files_test::FilesTest;

constexpr Int16 kLength = 6;
constexpr Int16 kKeyPosition = 2;  // a tag byte, then the key

struct Call {
  Long first;
  Long last;
  Int16 keyLength;
  Int16 order;
  Int16 openMode = 0;
};

class BsortTest : public files_test::StartedLibraryTest {
 protected:
  void SetUp() override {
    StartedLibraryTest::SetUp();
    savedStack_ = SortStackSetting;
  }
  void TearDown() override {
    SortStackSetting = savedStack_;
    StartedLibraryTest::TearDown();
  }

  // Writes the records (each padded with dots to kLength) and opens the file.
  void Create(const std::vector<std::string>& records) {
    files_test::Spit(Path("records"), "");
    Int16 error = 0;
    OpenFile(Name(), kModeRandom, kLength, file_, error);
    ASSERT_EQ(error, 0);
    for (std::size_t i = 0; i < records.size(); ++i) {
      std::string r = records[i];
      r.resize(kLength, '.');
      ASSERT_EQ(PutRecord(file_, static_cast<Long>(i + 1), r.data()), 0);
    }
    count_ = records.size();
  }

  void Sort(const Call& call, Int16 keyPosition = kKeyPosition) {
    float first = static_cast<float>(call.first), last = static_cast<float>(call.last);
    float position = keyPosition, keyLength = call.keyLength, fileNumber = file_;
    float recordLength = kLength, openMode = call.openMode, order = call.order;
    SortRecords(first, last, position, keyLength, fileNumber, recordLength, openMode, order, Name());
  }

  // The records as they stand, trailing dots removed.
  std::vector<std::string> Records() {
    std::vector<std::string> records;
    for (std::size_t i = 1; i <= count_; ++i) {
      std::string r(kLength, '\0');
      EXPECT_EQ(GetRecord(file_, static_cast<Long>(i), r.data()), 0);
      r.erase(r.find_last_not_of('.') + 1);
      records.push_back(r);
    }
    return records;
  }

  void UseService(bool on) { runtime::config().sortService = on; }
  std::string Name() const { return Dir() + "records"; }

  Int16 file_ = 0;
  std::size_t count_ = 0;

 private:
  Int16 savedStack_ = 1000;
};

TEST_F(BsortTest, OwnSortExchangesOnlyWhatIsOutOfOrder) {
  struct Case {
    const char* what;
    std::vector<std::string> before;
    Call call;
    std::vector<std::string> after;
    long writes;
  };
  const Case cases[] = {
      {"sorted, distinct keys: nothing written",
       {"aA", "bB", "cC", "dD", "eE"},
       {1, 5, 1, 1},
       {"aA", "bB", "cC", "dD", "eE"},
       0},
      {"two records in the wrong order: one exchange", {"aB", "bA"}, {1, 2, 1, 1}, {"bA", "aB"}, 2},
      {"three equal keys end in reverse order", {"aK", "bK", "cK"}, {1, 3, 1, 1}, {"cK", "bK", "aK"}, 2},
      {"descending on A, B, C", {"aA", "bB", "cC"}, {1, 3, 1, 0}, {"cC", "bB", "aA"}, 2},
      {"a range of one record is not touched", {"aB", "bA"}, {2, 2, 1, 1}, {"aB", "bA"}, 0},
      {"only records 2 to 4", {"aZ", "bC", "cB", "dA", "eA"}, {2, 4, 1, 1}, {"aZ", "dA", "cB", "bC", "eA"}, 2},
      {"umlauts after the ASCII letters", {"a\x84", "bz", "cA"}, {1, 3, 1, 1}, {"cA", "bz", "a\x84"}, 2},
      {"the whole key, not its first byte", {"aAB", "bAA"}, {1, 2, 2, 1}, {"bAA", "aAB"}, 2},
  };
  UseService(false);
  for (const auto& c : cases) {
    Create(c.before);
    Sort(c.call);
    EXPECT_EQ(Records(), c.after) << c.what;
    EXPECT_EQ(LastOwnSort.recordsWritten, c.writes) << c.what;
    runtime::CloseAllFiles();
  }
}

// The caller's numbers are single-precision values; a half is rounded away
// from zero, as lround does: records 1 to 2.5 are records 1 to 3.
TEST_F(BsortTest, HalvesInTheArgumentsRoundAwayFromZero) {
  UseService(false);
  Create({"aC", "bB", "cA", "dA"});
  float first = 1, last = 2.5f, position = kKeyPosition, keyLength = 1, fileNumber = file_;
  float recordLength = kLength, openMode = 0, order = 1;
  SortRecords(first, last, position, keyLength, fileNumber, recordLength, openMode, order, Name());
  EXPECT_EQ(Records(), (std::vector<std::string>{"cA", "bB", "aC", "dA"}));
}

TEST_F(BsortTest, ProgressOnlyForAPositiveKeyLength) {
  UseService(false);
  Create({"aC", "bB", "cA"});
  Sort({1, 3, -1, 1});
  EXPECT_EQ(Records(), (std::vector<std::string>{"cA", "bB", "aC"}));
  EXPECT_FALSE(LastOwnSort.windowOpened);
  EXPECT_EQ(LastOwnSort.stepsShown, 0);

  Sort({1, 3, 1, 0});
  EXPECT_EQ(Records(), (std::vector<std::string>{"aC", "bB", "cA"}));
  EXPECT_TRUE(LastOwnSort.windowOpened);
  EXPECT_GT(LastOwnSort.stepsShown, 0);
  // The window is gone with the sort.
  EXPECT_EQ(runtime::ScreenRowUtf8(23), "");
}

// Open modes 1 to 3 open the file under the caller's number and leave it
// open; 2 and 3 take the range's end from record 1: characters 1-6, or the
// sum of characters 1-6 and 17-22.
TEST_F(BsortTest, OpenModesOpenTheFileAndReadTheRangeFromItsHeader) {
  constexpr Int16 kWide = 24;
  const auto wide = [](std::string r) {
    r.resize(kWide, '.');
    return r;
  };
  struct Case {
    const char* what;
    Int16 openMode;
    Long first, last;
    std::vector<std::string> before, after;
  };
  const Case cases[] = {
      {"mode 1: the range as given", 1, 1, 3, {"aC", "bB", "cA", "dA"}, {"cA", "bB", "aC", "dA"}},
      {"mode 2: characters 1-6 of record 1", 2, 2, 0, {"000003", "aC", "bB", "cA"}, {"000003", "bB", "aC", "cA"}},
      {"mode 3: the sum of the two counts",
       3,
       2,
       0,
       {"000002..........000002", "aC", "bB", "cA", "dA"},
       {"000002..........000002", "cA", "bB", "aC", "dA"}},
  };
  for (bool service : {false, true}) {
    for (const auto& c : cases) {
      UseService(service);
      std::string bytes;
      for (const auto& r : c.before) bytes += wide(r);
      files_test::Spit(Path("records"), bytes);
      const Int16 number = FreeFileNumber();
      float first = static_cast<float>(c.first), last = static_cast<float>(c.last), position = 2, keyLength = 1;
      float fileNumber = number, recordLength = kWide, openMode = c.openMode, order = 1;
      SortRecords(first, last, position, keyLength, fileNumber, recordLength, openMode, order, Name());
      const std::string what = std::string(c.what) + (service ? ", service" : ", own sort");
      EXPECT_GE(FileLength(number), 0) << what << ": the file is left open";
      runtime::CloseAllFiles();
      std::string expected;
      for (const auto& r : c.after) expected += wide(r);
      EXPECT_EQ(files_test::Slurp(Path("records")), expected) << what;
    }
  }
}

// Keys of a few values, so that equal keys are common; umlauts and 255 too.
std::vector<std::string> RandomRecords(std::size_t count, unsigned seed) {
  const std::string alphabet = "AZaz09\x84\x8E\xFF ";
  std::vector<std::string> records;
  unsigned x = seed;
  for (std::size_t i = 0; i < count; ++i) {
    std::string r = "#";
    for (int k = 0; k < 2; ++k) {
      x = x * 1103515245u + 12345u;
      r += alphabet[(x >> 16) % alphabet.size()];
    }
    r += static_cast<char>('A' + i % 26);  // tells records with equal keys apart
    records.push_back(r);
  }
  return records;
}

void ExpectKeyOrder(std::vector<std::string> sorted, std::vector<std::string> original, bool ascending,
                    const std::string& what) {
  const auto key = [](const std::string& r) { return r.substr(1, 2); };
  const auto inOrder = [&](const std::string& a, const std::string& b) {
    return ascending ? key(a) < key(b) : key(b) < key(a);
  };
  EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(), inOrder)) << what;
  std::sort(sorted.begin(), sorted.end());
  std::sort(original.begin(), original.end());
  EXPECT_EQ(sorted, original) << what << ": records lost or duplicated";
}

TEST_F(BsortTest, BothPathsLeaveRandomRecordsInKeyOrder) {
  for (bool service : {false, true}) {
    for (Int16 order : {Int16{1}, Int16{0}}) {
      for (std::size_t count : {std::size_t{3}, std::size_t{17}, std::size_t{600}}) {
        UseService(service);
        const auto records = RandomRecords(count, static_cast<unsigned>(count * 7 + order));
        Create(records);
        Sort({1, static_cast<Long>(count), 2, order});
        ExpectKeyOrder(Records(), records, order == 1,
                       std::string(service ? "service" : "own sort") + ", order " + std::to_string(order) + ", " +
                           std::to_string(count) + " records");
        runtime::CloseAllFiles();
      }
    }
  }
}

// The counter counts every step but is drawn only a few times a second, and
// once more with its last value before the window closes.
TEST_F(BsortTest, TheCounterIsDrawnAFewTimesASecondAndEndsAtTheLastStep) {
  UseService(false);
  struct Case {
    const char* what;
    std::vector<std::string> records;
    long steps;
  };
  const Case cases[] = {
      {"three records: drawn at the first step and at the end", {"aC", "bB", "cA"}, 3},
      {"two records: one step, drawn once", {"aB", "bA"}, 1},
      {"thousands of records", RandomRecords(5000, 11), -1},
  };
  for (const auto& c : cases) {
    Create(c.records);
    const auto start = std::chrono::steady_clock::now();
    Sort({1, static_cast<Long>(c.records.size()), 2, 1});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ExpectKeyOrder(Records(), c.records, true, c.what);
    if (c.steps > 0) {
      EXPECT_EQ(LastOwnSort.stepsShown, c.steps) << c.what;
      EXPECT_EQ(LastOwnSort.counterDraws, c.steps == 1 ? 1 : 2) << c.what;
    } else {
      EXPECT_GT(LastOwnSort.stepsShown, 20000) << c.what;
      // The first step, one at most per quarter second, the last.
      EXPECT_LE(LastOwnSort.counterDraws, 3 + static_cast<long>(seconds * 4)) << c.what;
    }
    runtime::CloseAllFiles();
  }
  EXPECT_EQ(runtime::ScreenRowUtf8(23), "");
}

// A range whose middle record holds the third-largest key and whose last two
// records the largest two, the wrong way round: the partition leaves those
// three as a pending range that still needs sorting and goes on with all the
// rest, which is built the same way again, so every partition leaves one more
// range waiting.
std::vector<int> StackFillingRanks(int n) {
  if (n <= 6) {
    std::vector<int> ranks(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) ranks[static_cast<std::size_t>(i)] = i + 1;
    return ranks;
  }
  const std::vector<int> inner = StackFillingRanks(n - 3);
  std::vector<int> ranks(inner);
  ranks.resize(static_cast<std::size_t>(n));
  const auto middle = static_cast<std::size_t>((1 + n) / 2 - 1);
  const auto at = [](int position) { return static_cast<std::size_t>(position - 1); };
  ranks[at(n - 2)] = inner[middle];
  ranks[middle] = n - 2;
  ranks[at(n - 1)] = n;
  ranks[at(n)] = n - 1;
  return ranks;
}

TEST_F(BsortTest, AFullStackStillSortsEveryRange) {
  UseService(false);
  struct Case {
    const char* what;
    Int16 stackSetting;
    bool stackFills;
  };
  const Case cases[] = {
      {"the smallest stack fills", 100, true},
      {"a setting below 100 counts as 1000", 99, false},
  };
  for (const auto& c : cases) {
    SortStackSetting = c.stackSetting;
    std::vector<std::string> records;
    for (int rank : StackFillingRanks(400)) {
      records.push_back("#" + std::string(1, static_cast<char>('A' + rank / 26)) + static_cast<char>('A' + rank % 26));
    }
    Create(records);
    Sort({1, 400, 2, 1});
    ExpectKeyOrder(Records(), records, true, c.what);
    EXPECT_EQ(LastOwnSort.rangesWithoutStack > 0, c.stackFills) << c.what;
    runtime::CloseAllFiles();
  }
}

}  // namespace
