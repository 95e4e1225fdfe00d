// recordsort.cpp - the record sort (BSORT of the suite): sorts records
// first..last of a random-access file in place by the key bytes at
// keyPosition, compared unsigned (umlauts after the ASCII letters).  The
// library's sort service takes the job when its query answers 0 or more;
// otherwise the records are sorted here, one record read or written at a time,
// by an iterative quicksort whose pending ranges wait on a stack of fixed
// size.
//
// The quicksort takes the middle record's key as the pivot and settles a
// range of two records by one comparison.  It is not stable: equal keys are
// exchanged from both ends inwards.  When the stack has no room for another
// range, that range is sorted at once by a heapsort on the file instead,
// which needs no stack at all, so no input can make the stack overflow.
#include "util/recordsort.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "util/daynumbers.h"

Int16 SortStackSetting = 1000;
OwnSortReport LastOwnSort;

namespace {

struct SortJob {
  Long first = 0;
  Long last = 0;
  Int16 keyPosition = 1;
  Int16 keyLength = 0;  // with its sign: 0 or less shows nothing
  Int16 fileNumber = 0;
  Int16 recordLength = 0;
  Int16 openMode = 0;
  Int16 order = 1;
};

Long RoundToLong(float value) { return static_cast<Long>(std::lround(value)); }
Int16 RoundToInt16(float value) { return static_cast<Int16>(std::lround(value)); }

SortJob JobOf(float first, float last, float keyPosition, float keyLength, float fileNumber, float recordLength,
              float openMode, float order) {
  SortJob job;
  job.first = RoundToLong(first);
  job.last = RoundToLong(last);
  job.keyPosition = RoundToInt16(keyPosition);
  job.keyLength = RoundToInt16(keyLength);
  job.fileNumber = RoundToInt16(fileNumber);
  job.recordLength = RoundToInt16(recordLength);
  job.openMode = RoundToInt16(openMode);
  job.order = RoundToInt16(order);
  return job;
}

// ---------------------------------------------------------------------------
// Progress: a one-line window on row 23 in the colours of class 2.

struct Progress {
  bool shown = false;
  long steps = 0;
  long drawn = 0;            // the counter on the screen
  std::int64_t nextDraw = 0;  // coarse clock, nanoseconds
};

// The counter changes at every compare and exchange; drawing each of them
// took nearly half the sort's time and no one reads that fast.  It is drawn
// at the first step, then at most every kDrawEvery, the clock read once in
// kStepsPerLook steps, and its last value when the sort ends, so that the
// screen then is what it always was.
constexpr std::int64_t kDrawEvery = 250'000'000;
constexpr long kStepsPerLook = 256;

std::int64_t CoarseNow() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

const Text kServiceText = "Sortiere Datens\x84tze...";

void OpenProgressWindow(const Text& text) {
  OpenWindow(23, 1, 23, 78, ClassForeground(2), ClassBackground(2), 0, "");
  ShowStatusText(text);
}

void OpenProgress(Progress& progress, const SortJob& job, const Text& text) {
  progress.shown = job.keyLength > 0;
  if (progress.shown) OpenProgressWindow(text);
}

void DrawSteps(Progress& progress) {
  Int16 foreground = ClassForeground(2);
  Int16 background = ClassBackground(2);
  PrintAt(" " + std::to_string(progress.steps) + "...", 24, 21, ColourAttribute(foreground, background));
  progress.drawn = progress.steps;
  LastOwnSort.stepsShown = progress.steps;
  ++LastOwnSort.counterDraws;
}

void CloseProgress(Progress& progress) {
  if (!progress.shown) return;
  if (progress.drawn != progress.steps) DrawSteps(progress);
  CloseWindow();
}

void CountStep(Progress& progress) {
  if (!progress.shown) return;
  ++progress.steps;
  if (progress.steps != 1 && progress.steps % kStepsPerLook != 0) return;
  const std::int64_t now = CoarseNow();
  if (progress.steps != 1 && now < progress.nextDraw) return;
  progress.nextDraw = now + kDrawEvery;
  DrawSteps(progress);
}

// ---------------------------------------------------------------------------
// The library's service.

void SortByService(Int16 answer, SortJob& job, const Text& path) {
  Progress progress;
  OpenProgress(progress, job, kServiceText);
  SortParameters parameters;
  parameters.keyLength = job.keyLength;
  parameters.keyPosition = job.keyPosition;
  parameters.recordLength = job.recordLength;
  parameters.openMode = job.openMode;
  parameters.order = job.order;
  parameters.first = job.first;
  parameters.last = job.last;
  SortService(answer, path, parameters);
  CloseProgress(progress);
}

// ---------------------------------------------------------------------------
// The own sort.  The same quicksort orders the records on the file and, for
// a caller that holds them in memory, stand-ins that compare as their keys
// do: the comparisons, the exchanges and so the order of equal keys are the
// same either way.  A Store offers Held (what a read gives), KeyRef (a key
// inside one), Key (a pivot's key held apart), Read, Write, KeyOf, Copy,
// Ref and Compare(held, key).

template <typename Store>
class OwnQuickSort {
 public:
  using Held = typename Store::Held;
  using Key = typename Store::Key;
  using KeyRef = typename Store::KeyRef;

