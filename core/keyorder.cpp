// keyorder.cpp - see keyorder.h.
#include "core/keyorder.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace compact_jobs {

namespace {

// The order of the sort service: by the key bytes, unsigned, equal keys in
// the order the jobs came.  The keys are compared eleven bytes at a time, in
// rounds: the first round orders every job by its first eleven bytes; each
// later round takes the next eleven bytes of the jobs that are still tied
// and orders each tie among itself.  A tie whose texts all end within the
// bytes compared so far is settled: the rest of those keys is blanks.

constexpr KeyedJob kGoesOn = KeyedJob{1} << 32;

Word128 WordOf(KeyedJob job) { return job >> 40; }
bool GoesOn(KeyedJob job) { return (job & kGoesOn) != 0; }
// Word and offset only: the order of two jobs.
KeyedJob OrderOf(KeyedJob job) { return job & ~kGoesOn; }

// The fifteen bytes a KeyedJob is ordered by, most significant first: the
// eleven of its word, then the four of its offset.
constexpr unsigned kOffsetByte = kWordBytes;
constexpr unsigned kRadixBytes = kWordBytes + 4;
unsigned ByteOf(KeyedJob job, unsigned index) {
  const unsigned shift = index < kOffsetByte ? 120 - 8 * index : 24 - 8 * (index - kOffsetByte);
  return static_cast<unsigned>(job >> shift) & 0xFF;
}

void InsertionSort(KeyedJob* first, KeyedJob* last) {
  for (KeyedJob* i = first + 1; i < last; ++i) {
    const KeyedJob job = *i;
    KeyedJob* j = i;
    for (; j > first && OrderOf(job) < OrderOf(*(j - 1)); --j) *j = *(j - 1);
    *j = job;
  }
}

// In place, a byte at a time from the most significant, from byte index up
// to byte stop: a comparison sort guessed wrong at every other comparison of
// these keys and spent most of its time on that, and a radix sort beside the
// keys needs a second copy of them.  With the offsets (stop kRadixBytes) the
// order is complete, as they are all different.
// The first byte from index on in which the jobs differ; stop when none.
unsigned FirstDifferentByte(const KeyedJob* first, const KeyedJob* last, unsigned index, unsigned stop) {
  KeyedJob differ = 0;
  for (const KeyedJob* job = first + 1; job < last; ++job) differ |= OrderOf(*job) ^ OrderOf(*first);
  for (; index < stop; ++index) {
    if (ByteOf(differ, index) != 0) return index;
  }
  return stop;
}

void RadixSort(KeyedJob* first, KeyedJob* last, unsigned index, unsigned stop) {
  constexpr std::ptrdiff_t kSmall = 32;
  if (last - first >= kSmall) index = FirstDifferentByte(first, last, index, stop);
  while (index < stop && last - first >= kSmall) {
    std::array<std::size_t, 256> counts{};
    for (const KeyedJob* job = first; job < last; ++job) ++counts[ByteOf(*job, index)];
    const auto size = static_cast<std::size_t>(last - first);
    if (std::find(counts.begin(), counts.end(), size) != counts.end()) {
      ++index;  // one byte for all: nothing to move
      continue;
    }
    std::array<KeyedJob*, 256> heads, tails;
    KeyedJob* at = first;
    for (std::size_t b = 0; b < 256; ++b) {
      heads[b] = at;
      at += counts[b];
      tails[b] = at;
    }
    for (std::size_t b = 0; b < 256; ++b) {
      while (heads[b] < tails[b]) {
        KeyedJob job = *heads[b];
        for (unsigned to = ByteOf(job, index); to != b; to = ByteOf(job, index)) std::swap(job, *heads[to]++);
        *heads[b]++ = job;
      }
    }
    for (std::size_t b = 0; b < 256; ++b) {
      if (counts[b] > 1) RadixSort(tails[b] - static_cast<std::ptrdiff_t>(counts[b]), tails[b], index + 1, stop);
    }
    return;
  }
  if (index < stop) InsertionSort(first, last);
}

// The rounds over one range of jobs that their first word put together.
class RangeOrder {
 public:
  RangeOrder(const CompactJobs& jobs, std::size_t field, KeyedJob* keyed, std::size_t count)
      : jobs_(jobs), field_(field), keyed_(keyed), count_(count), tied_(count, count > 1), firstOfTie_(count, false) {
    if (count > 0) firstOfTie_[0] = true;  // one tie of them all
  }

  void Run() {
    for (from_ = 0; from_ < kTextFields[field_].width; from_ += kWordBytes) {
      if (from_ > 0 && !NextWords(from_)) break;
      OrderTies();
    }
  }

