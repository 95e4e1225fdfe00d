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
//
// From some sixteen thousand jobs on, the ordering and the making of the
// slots are shared among the cores (util/workthreads.h); the library is only
// ever called from the intake's own thread.
#include "core/storebuild.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/compactjobs.h"
#include "core/keyorder.h"
#include "util/recordsort.h"
#include "util/workthreads.h"

namespace {

using compact_jobs::CompactJobs;
using compact_jobs::kAhead;
using compact_jobs::KeyedJob;
using compact_jobs::KeyOrder;
using compact_jobs::kSlot;
using compact_jobs::OffsetOf;
using compact_jobs::ThreadsFor;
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

  // count slots made by the caller, after what is held.
  Int16 PutPiece(const unsigned char* slots, Long count) {
    if (const Int16 error = Flush(); error != 0) return error;
    std::memcpy(&lastWritten_, slots + static_cast<std::size_t>(count - 1) * kSlot, sizeof lastWritten_);
    const Int16 error = PutRecords(StoreFile, first_, count, slots);
    first_ += count;
    return error;
  }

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

bool ServiceTakes(Long count) {
  return serviceLimit >= 0 && std::int64_t{count} * std::int64_t{kJobSlotLength} <= serviceLimit;
}

// The slots of a piece written at once; its records made while the piece
// before it is written.
constexpr std::size_t kSlotsPerMadePiece = 256;

Int16 WriteInKeyOrder() {
  const Long count = held.Count();
  if (count == 0) return 0;
  // The sort shows its progress line as the record sort's service does.
  OpenSortProgress();
  const WorkArray<KeyedJob> order = KeyOrder(held, keyField);
  CloseSortProgress();
  ShowStatusText("");
  const auto jobs = static_cast<std::size_t>(count);
  const std::size_t pieces = (jobs + kSlotsPerMadePiece - 1) / kSlotsPerMadePiece;
  const auto jobsOf = [jobs](std::size_t piece) {
    return std::min(kSlotsPerMadePiece, jobs - piece * kSlotsPerMadePiece);
  };
  // Slot i of the store (from 0) holds the job order[i], linked to i and i + 2.
  const auto make = [&](std::size_t piece, unsigned char* slots) {
    const std::size_t first = piece * kSlotsPerMadePiece;
    const std::size_t end = first + jobsOf(piece);
    for (std::size_t i = first; i < end; ++i) {
      if (i + kAhead < end) held.Prefetch(OffsetOf(order[i + kAhead]));
      const auto number = static_cast<Long>(i + 1);
      held.Expand(OffsetOf(order[i]), slots + (i - first) * kSlot, number - 1, number < count ? number + 1 : 0);
    }
  };
  JobRecord lastLinked{};
  const auto endsWith = static_cast<std::size_t>(RecordRelinkingEndsWith(count)) - 1;
  Int16 error = 0;
  const auto take = [&](std::size_t piece, const unsigned char* slots) {
    const std::size_t first = piece * kSlotsPerMadePiece;
    if (endsWith >= first && endsWith - first < jobsOf(piece)) {
      std::memcpy(&lastLinked, slots + (endsWith - first) * kSlot, sizeof lastLinked);
    }
    error = writer.PutPiece(slots, static_cast<Long>(jobsOf(piece)));
    return error == 0;
  };
  const std::size_t threads = ThreadsFor(jobs);
  // No piece holds more jobs than there are: a short file's one piece is
  // cleared and touched as far as its jobs reach, not 48 KiB of it.
  const std::size_t pieceBytes = std::min(kSlotsPerMadePiece, jobs) * kSlot;
  MakeInOrder(pieces, threads == 1 ? 0 : threads, pieceBytes, make, take);
  if (error != 0) return error;
  AsRelinked(count, lastLinked);
  return 0;
}

void Release() {
  held.Clear();
  writer.Stop();
}

}  // namespace

std::size_t StoreBuildSharedFrom = 16384;

struct JobsPart::Held {
  CompactJobs jobs;
};

JobsPart::JobsPart() : held_(std::make_unique<Held>()) {}
JobsPart::~JobsPart() = default;
JobsPart::JobsPart(JobsPart&&) noexcept = default;
JobsPart& JobsPart::operator=(JobsPart&&) noexcept = default;

bool JobsPart::Add(const JobRecord& record, const JobTextLengths& lengths) {
  return !held_->jobs.Full() && held_->jobs.Add(record, lengths);
}

Long JobsPart::Count() const { return held_->jobs.Count(); }

bool StoreBuildTakesParts() { return mode == Mode::kInMemory && held.Count() == 0; }

Int16 AddJobParts(std::vector<JobsPart>& parts, const std::vector<std::int64_t>& jobsBefore) {
  Long total = held.Count();
  for (const JobsPart& part : parts) total += part.Count();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    parts[i].held_->jobs.ShiftLines(static_cast<std::uint64_t>(jobsBefore[i]));
  }
  JobCount = total;
  bool inMemory = ServiceTakes(total);
  for (std::size_t i = 0; i < parts.size() && inMemory; ++i) inMemory = held.Append(std::move(parts[i].held_->jobs));
  if (inMemory) return 0;
  // As the jobs would have gone one at a time: in envelope order, for the
  // record sort.
  Int16 error = GiveUpMemory();
  for (JobsPart& part : parts) WriteAsCame(part.held_->jobs, error);
  return error;
}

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
      if (ServiceTakes(JobCount) && !held.Full() && held.Add(record, lengths)) return 0;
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
