// writeback.cpp - brings ENVELOP.FAX up to date when the job list ends:
// lines of deleted jobs are dropped and their documents deleted, the other
// jobs' lines get their current fax number and the "!" of a transmitted job,
// and every line the job store does not know is carried over.  Every line
// goes through the seven-field reader and the writer, so all of them come
// back in the quoted form; the text of a field stays as it was read unless
// the operator changed it (a fax number is written anew only when it was
// edited).  A line with a field longer than the reader keeps is carried over
// as it stands, but for its new fax field, so that nothing of it is cut.
//
// The new content is written to TXJOBQ.TMP in the temporary directory under
// the envelope file's claim, flushed to the disk and copied over the envelope
// file by the file copy, which replaces it in one step.  Without both claims
// (the envelope file's and that of TXJOBQ.TMP) nothing is written back: the
// operator is told, and since the flags stay raised the next end of a list
// tries again.  Under the envelope claim no copy into the envelope directory
// is under way, so the temporary files of copies that were killed are
// removed then.
//
// A stored job knows its line only by the last five digits of the line's
// count, which start again after 99999.  So the file is read line by line,
// and a line is a stored job's own line when the job carries the digits of
// the line's count and the fields the operator cannot change (document,
// short name, time, subscriber, client) are the line's.  Without a repeat of
// the digits and without other programs changing the file this finds every
// job at exactly the line its number names.
//
// The envelope file is replaced only when the new content is complete:
// - when a stored job's line is not found (the file was cut short, or lines
//   before it were taken out or put in by another program - another
//   station's write-back, say - while the list was open), the store no
//   longer matches the file: nothing is written back and the operator is
//   told;
// - a write or read failure on the way leaves the envelope file as it was.
// Documents of deleted jobs are deleted only once the new envelope file is
// in place: until then the envelope file still names them.  A document that
// no longer exists does not keep its line; nor does one that must stay (a
// device, a link, a file of the spooler's own, one another line names, see
// documents.cpp): the line goes, the file stays.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/documents.h"
#include "core/handover.h"
#include "core/intake.h"
#include "core/jobstore.h"
#include "rtlib/rtlib.h"
#include "util/filecopy.h"
#include "util/daynumbers.h"

Int16 EnvelopeDeletions = 0;
Int16 EnvelopeEdits = 0;