 private:
  KeyedJob WordAt(CompactJobs::Offset offset, std::size_t from) const {
    bool goesOn = false;
    return jobs_.KeyWord(offset, field_, from, goesOn) | (goesOn ? kGoesOn : 0) | offset;
  }

  // The words from byte `from` on of the tied jobs; false when none is tied.
  bool NextWords(std::size_t from) {
    bool any = false;
    for (std::size_t i = 0; i < count_; ++i) {
      if (i + kAhead < count_ && tied_[i + kAhead]) jobs_.Prefetch(OffsetOf(keyed_[i + kAhead]));
      if (!tied_[i]) continue;
      any = true;
      keyed_[i] = WordAt(OffsetOf(keyed_[i]), from);
    }
    return any;
  }

  // Each tie in order of its new words; jobs whose words are still equal
  // stay tied unless all their texts have ended.
  void OrderTies() {
    for (std::size_t begin = 0; begin < count_;) {
      if (!tied_[begin]) {
        ++begin;
        continue;
      }
      std::size_t end = begin + 1;
      while (end < count_ && tied_[end] && !firstOfTie_[end]) ++end;
      if (end - begin <= kSmallTie) {
        SettleSmallTie(begin, end);
      } else {
        // Jobs that stay tied are ordered by the next round; only those
        // whose keys are equal as a whole go by their offsets now.
        RadixSort(keyed_ + begin, keyed_ + end, 0, kOffsetByte);
        MarkTies(begin, end);
      }
      begin = end;
    }
  }

  // A few jobs are put in their final order at once, by the rest of their
  // keys from the current word on, rather than carried through the rounds
  // that are left.
  static constexpr std::size_t kSmallTie = 8;

  void SettleSmallTie(std::size_t begin, std::size_t end) {
    for (std::size_t i = begin + 1; i < end; ++i) {
      const KeyedJob job = keyed_[i];
      std::size_t j = i;
      for (; j > begin && Before(job, keyed_[j - 1]); --j) keyed_[j] = keyed_[j - 1];
      keyed_[j] = job;
    }
    for (std::size_t k = begin; k < end; ++k) tied_[k] = firstOfTie_[k] = false;
  }

  // a goes before b: by their words of this round, then by the rest of their
  // keys, then by envelope order.
  bool Before(KeyedJob a, KeyedJob b) const {
    if (WordOf(a) != WordOf(b)) return WordOf(a) < WordOf(b);
    bool goesOn = true;
    for (std::size_t from = from_ + kWordBytes; from < kTextFields[field_].width && goesOn; from += kWordBytes) {
      bool aGoesOn = false, bGoesOn = false;
      const Word128 wa = jobs_.KeyWord(OffsetOf(a), field_, from, aGoesOn);
      const Word128 wb = jobs_.KeyWord(OffsetOf(b), field_, from, bGoesOn);
      if (wa != wb) return wa < wb;
      goesOn = aGoesOn || bGoesOn;
    }
    return OffsetOf(a) < OffsetOf(b);
  }

  // Among the jobs of one tie, now in order: each run of equal words in
  // which some text goes on is a tie of its own.
  void MarkTies(std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end;) {
      std::size_t j = i + 1;
      bool goesOn = GoesOn(keyed_[i]);
      while (j < end && WordOf(keyed_[j]) == WordOf(keyed_[i])) goesOn = GoesOn(keyed_[j++]) || goesOn;
      const bool stillTied = j - i > 1 && goesOn;
      if (j - i > 1 && !stillTied) RadixSort(keyed_ + i, keyed_ + j, kOffsetByte, kRadixBytes);
      for (std::size_t k = i; k < j; ++k) {
        tied_[k] = stillTied;
        firstOfTie_[k] = stillTied && k == i;
      }
      i = j;
    }
  }

  const CompactJobs& jobs_;
  std::size_t field_;
  KeyedJob* keyed_;
  std::size_t count_;
  std::vector<bool> tied_;  // the job's key is not yet told from its neighbours'
  std::vector<bool> firstOfTie_;
  std::size_t from_ = 0;  // the key byte the current round's words begin with
};

}  // namespace

// Every job's key word, the jobs in key order.
WorkArray<KeyedJob> KeyOrder(const CompactJobs& jobs, std::size_t field) {
  // The first round's words come with the walk through the jobs, which
  // meets them in the order they lie.
  WorkArray<KeyedJob> keyed(static_cast<std::size_t>(jobs.Count()));
  std::size_t next = 0;
  jobs.ForEach([&](CompactJobs::Offset offset) {
    bool goesOn = false;
    keyed[next++] = jobs.KeyWord(offset, field, 0, goesOn) | (goesOn ? kGoesOn : 0) | offset;
  });
  RangeOrder(jobs, field, keyed.data(), keyed.size()).Run();
  return keyed;
}

}  // namespace compact_jobs
