// The keyed data files read from their bytes: the header believed only as far
// as the file goes, the search in the sorted area in unsigned byte order,
// the overflow area in key order without its deleted records, a file found
// without regard to case, a missing file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/base/keyedfilebytes.h"
#include "runtime/base/keyedfiles.h"
#include "tests/customer_files_support.h"
#include "tests/harness.h"

namespace {

using runtime::KeyedHeader;

constexpr int kLength = 24;  // the header needs 22 bytes; the last byte the deletion mark

std::string Rec(const std::string& key, bool deleted = false) {
  std::string record(kLength, ' ');
  record.replace(0, key.size(), key);
  if (deleted) record.back() = '\x7F';
  return record;
}

std::string Bytes(long sortedLast, long overflow, const std::vector<std::string>& records) {
  std::string bytes = KeyedHeader(kLength, sortedLast, overflow);
  for (const auto& r : records) bytes += r;
  return bytes;
}

class KeyedFileTest : public customer_files::LibraryInFolder {};

TEST_F(KeyedFileTest, TheHeaderIsBelievedAsFarAsTheFileGoes) {
  struct Case {
    const char* what;
    const char* file;  // as written; opened as "A10111"
    std::string bytes;
    bool opens;
    Long sortedLast, overflow;
  };
  const Case cases[] = {
      {"both areas", "A10111", Bytes(3, 2, {Rec("A"), Rec("B"), Rec("C"), Rec("D")}), true, 3, 2},
      {"the header alone", "A10111", Bytes(1, 0, {}), true, 1, 0},
      {"a header of blanks", "A10111", std::string(kLength, ' ') + Rec("A"), true, 1, 0},
      {"more sorted records promised than there are", "A10111", Bytes(9, 5, {Rec("A"), Rec("B")}), true, 3, 0},
      {"more overflow records promised", "A10111", Bytes(2, 9, {Rec("A"), Rec("B"), Rec("C")}), true, 2, 2},
      {"a half record at the end does not count", "A10111", Bytes(3, 1, {Rec("A"), Rec("B"), "CC"}), true, 3, 0},
      {"found without regard to case", "a10111", Bytes(2, 0, {Rec("A")}), true, 2, 0},
      {"a missing file", "A10112", Bytes(2, 0, {Rec("A")}), false, 1, 0},
  };
  for (const Case& c : cases) {
    harness::WriteFile(dir_ / c.file, c.bytes);
    runtime::KeyedFile file;
    EXPECT_EQ(file.OpenByName("A10111", kLength), c.opens) << c.what;
    if (c.opens) {
      EXPECT_EQ(file.SortedLast(), c.sortedLast) << c.what;
      EXPECT_EQ(file.OverflowCount(), c.overflow) << c.what;
    }
    std::filesystem::remove(dir_ / c.file);
  }
  std::filesystem::create_directory(dir_ / "A10111");
  runtime::KeyedFile directory;
  EXPECT_FALSE(directory.OpenByName("A10111", kLength)) << "a directory is no file";
}

TEST_F(KeyedFileTest, RecordsAreReadFromTheDiskEachTime) {
  harness::WriteFile(dir_ / "A10111", Bytes(2, 0, {Rec("A")}));
  runtime::KeyedFile file;
  ASSERT_TRUE(file.OpenByName("A10111", kLength));
  std::string bytes;
  ASSERT_TRUE(file.Read(2, bytes));
  EXPECT_EQ(bytes, Rec("A"));
  // Another station rewrites the record and appends one to the overflow area.
  harness::WriteFile(dir_ / "A10111", Bytes(2, 1, {Rec("X", true), Rec("B")}));
  ASSERT_TRUE(file.Read(2, bytes));
  EXPECT_TRUE(runtime::IsDeleted(bytes));
  EXPECT_EQ(file.OverflowCount(), 0) << "until the header is read again";
  ASSERT_TRUE(file.Refresh());
  EXPECT_EQ(file.OverflowCount(), 1);
  ASSERT_TRUE(file.Read(9, bytes)) << "beyond the end";
  EXPECT_EQ(bytes, std::string(kLength, '\0'));
}

TEST_F(KeyedFileTest, TheSortedAreaIsSearchedInUnsignedByteOrder) {
  // Records 2-6; "\x81" (u umlaut) sorts after every letter.
  harness::WriteFile(dir_ / "A10111",
                     Bytes(6, 1, {Rec("AAA"), Rec("ABC"), Rec("ABD", true), Rec("B\x81"), Rec("B\xFE"), Rec("AB")}));
  runtime::KeyedFile file;
  ASSERT_TRUE(file.OpenByName("A10111", kLength));
  struct Case {
    std::string key;
    bool after;
    Long record;
  };
  const Case cases[] = {
      {"", false, 2},   {"AB", false, 3},   {"AB", true, 5}, {"ABD", false, 4},  {"ABD", true, 5},
      {"BA", false, 5}, {"B\x81", true, 6}, {"Z", false, 7}, {"\xFF", false, 7}, {"AAA", true, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(runtime::SortedBound(file, 1, c.key, c.after), c.record) << c.key << (c.after ? " after" : "");
  }
  // The key at another position: the second byte.
  EXPECT_EQ(runtime::SortedBound(file, 2, "B", false), 3);
}

// The search from a guess finds what the binary search finds, on keys spread
// evenly or in clusters, repeated, deleted, and on keys between them.
TEST_F(KeyedFileTest, TheSearchFromAGuessFindsTheSameRecord) {
  const auto numbers = [](std::vector<std::pair<int, int>> runs, int repeat) {
    std::vector<std::string> keys;
    for (const auto& [from, to] : runs) {
      for (int n = from; n <= to; ++n) {
        for (int i = 0; i < repeat; ++i)
          keys.push_back(std::string(5 - std::to_string(n).size(), '0') + std::to_string(n));
      }
    }
    return keys;
  };
  struct Case {
    const char* what;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"numbers in sequence", numbers({{1, 300}}, 1)},
      {"numbers in clusters", numbers({{1, 40}, {12000, 12060}, {99990, 99999}}, 1)},
      {"every number three times", numbers({{100, 160}}, 3)},
      {"one record", numbers({{7, 7}}, 1)},
      {"no record", {}},
      {"all alike", numbers({{5, 5}}, 9)},
      {"every number ten times", numbers({{1, 400}, {3000, 3100}}, 10)},
      // clang-format off
      {"names", {"ABEL", "ABT", "B\x81HL", "MEIER", "MEIS", "MEIS", "ZAHN", "\x8E" "BT"}},
      // clang-format on
  };
  for (const Case& c : cases) {
    std::vector<std::string> records;
    for (std::size_t i = 0; i < c.keys.size(); ++i) records.push_back(Rec(c.keys[i], i % 7 == 3));
    harness::WriteFile(dir_ / "A10111", Bytes(static_cast<long>(records.size()) + 1, 0, records));
    runtime::KeyedFile file;
    ASSERT_TRUE(file.OpenByName("A10111", kLength)) << c.what;
    std::vector<std::string> probes = {"", "0", "00000", "1", "5", "\xFF", "99999"};
    for (const std::string& key : c.keys) {
      probes.push_back(key);
      probes.push_back(key.substr(0, 2));
      std::string next = key;
      ++next.back();
      probes.push_back(next);
      --next.back();
      --next.back();
      probes.push_back(next);
    }
    for (const std::string& key : probes) {
      ASSERT_EQ(runtime::SortedBoundNear(file, 1, key), runtime::SortedBound(file, 1, key, false))
          << c.what << ": " << key;
    }
    // With the reads kept, and the keys found before to start from, in
    // both orders.
    for (const bool backwards : {false, true}) {
      runtime::KeyedFile kept;
      ASSERT_TRUE(kept.OpenByName("A10111", kLength)) << c.what;
      kept.KeepReads(true, c.keys.size() % 2 == 0);
      for (std::size_t i = 0; i < probes.size(); ++i) {
        const std::string& key = probes[backwards ? probes.size() - 1 - i : i];
        if (i % 5 == 0) kept.Forget();
        ASSERT_EQ(runtime::SortedBoundNear(kept, 1, key), runtime::SortedBound(file, 1, key, false))
            << c.what << ": " << key << (backwards ? ", backwards" : "");
      }
    }
  }
}

// Kept reads: the records around one come with it in one read and are the
// file's bytes as they were then, until forgotten; past the end they are
// zeros, as a single read gives them.
TEST_F(KeyedFileTest, KeptReadsAreTheBytesOfTheirReadUntilForgotten) {
  std::vector<std::string> records;
  for (int i = 0; i < 300; ++i) records.push_back(Rec("K" + std::to_string(1000 + i)));
  harness::WriteFile(dir_ / "A10111", Bytes(301, 0, records));
  runtime::KeyedFile file;
  ASSERT_TRUE(file.OpenByName("A10111", kLength));
  file.KeepReads(true, true);
  const auto reads = [] { return runtime::KeyedReadsSoFar().systemReads; };
  const long long before = reads();
  std::string bytes;
  for (Long r = 2; r <= 101; ++r) {
    ASSERT_TRUE(file.Read(r, bytes));
    EXPECT_EQ(bytes, records[static_cast<std::size_t>(r - 2)]);
  }
  EXPECT_LE(reads() - before, 2) << "a hundred records of 24 bytes in a read or two";
  // Another station marks record 3 deleted.
  std::string changed = Bytes(301, 0, records);
  changed[static_cast<std::size_t>(3 * kLength - 1)] = '';
  harness::WriteFile(dir_ / "A10111", changed);
  ASSERT_TRUE(file.Read(3, bytes));
  EXPECT_FALSE(runtime::IsDeleted(bytes)) << "kept until forgotten";
  file.Forget();
  ASSERT_TRUE(file.Read(3, bytes));
  EXPECT_TRUE(runtime::IsDeleted(bytes)) << "read again after Forget";
  ASSERT_TRUE(file.Read(400, bytes)) << "beyond the end";
  EXPECT_EQ(bytes, std::string(kLength, '\0'));
}

TEST_F(KeyedFileTest, TheOverflowAreaComesInKeyOrderWithoutDeletedRecords) {
  // Sorted: record 2; overflow: records 3-8 in no order.
  harness::WriteFile(
      dir_ / "A10111",
      Bytes(2, 6, {Rec("MM"), Rec("ZZ"), Rec("AA", true), Rec("MM1"), Rec("BB"), Rec("MM0"), Rec("MM")}));
  runtime::KeyedFile file;
  ASSERT_TRUE(file.OpenByName("A10111", kLength));
  std::vector<std::string> keys;
  std::vector<Long> records;
  for (const auto& entry : runtime::ReadOverflow(file, 1, 2)) {
    keys.push_back(entry.key);
    records.push_back(entry.record);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"BB", "MM", "MM", "MM", "ZZ"}));
  EXPECT_EQ(records, (std::vector<Long>{6, 5, 7, 8, 3})) << "equal keys in the order of their records";
}

}  // namespace
