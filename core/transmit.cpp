// transmit.cpp - handing jobs over from the job list: every job of the list,
// in fax-number order, or the job under the cursor.  Each goes into an output
// file for the fax program and is marked as sent; then the operator decides
// whether the sent jobs leave the fax stack.  What that means for the envelope
// file is done by the write-back when the list ends.
#include "core/transmit.h"

#include "core/handover.h"
#include "core/jobstore.h"
#include "core/settings.h"
#include "screen/scroll.h"

namespace {

constexpr Int16 kSortByFaxNumber = 1;
constexpr Int16 kRemove = 1;     // deleted from the envelope file with the document
constexpr Int16 kTakeOut = 2;    // out of the list, kept in the envelope file
constexpr Int16 kJobList = 0;    // the job list's scrolling list

void ShowTransmitting() {
  ShowStatusText("\x9A" "bertrage Fax - (" + Trim(TextOf(JobBuffer.ShortName)) + ")");
}

void MarkSent() {
  JobBuffer.SentMark = 1;
  EnvelopeEdits = kTrue;
  WriteJob();
  ShowStatusText("");
}

// Jobs deleted or taken out while the list was open are chained again by the
// relink and must leave the chain before the walk.
void ChainListedJobsByFaxNumber() {
  Int16 choice = kSortByFaxNumber;
  SortStore(choice);
  RelinkJobs();
  for (Long record = 1; record <= JobCount; ++record) {
    BufferedRecord = 0;
    Long fresh = record;
    ReadJob(fresh);
    if (JobBuffer.RemovalMark != 0) UnlinkJob(record, JobBuffer.RemovalMark, kTrue);
  }
}

// After the sort the record numbers in the list window name other jobs; the
// list that goes on after a failed run is shown anew in its new order.
void ShowListAgain() {
  ScrollCurrentList = kJobList;
  Shared.ColourClass = 1;
  Long first = FirstJob;
  ScrollShowFrom(first);
  ScrollCursor[kJobList] = 1;
}

bool TransmitCurrentJob() {
  ShowTransmitting();
  if (!WriteFaxFile("")) return false;
  MarkSent();
  return true;
}

bool TransmitListedJobs() {
  ChainListedJobsByFaxNumber();
  for (Long record = FirstJob; record > 0; record = NextRecordOf(record)) {
    ReadJob(record);
    ShowTransmitting();
    if (!WriteFaxFile(Trim(TextOf(JobBuffer.FaxNumber)))) {
      ShowListAgain();
      return false;
    }
    MarkSent();
  }
  return true;
}

// Whatever the answer, a run for all jobs leaves the list empty, and the list ends.
void MarkListedJobs(Int16 mark) {
  for (Long record = FirstJob; record > 0; record = NextRecordOf(record)) {
    ReadJob(record);
    JobBuffer.RemovalMark = mark;
    WriteJob();
  }
  FirstJob = 0;
  LastJob = 0;
}

}  // namespace

void TransmitJobs(Int16 mode) {
  ReadSettings();
  const bool allJobs = mode == 0;
  if (allJobs ? !TransmitListedJobs() : !TransmitCurrentJob()) return;

  const Int16 mark = AskYesNo("\x9A" "bertragene Faxe aus Fax-Stapel entfernen ?") ? kRemove : kTakeOut;
  if (allJobs) {
    MarkListedJobs(mark);
  } else {
    UnlinkJob(BufferedRecord, mark, kFalse);
  }
  if (mark == kRemove) EnvelopeDeletions = kTrue;
}
