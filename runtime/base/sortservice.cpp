// sortservice.cpp - the library's in-memory sort of a record range: one read
// of the range, a stable sort of record indices by the key bytes, one write.
// Before it reads, every open number on the file writes its buffers back and
// forgets its cached blocks, so that reads after the sort see sorted records.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

#include "rtlib/rtlib.h"
#include "runtime/base/config.h"
#include "runtime/base/files.h"
#include "runtime/base/paths.h"

namespace runtime {
namespace {

constexpr Int16 kServiceOff = -1;
constexpr Int16 kTooLarge = -2;
constexpr Int16 kNoFile = -3;
constexpr std::size_t kPieceBytes = 256 * 1024;

// The record number stored as decimal digits in characters from..from+5 of
// the header record (files with a sorted and an overflow area).
Long HeaderNumber(const std::vector<std::uint8_t>& header, std::size_t from) {
  Long value = 0;
  for (std::size_t i = from; i < from + 6 && i < header.size(); ++i) {
    const auto ch = header[i];
    if (ch >= '0' && ch <= '9') value = value * 10 + (ch - '0');
  }
  return value;
}

bool ReadAt(int fd, std::uint8_t* data, std::size_t size, off_t offset) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t done = ::pread(fd, data + got, size - got, offset + static_cast<off_t>(got));
    if (done < 0) return false;
    if (done == 0) break;
    got += static_cast<std::size_t>(done);
  }
  std::memset(data + got, 0, size - got);  // beyond the end: zeros
  return true;
}

bool WriteAt(int fd, const std::uint8_t* data, std::size_t size, off_t offset) {
  std::size_t put = 0;
  while (put < size) {
    const ssize_t done = ::pwrite(fd, data + put, size - put, offset + static_cast<off_t>(put));
    if (done <= 0) return false;
    put += static_cast<std::size_t>(done);
  }
  return true;
}

// The range's last record as the open mode says: 2 and 3 take it from the
// header record 1.
Long LastRecord(int fd, const SortParameters& p, std::size_t recordLength) {
  if (p.openMode != 2 && p.openMode != 3) return p.last;
  std::vector<std::uint8_t> header(recordLength, 0);
  if (!ReadAt(fd, header.data(), recordLength, 0)) return 0;
  Long last = HeaderNumber(header, 0);
  if (p.openMode == 3) last += HeaderNumber(header, 16);
  return last;
}

using LargeBuffer = std::unique_ptr<std::uint8_t, decltype(&std::free)>;

// A buffer for a whole range, not cleared.  Tens of megabytes of fresh
// memory cost a page fault per 4 KiB when first touched, which took longer
// than the sort itself; in huge pages they cost a few.  Where the platform
// has none the advice is ignored.
LargeBuffer NewLargeBuffer(std::size_t size) {
  constexpr std::size_t kHugePage = 2u << 20;
  if (size < 2 * kHugePage) {
    return LargeBuffer(static_cast<std::uint8_t*>(std::malloc(std::max<std::size_t>(size, 1))), &std::free);
  }
  const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
  auto* memory = static_cast<std::uint8_t*>(std::aligned_alloc(kHugePage, rounded));
  if (memory != nullptr) ::madvise(memory, rounded, MADV_HUGEPAGE);
  return LargeBuffer(memory, &std::free);
}

// A key of up to 8 * W bytes as W words, each of eight key bytes read from
// the most significant end and padded with zeros: comparing the words as
// numbers compares the bytes unsigned (umlauts after the ASCII letters), and
// the padding is the same in every key.
template <std::size_t W>
struct WordKey {
  std::array<std::uint64_t, W> words;
  std::size_t index;
};

template <std::size_t W>
WordKey<W> WordKeyOf(const std::uint8_t* key, std::size_t keyLength, std::size_t index) {
  std::array<std::uint8_t, 8 * W> bytes{};
  std::memcpy(bytes.data(), key, std::min(keyLength, bytes.size()));
  WordKey<W> result{{}, index};
  for (std::size_t w = 0; w < W; ++w) {
    std::uint64_t word = 0;
    for (std::size_t k = 0; k < 8; ++k) word = (word << 8) | bytes[8 * w + k];
    result.words[w] = word;
  }
  return result;
}

// The keys are sorted together with their record numbers, so that the sort
// moves through memory in order instead of looking each key up.
template <std::size_t W>
std::vector<std::size_t> SortedByWords(const std::uint8_t* records, std::size_t count, std::size_t recordLength,
                                       std::size_t keyStart, std::size_t keyLength, bool ascending) {
  std::vector<WordKey<W>> keys;
  keys.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    keys.push_back(WordKeyOf<W>(records + i * recordLength + keyStart, keyLength, i));
  }
  std::stable_sort(keys.begin(), keys.end(), [ascending](const WordKey<W>& a, const WordKey<W>& b) {
    return ascending ? a.words < b.words : b.words < a.words;
  });
  std::vector<std::size_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = keys[i].index;
  return order;
}