namespace {

constexpr Int16 kSortByEnvelopeLine = 3;
constexpr Int16 kRemoved = 1;
constexpr Long kLineDigits = 100000;

enum class Outcome { Complete, Changed, WriteFailed, ReadFailed };

// A stored job: the five digits of its line, its record number, whether its
// line has been met.
struct StoredJob {
  Long digits = 0;
  Long record = 0;
  bool met = false;
};

struct Rewrite {
  Int16 temp = 0;
  Int16 writeError = 0;
  std::vector<StoredJob> jobs;  // by digits, then record
  bool readFailed = false;
  std::vector<Text> documents;       // of deleted jobs, deleted once the new file is in place
  std::vector<Text> namedDocuments;  // by the lines of the new file
};

Text TempCopyPath() { return Trim(Shared.TempDir) + "TXJOBQ.TMP"; }

// r1 of the command: 1 when a claim was granted.
Long SendLock(const Text& command) {
  Long r1 = 0, r2 = 0, r3 = 0;
  LockRequest(command, r1, r2, r3);
  return r1;
}

void CloseEnvelopeFile() { SendLock("2" + EnvelopeClaimName() + " " + FileNumberText(EnvelopeFile)); }
// Stations on other envelope directories may share the temporary directory:
// the copy is claimed for as long as it is written and copied, so that no
// other write-back truncates it in between.
const Text kTempClaimName = "TXJOBQ  ";
void ReleaseClaims() {
  SendLock("0" + kTempClaimName);
  SendLock("6" + EnvelopeClaimName());
}

void LearnStoredJobs(Rewrite& rewrite) {
  for (Long record = 1; record <= JobCount; ++record) {
    Long number = record;
    ReadJob(number);
    const auto digits = static_cast<Long>(NumericValue(TextOf(JobBuffer.EnvelopeLine)));
    rewrite.jobs.push_back({digits, record, false});
  }
  std::sort(rewrite.jobs.begin(), rewrite.jobs.end(), [](const StoredJob& a, const StoredJob& b) {
    return std::pair(a.digits, a.record) < std::pair(b.digits, b.record);
  });
}

// The fields the operator cannot change, as the intake took them into the
// record, against a line of the file.
bool IsLineOfJob(const EnvelopeFields& fields, const JobRecord& job) {
  JobRecord line{};
  AssignText(line.DocumentPath, fields[0]);
  AssignText(line.ShortName, fields[2]);
  AssignText(line.JobTime, fields[4]);
  AssignText(line.SubscriberNo, fields[5]);
  AssignText(line.ClientNo, fields[6]);
  return TextOf(line.DocumentPath) == TextOf(job.DocumentPath) && TextOf(line.ShortName) == TextOf(job.ShortName) &&
         TextOf(line.JobTime) == TextOf(job.JobTime) && TextOf(line.SubscriberNo) == TextOf(job.SubscriberNo) &&
         TextOf(line.ClientNo) == TextOf(job.ClientNo);
}

// True, with the job in JobBuffer, when line lineNumber is a stored job's.
bool FindJobOfLine(Rewrite& rewrite, Long lineNumber, const EnvelopeFields& fields) {
  const Long digits = lineNumber % kLineDigits;
  auto job = std::lower_bound(rewrite.jobs.begin(), rewrite.jobs.end(), digits,
                              [](const StoredJob& stored, Long wanted) { return stored.digits < wanted; });
  for (; job != rewrite.jobs.end() && job->digits == digits; ++job) {
    if (job->met) continue;
    Long record = job->record;
    ReadJob(record);
    if (IsLineOfJob(fields, JobBuffer)) {
      job->met = true;
      return true;
    }
  }
  return false;
}

bool AllJobsMet(const Rewrite& rewrite) {
  return std::all_of(rewrite.jobs.begin(), rewrite.jobs.end(), [](const StoredJob& job) { return job.met; });
}

bool WriteOutText(Rewrite& rewrite, const Text& text) {
  rewrite.writeError = WriteText(rewrite.temp, text);
  return rewrite.writeError == 0;
}

bool WriteOutLine(Rewrite& rewrite, const Text& line) { return WriteOutText(rewrite, line + "\r\n"); }

// Bytes of the envelope file as they stand, from offset from up to to, into
// the temporary copy; last receives the last byte copied.
bool CopyAsItStands(Rewrite& rewrite, std::int64_t from, std::int64_t to, char& last) {
  constexpr std::int64_t kBlock = 65536;
  Text block;
  for (std::int64_t at = from; at < to; at += kBlock) {
    const std::int64_t size = std::min(kBlock, to - at);
    block.resize(static_cast<std::size_t>(size));
    // Offsets beyond what the file operations reach count as a read error.
    rewrite.readFailed = at + size > INT32_MAX ||
                         ReadBytes(EnvelopeFile, static_cast<Long>(at), block.data(), static_cast<Long>(size)) != size;
    if (rewrite.readFailed) return false;
    if (!WriteOutText(rewrite, block)) return false;
    last = block.back();
  }
  return true;
}

// How the fax field of a stored job's line changes: not at all, by the "!"
// of a transmitted job in front of it, or to the number the operator gave.
struct FaxChange {
  enum { None, Marked, Renumbered } kind = None;
  Text field;  // the new field
};

// A number the operator left alone keeps its text however long it is,
// though the record holds only the first 16 characters.
FaxChange FaxChangeOf(const Text& asRead, const JobRecord& job) {
  const bool markedInFile = asRead.starts_with('!');
  JobRecord taken{};
  AssignText(taken.FaxNumber, markedInFile ? asRead.substr(1) : asRead);
  if (TextOf(taken.FaxNumber) != TextOf(job.FaxNumber)) {
    return {FaxChange::Renumbered, (markedInFile || job.SentMark == 1 ? "!" : "") + Trim(TextOf(job.FaxNumber))};
  }
  if (job.SentMark == 1 && !markedInFile) return {FaxChange::Marked, "!" + asRead};
  return {};
}

// A line with a field longer than the reader keeps, as it stands in the file
// but for its fax field when that changes: a new number takes the place of
// the whole field, a mark goes in front of its first character, so that the
// field stays whole.  A line end is added when the job did not end with one.
bool CarryLineOver(Rewrite& rewrite, const EnvelopeSpan& span, const FaxChange& change) {
  char last = '\n';
  bool copied = false;
  if (change.kind == FaxChange::Renumbered) {
    copied = CopyAsItStands(rewrite, span.fieldStart[0], span.fieldStart[1], last) &&
             WriteOutText(rewrite, EnvelopeFieldText(change.field) + ",") &&
             CopyAsItStands(rewrite, span.fieldStart[2], span.end, last);
  } else if (change.kind == FaxChange::Marked) {
    const std::int64_t first = span.fieldStart[1] + (span.quoted[1] ? 1 : 0);
    copied = CopyAsItStands(rewrite, span.fieldStart[0], first, last) && WriteOutText(rewrite, "!") &&
             CopyAsItStands(rewrite, first, span.end, last);
  } else {
    copied = CopyAsItStands(rewrite, span.fieldStart[0], span.end, last);
  }
  return copied && (last == '\n' || last == '\r' || WriteOutText(rewrite, "\r\n"));
}

// A line that stays: its document is still named by the new file.
bool WriteLine(Rewrite& rewrite, const EnvelopeFields& fields, const EnvelopeSpan& span,
               const FaxChange& change = {}) {
  rewrite.namedDocuments.push_back(fields[0]);
  if (span.AnyCut()) return CarryLineOver(rewrite, span, change);
  if (change.kind == FaxChange::None) return WriteOutLine(rewrite, EnvelopeLineText(fields));
  EnvelopeFields changed = fields;
  changed[1] = change.field;
  return WriteOutLine(rewrite, EnvelopeLineText(changed));
}

// The job in JobBuffer on its own line: dropped when deleted, else with its
// fax field brought up to date.
bool WriteJobLine(Rewrite& rewrite, const EnvelopeFields& fields, const EnvelopeSpan& span) {
  if (JobBuffer.RemovalMark == kRemoved) {
    // A document name the reader cut is not the line's: it is not deleted.
    if (!span.cut[0]) rewrite.documents.push_back(fields[0]);
    return true;
  }
  return WriteLine(rewrite, fields, span, FaxChangeOf(fields[1], JobBuffer));
}

// A job cut short by the end of the file, as far as its fields go (up to its
// last field that is not empty).  The intake passes it over, but it is not
// the write-back's to drop.  Written with fewer than seven fields it stays a
// job cut short even with its line end; one with a field the reader cut
// stays as it stands, without a line end, which could complete it.
bool WriteFragment(Rewrite& rewrite, const EnvelopeFields& fields, const EnvelopeSpan& span) {
  if (span.begun == 0) return true;
  rewrite.namedDocuments.push_back(fields[0]);
  char last = 0;
  if (span.AnyCut()) return CopyAsItStands(rewrite, span.fieldStart[0], span.end, last);
  std::size_t count = span.begun;
  while (count > 0 && fields[count - 1].empty()) --count;
  if (count == 0) return true;
  Text text;
  for (std::size_t i = 0; i < count; ++i) text += (i > 0 ? "," : "") + EnvelopeFieldText(fields[i]);
  return WriteOutLine(rewrite, text);
}

// Every line of the envelope file, to its end: the reader stops alike at the
// end of the file, inside a job cut short, and on a read error; only a read
// error stops the rewrite.  Lines other programs appended while the list was
// open are carried over with the rest.
Outcome WriteEveryLine(Rewrite& rewrite) {
  EnvelopeFields fields{};
  EnvelopeSpan span;
  for (Long lineNumber = 1; ReadEnvelopeFields(fields, span); ++lineNumber) {
    const bool written = FindJobOfLine(rewrite, lineNumber, fields) ? WriteJobLine(rewrite, fields, span)
                                                                     : WriteLine(rewrite, fields, span);
    if (!written) return rewrite.readFailed ? Outcome::ReadFailed : Outcome::WriteFailed;
    fields = EnvelopeFields{};
  }
  if (EnvelopeReadFailed()) return Outcome::ReadFailed;
  if (!WriteFragment(rewrite, fields, span)) return rewrite.readFailed ? Outcome::ReadFailed : Outcome::WriteFailed;
  return Outcome::Complete;
}

Outcome WriteTempCopy(Rewrite& rewrite) {
  LearnStoredJobs(rewrite);
  if (const Outcome outcome = WriteEveryLine(rewrite); outcome != Outcome::Complete) return outcome;
  if (!AllJobsMet(rewrite)) return Outcome::Changed;
  rewrite.writeError = FlushFile(rewrite.temp);
  return rewrite.writeError == 0 ? Outcome::Complete : Outcome::WriteFailed;
}

void TellNothingWrittenBack(Outcome outcome, Int16 writeError) {
  const Text nothing = "#Es wurde nichts zur\x81" "ckgeschrieben.";
  switch (outcome) {
    case Outcome::Changed:
      ShowMessageAt("Die Auftragsdatei ENVELOP.FAX wurde von einem anderen Programm ge\x84ndert." + nothing, 0, 0,
                    kTrue);
      break;
    case Outcome::WriteFailed:
      ShowMessageAt("Fehler " + std::to_string(writeError) + " beim Schreiben von TXJOBQ.TMP." + nothing, 0, 0, kTrue);
      break;
    case Outcome::ReadFailed:
      ShowMessageAt("Fehler beim Lesen der Auftragsdatei ENVELOP.FAX." + nothing, 0, 0, kTrue);
      break;
    case Outcome::Complete:
      break;
  }
}

// After the library's message that names the lock file: what it means here.
// The flags stay raised, so the next end of a list tries again.
void TellClaimRefused(const Text& file) {
  ShowMessageAt(file + " kann nicht gesperrt werden.#Es wurde nichts zur\x81" "ckgeschrieben.", 0, 0, kTrue);
}

void DeleteDocuments(const Rewrite& rewrite) {
  DeleteDocumentsOfDeletedJobs(rewrite.documents, rewrite.namedDocuments, TempCopyPath());
}

}  // namespace

