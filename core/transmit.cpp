// transmit.cpp - handing jobs over from the job list: every job of the list,
// in fax-number order, or the job under the cursor.  Each goes into an output
// file for the fax program and is marked as sent; then the operator decides
// whether the sent jobs leave the fax stack.  What that means for the envelope
// file is done by the write-back when the list ends.
#include "core/transmit.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "core/handover.h"
#include "core/jobstore.h"
#include "core/settings.h"
#include "core/writeback.h"
#include "formats/envelopeline.h"
#include "screen/scroll.h"

namespace {

constexpr Int16 kSortByFaxNumber = 1;
constexpr Int16 kRemove = 1;   // deleted from the envelope file with the document
constexpr Int16 kTakeOut = 2;  // out of the list, kept in the envelope file
constexpr Int16 kJobList = 0;  // the job list's scrolling list

void ShowTransmitting() {
  // clang-format off
  ShowStatusText("\x9A" "bertrage Fax - (" + Trim(TextOf(JobBuffer.ShortName)) + ")");
  // clang-format on
}

// A number without any digit reaches no one: the job in JobBuffer is not
// handed over, and the operator is told which one it is.
bool PassedOver() {
  if (FaxNumberHoldsADigit(TextOf(JobBuffer.FaxNumber))) return false;
  // clang-format off
  ShowMessage("Fax-Nummer ohne Ziffer: Fax nicht \x81" "bergeben - (" + Trim(TextOf(JobBuffer.ShortName)) + ")");
  // clang-format on
  return true;
}

// The job is sent: its file is published, and the note that named the
// file while it was not goes.
void MarkSent() {
  JobBuffer.SentMark = 1;
  JobNote = JobSlotNote{};
  EnvelopeEdits = kTrue;
  WriteJob();
}

// The jobs of the group note the names of its file and of the earlier file
// taken back for it, on the disk, before the file is published.
bool NoteOutputFile(const std::vector<Long>& jobs, const Text& unfinished, const Text& takenBack) {
  bool written = true;
  for (Long record : jobs) {
    ReadJob(record);
    JobNote.output = NoteOfFileName(unfinished);
    JobNote.takenBack = NoteOfFileName(takenBack);
    written = WriteJob() == 0 && written;
  }
  SaveStore();
  return written;
}

// The job that starts a group's file notes it while the file is written.
// Handed to the platform, it outlives a killed station; the file is no
// record of the operator's, so it is not pushed to the disk.
std::function<void(const Text&)> NoteFileBeingWritten(Long record) {
  return [record](const Text& unfinished) {
    Long job = record;
    ReadJob(job);
    JobNote.output = NoteOfFileName(unfinished);
    JobNote.takenBack = kBeingWritten;
    if (WriteJob() == 0) WriteBuffers(StoreFile);
  };
}

// The job did not go into the file: a file it started is gone with it.
void ForgetFileBeingWritten(Long record) {
  ReadJob(record);
  if (JobNote.takenBack != kBeingWritten) return;
  JobNote = JobSlotNote{};
  WriteJob();
}

// The job in JobBuffer, record number record, into its group's file.
bool WriteJobOf(Long record, const Text& key) {
  if (WriteFaxFile(key, NoteFileBeingWritten(record))) return true;
  ForgetFileBeingWritten(record);
  return false;
}

PublishNotes NotesOf(const std::vector<Long>& jobs) {
  return {
      [&jobs](const Text& unfinished, const Text& takenBack) { return NoteOutputFile(jobs, unfinished, takenBack); },
      [&jobs] { NoteOutputFile(jobs, "", ""); }};
}

// A job counts as sent once the file holding it carries its FAX name; the
// jobs of the group being built wait for that.  false when the group's file
// could not be published: its jobs stay unsent.
bool PublishGroup(std::vector<Long>& waiting) {
  const bool published = PublishFaxFile(NotesOf(waiting));
  if (published) {
    for (Long record : waiting) {
      ReadJob(record);
      MarkSent();
    }
    // The output file is on the disk; the marks must be too, or a station
    // killed in the middle of a run would hand the jobs over again.
    SaveStore();
  }
  waiting.clear();
  return published;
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
  if (PassedOver()) return false;
  ShowTransmitting();
  const std::vector<Long> job{BufferedRecord};
  if (!WriteJobOf(job.front(), "") || !PublishFaxFile(NotesOf(job))) return false;
  Long record = job.front();
  ReadJob(record);
  MarkSent();
  SaveStore();  // the output file is on the disk: its mark must be too
  ShowStatusText("");
  return true;
}

// The group before a passed-over job is published first, so that no output
// file waits unfinished while its message does.
bool HandOverListedJobs(std::vector<Long>& waiting, std::vector<Long>& passedOver, Long& handedOver) {
  for (Long record = FirstJob; record > 0; record = NextRecordOf(record)) {
    ReadJob(record);
    const Text key = Trim(TextOf(JobBuffer.FaxNumber));
    if (!JoinsFaxGroup(key) && !PublishGroup(waiting)) return false;
    ReadJob(record);
    if (PassedOver()) {
      passedOver.push_back(record);
      continue;
    }
    ShowTransmitting();
    if (!WriteJobOf(record, key)) return false;
    ShowStatusText("");
    waiting.push_back(record);
    ++handedOver;
  }
  return true;
}

// A run that stops still publishes the whole jobs of its last group.  A run
// that handed nothing over asks nothing either: the list goes on.
bool TransmitListedJobs(std::vector<Long>& passedOver) {
  ChainListedJobsByFaxNumber();
  std::vector<Long> waiting;
  Long handedOver = 0;
  const bool done = HandOverListedJobs(waiting, passedOver, handedOver);
  const bool published = PublishGroup(waiting);
  if (done && published && handedOver > 0) return true;
  ShowListAgain();
  return false;
}

// Whatever the answer, a run for all jobs leaves the list empty, and the list
// ends.  The jobs passed over were not sent: they stay in the envelope file
// as they are, to be listed again, whatever the answer was.
void MarkListedJobs(Int16 mark, const std::vector<Long>& passedOver) {
  for (Long record = FirstJob; record > 0; record = NextRecordOf(record)) {
    ReadJob(record);
    const bool handed = std::find(passedOver.begin(), passedOver.end(), record) == passedOver.end();
    JobBuffer.RemovalMark = handed ? mark : kTakeOut;
    WriteJob();
  }
  FirstJob = 0;
  LastJob = 0;
}

}  // namespace

void TransmitJobs(Int16 mode) {
  ReadSettings();
  const bool allJobs = mode == 0;
  std::vector<Long> passedOver;
  if (allJobs ? !TransmitListedJobs(passedOver) : !TransmitCurrentJob()) return;

  // clang-format off
  const Int16 mark = AskYesNo("\x9A" "bertragene Faxe aus Fax-Stapel entfernen ?") ? kRemove : kTakeOut;
  // clang-format on
  if (allJobs) {
    MarkListedJobs(mark, passedOver);
  } else {
    UnlinkJob(BufferedRecord, mark, kFalse);
  }
  if (mark == kRemove) EnvelopeDeletions = kTrue;
}
