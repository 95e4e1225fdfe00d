// jobstore.h - the job store FAXENVLP: the jobs of one selection as
// fixed-length records, chained into the job list.
//
// Every Part reads and writes jobs through the one buffer JobBuffer.  The
// store lives from one intake to the end of that list; records are never
// removed from the file and never reused.
#pragma once

#include <bit>
#include <cstddef>
#include <cstring>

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

// Fixed-width record texts: assigning pads with blanks and cuts at the width.
template <std::size_t N>
void AssignText(char (&field)[N], const Text& value) {
  const std::size_t n = value.size() < N ? value.size() : N;
  std::memcpy(field, value.data(), n);
  std::memset(field + n, ' ', N - n);
}
template <std::size_t N>
Text TextOf(const char (&field)[N]) {
  return Text(field, N);
}

extern JobRecord JobBuffer;
extern Long BufferedRecord;
extern Int16 StoreFile;
extern Long JobCount;
extern Long FirstJob;
extern Long LastJob;

Text StorePath();  // trimmed EnvelopeDir + "FAXENVLP"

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
// store that could not be taken over; the file is kept, the operator told.
bool AbandonedStoreKept();
void DiscardStore();