Int16 WriteBackEnvelope() {
  if (!EnvelopeDeletions && !EnvelopeEdits) return kTrue;
  Int16 choice = kSortByEnvelopeLine;
  SortStore(choice);
  // A failed open has already released the claim.
  if (!OpenEnvelope()) {
    if (EnvelopeClaimRefused()) TellClaimRefused("Die Auftragsdatei ENVELOP.FAX");
    return kFalse;
  }
  RemoveStaleCopies(EnvelopePath());
  Rewrite rewrite;
  Int16 error = 0;
  if (SendLock("9" + kTempClaimName) == 0) {
    CloseEnvelope();
    TellClaimRefused("TXJOBQ.TMP");
    return kFalse;
  }
  OpenFile(TempCopyPath(), kModeOutput, 0, rewrite.temp, error);
  if (error != 0) {
    SendLock("0" + kTempClaimName);
    CloseEnvelope();
    // The flags stay raised: the next end of a list tries again.
    ShowMessageAt("Fehler " + std::to_string(error) + ": TXJOBQ.TMP kann nicht angelegt werden." +
                      "#Es wurde nichts zur\x81" "ckgeschrieben.",
                  0, 0, kTrue);
    return kFalse;
  }
  const Outcome outcome = WriteTempCopy(rewrite);
  CloseFile(rewrite.temp);
  CloseEnvelopeFile();
  if (outcome != Outcome::Complete) {
    DeleteFile(TempCopyPath());
    ReleaseClaims();
    TellNothingWrittenBack(outcome, rewrite.writeError);
    return kFalse;
  }
  // CopyFile leaves the number alone when it makes no copy at all.
  Int16 copyError = -1;
  CopyFile(TempCopyPath(), EnvelopePath(), kTrue, copyError);
  if (copyError == 0) {
    DeleteFile(TempCopyPath());
    DeleteDocuments(rewrite);
  }
  ReleaseClaims();
  return copyError == 0 ? kTrue : kFalse;
}
