// keyedfiles.h - reading the suite's keyed data files: the header, records
// straight from the disk, the search in the sorted area, and the overflow
// area taken in at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rtlib/rtlib.h"

namespace runtime {

inline constexpr std::uint8_t kDeletedMark = 127;

// One keyed file: a descriptor of its own (a file found by name, read with
// a system call for every record, so that a record another station writes
// is seen at the next read), or a number the program opened, read through the
// file table.  The header's numbers are capped by what the file holds.
class KeyedFile {
 public:
  KeyedFile() = default;
  ~KeyedFile();
  KeyedFile(const KeyedFile&) = delete;
  KeyedFile& operator=(const KeyedFile&) = delete;

  // False when the file is missing or cannot be read.
  bool OpenByName(const std::string& name, int recordLength);
  bool UseNumber(Int16 number);
  // Reads the header again (the file may have grown since).
  bool Refresh() { return ReadHeader(); }
  // Record n from 1; bytes beyond the end of the file read as zeros.
  bool Read(Long record, std::string& bytes) const;
  int RecordLength() const { return recordLength_; }
  Long SortedLast() const { return sortedLast_; }        // L: the sorted area is 2..L
  Long OverflowCount() const { return overflowCount_; }  // O: the overflow area is L+1..L+O

 private:
  bool ReadHeader();

  int fd_ = -1;
  bool owned_ = false;
  Int16 number_ = 0;
  int recordLength_ = 0;
  Long sortedLast_ = 1;
  Long overflowCount_ = 0;
};

// Records read from keyed files since the process began, by where they
// stand; benchmarks and tests take differences.
struct KeyedReadCount {
  long long headers = 0;
  long long sorted = 0;         // of the sorted areas
  long long overflow = 0;       // of the overflow areas
  long long overflowScans = 0;  // overflow areas read whole
};
KeyedReadCount KeyedReadsSoFar();

bool IsDeleted(const std::string& record);
// The bytes of the record at position (from 1) for length; missing bytes blank.
std::string FieldOf(const std::string& record, int position, int length);
// Unsigned byte order; a prefix is the smaller.
int CompareBytes(const std::string& a, const std::string& b);

// The first record of the sorted area whose key (its first key.size() bytes
// from keyPosition) is not below key, or L + 1 when none is: O(log n) reads.
// With after set, the first whose key is above key.
Long SortedBound(const KeyedFile& file, int keyPosition, const std::string& key, bool after);

// The same record, found from a guess of where the key stands between the
// area's first and last keys and a widening search around it: a few reads
// where the keys are spread evenly (numbers given in sequence), never more
// than about twice the binary search's.
Long SortedBoundNear(const KeyedFile& file, int keyPosition, const std::string& key);

// The overflow area's live records with their keys, in key order (equal keys
// in the order of their records).
struct OverflowEntry {
  std::string key;
  Long record = 0;
};
std::vector<OverflowEntry> ReadOverflow(const KeyedFile& file, int keyPosition, int keyLength);

// The lock file and the claims file of a keyed data file's path.
std::string DataLockFile(const std::string& path);
std::string KeyClaimsFile(const std::string& path);

// The data file's host path for a name (found without regard to case).
std::string DataFileHostPath(const std::string& name);

// After the file lock of a keyed file is taken: what this process buffers of
// the file is forgotten, so the scan reads what the other stations wrote.
void ForgetBufferedDataFile(const std::string& name);

}  // namespace runtime
