// The library's sort service: stable, in key order, only the given range,
// coherent with open file numbers; the query says no when it should.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtlib/rtlib.h"
#include "tests/runtime_files_support.h"

namespace {

using files_test::FilesTest;
using files_test::Slurp;
using files_test::Spit;

// Writes small files of fixed-length records, sorts them through the service and compares the
// whole file with the expected bytes, so records outside the range are checked too. Records builds
// the file contents and Parameters the request; the fixture's Sort asks the query first, because
// the service takes its answer as an argument. The query tests change the global runtime
// configuration one condition at a time.
constexpr Int16 kLength = 6;

// Records of 6 bytes: a tag letter, then the key "k" in bytes 2-3, then "..".
std::string Records(const std::vector<std::string>& keyed) {
  std::string bytes;
  // An entry may have at most kLength bytes, since the unsigned difference would otherwise wrap to
  // a huge fill count. "aBB" gets three dots, "a...2" gets one.
  for (const auto& r : keyed) bytes += r + std::string(kLength - r.size(), '.');
  return bytes;
}

// Record numbers and the key position count from 1, and last is included: (1, 5, 2, 2, 1) sorts
// records 1 to 5 by bytes 2-3. Order 1 is ascending, 0 descending.
SortParameters Parameters(Long first, Long last, Int16 keyPosition, Int16 keyLength, Int16 order) {
  SortParameters p;
  p.recordLength = kLength;
  p.keyPosition = keyPosition;
  p.keyLength = keyLength;
  p.order = order;
  p.first = first;
  p.last = last;
  return p;
}

class RuntimeSort : public FilesTest {
 protected:
  void Sort(const std::string& name, SortParameters p) {
    const Int16 answer = SortServiceQuery(Dir() + name);
    // A refusal leaves only this helper; the calling test goes on and then fails on the unsorted
    // file.
    ASSERT_GE(answer, 0);
    SortService(answer, Dir() + name, p);
  }
};

TEST_F(RuntimeSort, SortsTheRangeStablyByUnsignedKeyBytes) {
  struct Case {
    const char* what;
    SortParameters p;
    std::vector<std::string> before, after;
  };
  // The tag letter lies outside the key and so shows the order of equal keys. Descending is not
  // the ascending result reversed: that would give cBB before aBB. The umlaut case needs unsigned
  // bytes, as 0x84 read as signed is -124 and would sort before "A".
  const Case cases[] = {
      {"ascending, equal keys keep their order",
       Parameters(1, 5, 2, 2, 1),
       {"aBB", "bAA", "cBB", "dAA", "eAB"},
       {"bAA", "dAA", "eAB", "aBB", "cBB"}},
      {"descending, equal keys keep their order",
       Parameters(1, 5, 2, 2, 0),
       {"aBB", "bAA", "cBB", "dAA", "eAB"},
       {"aBB", "cBB", "eAB", "bAA", "dAA"}},
      {"only records 2 to 4",
       Parameters(2, 4, 2, 1, 1),
       {"aZ", "bC", "cB", "dA", "eA"},
       {"aZ", "dA", "cB", "bC", "eA"}},
      {"umlauts after the ASCII letters, a negative length counts as its size",
       Parameters(1, 3, 2, -1, 1),
       {"a\x84", "bz", "cA"},
       {"cA", "bz", "a\x84"}},
      {"a key longer than the record ends with the record",
       Parameters(1, 2, 5, 9, 1),
       {"a...2", "b...1"},
       {"b...1", "a...2"}},
      {"a range of one record is left alone", Parameters(2, 2, 2, 1, 1), {"aB", "bA"}, {"aB", "bA"}},
  };
  for (const auto& c : cases) {
    Spit(Path("file"), Records(c.before));
    Sort("file", c.p);
    EXPECT_EQ(Slurp(Path("file")), Records(c.after)) << c.what;
  }
}

TEST_F(RuntimeSort, HeaderRecordGivesTheLastRecordInOpenModesTwoAndThree) {
  // Record 1: the last record of the sorted area in characters 1-6, the
  // overflow count in 17-22; records of 24 bytes.
  const std::string header = "000003" + std::string(10, ' ') + "000001" + "  ";
  auto record = [](char tag, char key) { return std::string(1, tag) + key + std::string(22, '.'); };
  const std::string body = record('a', 'C') + record('b', 'B') + record('c', 'A');
  // Last is 0 because the open mode has it taken from the header. First is 2, so the header stays
  // in place as record 1.
  SortParameters p = Parameters(2, 0, 2, 1, 1);
  p.recordLength = 24;

  p.openMode = 2;  // records 2..3
  Spit(Path("keyed"), header + body);
  Sort("keyed", p);
  // "c" has the lowest key but stays last: it is record 4, outside 2..3.
  EXPECT_EQ(Slurp(Path("keyed")), header + record('b', 'B') + record('a', 'C') + record('c', 'A'));

  p.openMode = 3;  // records 2..3+1
  Spit(Path("keyed"), header + body);
  Sort("keyed", p);
  EXPECT_EQ(Slurp(Path("keyed")), header + record('c', 'A') + record('b', 'B') + record('a', 'C'));
}

TEST_F(RuntimeSort, OpenNumbersSeeTheSortedFile) {
  Spit(Path("FAXENVLP"), Records({"aC", "bB"}));
  Int16 number = 0;
  Int16 error = 0;
  OpenFile(Dir() + "faxenvlp", kModeRandom, kLength, number, error);
  ASSERT_EQ(error, 0);
  char record[kLength];
  ASSERT_EQ(GetRecord(number, 1, record), 0);  // record 1 now cached
  const std::string third = Records({"cA"});
  // The sort has to write this record out before it reads the file, or it would find two records
  // instead of three.
  ASSERT_EQ(PutRecord(number, 3, third.data()), 0);  // not yet on the disk
  Sort("FAXENVLP", Parameters(1, 3, 2, 1, 1));
  ASSERT_EQ(GetRecord(number, 1, record), 0);
  EXPECT_EQ(std::string(record, kLength), Records({"cA"}));
  EXPECT_EQ(FileLength(number), 3 * kLength);
  CloseFile(number);
  // Read after closing, this also shows that the close puts no older record over the sorted ones.
  EXPECT_EQ(Slurp(Path("FAXENVLP")), Records({"cA", "bB", "aC"}));
}

TEST_F(RuntimeSort, QueryRefusesWhenSwitchedOffTooLargeOrMissing) {
  Spit(Path("store"), std::string(1000, 'x'));
  runtime::config().sortService = true;
  runtime::config().sortMemoryLimit = 1000;
  EXPECT_GE(SortServiceQuery(Dir() + "STORE"), 0);
  runtime::config().sortMemoryLimit = 999;
  EXPECT_LT(SortServiceQuery(Dir() + "store"), 0);
  // The limit is now far above 1000 bytes, so the next refusal can only come from the switch.
  runtime::config().sortMemoryLimit = 1 << 20;
  runtime::config().sortService = false;
  EXPECT_LT(SortServiceQuery(Dir() + "store"), 0);
  runtime::config().sortService = true;
  EXPECT_LT(SortServiceQuery(Dir() + "missing"), 0);
  EXPECT_LT(SortServiceQuery("Q:\\STORE"), 0);
}

TEST_F(RuntimeSort, LimitIsTheLargestFileTheQueryAccepts) {
  runtime::config().sortService = true;
  runtime::config().sortMemoryLimit = 4000;
  EXPECT_EQ(SortServiceLimit(), 4000);
  Spit(Path("store"), std::string(static_cast<std::size_t>(SortServiceLimit()), 'x'));
  EXPECT_GE(SortServiceQuery(Dir() + "store"), 0);
  // One byte over the limit is enough for a refusal.
  Spit(Path("store"), std::string(static_cast<std::size_t>(SortServiceLimit()) + 1, 'x'));
  EXPECT_LT(SortServiceQuery(Dir() + "store"), 0);
  runtime::config().sortService = false;
  EXPECT_LT(SortServiceLimit(), 0);
}

}  // namespace