  OwnQuickSort(Store& store, Long first, Long last, bool ascending, Progress& progress)
      : store_(store),
        first_(first),
        last_(last),
        ascending_(ascending),
        progress_(progress),
        record_(store.Blank()),
        heldI_(store.Blank()),
        heldJ_(store.Blank()) {
    const Int16 size = SortStackSetting < 100 ? Int16{1000} : SortStackSetting;
    stack_.assign(static_cast<std::size_t>(size) + 1, 0);  // entries 0..size, 0 unused
  }

  void Run() {
    if (last_ - first_ < 1) return;  // nothing to order
    Push(first_, last_);
    while (pointer_ != -1) {
      const Long lo = stack_[Index(pointer_)];
      const Long hi = stack_[Index(pointer_ + 1)];
      pointer_ -= 2;
      SortRange(lo, hi);
    }
  }

 private:
  static std::size_t Index(Long entry) { return static_cast<std::size_t>(entry); }

  void Read(Long record, Held& into) { store_.Read(record, into); }
  void Write(Long record, const Held& from) { store_.Write(record, from); }

  // In the sort's direction: a goes before the pivot, or after it.
  bool Before(const Held& a, KeyRef pivot) const {
    const int c = store_.Compare(a, pivot);
    return ascending_ ? c < 0 : c > 0;
  }
  bool After(const Held& a, KeyRef pivot) const {
    const int c = store_.Compare(a, pivot);
    return ascending_ ? c > 0 : c < 0;
  }

  bool HasRoom() const { return Index(pointer_ + 3) < stack_.size(); }

  void Push(Long lo, Long hi) {
    pointer_ += 2;
    stack_[Index(pointer_)] = lo;
    stack_[Index(pointer_ + 1)] = hi;
  }

  // Partitions lo..hi, puts the upper part aside and goes on with the lower
  // part until it is settled.
  void SortRange(Long lo, Long hi) {
    while (lo < hi) {
      Long i = lo;
      Long j = hi;
      if (i + 1 == j) {
        SettlePair(i, j);
        ++i;
        --j;
      } else {
        Partition(i, j);
      }
      CountStep(progress_);
      if (i < hi) {
        if (HasRoom()) {
          Push(i, hi);
        } else {
          ++LastOwnSort.rangesWithoutStack;
          HeapSort(i, hi);
        }
      }
      hi = j;
    }
  }

  void SettlePair(Long i, Long j) {
    Read(i, heldI_);
    Read(j, heldJ_);
    if (After(heldI_, store_.KeyOf(heldJ_))) {
      Write(i, heldJ_);
      Write(j, heldI_);
    }
  }

  // Leaves i and j where the scans met.
  void Partition(Long& i, Long& j) {
    Read((i + j) / 2, record_);
    const Key pivotKey = store_.Copy(store_.KeyOf(record_));
    const KeyRef pivot = store_.Ref(pivotKey);
    for (;;) {
      Read(i, record_);
      while (Before(record_, pivot)) {
        ++i;
        if (i > j) return;
        CountStep(progress_);
        Read(i, record_);
      }
      heldI_ = record_;
      Read(j, record_);
      while (After(record_, pivot)) {
        --j;
        if (i > j) return;
        CountStep(progress_);
        Read(j, record_);
      }
      heldJ_ = record_;
      if (i < j) {
        Write(j, heldI_);
        Write(i, heldJ_);
      }
      ++i;
      --j;
      if (i >= j) return;
    }
  }

  // lo..hi in the sort's direction without any stack: a heap whose top is
  // the record that goes last, moved to the end one at a time.
  void HeapSort(Long lo, Long hi) {
    const Long count = hi - lo + 1;
    for (Long root = count / 2; root >= 1; --root) SiftDown(lo, root, count);
    for (Long end = count; end > 1; --end) {
      Read(lo, heldI_);
      Read(lo + end - 1, heldJ_);
      Write(lo, heldJ_);
      Write(lo + end - 1, heldI_);
      CountStep(progress_);
      SiftDown(lo, 1, end - 1);
    }
  }

  // Heap positions count from 1; position p is record lo + p - 1.
  void SiftDown(Long lo, Long root, Long count) {
    Read(lo + root - 1, heldI_);
    for (;;) {
      Long child = 2 * root;
      if (child > count) break;
      Read(lo + child - 1, record_);
      if (child + 1 <= count) {
        Read(lo + child, heldJ_);
        if (After(heldJ_, store_.KeyOf(record_))) {
          ++child;
          record_ = heldJ_;
        }
      }
      if (!After(record_, store_.KeyOf(heldI_))) break;
      Write(lo + root - 1, record_);
      root = child;
    }
    Write(lo + root - 1, heldI_);
  }

