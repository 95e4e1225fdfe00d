// storebuild.cpp - the job store written in one pass.
//
// What the store would hold after the old three steps (the intake writing
// each record, the sort moving whole slots, the relinking setting 8 bytes per
// record) is known before anything is written: the records in key order,
// record p linked to p - 1 and p + 1, 0 at both ends, and the 12 bytes after
// each record its note (jobstore.h).  So the records are written once, a
// piece of slots at a time, past the library's block cache.
//
// Until then the jobs are held in a compact form (compactjobs.h) and ordered
// as the sort service would order them (keyorder.h).  A record the compact
// form cannot hold as it is (marks other than the intake's, a line number
// that is no five digits) sends the build the old way.
#include "core/storebuild.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/compactjobs.h"
#include "core/keyorder.h"
#include "util/recordsort.h"

namespace {

using compact_jobs::CompactJobs;
using compact_jobs::kAhead;
using compact_jobs::KeyedJob;
using compact_jobs::KeyOrder;
using compact_jobs::kSlot;
using compact_jobs::OffsetOf;
using compact_jobs::WorkArray;

// 192 KiB: three of the library's cache blocks.
constexpr Long kSlotsPerPiece = 1024;

// ---------------------------------------------------------------------------
// Slots in store order, written a piece at a time.

class SlotWriter {
 public:
  void Start() {
    bytes_.clear();
    first_ = 1;
    held_ = 0;
  }
  void Stop() {
    bytes_.clear();
    bytes_.shrink_to_fit();
  }

  // The next slot, for the caller to fill with a record; the 12 bytes after
  // it hold the store's note.  A full piece is written first; nullptr when
  // that write failed (error says why).
  unsigned char* Next(Int16& error) {
    if (held_ == kSlotsPerPiece) {
      error = Flush();
      if (error != 0) return nullptr;
    }
    // The piece grows to its full size only for as many jobs as come.
    if (static_cast<std::size_t>(held_ + 1) * kSlot > bytes_.size()) {
      bytes_.resize(std::min<std::size_t>(std::max<std::size_t>(2 * bytes_.size(), 16 * kSlot),
                                          static_cast<std::size_t>(kSlotsPerPiece) * kSlot));
    }
    unsigned char* slot = bytes_.data() + static_cast<std::size_t>(held_) * kSlot;
    PutSlotNote(slot + sizeof(JobRecord));
    ++held_;
    return slot;
  }

  // The record last handed out, while it is still held; nullptr otherwise.
  JobRecord* Last() { return held_ == 0 ? nullptr : SlotRecord(held_ - 1); }
  // Record number n (from 1) while it is still held; nullptr otherwise.
  JobRecord* Held(Long n) { return n >= first_ && n < first_ + held_ ? SlotRecord(n - first_) : nullptr; }

  // The last record of the piece written last.
  const JobRecord& LastWritten() const { return lastWritten_; }

  Int16 Flush() {
    if (held_ == 0) return 0;
    std::memcpy(&lastWritten_, bytes_.data() + static_cast<std::size_t>(held_ - 1) * kSlot, sizeof lastWritten_);
    const Int16 error = PutRecords(StoreFile, first_, held_, bytes_.data());
    first_ += held_;
    held_ = 0;
    return error;
  }

 private:
  JobRecord* SlotRecord(Long index) {
    return reinterpret_cast<JobRecord*>(bytes_.data() + static_cast<std::size_t>(index) * kSlot);
  }