// Longer keys: side by side, compared with memcmp.
std::vector<std::size_t> SortedByBytes(const std::uint8_t* records, std::size_t count, std::size_t recordLength,
                                       std::size_t keyStart, std::size_t keyLength, bool ascending) {
  std::vector<std::uint8_t> keys(count * keyLength);
  for (std::size_t i = 0; i < count; ++i) {
    std::memcpy(keys.data() + i * keyLength, records + i * recordLength + keyStart, keyLength);
  }
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  const std::uint8_t* base = keys.data();
  // memcmp compares unsigned bytes: umlauts sort after the ASCII letters.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const int c = std::memcmp(base + a * keyLength, base + b * keyLength, keyLength);
    return ascending ? c < 0 : c > 0;
  });
  return order;
}

// The record indices of the range in the sort's order; equal keys keep
// their order.
std::vector<std::size_t> SortedOrder(const std::uint8_t* records, std::size_t count, std::size_t recordLength,
                                     std::size_t keyStart, std::size_t keyLength, bool ascending) {
  switch ((keyLength + 7) / 8) {
    case 1: return SortedByWords<1>(records, count, recordLength, keyStart, keyLength, ascending);
    case 2: return SortedByWords<2>(records, count, recordLength, keyStart, keyLength, ascending);
    case 3: return SortedByWords<3>(records, count, recordLength, keyStart, keyLength, ascending);
    case 4: return SortedByWords<4>(records, count, recordLength, keyStart, keyLength, ascending);
    default: return SortedByBytes(records, count, recordLength, keyStart, keyLength, ascending);
  }
}

void SortRange(int fd, const SortParameters& p) {
  const auto recordLength = static_cast<std::size_t>(p.recordLength);
  const Long first = p.first;
  const Long last = LastRecord(fd, p, recordLength);
  if (first < 1 || last - first < 1) return;
  const auto keyStart = static_cast<std::size_t>(p.keyPosition - 1);
  const std::size_t keyWanted = static_cast<std::size_t>(p.keyLength < 0 ? -p.keyLength : p.keyLength);
  if (keyStart >= recordLength || keyWanted == 0) return;
  const std::size_t keyLength = std::min(keyWanted, recordLength - keyStart);
  const auto count = static_cast<std::size_t>(last - first + 1);
  const off_t start = static_cast<off_t>(first - 1) * static_cast<off_t>(recordLength);

  // Not cleared first: the read fills it, with zeros beyond the end.
  const LargeBuffer records = NewLargeBuffer(count * recordLength);
  if (!records) return;
  if (!ReadAt(fd, records.get(), count * recordLength, start)) return;
  const std::vector<std::size_t> order =
      SortedOrder(records.get(), count, recordLength, keyStart, keyLength, p.order == 1);
  // Written back a piece at a time, so the range is held in memory once.
  const std::size_t perPiece = std::max<std::size_t>(1, kPieceBytes / recordLength);
  std::vector<std::uint8_t> piece(perPiece * recordLength);
  for (std::size_t i = 0; i < count; i += perPiece) {
    const std::size_t n = std::min(perPiece, count - i);
    for (std::size_t k = 0; k < n; ++k) {
      std::memcpy(piece.data() + k * recordLength, records.get() + order[i + k] * recordLength, recordLength);
    }
    if (!WriteAt(fd, piece.data(), n * recordLength, start + static_cast<off_t>(i * recordLength))) return;
  }
}

}  // namespace
}  // namespace runtime

Int16 SortServiceQuery(const Text& path) {
  if (!runtime::config().sortService) return runtime::kServiceOff;
  std::string host;
  if (runtime::ResolvePath(path, host) != 0) return runtime::kNoFile;
  struct stat st {};
  if (::stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return runtime::kNoFile;
  if (st.st_size > runtime::config().sortMemoryLimit) return runtime::kTooLarge;
  return 0;
}

std::int64_t SortServiceLimit() {
  return runtime::config().sortService ? runtime::config().sortMemoryLimit : runtime::kServiceOff;
}

void SortService(Int16 answer, const Text& path, SortParameters& parameters) {
  if (answer < 0 || parameters.recordLength < 1 || parameters.keyPosition < 1) return;
  std::string host;
  if (runtime::ResolvePath(path, host) != 0) return;
  runtime::SyncFileForOutsideChange(host);
  const int fd = ::open(host.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  runtime::SortRange(fd, parameters);
  ::close(fd);
  // The file may have grown when the range reached beyond its end.
  runtime::SyncFileForOutsideChange(host);
}