  Store& store_;
  Long first_, last_;
  bool ascending_;
  Progress& progress_;
  Held record_, heldI_, heldJ_;
  std::vector<Long> stack_;
  Long pointer_ = -1;
};

// The records on the file, one read or written at a time.
class FileRecords {
 public:
  using Held = std::vector<unsigned char>;
  using Key = std::vector<unsigned char>;
  using KeyRef = const unsigned char*;

  explicit FileRecords(const SortJob& job) : job_(job) {
    const long start = job.keyPosition - 1;
    const long keyLength = job.keyLength < 0 ? -long{job.keyLength} : long{job.keyLength};
    if (start >= 0 && start < job.recordLength) {
      keyStart_ = static_cast<std::size_t>(start);
      keyLength_ = static_cast<std::size_t>(std::min<long>(keyLength, job.recordLength - start));
    }
  }

  bool HasKey() const { return keyLength_ > 0; }
  Held Blank() const { return Held(job_.recordLength > 0 ? static_cast<std::size_t>(job_.recordLength) : 1); }
  void Read(Long record, Held& into) { GetRecord(job_.fileNumber, record, into.data()); }
  void Write(Long record, const Held& from) {
    PutRecord(job_.fileNumber, record, from.data());
    ++LastOwnSort.recordsWritten;
  }
  KeyRef KeyOf(const Held& r) const { return r.data() + keyStart_; }
  Key Copy(KeyRef key) const { return Key(key, key + keyLength_); }
  static KeyRef Ref(const Key& key) { return key.data(); }
  int Compare(const Held& a, KeyRef key) const { return std::memcmp(a.data() + keyStart_, key, keyLength_); }

 private:
  SortJob job_;
  std::size_t keyStart_ = 0;
  std::size_t keyLength_ = 0;
};

// Stand-ins in memory: the key's rank in the upper 32 bits, which alone are
// compared.
class RankedRecords {
 public:
  using Held = std::uint64_t;
  using Key = std::uint64_t;
  using KeyRef = std::uint64_t;

  explicit RankedRecords(std::uint64_t* records) : records_(records) {}
  Held Blank() const { return 0; }
  void Read(Long record, Held& into) const { into = records_[record - 1]; }
  void Write(Long record, const Held& from) { records_[record - 1] = from; }
  static KeyRef KeyOf(Held r) { return r >> 32; }
  static Key Copy(KeyRef key) { return key; }
  static KeyRef Ref(Key key) { return key; }
  static int Compare(Held a, KeyRef key) {
    const std::uint64_t rank = a >> 32;
    return rank < key ? -1 : rank > key ? 1 : 0;
  }

 private:
  std::uint64_t* records_;
};

// Open modes 1 to 3 open the file under the caller's number; it stays open.
void OpenIfAsked(const SortJob& job, const Text& path) {
  if (job.openMode <= 0) return;
  Int16 error = 0;
  OpenFileAs(path, kModeRandom, job.recordLength, job.fileNumber, error);
}

void SortOnFile(SortJob& job) {
  LastOwnSort = OwnSortReport{};
  Progress progress;
  OpenProgress(progress, job, "Sortiere Datens\x84tze");
  LastOwnSort.windowOpened = progress.shown;
  if (job.openMode == 2 || job.openMode == 3) {
    // Files with a sorted and an overflow area name their extent in record 1.
    std::vector<unsigned char> header(job.recordLength > 0 ? static_cast<std::size_t>(job.recordLength) : 1, 0);
    GetRecord(job.fileNumber, 1, header.data());
    auto numberAt = [&header](std::size_t from) {
      Text digits;
      for (std::size_t k = from; k < from + 6 && k < header.size(); ++k) digits += static_cast<char>(header[k]);
      return static_cast<Long>(std::lround(NumericValue(digits)));
    };
    job.last = numberAt(0) + (job.openMode == 3 ? numberAt(16) : 0);
  }
  FileRecords records(job);
  if (records.HasKey()) OwnQuickSort<FileRecords>(records, job.first, job.last, job.order == 1, progress).Run();
  CloseProgress(progress);
}

}  // namespace

void OpenSortProgress() { OpenProgressWindow(kServiceText); }

void OwnSortInMemory(std::uint64_t* records, Long count, bool ascending) {
  LastOwnSort = OwnSortReport{};
  Progress progress;
  progress.shown = true;
  OpenProgressWindow("Sortiere Datens\x84tze");
  LastOwnSort.windowOpened = true;
  RankedRecords ranked(records);
  OwnQuickSort<RankedRecords>(ranked, 1, count, ascending, progress).Run();
  CloseProgress(progress);
}

void CloseSortProgress() { CloseWindow(); }

void SortRecords(float& first, float& last, float& keyPosition, float& keyLength, float& fileNumber,
                 float& recordLength, float& openMode, float& order, const Text& path) {
  SortJob job = JobOf(first, last, keyPosition, keyLength, fileNumber, recordLength, openMode, order);
  OpenIfAsked(job, path);
  const Int16 answer = SortServiceQuery(path);
  if (answer >= 0) {
    SortByService(answer, job, path);
    return;
  }
  SortOnFile(job);
  if (job.openMode == 2 || job.openMode == 3) last = static_cast<float>(job.last);
}
