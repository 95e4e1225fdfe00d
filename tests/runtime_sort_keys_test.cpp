// The sort service at every key length it treats in its own way (one to four
// words, and longer), both directions, against a stable sort of the same
// records as texts: same order, equal keys in their old order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "rtlib/rtlib.h"
#include "tests/runtime_files_support.h"

namespace {

using files_test::FilesTest;
using files_test::Slurp;
using files_test::Spit;

constexpr std::size_t kRecordLength = 64;
constexpr std::size_t kKeyStart = 3;  // the key begins at byte 4

// Records whose keys share long prefixes and differ late, in bytes above
// 127 too, with many equal keys; the bytes after the key number the record.
std::vector<std::string> MakeRecords(std::size_t count, std::size_t keyLength) {
  std::vector<std::string> records;
  std::uint32_t state = 12345;
  const std::string alphabet = "AAB\x81\xE1 z";
  for (std::size_t i = 0; i < count; ++i) {
    std::string record(kRecordLength, '.');
    for (std::size_t k = 0; k < keyLength && kKeyStart + k < kRecordLength; ++k) {
      state = state * 1103515245u + 12345u;
      // Most keys agree up to their last bytes.
      const bool varies = k + 3 >= keyLength || (state >> 16) % 8 == 0;
      record[kKeyStart + k] = varies ? alphabet[(state >> 20) % alphabet.size()] : 'M';
    }
    const std::string number = std::to_string(i);
    record.replace(kRecordLength - number.size(), number.size(), number);
    records.push_back(record);
  }
  return records;
}

std::string Key(const std::string& record, std::size_t keyLength) {
  return record.substr(kKeyStart, std::min(keyLength, kRecordLength - kKeyStart));
}

bool KeyBelow(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

class RuntimeSortKeys : public FilesTest {};

TEST_F(RuntimeSortKeys, EveryKeyLengthSortsStablyInBothDirections) {
  for (const std::size_t keyLength : {1u, 5u, 8u, 9u, 16u, 20u, 28u, 32u, 33u, 45u}) {
    for (const Int16 order : {Int16{1}, Int16{0}}) {
      const std::vector<std::string> records = MakeRecords(500, keyLength);
      std::string bytes;
      for (const auto& r : records) bytes += r;
      Spit(Path("file"), bytes);

      std::vector<std::string> expected = records;
      std::stable_sort(expected.begin(), expected.end(), [&](const std::string& a, const std::string& b) {
        return order == 1 ? KeyBelow(Key(a, keyLength), Key(b, keyLength))
                          : KeyBelow(Key(b, keyLength), Key(a, keyLength));
      });
      std::string expectedBytes;
      for (const auto& r : expected) expectedBytes += r;

      SortParameters p;
      p.recordLength = kRecordLength;
      p.keyPosition = kKeyStart + 1;
      p.keyLength = static_cast<Int16>(keyLength);
      p.order = order;
      p.first = 1;
      p.last = static_cast<Long>(records.size());
      const Int16 answer = SortServiceQuery(Dir() + "file");
      ASSERT_GE(answer, 0);
      SortService(answer, Dir() + "file", p);
      EXPECT_TRUE(Slurp(Path("file")) == expectedBytes) << "key length " << keyLength << " order " << order;
    }
  }
}

}  // namespace
