// intake.cpp - the envelope file ENVELOP.FAX and the intake of its jobs.
//
// Other programs of the suite append one line per job: seven fields, each in
// double quotes, separated by commas, CR LF at the end.  The intake reads the
// whole file once, keeps the jobs that pass the selection as records of a new
// job store, sorts the store as chosen and chains it into the job list.  The
// write-back reads the file again with the same reader and writes lines in
// the same form.
//
// The reader accepts more than the writer produces:
//   - Before the first field of a job, blanks, tabs and line ends are
//     skipped, so empty lines between jobs do not count.  Before any other
//     field only blanks and tabs are skipped: a line end there ends an empty
//     field, as a comma would.
//   - A field that begins with a double quote runs to the next double quote
//     and may hold commas.  A line end before the closing quote ends the
//     field, so a quote left open never swallows the jobs on the lines after
//     it.  After the closing quote everything up to and including the next
//     comma or line end is skipped.
//   - A field without quotes runs to the next comma or line end; its trailing
//     blanks and tabs are dropped (the record pads with blanks anyway).
//   - A line end is CR LF, a lone LF or a lone CR; a line end ends a field
//     just as a comma does, so a short line takes its missing fields from the
//     next line and a long one gives its surplus to the next job.
//   - The byte 1A (the end-of-file mark of DOS tools) counts as nothing
//     wherever it stands: it is passed over as if it were not there, between
//     jobs as inside a field ("12\x1A34" reads as "1234"), so jobs appended
//     behind it are read like all others.  NUL bytes are ordinary characters.
//   - A field longer than 4096 bytes is cut while it is read and the rest of
//     it is passed over, so a damaged file cannot fill the memory.  The
//     reader tells which fields it cut and where each field of a job stands
//     in the file, so that the write-back can carry such a line over as it
//     stands instead of writing it back cut.
//   - A file that ends before a job's seventh field has begun ends the intake
//     without that job; a job whose last field ends at the end of the file,
//     without a line end, is complete.
#include "core/intake.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "core/selection.h"

Int16 EnvelopeFile = 0;