  std::vector<unsigned char> bytes_;
  Long first_ = 1;  // record number of the first held slot
  Long held_ = 0;
  JobRecord lastWritten_{};
};

void PutRecordInSlot(unsigned char* slot, const JobRecord& record, Long previous, Long next) {
  std::memcpy(slot, &record, sizeof(JobRecord));
  std::memcpy(slot + offsetof(JobRecord, PrevJob), &previous, sizeof previous);
  std::memcpy(slot + offsetof(JobRecord, NextJob), &next, sizeof next);
}

// ---------------------------------------------------------------------------
// The build.

enum class Mode {
  kAsRead,    // written as they come, linked
  kInMemory,  // held, then written in key order, linked
  kForSort,   // written as they come; the caller sorts and relinks
};

Mode mode = Mode::kForSort;
std::size_t keyField = 0;
std::int64_t serviceLimit = -1;
SlotWriter writer;
CompactJobs held;

Long RecordRelinkingEndsWith(Long count) { return count >= 3 ? count - 1 : count; }

// Leaves JobBuffer, BufferedRecord and the chain as the relinking leaves them.
void AsRelinked(Long count, const JobRecord& last) {
  FirstJob = 1;
  LastJob = count;
  JobBuffer = last;
  BufferedRecord = RecordRelinkingEndsWith(count);
}

Int16 WriteAsIs(const JobRecord& record) {
  Int16 error = 0;
  unsigned char* slot = writer.Next(error);
  if (slot == nullptr) return error;
  std::memcpy(slot, &record, sizeof record);
  return 0;
}

// Linked to the record before it and, for now, to one after it.
Int16 WriteLinked(const JobRecord& record, Long number) {
  Int16 error = 0;
  unsigned char* slot = writer.Next(error);
  if (slot == nullptr) return error;
  PutRecordInSlot(slot, record, number - 1, number + 1);
  return 0;
}

// The last record written ends the chain; it is always still held.
void EndChain(Long count) {
  if (count == 0) return;
  writer.Last()->NextJob = 0;
  const Long endsWith = RecordRelinkingEndsWith(count);
  const JobRecord* stillHeld = writer.Held(endsWith);
  AsRelinked(count, stillHeld != nullptr ? *stillHeld : writer.LastWritten());
}

// More than the service would sort in memory, or more than the compact form
// holds: what is held goes to the store in envelope order, and the rest the
// same way, for the record sort.
// The jobs to the store in the order they came, unlinked, and let go; after
// an error (in error) nothing more is written.
void WriteAsCame(CompactJobs& jobs, Int16& error) {
  jobs.ForEach([&](CompactJobs::Offset offset) {
    if (error != 0) return;
    if (unsigned char* slot = writer.Next(error)) jobs.Expand(offset, slot, 0, 0);
  });
  jobs.Clear();
}

Int16 GiveUpMemory() {
  mode = Mode::kForSort;
  Int16 error = 0;
  WriteAsCame(held, error);
  return error;
}

// The record sort would have its service sort a store of this many jobs;
// a larger one it sorts itself, which leaves equal keys in another order.
bool ServiceSorts(Long count) {
  return serviceLimit >= 0 && std::int64_t{count} * std::int64_t{kJobSlotLength} <= serviceLimit;
}

// What ordering this many jobs holds at its height: the jobs, their keys in
// order, and where the record sort would sort the store itself, the ranks
// its order is found with and their sorting room.
std::int64_t BytesToOrder(Long count) {
  const std::int64_t perJob = ServiceSorts(count) ? sizeof(KeyedJob) : sizeof(KeyedJob) + sizeof(std::uint64_t);
  return static_cast<std::int64_t>(held.Bytes()) + std::int64_t{count} * perJob;
}

bool MemoryTakes(Long count) {
  return serviceLimit >= 0 && (ServiceSorts(count) || BytesToOrder(count) <= serviceLimit);
}

// The two keys are the same, blanks and all.
bool SameKey(CompactJobs::Offset a, CompactJobs::Offset b) {
  for (std::size_t from = 0; from < compact_jobs::kTextFields[keyField].width; from += compact_jobs::kWordBytes) {
    bool aGoesOn = false, bGoesOn = false;
    if (held.KeyWord(a, keyField, from, aGoesOn) != held.KeyWord(b, keyField, from, bGoesOn)) return false;
    if (!aGoesOn && !bGoesOn) return true;
  }
  return true;
}

// Record r of the store as the record sort would find it on the file (the
// jobs in the order they came) as its key's rank and its job: the ranks
// number the different keys in key order.  The jobs come in key order.
WorkArray<std::uint64_t> RankedAsCame(WorkArray<KeyedJob> keyed) {
  const std::size_t count = keyed.size();
  WorkArray<std::uint64_t> ranked(count);
  std::uint64_t rank = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (i + kAhead < count) held.Prefetch(OffsetOf(keyed[i + kAhead]));
    if (i > 0 && !SameKey(OffsetOf(keyed[i - 1]), OffsetOf(keyed[i]))) ++rank;
    ranked[i] = std::uint64_t{OffsetOf(keyed[i])} << 32 | rank;
  }
  keyed = WorkArray<KeyedJob>();
  // By offset, which is the order the jobs came in, 16 bits at a time.
  WorkArray<std::uint64_t> room(count);
  for (const unsigned shift : {32u, 48u}) {
    std::vector<std::size_t> starts(65537, 0);
    for (std::size_t i = 0; i < count; ++i) ++starts[((ranked[i] >> shift) & 0xFFFF) + 1];
    for (std::size_t d = 1; d < starts.size(); ++d) starts[d] += starts[d - 1];
    for (std::size_t i = 0; i < count; ++i) room[starts[(ranked[i] >> shift) & 0xFFFF]++] = ranked[i];
    std::swap(ranked, room);
  }
  for (std::size_t i = 0; i < count; ++i) ranked[i] = (ranked[i] << 32) | (ranked[i] >> 32);
  return ranked;
}

