// keyedfilebytes.cpp - the writing side of runtime/base/keyedfiles.cpp's format.
#include "runtime/base/keyedfilebytes.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

#include "runtime/base/keyedfiles.h"

namespace runtime {

namespace {

constexpr std::size_t kHeaderDigits = 6;
constexpr std::size_t kOverflowCountAt = 16;

// Six digits with leading zeros; a wider number keeps its first six, as any
// text is cut at its field's width.
void PutDigits(std::string& record, std::size_t at, long value) {
  char digits[24];  // room for any long
  std::snprintf(digits, sizeof digits, "%06ld", value);
  record.replace(at, kHeaderDigits, std::string(digits, kHeaderDigits));
}

}  // namespace

std::string KeyedHeader(int recordLength, long sortedLast, long overflowCount) {
  std::string record(static_cast<std::size_t>(recordLength), ' ');
  PutDigits(record, 0, sortedLast);
  PutDigits(record, kOverflowCountAt, overflowCount);
  return record;
}

std::string MarkedDeleted(std::string record, bool deleted) {
  if (deleted && !record.empty()) record.back() = static_cast<char>(kDeletedMark);
  return record;
}

void SortByKey(std::vector<std::string>& records, int keyLength) {
  const auto length = static_cast<std::size_t>(keyLength);
  std::sort(records.begin(), records.end(),
            [length](const std::string& a, const std::string& b) { return a.compare(0, length, b, 0, length) < 0; });
}

std::string KeyedFileBytes(int recordLength, int keyLength, std::vector<std::string> sorted,
                           const std::vector<std::string>& overflow) {
  SortByKey(sorted, keyLength);
  std::string bytes =
      KeyedHeader(recordLength, static_cast<long>(sorted.size()) + 1, static_cast<long>(overflow.size()));
  for (const auto& r : sorted) bytes += r;
  for (const auto& r : overflow) bytes += r;
  return bytes;
}

}  // namespace runtime
