// nextfreenumber.cpp - APP000, the next free number.  Under the file lock the
// highest number is looked up, and the candidates after it are tried until
// one is neither held by a live record nor claimed by another station; it is
// claimed before the lock is let go.  A number in use is never proposed:
// when the numbers after the highest run out, the free ones that begin with
// the typed digits are tried from the lowest, and when none is left the
// operator is told so.
#include "customer/nextfreenumber.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "formats/claims.h"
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

// A header that promises more records than the file holds is believed only
// as far as the file goes, as the browse believes it.
bool ReadHeader(KeyedFileView& file) {
  Text header;
  if (file.recordLength <= 0 || !ReadRecord(file, 1, header)) return false;
  const Long length = FileLength(file.number);
  if (length < 0) return false;
  const Long records = length / file.recordLength;
  file.sortedLast = std::clamp<Long>(static_cast<Long>(std::min(NumericValue(header.substr(0, 6)), 1e9)), 1,
                                     std::max<Long>(records, 1));
  file.overflowCount = std::clamp<Long>(static_cast<Long>(std::min(NumericValue(header.substr(16, 6)), 1e9)), 0,
                                        std::max<Long>(records - file.sortedLast, 0));
  return true;
}

// KeyInsertRecord after the key search of the area ('6' sorted, '7' overflow)
// for the key followed by tail.
Long InsertRecord(const KeyedFileView& file, char area, const Text& searchKey,
                  const Text& tail = Text(1, kAboveEveryDigit)) {
  const Text position = std::to_string(file.keyPosition + 10000);
  Shared.ScreenCode =
      Text(1, area) + FileTag(file.number) + position.substr(position.size() - 4) + searchKey + tail + '\0';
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

// The keys of live records of both areas, asked for in rising order: the
// sorted area is walked once from the first key asked for, the overflow area,
// which keeps no order, is read once.
class KeysInUse {
 public:
  KeysInUse(const KeyedFileView& file, std::size_t keyLength, const Text& first) : file_(file), length_(keyLength) {
    const Long p = InsertRecord(file, '6', first, Text());
    next_ = p == 0 ? file.sortedLast + 1 : p;
    Text record;
    for (Long r = file.sortedLast + 1; r <= file.sortedLast + file.overflowCount; ++r) {
      if (ReadRecord(file, r, record) && record.back() != kDeletedMark)
        overflow_.insert(KeyOf(file, record, 0, length_));
    }
  }

  bool Has(const Text& key) {
    for (; next_ <= file_.sortedLast; ++next_) {
      if (readAt_ != next_) {
        ReadRecord(file_, next_, record_);
        readAt_ = next_;
      }
      const int order = KeyOf(file_, record_, 0, length_).compare(key);
      if (order > 0) break;
      if (order == 0 && record_.back() != kDeletedMark) return true;
    }
    return overflow_.count(key) != 0;
  }

 private:
  const KeyedFileView& file_;
  std::size_t length_;
  Long next_ = 0;
  Long readAt_ = 0;
  Text record_;
  std::set<Text> overflow_;
};

// The numbers the typed digits begin: typed 9 with five digits 90000 to 99999;
// every number when nothing or no digits were typed.
struct NumberRange {
  double low = 1;
  double high = 0;
};

NumberRange TypedRange(const Text& typedText, std::size_t w, double largest) {
  const Text typed = typedText.substr(0, w);
  if (typed.empty() || typed.find_first_not_of("0123456789") != Text::npos) return {1, largest};
  return {std::max(NumericValue(typed + Text(w - typed.size(), '0')), 1.0),
          NumericValue(typed + Text(w - typed.size(), '9'))};
}

enum class Search { kFound, kNone, kRefused };

// The first number from low to high that no live record holds and, with
// shared files, that this station could claim; a claimed one is passed over.
Search FirstFree(const KeyedFileView& file, const Text& fileName, const Text& prefix, Int16 keyLength, std::size_t w,
                 double low, double high, bool shared, Text& found) {
  if (low > high) return Search::kNone;
  KeysInUse inUse(file, static_cast<std::size_t>(std::max<Int16>(keyLength, 0)), Candidate(prefix, keyLength, w, low));
  // Beyond the doubles' exact integers ++x would stand still.
  for (double x = low; x <= high && x + 1 != x; ++x) {
    const Text candidate = Candidate(prefix, keyLength, w, x);
    if (inUse.Has(candidate)) continue;
    if (shared) {
      const Int16 claimed = KeyClaimed(DataFilePath(fileName), candidate);
      if (claimed == -1) continue;
      if (claimed != 0) return Search::kRefused;
    }
    found = candidate;
    return Search::kFound;
  }
  return Search::kNone;
}

// Takes the file lock unless this station holds it or there is no file;
// false when it was refused.
bool LockForScan(const Text& fileName, Claim& lock) {
  Int16 heldHere = 0, heldElsewhere = 0, nothingToLock = 0;
  FileLockState(DataFilePath(fileName), heldHere, heldElsewhere, nothingToLock);
  if (heldHere == kTrue || nothingToLock == kTrue) return true;
  lock = Claim(ClaimedFile::KeyedFile, fileName);
  return lock.Held();
}

}  // namespace

Text NextFreeNumber(Int16 keyPosition, Int16 keyLength, const Text& fileName, Int16 recordLength, Int16 fileNumber,
                    const Text& prefix, const Text& typedText) {
  const std::size_t w = static_cast<std::size_t>(std::max<int>(keyLength - static_cast<int>(prefix.size()), 0));
  const bool shared = Shared.MultiUserMode != 0;
  // The lock is held until the number is claimed, so that what was found
  // free is still free when it is claimed.
  Claim lock;
  if (shared && !LockForScan(fileName, lock)) return "";
  KeyedFileView file;
  file.keyPosition = std::max<Int16>(keyPosition, 1);
  const bool readable = OpenForReading(fileName, recordLength, fileNumber, file) && ReadHeader(file);
  const double largest = std::pow(10.0, static_cast<double>(w)) - 1;
  const NumberRange range = TypedRange(typedText, w, largest);
  Text found;
  Search search = Search::kNone;
  if (readable) {
    // After the highest number that begins with the typed digits, past the
    // numbers in use; when that runs out at the largest number, the free
    // numbers that begin with the typed digits, from the lowest.
    const double highest = NextAfterHighest(file, prefix, typedText, w);
    const double start = highest > 0 ? highest : 1;
    search = FirstFree(file, fileName, prefix, keyLength, w, start, largest, shared, found);
    if (search == Search::kNone) {
      search =
          FirstFree(file, fileName, prefix, keyLength, w, range.low, std::min(range.high, start - 1), shared, found);
    }
  }
  if (file.openedHere) CloseFile(file.number);
  lock.Release();
  if (!readable) {
    ShowMessage("Die Datei " + Trim(fileName) + " kann nicht gelesen werden: keine Nummer vergeben.");
    return "";
  }
  if (search == Search::kNone) {
    ShowMessage("Die Nummern " + Candidate(prefix, keyLength, w, range.low) + " bis " +
                Candidate(prefix, keyLength, w, range.high) + " sind vergeben: keine freie Nummer.");
  }
  return search == Search::kFound ? found : Text();
}
