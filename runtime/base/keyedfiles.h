// keyedfiles.h - reading the suite's keyed data files: the header, records
// straight from the disk, the search in the sorted area, and the overflow
// area taken in at once.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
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
  // While kept, the records read from the file by name are taken from
  // memory until Forget (a pick list forgets them at every key; Refresh
  // forgets them too); in groups, a record brings the records around it
  // (some 4 KiB) in the same system call, for a file read in sequence.
  void KeepReads(bool keep, bool inGroups) {
    keep_ = keep;
    groups_ = inGroups;
    Forget();
  }
  void Forget() const { kept_.clear(); }
  // While reads are kept, the searches of the sorted area remember the keys
  // they found and where, until Refresh (a key of the sorted area does not
  // change where it stands), so that the next search starts between the
  // nearest of them: a key's first and last record known.
  struct Anchor {
    Long first = 0;
    Long last = 0;
  };
  std::map<std::string, Anchor>* Anchors(int keyPosition, std::size_t length) const;
  // While reads are kept: the records around record, some 4 KiB of them
  // within the area record lies in, read in one go, and [first, last]
  // narrowed to them; first = last = record otherwise.
  void ReadAround(Long record, Long& first, Long& last) const;
  // The key of record at keyPosition over key's length against key, from
  // the kept records without a copy.
  int CompareKeyAt(Long record, int keyPosition, const std::string& key) const;
  int RecordLength() const { return recordLength_; }
  Long SortedLast() const { return sortedLast_; }        // L: the sorted area is 2..L
  Long OverflowCount() const { return overflowCount_; }  // O: the overflow area is L+1..L+O

 private:
  bool ReadHeader();
  bool ReadFromFile(std::int64_t offset, char* bytes, std::size_t size) const;
  // The kept bytes of record, read with its group if they are not kept yet;
  // null when they cannot be read.
  const char* Kept(Long record) const;
  const char* Found(Long record) const;
  bool ReadRun(Long first, Long count) const;
  Long GroupLength() const { return std::max<Long>(static_cast<Long>(4096 / recordLength_), 1); }
  struct Run {
    Long count = 0;
    std::unique_ptr<char[]> bytes;
  };

  int fd_ = -1;
  bool keep_ = false;
  bool groups_ = false;
  mutable std::map<Long, Run> kept_;  // runs of records read, by their first
  mutable std::map<std::string, Anchor> anchors_;
  mutable int anchorPosition_ = 0;
  mutable std::size_t anchorLength_ = 0;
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
  long long systemReads = 0;    // the reads of the file these took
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