// Slot i of the store (from 0) holds the job at(i), linked to i and i + 2.
template <typename JobAt>
Int16 WriteSlots(Long count, JobAt at) {
  const auto jobs = static_cast<std::size_t>(count);
  for (std::size_t i = 0; i < jobs; ++i) {
    if (i + kAhead < jobs) held.Prefetch(at(i + kAhead));
    Int16 error = 0;
    unsigned char* slot = writer.Next(error);
    if (slot == nullptr) return error;
    const auto number = static_cast<Long>(i + 1);
    held.Expand(at(i), slot, number - 1, number < count ? number + 1 : 0);
  }
  EndChain(count);
  return 0;
}

Int16 WriteInKeyOrder() {
  const Long count = held.Count();
  if (count == 0) return 0;
  if (!ServiceSorts(count)) {
    // The order the record sort's own sort leaves on the file, found in
    // memory: its comparisons see only which key is the smaller.
    WorkArray<std::uint64_t> ranked = RankedAsCame(KeyOrder(held, keyField));
    OwnSortInMemory(ranked.data(), count, true);
    ShowStatusText("");
    return WriteSlots(count, [&ranked](std::size_t i) { return static_cast<CompactJobs::Offset>(ranked[i]); });
  }
  // The sort shows its progress line as the record sort's service does.
  OpenSortProgress();
  const WorkArray<KeyedJob> order = KeyOrder(held, keyField);
  CloseSortProgress();
  ShowStatusText("");
  return WriteSlots(count, [&order](std::size_t i) { return OffsetOf(order[i]); });
}

void Release() {
  held.Clear();
  writer.Stop();
}

}  // namespace

void WriteLineDigits(char* digits, unsigned line) {
  digits[0] = static_cast<char>('0' + line / 10000);
  std::memcpy(digits + 1, &compact_jobs::kDigitPairs[2 * (line / 100 % 100)], 2);
  std::memcpy(digits + 3, &compact_jobs::kDigitPairs[2 * (line % 100)], 2);
}

void BeginStoreBuild(Int16 sortChoice) {
  serviceLimit = SortServiceLimit();
  held.Clear();
  writer.Start();
  switch (sortChoice) {
    case 0:
    case 1:
      keyField = static_cast<std::size_t>(sortChoice);
      mode = serviceLimit >= 0 ? Mode::kInMemory : Mode::kForSort;
      break;
    case 3:  // by envelope line: the write-back's order, left to the record sort
      mode = Mode::kForSort;
      break;
    default:  // the record sort leaves every other order as it is
      mode = Mode::kAsRead;
      break;
  }
}

Int16 AddBuiltJob(const JobRecord& record, const JobTextLengths& lengths) {
  switch (mode) {
    case Mode::kAsRead: return WriteLinked(record, JobCount);
    case Mode::kForSort: return WriteAsIs(record);
    case Mode::kInMemory:
      if (MemoryTakes(JobCount) && !held.Full() && held.Add(record, lengths)) return 0;
      if (const Int16 error = GiveUpMemory(); error != 0) return error;
      return WriteAsIs(record);
  }
  return 0;
}

Int16 FinishStoreBuild(bool& sortAndRelink) {
  sortAndRelink = mode == Mode::kForSort;
  Int16 error = 0;
  if (mode == Mode::kInMemory) {
    error = WriteInKeyOrder();
  } else if (mode == Mode::kAsRead) {
    EndChain(JobCount);
  }
  if (error == 0) error = writer.Flush();
  Release();
  return error;
}

void AbandonStoreBuild() { Release(); }
