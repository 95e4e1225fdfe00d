// recovery.cpp - the job store of a station that was killed outright
// (SIGKILL, power loss) while its list was open.  Its records still hold
// what the operator did: jobs handed over (SentMark), fax numbers edited
// (NumberEdited), jobs deleted (RemovalMark 1).  The next intake finds the
// file unclaimed and, before it makes its own store, writes those marks back
// into ENVELOP.FAX exactly as the killed station's list would have done at
// its end; a store that no longer matches the file changes nothing.
//
// When the write-back cannot be made (a claim refused, a read or a write
// failing, the copy over the envelope file failing) the file is kept as it
// is: it is then the only record of what the operator did, and a later
// intake takes it over once the cause is gone.  Each of those failures
// leaves ENVELOP.FAX as it was, so nothing is written twice then.
//
// The flags EnvelopeDeletions and EnvelopeEdits of the killed run are gone,
// so the records tell whether there is anything to write back.  A sent mark
// may have come with the "!" of the file; writing it back again changes
// nothing, and saying "taken over" is still true.
#include "core/recovery.h"

#include "core/handover.h"
#include "core/jobstore.h"

namespace {

constexpr Int16 kRemoved = 1;

enum class TakeOver { Nothing, Done, ChangesNothing, Failed };

bool RecordHoldsChange(const JobRecord& job) {
  return job.RemovalMark == kRemoved || job.NumberEdited == 1 || job.SentMark == 1;
}

bool StoreHoldsChanges() {
  for (Long record = 1; record <= JobCount; ++record) {
    Long number = record;
    ReadJob(number);
    if (RecordHoldsChange(JobBuffer)) return true;
  }
  return false;
}

// The write-back of the killed run, with the flags it would have had; this
// run's own flags stay as they were.
TakeOver WriteBackAbandonedStore() {
  const Int16 deletions = EnvelopeDeletions;
  const Int16 edits = EnvelopeEdits;
  EnvelopeDeletions = kTrue;
  EnvelopeEdits = kTrue;
  const bool written = WriteBackEnvelope() != 0;
  EnvelopeDeletions = deletions;
  EnvelopeEdits = edits;
  if (written) return TakeOver::Done;
  return WriteBackFoundFileChanged() ? TakeOver::ChangesNothing : TakeOver::Failed;
}

void CloseStore() {
  Long r1 = 0, r2 = 0, r3 = 0;
  LockRequest("2" + PadText("FAXENVLP", 8) + " " + FileNumberText(StoreFile), r1, r2, r3);
}

void ForgetStore() {
  JobCount = 0;
  FirstJob = 0;
  LastJob = 0;
  BufferedRecord = 0;
}

// The store is only read here: a file kept for later stays byte for byte.
TakeOver ApplyStore() {
  Int16 error = 0;
  OpenFile(StorePath(), kModeRandom, kJobSlotLength, StoreFile, error);
  if (error != 0) return TakeOver::Failed;
  // A slot cut short by the end of the file is no record.
  const Long length = FileLength(StoreFile);
  JobCount = length > 0 ? length / kJobSlotLength : 0;
  BufferedRecord = 0;
  TakeOver result = TakeOver::Nothing;
  if (StoreHoldsChanges()) result = WriteBackAbandonedStore();
  CloseStore();
  ForgetStore();
  return result;
}

void TellNotTakenOver() {
  // clang-format off
  ShowMessage("\x8E" "nderungen einer abgebrochenen Sitzung konnten nicht \x81" "bernommen werden.");
  // clang-format on
}

}  // namespace

bool TakeOverAbandonedStore() {
  const TakeOver result = ApplyStore();
  if (result == TakeOver::Failed) {
    TellNotTakenOver();
    return false;
  }
  // Deleted before the operator is told: a run that ends at the message
  // leaves no store whose marks would be written back a second time.
  DeleteFile(StorePath());
  if (result == TakeOver::Done) {
    // clang-format off
    ShowMessage("\x8E" "nderungen einer abgebrochenen Sitzung wurden \x81" "bernommen.");
    // clang-format on
  } else if (result == TakeOver::ChangesNothing) {
    TellNotTakenOver();
  }
  return true;
}
