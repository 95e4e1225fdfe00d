// nextfreenumber.cpp - APP000, the next free number.  The highest number is
// looked up under the file lock; the candidate is then claimed between the
// stations, and one that another station has claimed is passed over.
#include "customer/nextfreenumber.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "util/daynumbers.h"

namespace {

constexpr char kDeletedMark = 127;
constexpr char kAboveEveryDigit = '\xFE';

struct KeyedFileView {
  Int16 number = 0;
  bool openedHere = false;
  Int16 keyPosition = 1;
  Int16 recordLength = 0;
  Long sortedLast = 1;     // L
  Long overflowCount = 0;  // O
};

bool ReadRecord(const KeyedFileView& file, Long record, Text& bytes) {
  bytes.assign(static_cast<std::size_t>(file.recordLength), ' ');
  return GetRecord(file.number, record, bytes.data()) == 0;
}

Text KeyOf(const KeyedFileView& file, const Text& record, std::size_t from, std::size_t length) {
  const std::size_t start = static_cast<std::size_t>(file.keyPosition - 1) + from;
  return start < record.size() ? record.substr(start, length) : Text();
}

bool OpenForReading(const Text& fileName, Int16 recordLength, Int16 fileNumber, KeyedFileView& file) {
  file.number = fileNumber;
  file.recordLength = recordLength;
  if (fileNumber != 0) return true;
  // Opened for random access a missing file would be made: it is not.
  if (FileExists(DataFilePath(fileName)) == 0) return false;
  Int16 error = 0;
  OpenFile(DataFilePath(fileName), kModeRandom, recordLength, file.number, error);
  file.openedHere = error == 0;
  return file.openedHere;
}

bool ReadHeader(KeyedFileView& file) {
  Text header;
  if (!ReadRecord(file, 1, header)) return false;
  file.sortedLast = std::max<Long>(static_cast<Long>(NumericValue(header.substr(0, 6))), 1);
  file.overflowCount = std::max<Long>(static_cast<Long>(NumericValue(header.substr(16, 6))), 0);
  return true;
}

// KeyInsertRecord after the key search of the area ('6' sorted, '7' overflow).
Long InsertRecord(const KeyedFileView& file, char area, const Text& searchKey) {
  const Text position = std::to_string(file.keyPosition + 10000);
  Shared.ScreenCode =
      Text(1, area) + FileTag(file.number) + position.substr(position.size() - 4) + searchKey + kAboveEveryDigit + '\0';
  KeySearch();
  return Shared.KeyInsertRecord;
}

// The sorted area backwards from the insert point, past deleted records and
// keys above the search key, to the highest key that begins with it.
double AfterSortedKeys(const KeyedFileView& file, const Text& s, std::size_t prefixLength, std::size_t w,
                       double start) {
  Long p = InsertRecord(file, '6', s);
  if (p == 0) p = file.sortedLast + 1;
  Text record;
  while (p > 2) {
    ReadRecord(file, p - 1, record);
    const int order = KeyOf(file, record, 0, s.size()).compare(s);
    if (order < 0) break;
    if (order == 0 && record.back() != kDeletedMark) return NumericValue(KeyOf(file, record, prefixLength, w)) + 1;
    --p;
  }
  return start;
}

double AfterOverflowKeys(const KeyedFileView& file, const Text& s, std::size_t prefixLength, std::size_t w,
                         double start) {
  Long p = InsertRecord(file, '7', s);
  if (p == 0) p = file.sortedLast + file.overflowCount + 1;
  if (p <= file.sortedLast + 1) return start;
  Text record;
  ReadRecord(file, p - 1, record);
  if (KeyOf(file, record, 0, s.size()) != s) return start;
  return NumericValue(KeyOf(file, record, prefixLength, w)) + 1;
}

// The larger of the numbers after the highest keys of the two areas.
double NextAfterHighest(const KeyedFileView& file, const Text& prefix, const Text& typedText, std::size_t w) {
  const Text s = prefix + typedText;
  double a = 0;
  double b = 0;
  if (s.empty()) {
    Text record;
    if (file.sortedLast > 1 && ReadRecord(file, file.sortedLast, record)) {
      a = NumericValue(KeyOf(file, record, 0, w)) + 1;
    }
    // The overflow area keeps no order: its highest key is searched for, not
    // taken from its last record.
    if (file.overflowCount > 0) b = AfterOverflowKeys(file, s, 0, w, 0);
  } else {
    a = b = NumericValue((typedText + Text(w > 0 ? w - 1 : 0, '0') + "1").substr(0, w));
    a = AfterSortedKeys(file, s, prefix.size(), w, a);
    b = AfterOverflowKeys(file, s, prefix.size(), w, b);
  }
  return a > b ? a : b;
}

Text Candidate(const Text& prefix, Int16 keyLength, std::size_t w, double x) {
  const Text digits =
      Text(static_cast<std::size_t>(std::max<Int16>(keyLength, 0)), '0') + std::to_string(static_cast<long long>(x));
  return prefix + digits.substr(digits.size() - std::min(w, digits.size()));
}

// Takes the file lock unless this station holds it or there is no file;
// false when it was refused.
bool LockForScan(const Text& fileName, bool& locked) {
  locked = false;
  Int16 heldHere = 0, heldElsewhere = 0, nothingToLock = 0;
  FileLockState(DataFilePath(fileName), heldHere, heldElsewhere, nothingToLock);
  if (heldHere == kTrue || nothingToLock == kTrue) return true;
  Long r1 = 0, r2 = 0, r3 = 0;
  LockRequest("3" + PadText(fileName, 8) + "1", r1, r2, r3);
  locked = r1 != 0;
  return locked;
}

void Unlock(const Text& fileName) {
  Long r1 = 0, r2 = 0, r3 = 0;
  LockRequest("4" + PadText(fileName, 8), r1, r2, r3);
}

}  // namespace

Text NextFreeNumber(Int16 keyPosition, Int16 keyLength, const Text& fileName, Int16 recordLength, Int16 fileNumber,
                    const Text& prefix, const Text& typedText) {
  const std::size_t w = static_cast<std::size_t>(std::max<int>(keyLength - static_cast<int>(prefix.size()), 0));
  const Text preset = prefix + Text(w, '9');
  const bool shared = Shared.MultiUserMode != 0;
  bool locked = false;
  if (shared && !LockForScan(fileName, locked)) return "";
  KeyedFileView file;
  file.keyPosition = std::max<Int16>(keyPosition, 1);
  const bool readable = OpenForReading(fileName, recordLength, fileNumber, file) && ReadHeader(file);
  const double highest = readable ? NextAfterHighest(file, prefix, typedText, w) : 0;
  if (file.openedHere) CloseFile(file.number);
  if (locked) Unlock(fileName);
  if (!readable) {
    ShowMessage("Die Datei " + Trim(fileName) + " kann nicht gelesen werden: keine Nummer vergeben.");
    return "";
  }
  const double largest = std::pow(10.0, static_cast<double>(w)) - 1;
  for (double x = highest > 0 ? highest : 1; x <= largest; ++x) {
    const Text candidate = Candidate(prefix, keyLength, w, x);
    if (!shared) return candidate;
    const Int16 claimed = KeyClaimed(DataFilePath(fileName), candidate);
    if (claimed == 0) return candidate;
    if (claimed != -1) return "";
  }
  return preset;
}
