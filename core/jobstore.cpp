// jobstore.cpp - the job store FAXENVLP: one 192-byte slot per job in
// EnvelopeDir, read and written through the one buffer JobBuffer, the slots
// chained into the job list by PrevJob and NextJob.
//
// The store is claimed ("7") for its whole life, because every station
// shares it by name; the claim is released ("8") only by the station that
// holds it, after the file is gone.
#include "core/jobstore.h"

#include <array>

#include "core/recovery.h"
#include "screen/scroll.h"
#include "util/recordsort.h"

JobRecord JobBuffer{};
Long BufferedRecord = 0;
Int16 StoreFile = 0;
Long JobCount = 0;
Long FirstJob = 0;
Long LastJob = 0;

namespace {

const Text kStoreName = "FAXENVLP";

using Slot = std::array<unsigned char, kJobSlotLength>;

// Records written since the store was last pushed to the disk.
bool unsaved = false;
// The last CreateStore found a killed station's store it could not take over.
bool abandonedStoreKept = false;

void Request(const Text& command) {
  Long r1 = 0, r2 = 0, r3 = 0;
  LockRequest(command, r1, r2, r3);
}

void CloseStoreFile() { Request("2" + kStoreName + " " + FileNumberText(StoreFile)); }

void ReleaseStore() { Request("8" + kStoreName); }

void OpenStoreFile(Int16& error) { OpenFile(StorePath(), kModeRandom, kJobSlotLength, StoreFile, error); }

// The list's window after its cursor entry was unlinked: the entry goes, the
// window refills from below, and a window left empty shows the job before it
// rather than nothing.
void TakeCursorEntryOffWindow(Long previous) {
  const Int16 list = ScrollCurrentList;
  ScrollRemoveEntry(ScrollCursor[list], kTrue);
  if (ScrollCount[list] != 0 || previous <= 0) return;
  ScrollCount[list] = 1;
  ScrollCursor[list] = 1;
  ScrollEntry& entry = ScrollEntries[list][1];
  entry.record = previous;
  entry.lineType = LineTypeOf(previous);
  ScrollUsers[list].drawEntry(ScrollEntryRow(1), entry);
}

// Sets one record's links and writes it.
void LinkRecord(Long record, Long previous, Long next) {
  ReadJob(record);
  JobBuffer.PrevJob = previous;
  JobBuffer.NextJob = next;
  WriteJob();
}

}  // namespace

Text StorePath() { return Trim(Shared.EnvelopeDir) + kStoreName; }

void ReadJob(Long& record) {
  if (record == BufferedRecord) return;
  Slot slot{};
  if (GetRecord(StoreFile, record, slot.data()) != 0) {
    // Nothing trustworthy came in: the buffer shows an empty record and
    // names none, so the next read tries the file again.
    slot.fill(0);
    BufferedRecord = 0;
  } else {
    BufferedRecord = record;
  }
  std::memcpy(&JobBuffer, slot.data(), sizeof(JobRecord));
}

Int16 WriteJob() {
  Slot slot{};  // the 12 bytes after the record stay zeros
  std::memcpy(slot.data(), &JobBuffer, sizeof(JobRecord));
  unsaved = true;
  return PutRecord(StoreFile, BufferedRecord, slot.data());
}

void SaveStore() {
  if (!unsaved) return;
  FlushFile(StoreFile);
  unsaved = false;
}

Long NextRecordOf(Long& record) {
  if (record <= 0) return 0;
  ReadJob(record);
  return JobBuffer.NextJob;
}

Long PreviousRecordOf(Long& record) {
  if (record <= 0) return 0;
  ReadJob(record);
  return JobBuffer.PrevJob;
}

Int16 LineTypeOf(Long& record) {
  (void)record;
  return 1;  // one screen line per job
}

void UnlinkJob(Long record, Int16 mark, Int16 quiet) {
  ReadJob(record);
  Long next = JobBuffer.NextJob;
  Long previous = JobBuffer.PrevJob;
  if (previous > 0) {
    ReadJob(previous);
    JobBuffer.NextJob = next;
    WriteJob();
  } else {
    FirstJob = next;
  }
  if (next > 0) {
    ReadJob(next);
    JobBuffer.PrevJob = previous;
    WriteJob();
  } else {
    LastJob = previous;
  }
  ReadJob(record);
  JobBuffer.RemovalMark = mark;
  JobBuffer.NextJob = 0;
  JobBuffer.PrevJob = 0;
  WriteJob();
  if (quiet == kTrue) return;
  TakeCursorEntryOffWindow(previous);
}

void RelinkJobs() {
  BufferedRecord = 0;
  LinkRecord(1, 0, 2);
  // With one job this second write leaves record 1 with both links 0.
  LinkRecord(JobCount, JobCount - 1, 0);
  for (Long i = 2; i <= JobCount - 1; ++i) LinkRecord(i, i - 1, i + 1);
  FirstJob = 1;
  LastJob = JobCount;
}

void SortStore(Int16& choice) {
  float keyPosition = 0;
  float keyLength = 0;
  switch (choice) {
    // clang-format off
    case 0: keyPosition = 9; keyLength = 28; break;    // ShortName
    case 1: keyPosition = 37; keyLength = 16; break;   // FaxNumber
    case 3: keyPosition = 170; keyLength = 5; break;   // EnvelopeLine
    default: return;                                   // 2: the envelope order stands
      // clang-format on
  }
  float first = 1;
  float last = static_cast<float>(JobCount);
  float fileNumber = StoreFile;
  float recordLength = kJobSlotLength;
  float openMode = 0;
  float order = 1;
  SortRecords(first, last, keyPosition, keyLength, fileNumber, recordLength, openMode, order, StorePath());
  ShowStatusText("");
  // The library's sort works on the file by its path under a number of its
  // own; the store is opened afresh so that nothing stale stands between.
  CloseStoreFile();
  Int16 error = 0;
  OpenStoreFile(error);
  BufferedRecord = 0;
}

Int16 CreateStore() {
  abandonedStoreKept = false;
  Long granted = 0, r2 = 0, r3 = 0;
  LockRequest("7" + kStoreName + "1", granted, r2, r3);
  if (granted == 0) return kFalse;  // another station's store: leave it alone
  const Text path = StorePath();
  // A new store starts empty, even in a file that could not be deleted (a
  // killed station's, taken over, that is another user's file in a directory
  // with the sticky bit): none of its records may stay behind the new ones.
  const auto open = [](Int16& error) {
    BufferedRecord = 0;
    FirstJob = 0;
    LastJob = 0;
    unsaved = false;
    OpenStoreFile(error);
    if (error == 0 && FileLength(StoreFile) > 0) error = TruncateFile(StoreFile, 0);
  };
  Int16 error = 0;
  // The look for the store and the open of a new one read the directory once.
  HoldDirectoryListings();
  // Unclaimed, yet there: left by a station that was killed with its list
  // open.  One that could not be taken over must not be written over; it is
  // left unclaimed, for the next intake to try again.
  const bool abandoned = FileExists(path) != 0;
  if (!abandoned) open(error);
  ReleaseDirectoryListings();
  if (abandoned) {
    if (!TakeOverAbandonedStore()) {
      abandonedStoreKept = true;
      ReleaseStore();
      return kFalse;
    }
    open(error);
  }
  if (error == 0) return kTrue;
  ReleaseStore();
  return kFalse;
}

bool AbandonedStoreKept() { return abandonedStoreKept; }

void DiscardStore() {
  CloseStoreFile();
  const Text path = StorePath();
  if (FileExists(path)) DeleteFile(path);
  ReleaseStore();
  BufferedRecord = 0;
}
