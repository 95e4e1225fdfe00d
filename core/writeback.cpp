// writeback.cpp - brings ENVELOP.FAX up to date when the job list ends:
// lines of deleted jobs are dropped and their documents deleted, the other
// jobs' lines get their current fax number and the "!" of a transmitted job,
// and every line the job store does not know is carried over.  Every line
// goes through the seven-field reader and the writer, so all of them come
// back in the quoted form.
//
// The new content is written to TXJOBQ.TMP in the temporary directory under
// the envelope file's claim, flushed to the disk and copied over the envelope
// file by the file copy, which replaces it in one step.  The envelope file is
// replaced only when the new content is complete:
// - when the envelope file ends before the line of a stored job, or the line
//   at a job's number is not that job's line (document, short name, time,
//   subscriber and client differ), another program changed the file while
//   the list was open - another station's write-back, say; the store no
//   longer matches it, so nothing is written back and the operator is told;
// - a job line number that does not lie beyond the lines already read can
//   only come from a file of more lines than the five digits count (the
//   numbers start again after 99999); which line is meant cannot be told,
//   so nothing is written back either;
// - a write or read failure on the way leaves the envelope file as it was.
// Documents of deleted jobs are deleted only once the new envelope file is
// in place: until then the envelope file still names them.  A document that
// no longer exists does not keep its line.
#include <vector>

#include "core/handover.h"
#include "core/intake.h"
#include "core/jobstore.h"
#include "rtlib/rtlib.h"
#include "util/filecopy.h"
#include "util/julfunct.h"

Int16 EnvelopeDeletions = 0;
Int16 EnvelopeEdits = 0;

