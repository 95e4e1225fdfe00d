// jobstore.cpp - the job store FAXENVLP: one 192-byte slot per job in
// EnvelopeDir, read and written through the one buffer JobBuffer, the slots
// chained into the job list by PrevJob and NextJob.
//
// The store is claimed ("7") for its whole life, because every station
// shares it by name; the claim is released ("8") only by the station that
// holds it, after the file is gone.
#include "core/jobstore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <string>

#include "formats/claims.h"
#include "screen/scroll.h"
#include "util/recordsort.h"

JobRecord JobBuffer{};
JobSlotNote JobNote{};
std::uint32_t StoreEnvelope = 0;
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
// The last CreateStore found something in the store's place it could not remove.
bool entryBlocked = false;
// The list's write-back could not be made: the store outlives the list.
bool keepForTakeOver = false;

void CloseStoreFile() { CloseClaimedFile(kStoreName, StoreFile); }

void ReleaseStore() { ReleaseClaim(ClaimedFile::Store, kStoreName); }

// Never through a link: the envelope directory is shared, and a link put
// under the store's name would have the store written into its target.
void OpenStoreFile(Int16 mode, Int16& error) { OpenFile(StorePath(), mode, kJobSlotLength, StoreFile, error); }

// Anything under the name, a link included, without following it.
bool EntryStands(const Text& path) {
  struct stat st {};
  return ::lstat(HostPath(path).c_str(), &st) == 0;
}

bool RegularFileStands(const Text& path) {
  struct stat st {};
  return ::lstat(HostPath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Which entry stands in the way, and why this station cannot remove it.
void TellEntryBlocks(const Text& path) {
  struct stat st {};
  const bool known = ::lstat(HostPath(path).c_str(), &st) == 0;
  const Text owner =
      known && st.st_uid != ::geteuid() ? " eines anderen Benutzers (Nr. " + std::to_string(st.st_uid) + ")" : "";
  const Text what = !known                ? "ist eine Datei"
                    : S_ISLNK(st.st_mode) ? "ist eine Verkn\x81pfung"
                    : S_ISDIR(st.st_mode) ? "ist ein Verzeichnis"
                                          : "ist eine Datei";
  const Text why = what + owner + ",#die diese Station nicht entfernen darf.";
  // clang-format off
  ShowMessageAt("Der Job-Speicher kann nicht angelegt werden:#" + path + "#" + why +
                "#Es wurden keine Auftr\x84ge \x81" "bernommen.", 0, 0, kTrue);
  // clang-format on
}

// A new store, empty and this station's own: whatever stands under the name
// (a link put there, a store left over) is removed under the store's claim,
// and the file is then created exclusively, so that nothing put under the
// name is written through and no other user holds the file.  An entry that
// cannot be removed (another user's, in a directory with the sticky bit)
// stops the intake with the entry's path and why; the next intake after it
// is gone works again.
Int16 OpenNewStore() {
  BufferedRecord = 0;
  FirstJob = 0;
  LastJob = 0;
  unsaved = false;
  const Text path = StorePath();
  if (EntryStands(path)) DeleteFile(path);
  Int16 error = 0;
  OpenStoreFile(kModeRandomNew, error);
  if (error != 0 && EntryStands(path)) {
    TellEntryBlocks(path);
    entryBlocked = true;
  }
  return error;
}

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

std::uint32_t EnvelopeIdentity(Int16 fileNumber) {
  const int fd = OsHandle(fileNumber);
  if (fd < 0) return 0;
  struct statx st {};
  std::uint64_t born = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &st) == 0) {
    device = (std::uint64_t{st.stx_dev_major} << 32) | st.stx_dev_minor;
    inode = st.stx_ino;
    if ((st.stx_mask & STATX_BTIME) != 0) {
      born = (static_cast<std::uint64_t>(st.stx_btime.tv_sec) << 30) ^ st.stx_btime.tv_nsec;
    }
  } else {
    struct stat plain {};
    if (::fstat(fd, &plain) != 0) return 0;
    device = plain.st_dev;
    inode = plain.st_ino;
  }
  // FNV-1a over the three numbers.
  std::uint32_t hash = 2166136261u;
  for (const std::uint64_t value : {device, inode, born}) {
    for (int i = 0; i < 8; ++i) {
      hash ^= static_cast<std::uint8_t>(value >> (8 * i));
      hash *= 16777619u;
    }
  }
  return hash == 0 ? 1 : hash;
}

void PutSlotNote(unsigned char* spare) {
  const JobSlotNote note{StoreEnvelope, 0, 0};
  std::memcpy(spare, &note, sizeof note);
}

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
  std::memcpy(&JobNote, slot.data() + sizeof(JobRecord), sizeof JobNote);
}

Int16 WriteJob() {
  Slot slot{};
  std::memcpy(slot.data(), &JobBuffer, sizeof(JobRecord));
  JobSlotNote note = JobNote;
  note.envelope = StoreEnvelope;
  std::memcpy(slot.data() + sizeof(JobRecord), &note, sizeof note);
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
  std::size_t offset = 0;
  std::size_t width = 0;
  switch (choice) {
    // clang-format off
    case 0: offset = kEnvelopeFields[kShortNameField].recordOffset; width = kEnvelopeFields[kShortNameField].width; break;
    case 1: offset = kEnvelopeFields[kFaxField].recordOffset; width = kEnvelopeFields[kFaxField].width; break;
    case 3: offset = offsetof(JobRecord, EnvelopeLine); width = sizeof JobRecord::EnvelopeLine; break;
    default: return;  // 2: the envelope order stands
      // clang-format on
  }
  float keyPosition = static_cast<float>(offset + 1);  // the sort counts the record's bytes from 1
  float keyLength = static_cast<float>(width);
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
  OpenStoreFile(kModeRandomNoLink, error);
  BufferedRecord = 0;
}

bool ClaimStore() { return TakeClaim(ClaimedFile::Store, kStoreName); }

void ReleaseStoreClaim() { ReleaseStore(); }

bool AbandonedStoreStands() {
  HoldDirectoryListings();
  const bool abandoned = RegularFileStands(StorePath());
  ReleaseDirectoryListings();
  return abandoned;
}

Int16 CreateStore() {
  entryBlocked = false;
  keepForTakeOver = false;
  if (!ClaimStore()) return kFalse;  // another station's store: leave it alone
  StoreEnvelope = 0;
  JobNote = JobSlotNote{};
  if (OpenNewStore() == 0) return kTrue;
  ReleaseStore();
  return kFalse;
}

bool StoreEntryBlocked() { return entryBlocked; }

void KeepStoreForTakeOver() { keepForTakeOver = true; }

void DiscardStore() {
  SaveStore();
  CloseStoreFile();
  const Text path = StorePath();
  if (!keepForTakeOver && RegularFileStands(path)) DeleteFile(path);
  keepForTakeOver = false;
  ReleaseStore();
  BufferedRecord = 0;
}
