// jobstore.h - the job store FAXENVLP: the jobs of one selection as
// fixed-length records (formats/jobrecord.h), chained into the job list.
//
// Every Part reads and writes jobs through the one buffer JobBuffer.  The
// store lives from one intake to the end of that list; records are never
// removed from the file and never reused.
#pragma once

#include <cstdint>

#include "formats/jobrecord.h"
#include "rtlib/rtlib.h"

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
// The store's claim ("7"), held for the store's whole life: false when
// another station holds it, whose store is then left alone; granted at once
// when this station holds it already.
bool ClaimStore();
// Gives the claim up when no store is made after all.
void ReleaseStoreClaim();
// With the claim held: a file under the store's name, unclaimed yet there:
// left by a station that was killed with its list open, or by a list whose
// write-back could not be made.  A link is no store: CreateStore removes it.
bool AbandonedStoreStands();
// The new, empty store under the claim (taken here when not yet held);
// false when it cannot be made, the claim given up then.
Int16 CreateStore();
// After a CreateStore that failed: true when something stood in the store's
// place that it could not remove; the operator was told.
bool StoreEntryBlocked();
// The list's write-back could not be made: the store is kept when the list
// is discarded, unclaimed, so that the next intake writes its marks back.
void KeepStoreForTakeOver();
void DiscardStore();