namespace {

constexpr int kEndOfText = 0x1A;
constexpr int kEnd = -1;  // end of the file, or a read error
constexpr std::size_t kFieldLimit = 4096;

// Set when the last intake failed and said why.
bool failureShown = false;

const Text kNothingTaken = "#Es wurden keine Auftr\x84ge \x81" "bernommen.";

// Set at the end of the file or by a read error: nothing after it is read.
bool streamEnded = false;
// A read error also spoils the job being read, however far it had come.
bool readFailed = false;
// Bytes of the file consumed so far: where the next byte stands.
std::int64_t position = 0;

bool IsBlank(int c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(int c) { return c == '\r' || c == '\n'; }

// The byte Peek saw last, until it is read: the reader mostly looks at a
// byte twice before it takes it.
constexpr int kNotPeeked = -3;
int peeked = kNotPeeked;

void EndStream(int c) {
  streamEnded = true;
  readFailed = c < -1;
}

// The next byte that counts; end marks on the way are consumed.
int Peek() {
  if (streamEnded) return kEnd;
  if (peeked != kNotPeeked) return peeked;
  int c = PeekByte(EnvelopeFile);
  for (; c == kEndOfText; c = PeekByte(EnvelopeFile)) {
    ReadByte(EnvelopeFile);
    ++position;
  }
  if (c < 0) {
    EndStream(c);
    return kEnd;
  }
  peeked = c;
  return c;
}

int Next() {
  const int c = Peek();
  if (c != kEnd) {
    ReadByte(EnvelopeFile);
    ++position;
    peeked = kNotPeeked;
  }
  return c;
}

// CR LF counts as one line end; the CR has been read already.
void FinishLineEnd(int c) {
  if (c == '\r' && Peek() == '\n') Next();
}

void SkipBlanks(bool lineEndsToo) {
  for (int c = Peek(); IsBlank(c) || (lineEndsToo && IsLineEnd(c)); c = Peek()) Next();
}

// The bytes that end a run of a field; 1A among them, so that the end mark
// can be passed over without being kept.
const Text kQuotedStops = "\"\r\n\x1A";
const Text kBareStops = ",\r\n\x1A";

// Consumes the bytes up to the next stop other than the end mark, keeping at
// most keep of them in text; a field runs like this to its end in a call or
// two instead of a call per byte.  Result: the bytes consumed, end marks not
// counted.
std::int64_t TakeUntil(const Text& stops, Text& text, std::size_t keep) {
  std::int64_t taken = 0;
  while (!streamEnded) {
    peeked = kNotPeeked;
    const Long run = ReadUntil(EnvelopeFile, stops, text, static_cast<Long>(keep));
    if (run < 0) {
      EndStream(-2);
      break;
    }
    taken += run;
    position += run;
    if (PeekByte(EnvelopeFile) != kEndOfText) break;
    ReadByte(EnvelopeFile);
    ++position;
  }
  return taken;
}

void SkipPastSeparator() {
  // Nearly always the separator follows the closing quote at once.
  if (const int c = Peek(); c != ',' && !IsLineEnd(c)) {
    Text passedOver;
    TakeUntil(kBareStops, passedOver, 0);
  }
  const int c = Next();
  if (IsLineEnd(c)) FinishLineEnd(c);
}

// Each returns true when the field was longer than the reader keeps.
bool ReadQuotedField(Text& field) {
  Next();  // the opening quote
  const bool cut = TakeUntil(kQuotedStops, field, kFieldLimit) > static_cast<std::int64_t>(kFieldLimit);
  const int c = Next();
  if (c == '"') {
    SkipPastSeparator();
  } else if (IsLineEnd(c)) {
    FinishLineEnd(c);
  }
  return cut;
}

bool ReadBareField(Text& field) {
  const bool cut = TakeUntil(kBareStops, field, kFieldLimit) > static_cast<std::int64_t>(kFieldLimit);
  const int c = Next();
  if (IsLineEnd(c)) FinishLineEnd(c);
  while (!field.empty() && IsBlank(static_cast<unsigned char>(field.back()))) field.pop_back();
  return cut;
}

// False when the file ended before the field began.
bool ReadField(Text& field, bool firstOfJob, EnvelopeSpan& span) {
  field.clear();
  SkipBlanks(firstOfJob);
  const int c = Peek();
  if (c == kEnd) return false;
  const std::size_t i = span.begun++;
  span.fieldStart[i] = position;
  span.quoted[i] = c == '"';
  span.cut[i] = span.quoted[i] ? ReadQuotedField(field) : ReadBareField(field);
  return true;
}

// Characters 1-2, 4-5 and the last two: "24.12.26" and "24.12.2026" both
// give "241226".
Text CompactDate(const Text& date) {
  Text compact;
  compact.append(date, 0, 2);
  if (date.size() > 3) compact.append(date, 3, 2);
  compact.append(date, date.size() >= 2 ? date.size() - 2 : 0, 2);
  return compact;
}

void FillRecord(JobRecord& record, const EnvelopeFields& fields) {
  const Text& fax = fields[1];
  const bool sent = !fax.empty() && fax[0] == '!';
  record.SentMark = sent ? 1 : 0;
  AssignText(record.ShortName, fields[2]);
  AssignText(record.FaxNumber, sent ? fax.substr(1) : fax);
  AssignText(record.JobDate, CompactDate(fields[3]));
  AssignText(record.JobTime, fields[4]);
  AssignText(record.SubscriberNo, fields[5]);
  AssignText(record.ClientNo, fields[6]);
  AssignText(record.DocumentPath, fields[0]);
  record.RemovalMark = 0;
  record.NumberEdited = 0;
}

// The last five digits of the job's count: from job 100000 on they repeat.
Text EnvelopeLineOf(std::int64_t count) {
  const Text digits = std::to_string(100000 + count);
  return digits.substr(digits.size() - 5);
}

// r1 of the command: 1 when a claim was granted.
Long Request(const Text& command) {
  Long r1 = 0, r2 = 0, r3 = 0;
  LockRequest(command, r1, r2, r3);
  return r1;
}

// The last OpenEnvelope found the claim refused; the library has said why.
bool envelopeRefused = false;

// The store takes the jobs that pass the selection, with their counts.  0 or
// the error number of a record the store could not take; the intake stops
// there, since nothing after it would reach the disk either.
Int16 ReadMatchingJobs() {
  std::int64_t count = 0;
  for (;;) {
    // JobBuffer is about to hold a job that is no record of the store.
    BufferedRecord = 0;
    if (!ReadEnvelopeLine(JobBuffer)) return 0;
    ++count;
    if (!JobMatchesSelection(JobBuffer)) continue;
    ++JobCount;
    AssignText(JobBuffer.EnvelopeLine, EnvelopeLineOf(count));
    BufferedRecord = JobCount;
    if (const Int16 error = WriteJob(); error != 0) return error;
  }
}

// A FIFO would have held the intake, and the envelope claim with it, until
// something wrote to it; a directory or a device holds no jobs either.
bool EnvelopeIsNoFile() { return EntryExists(EnvelopePath()) && !FileExists(EnvelopePath()); }

// Nothing of the intake stays: no store, no claim; the envelope file was only
// read.
Int16 AbandonIntake(const Text& message) {
  DiscardStore();
  JobCount = 0;
  ShowMessageAt(message + kNothingTaken, 0, 0, kTrue);
  failureShown = true;
  return kFalse;
}

}  // namespace

bool IntakeFailureShown() { return failureShown; }

Int16 ImportJobs() {
  JobCount = 0;
  failureShown = false;
  if (!CreateStore()) return kFalse;
  Int16 storeError = 0;
  if (OpenEnvelope()) {
    storeError = ReadMatchingJobs();
    CloseEnvelope();
  } else if (EnvelopeClaimRefused()) {
    // The library's message has named the lock file.
    DiscardStore();
    failureShown = true;
    return kFalse;
  } else if (EnvelopeIsNoFile()) {
    return AbandonIntake("Die Auftragsdatei ENVELOP.FAX ist keine gew\x94hnliche Datei" "#und kann nicht gelesen werden.");
  }
  // The records still in the library's buffers must reach the disk before the
  // sort reads the file: a full disk shows here, not as a list of empty jobs.
  if (storeError == 0 && JobCount > 0) storeError = WriteBuffers(StoreFile);
  if (storeError != 0) {
    return AbandonIntake("Fehler " + std::to_string(storeError) +
                         ": Der Job-Speicher FAXENVLP kann nicht geschrieben werden.");
  }
  if (JobCount == 0) {
    DiscardStore();
    return kFalse;
  }
  SortStore(Selection.SortChoice);
  RelinkJobs();
  return kTrue;
}

bool ReadEnvelopeFields(EnvelopeFields& fields, EnvelopeSpan& span) {
  span = EnvelopeSpan{};
  bool complete = true;
  for (std::size_t i = 0; i < fields.size() && complete; ++i) complete = ReadField(fields[i], i == 0, span);
  span.end = position;
  return complete && !readFailed;
}

bool ReadEnvelopeFields(EnvelopeFields& fields) {
  EnvelopeSpan span;
  return ReadEnvelopeFields(fields, span);
}

bool EnvelopeReadFailed() { return readFailed; }

bool EnvelopeSpan::AnyCut() const { return std::find(cut.begin(), cut.end(), true) != cut.end(); }

Int16 ReadEnvelopeLine(JobRecord& record) {
  // Kept from line to line, so that the fields' storage is not made anew
  // for every job.
  static EnvelopeFields fields;
  if (!ReadEnvelopeFields(fields)) return kFalse;
  FillRecord(record, fields);
  return kTrue;
}

Int16 EnvelopeClaimRefused() { return envelopeRefused ? kTrue : kFalse; }

Int16 OpenEnvelope() {
  // Without the claim another station or program may be rewriting the file:
  // nothing is read, the refused claim holds nothing to release.
  envelopeRefused = Request("5" + EnvelopeClaimName()) == 0;
  if (envelopeRefused) return kFalse;
  streamEnded = false;
  readFailed = false;
  position = 0;
  peeked = kNotPeeked;
  Int16 error = 0;
  OpenFile(EnvelopePath(), kModeInput, 0, EnvelopeFile, error);
  if (error == 0) return kTrue;
  // A claim left standing would keep every other station's write-back
  // waiting for as long as this program runs.
  Request("6" + EnvelopeClaimName());
  return kFalse;
}

void CloseEnvelope() {
  Request("2" + EnvelopeClaimName() + " " + FileNumberText(EnvelopeFile));
  Request("6" + EnvelopeClaimName());
}