namespace {

constexpr Int16 kSortByEnvelopeLine = 3;
constexpr Int16 kRemoved = 1;

enum class Outcome { Complete, Changed, OutOfStep, WriteFailed, ReadFailed };

struct Rewrite {
  Int16 temp = 0;
  Long linesRead = 0;
  Int16 writeError = 0;
  std::vector<Text> documents;  // of deleted jobs, deleted once the new file is in place
};

Text TempCopyPath() { return Trim(Shared.TempDir) + "TXJOBQ.TMP"; }

void SendLock(const Text& command) {
  Long r1 = 0, r2 = 0, r3 = 0;
  LockRequest(command, r1, r2, r3);
}

void CloseEnvelopeFile() { SendLock("2" + EnvelopeClaimName() + " " + FileNumberText(EnvelopeFile)); }
void ReleaseEnvelopeClaim() { SendLock("6" + EnvelopeClaimName()); }

// After the reader said no more: the end of the file or its end mark 1A,
// not a read error.
bool StoppedAtEnd() {
  const int next = PeekByte(EnvelopeFile);
  return next == -1 || next == 0x1A;
}

bool WriteLine(Rewrite& rewrite, const EnvelopeFields& fields) {
  rewrite.writeError = WriteText(rewrite.temp, EnvelopeLineText(fields) + "\r\n");
  return rewrite.writeError == 0;
}

// Reads up to the line of the job in JobBuffer, carrying over the lines
// before it; fields receives the job's own line.
Outcome ReadUpToJobLine(Rewrite& rewrite, EnvelopeFields& fields) {
  const auto line = static_cast<Long>(NumericValue(TextOf(JobBuffer.EnvelopeLine)));
  if (line <= rewrite.linesRead) return Outcome::OutOfStep;
  while (rewrite.linesRead < line) {
    if (!ReadEnvelopeFields(fields)) return StoppedAtEnd() ? Outcome::Changed : Outcome::ReadFailed;
    ++rewrite.linesRead;
    if (rewrite.linesRead < line && !WriteLine(rewrite, fields)) return Outcome::WriteFailed;
  }
  return Outcome::Complete;
}

// The fields the operator cannot change, as the intake took them into the
// record, against the line found at the job's number.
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

Outcome RewriteJob(Rewrite& rewrite, Long record) {
  ReadJob(record);
  EnvelopeFields fields;
  if (const Outcome outcome = ReadUpToJobLine(rewrite, fields); outcome != Outcome::Complete) return outcome;
  if (!IsLineOfJob(fields, JobBuffer)) return Outcome::Changed;
  if (JobBuffer.RemovalMark == kRemoved) {
    rewrite.documents.push_back(Trim(fields[0]));
    return Outcome::Complete;
  }
  const bool sent = fields[1].starts_with('!') || JobBuffer.SentMark == 1;
  fields[1] = (sent ? "!" : "") + Trim(TextOf(JobBuffer.FaxNumber));
  return WriteLine(rewrite, fields) ? Outcome::Complete : Outcome::WriteFailed;
}

// A job cut short by the end of the file, as far as its fields go (up to its
// last field that is not empty).  The intake passes it over, but it is not
// the write-back's to drop.  The writer knows only whole lines; an empty
// field is always written as two quotes, so the line of one field followed
// by six empty ones ends in a known text.
Text FragmentText(const EnvelopeFields& fields) {
  const Text emptyRest = ",\"\",\"\",\"\",\"\",\"\",\"\"";
  std::size_t count = fields.size();
  while (count > 0 && fields[count - 1].empty()) --count;
  Text text;
  for (std::size_t i = 0; i < count; ++i) {
    EnvelopeFields single{};
    single[0] = fields[i];
    Text field = EnvelopeLineText(single);
    if (field.ends_with(emptyRest)) field.resize(field.size() - emptyRest.size());
    text += (i > 0 ? "," : "") + field;
  }
  return text;
}

// Lines after the last stored job, among them those other programs appended
// while the list was open.  The reader stops alike at the end of the file,
// at the end mark 1A, inside a job cut short, and on a read error; only a
// read error stops the rewrite.
Outcome CarryRemainingLines(Rewrite& rewrite) {
  EnvelopeFields fields{};
  while (ReadEnvelopeFields(fields)) {
    if (!WriteLine(rewrite, fields)) return Outcome::WriteFailed;
    fields = EnvelopeFields{};
  }
  if (!StoppedAtEnd()) return Outcome::ReadFailed;
  const Text fragment = FragmentText(fields);
  if (fragment.empty()) return Outcome::Complete;
  rewrite.writeError = WriteText(rewrite.temp, fragment + "\r\n");
  return rewrite.writeError == 0 ? Outcome::Complete : Outcome::WriteFailed;
}

Outcome WriteTempCopy(Rewrite& rewrite) {
  for (Long record = 1; record <= JobCount; ++record) {
    if (const Outcome outcome = RewriteJob(rewrite, record); outcome != Outcome::Complete) return outcome;
  }
  if (const Outcome outcome = CarryRemainingLines(rewrite); outcome != Outcome::Complete) return outcome;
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
    case Outcome::OutOfStep:
      ShowMessageAt("Die Auftragsdatei ENVELOP.FAX hat mehr als 99999 Zeilen." + nothing, 0, 0, kTrue);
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

void DeleteDocuments(const std::vector<Text>& documents) {
  for (const Text& document : documents) DeleteFile(document);
}

}  // namespace

void WriteBackEnvelope() {
  if (!EnvelopeDeletions && !EnvelopeEdits) return;
  Int16 choice = kSortByEnvelopeLine;
  SortStore(choice);
  // A failed open has already released the claim.
  if (!OpenEnvelope()) return;
  Rewrite rewrite;
  Int16 error = 0;
  OpenFile(TempCopyPath(), kModeOutput, 0, rewrite.temp, error);
  if (error != 0) {
    CloseEnvelope();
    return;
  }
  const Outcome outcome = WriteTempCopy(rewrite);
  CloseFile(rewrite.temp);
  CloseEnvelopeFile();
  if (outcome != Outcome::Complete) {
    DeleteFile(TempCopyPath());
    ReleaseEnvelopeClaim();
    TellNothingWrittenBack(outcome, rewrite.writeError);
    return;
  }
  // CopyFile leaves the number alone when it makes no copy at all.
  Int16 copyError = -1;
  CopyFile(TempCopyPath(), EnvelopePath(), kTrue, copyError);
  if (copyError == 0) {
    DeleteFile(TempCopyPath());
    DeleteDocuments(rewrite.documents);
  }
  ReleaseEnvelopeClaim();
}
