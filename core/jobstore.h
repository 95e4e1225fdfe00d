// jobstore.h - the job store FAXENVLP: the jobs of one selection as
// fixed-length records, chained into the job list.
//
// Every Part reads and writes jobs through the one buffer JobBuffer.  The
// store lives from one intake to the end of that list; records are never
// removed from the file and never reused.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "formats/fixedtexts.h"
#include "rtlib/rtlib.h"

static_assert(std::endian::native == std::endian::little, "job records are stored little-endian as they lie in memory");

// 180 bytes; the store keeps each in a slot of 192.
struct JobRecord {
  Long PrevJob;
  Long NextJob;
  char ShortName[28];
  char FaxNumber[16];
  char JobDate[6];  // DDMMYY
  char JobTime[5];  // HH:MM
  char SubscriberNo[3];
  char ClientNo[3];
  char DocumentPath[100];
  char EnvelopeLine[5];  // five digits, leading zeros
  Int16 RemovalMark;     // 0 listed, 1 to be deleted, 2 out of the list until the next selection
  Int16 NumberEdited;
  Int16 SentMark;  // 1 = transmitted, shown as "*"
};
static_assert(sizeof(JobRecord) == 180);
static_assert(offsetof(JobRecord, ShortName) == 8 && offsetof(JobRecord, FaxNumber) == 36 &&
              offsetof(JobRecord, JobDate) == 52 && offsetof(JobRecord, JobTime) == 58 &&
              offsetof(JobRecord, SubscriberNo) == 63 && offsetof(JobRecord, ClientNo) == 66 &&
              offsetof(JobRecord, DocumentPath) == 69 && offsetof(JobRecord, EnvelopeLine) == 169 &&
              offsetof(JobRecord, RemovalMark) == 174 && offsetof(JobRecord, NumberEdited) == 176 &&
              offsetof(JobRecord, SentMark) == 178);

inline constexpr Int16 kJobSlotLength = 192;

// The 12 bytes of a slot after its record.  They tie the store to the
// envelope file it was read from, so that a killed station's store is
// written back only into that file and only once (a write-back puts a new
// file in its place), and they tell which output file a job is going into
// while that file is not yet published, so that a station killed at any
// moment of the hand-over loses no mark, sends nothing twice and leaves no
// unfinished file behind.
struct JobSlotNote {
  std::uint32_t envelope = 0;  // EnvelopeIdentity of the file the store was read from; 0 unknown
  std::uint32_t output = 0;    // the digits of the job's output file NNNNNNNN.TMP, until published; 0 none
  // With an output file about to be published: the digits of the previous
  // run's file taken back for it, 0 none; kBeingWritten while the file is
  // still being written and is not to be published.
  std::uint32_t takenBack = 0;
};
static_assert(sizeof(JobSlotNote) == 12 && sizeof(JobRecord) + sizeof(JobSlotNote) == kJobSlotLength);
// No name the clock gives before the year 2106.
inline constexpr std::uint32_t kBeingWritten = 0xFFFFFFFF;

extern JobRecord JobBuffer;
// The note of the record in JobBuffer; WriteJob writes it with the record,
// its envelope identity always that of the store being made.
extern JobSlotNote JobNote;
// The identity of the envelope file this station's store is read from.
extern std::uint32_t StoreEnvelope;
extern Long BufferedRecord;
extern Int16 StoreFile;
extern Long JobCount;
extern Long FirstJob;
extern Long LastJob;

Text StorePath();  // trimmed EnvelopeDir + "FAXENVLP"

// Which file an open file number is: its device, its inode and, where the
// file system keeps it, its time of birth, so that a file put in its place
// (a write-back renames a new file over ENVELOP.FAX) is another file even
// when it gets the freed inode.  Never 0; 0 when the number is not open.
std::uint32_t EnvelopeIdentity(Int16 fileNumber);
// The 12 bytes after a record in a slot that is being made.
void PutSlotNote(unsigned char* spare);
// Output file names NNNNNNNN.TMP as the notes hold them: the eight
// hexadecimal digits as a number, 0 for any other name.
std::uint32_t NoteOfFileName(const Text& name);
Text FileNameOfNote(std::uint32_t note, const Text& extension);

void ReadJob(Long& record);
// 0 or the error number of the write; a full disk may also show only when
// the store's file is flushed.
Int16 WriteJob();
// Pushes the records written since the last time to the disk.  What the
// operator did (a job handed over, a number edited, a job deleted) must
// outlive a station that is killed: the next intake writes it back.
void SaveStore();
Long NextRecordOf(Long& record);
Long PreviousRecordOf(Long& record);
Int16 LineTypeOf(Long& record);
// quiet -1 leaves the screen alone; 0 also takes the cursor entry off the list window.
void UnlinkJob(Long record, Int16 mark, Int16 quiet);
void RelinkJobs();
void SortStore(Int16& choice);  // 0 short name, 1 fax number, 2 none, 3 envelope line
Int16 CreateStore();
// After a CreateStore that failed: true when it found a killed station's
// store that could not be taken over, or something in the store's place
// that it could not remove; the operator was told.
bool AbandonedStoreKept();
// The list's write-back could not be made: the store is kept when the list
// is discarded, unclaimed, so that the next intake writes its marks back.
void KeepStoreForTakeOver();
void DiscardStore();
