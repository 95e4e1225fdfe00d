// writeback.cpp - brings ENVELOP.FAX up to date when the job list ends:
// deleted jobs' lines go, edited numbers and the "!" of handed-over jobs are
// written, every other line is carried over as it stands.  Lines in the
// writer's own form are copied from the blocks read; only others go through
// the seven-field reader, so that nothing of a long or damaged line is cut.
// A stored job finds its line by the last five digits of the line's count
// and by every field as read.
//
// It must never put less than the whole new file in place: a job whose line
// is not found (another program changed the file under the list), a read or
// write failure or a missing claim leave ENVELOP.FAX as it was, and the
// operator is told.  Documents of deleted jobs go only once the new file is
// in place, and only those nothing else needs (documentremoval.cpp).
#include "core/writeback.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/documentremoval.h"
#include "core/envelopeblocks.h"
#include "core/intake.h"
#include "core/jobstore.h"
#include "core/killpoint.h"
#include "formats/claims.h"
#include "rtlib/rtlib.h"
#include "util/daynumbers.h"
#include "util/filecopy.h"

Int16 EnvelopeDeletions = 0;
Int16 EnvelopeEdits = 0;

namespace {

bool fileChanged = false;

constexpr Int16 kRemoved = 1;
constexpr Long kLineDigits = 100000;

enum class Outcome { Complete, Changed, WriteFailed, ReadFailed };

// The last line of every message after which ENVELOP.FAX stands as it was.
// clang-format off
constexpr char kNothingWrittenBack[] = "#Es wurde nichts zur\x81" "ckgeschrieben.";
// clang-format on

Text TempCopyPath() { return Trim(Shared.TempDir) + "TXJOBQ.TMP"; }

void CloseEnvelopeFile() { CloseClaimedFile(EnvelopeClaimName(), EnvelopeFile); }
// Stations on other envelope directories may share the temporary directory:
// the copy is claimed for as long as it is written and copied, so that no
// other write-back truncates it in between.
const Text kTempClaimName = "TXJOBQ  ";
void ReleaseClaims(Claim& workCopy) {
  workCopy.Release();
  ReleaseClaim(ClaimedFile::Envelope, EnvelopeClaimName());
}

// The stored jobs, read once: the records in the order of the digits of
// their lines (then by record number), and for each digit value where its
// records begin.  Records whose digits no line can have are never met.
struct StoredJobs {
  std::vector<JobRecord> records;
  std::vector<std::uint32_t> first;  // records of digits d: first[d] up to first[d + 1]
  std::vector<char> met;
  Long metCount = 0;
  bool anyRemoved = false;
};

// The digits as the record holds them; kLineDigits when no line has them.
Long DigitsOf(const JobRecord& job) {
  const char* const digits = job.EnvelopeLine;
  if (std::all_of(digits, digits + sizeof job.EnvelopeLine, [](char c) { return c >= '0' && c <= '9'; })) {
    Long value = 0;
    for (const char c : job.EnvelopeLine) value = value * 10 + (c - '0');
    return value;
  }
  const double value = NumericValue(TextOf(job.EnvelopeLine));
  return value > -1 && value < static_cast<double>(kLineDigits) ? static_cast<Long>(value) : kLineDigits;
}

// By digits and, among equal digits, by record number: a counting sort, and
// the records put in place by following the cycles of that order.
void LearnStoredJobs(StoredJobs& stored) {
  const auto count = static_cast<std::size_t>(std::max<Long>(JobCount, 0));
  stored.records.resize(count);
  std::vector<std::uint32_t> digits(count);
  std::vector<std::uint32_t> start(kLineDigits + 2, 0);
  for (std::size_t i = 0; i < count; ++i) {
    Long number = static_cast<Long>(i) + 1;
    ReadJob(number);
    stored.records[i] = JobBuffer;
    digits[i] = static_cast<std::uint32_t>(DigitsOf(JobBuffer));
    ++start[digits[i] + 1];
    stored.anyRemoved = stored.anyRemoved || JobBuffer.RemovalMark == kRemoved;
  }
  for (std::size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];
  stored.first = start;
  std::vector<std::uint32_t> place(count);
  for (std::size_t i = 0; i < count; ++i) place[i] = start[digits[i]]++;
  for (std::size_t i = 0; i < count; ++i) {
    while (place[i] != i) {
      std::swap(stored.records[i], stored.records[place[i]]);
      std::swap(place[i], place[place[i]]);
    }
  }
  stored.met.assign(count, 0);
}

bool AllJobsMet(const StoredJobs& stored) { return stored.metCount == static_cast<Long>(stored.records.size()); }

// A field of a line against a record's text: equal once the line's field is
// padded or cut to the width, as the intake took it.
constexpr std::size_t kWidest = sizeof JobRecord::DocumentPath;
constexpr auto kBlanks = [] {
  std::array<char, kWidest> blanks{};
  blanks.fill(' ');
  return blanks;
}();

template <std::size_t N>
bool SameField(std::string_view line, const char (&record)[N]) {
  static_assert(N <= kWidest);
  const std::size_t n = std::min(line.size(), N);
  return std::memcmp(line.data(), record, n) == 0 && std::memcmp(record + n, kBlanks.data(), N - n) == 0;
}

template <std::size_t N>
bool SameText(const char (&a)[N], const char (&b)[N]) {
  return std::memcmp(a, b, N) == 0;
}

// Every field as the intake took it into the record, against a line of the
// file: the fax number too, unless the operator changed it.  Another job that has come to the line's
// number (the same addressee, document and time on another day, or to
// another number) is not the stored job.
bool IsLineOfJob(const EnvelopeFieldViews& fields, const JobRecord& job) {
  if (!SameField(fields[kDocumentField], job.DocumentPath) || !SameField(fields[kShortNameField], job.ShortName) ||
      !SameField(fields[kTimeField], job.JobTime)) {
    return false;
  }
  JobRecord read{};
  JobTextLengths lengths;
  envelope_blocks::FillRecord<false>(read, fields, lengths);
  return SameText(read.JobDate, job.JobDate) && SameText(read.SubscriberNo, job.SubscriberNo) &&
         SameText(read.ClientNo, job.ClientNo) && (job.NumberEdited == 1 || SameText(read.FaxNumber, job.FaxNumber));
}

// The stored job whose line the line numbered lineNumber is, or none.
const JobRecord* FindJobOfLine(StoredJobs& stored, Long lineNumber, const EnvelopeFieldViews& fields) {
  const auto digits = static_cast<std::size_t>(lineNumber % kLineDigits);
  for (std::uint32_t i = stored.first[digits]; i < stored.first[digits + 1]; ++i) {
    if (stored.met[i] || !IsLineOfJob(fields, stored.records[i])) continue;
    stored.met[i] = 1;
    ++stored.metCount;
    return &stored.records[i];
  }
  return nullptr;
}

// The new content, collected in large pieces for TXJOBQ.TMP and the
// envelope file's replacement.
class Output {
 public:
  explicit Output(Int16 temp, bool replacing) : temp_(temp), replacing_(replacing) { buffer_.reserve(kPiece); }

  bool Put(std::string_view bytes) {
    if (awaited_ > 0) return PutAfterDamaged(bytes);
    buffer_.append(bytes);
    return buffer_.size() < kPiece || Flush();
  }
  // A damaged line has just been put: it stays damaged, and takes nothing
  // of the job after it, only while a whole job follows it.  The next job's
  // first line is held until it shows whether it is one; if not, or at the
  // end, the missing fields (missing of them) are added empty on a line of
  // their own first.
  void AwaitWholeJob(std::size_t missing) { awaited_ = missing; }
  // The end of the new content.
  bool Finish() {
    if (awaited_ > 0 && !Settle(envelope_reader::BeginsWithWholeJob(next_.data(), next_.size(), true))) return false;
    return Flush();
  }
  bool Flush() {
    if (error_ != 0) return false;
    if (buffer_.empty()) return true;
    error_ = WriteText(temp_, buffer_);
    if (replacing_) replacing_ = WriteReplacement(buffer_.data(), buffer_.size());
    buffer_.clear();
    return error_ == 0;
  }
  Int16 error() const { return error_; }
  void Fail(Int16 error) { error_ = error; }
  Int16 temp() const { return temp_; }
  bool replacing() const { return replacing_; }

 private:
  static constexpr std::size_t kPiece = 1 << 20;

  bool PutAfterDamaged(std::string_view bytes) {
    next_.append(bytes);
    if (next_.find_first_of("\r\n") == Text::npos && next_.size() < envelope_reader::kWholeJobLookahead) return true;
    return Settle(envelope_reader::BeginsWithWholeJob(next_.data(), next_.size(), false));
  }
  bool Settle(bool wholeJobFollows) {
    Text held = wholeJobFollows ? Text() : CompletionLine(awaited_);
    held += next_;
    awaited_ = 0;
    next_.clear();
    return Put(held);
  }
  static Text CompletionLine(std::size_t missing) {
    Text line;
    for (std::size_t i = 0; i < missing; ++i) line += i > 0 ? ",\"\"" : "\"\"";
    return line + "\r\n";
  }

  Int16 temp_;
  bool replacing_;
  Int16 error_ = 0;
  Text buffer_;
  std::size_t awaited_ = 0;  // fields a damaged line put last lacks, while the job after it is awaited
  Text next_;                // the bytes of that job so far
};

struct Rewrite {
  Rewrite(Int16 temp, bool replacing) : out(temp, replacing) {}
  Output out;
  StoredJobs stored;
  bool readFailed = false;
  std::vector<Text> documents;       // of deleted jobs, deleted once the new file is in place
  std::vector<Text> namedDocuments;  // by the lines of the new file, when any job is deleted
};

void KeepNamed(Rewrite& rewrite, std::string_view document) {
  if (rewrite.stored.anyRemoved) rewrite.namedDocuments.emplace_back(document);
}

// How the fax field of a stored job's line changes: not at all, by the "!"
// of a transmitted job in front of it, or to the number the operator gave.
struct FaxChange {
  enum { None, Marked, Renumbered } kind = None;
  Text field;  // the new field
};

// A number the operator left alone keeps its text however long it is,
// though the record holds only the first 16 characters.
FaxChange FaxChangeOf(std::string_view asRead, const JobRecord& job) {
  const bool markedInFile = asRead.starts_with('!');
  if (!SameField(markedInFile ? asRead.substr(1) : asRead, job.FaxNumber)) {
    return {FaxChange::Renumbered, (markedInFile || job.SentMark == 1 ? "!" : "") + Trim(TextOf(job.FaxNumber))};
  }
  if (job.SentMark == 1 && !markedInFile) return {FaxChange::Marked, "!" + Text(asRead)};
  return {};
}

// ---------------------------------------------------------------------------
// Lines in the writer's form, from blocks of the file.

// A line as the writer writes it, within the block: the bytes from its
// opening quote through its CR LF, and its fields.
struct PlainLine {
  std::string_view bytes;
  EnvelopeFieldViews fields;
};

// The block of the file from the read position on.  Offsets stay within
// what the file operations reach; beyond that the reader takes over.
class Blocks {
 public:
  enum class Next { Line, Other, End, More };

  Blocks() : buffer_(kBlock) {}

  // The next job if it is a plain line; Other when the reader must read
  // it, from the offset where the last job ended; More when the block must
  // be filled first (which moves its bytes).
  Next Take(PlainLine& line) {
    while (begin_ < end_ && IsSpace(buffer_[begin_])) ++begin_;
    if (begin_ < end_) {
      const Scan scan = ScanLine(line);
      if (scan == Scan::Complete) return Next::Line;
      if (scan == Scan::Other) return Next::Other;
    }
    if (ended_) return begin_ < end_ || limited_ ? Next::Other : Next::End;
    return Next::More;
  }
  // Behind the line just taken.
  void Consume(const PlainLine& line) {
    begin_ = static_cast<std::size_t>(line.bytes.data() + line.bytes.size() - buffer_.data());
  }
  // The reader has read up to offset: go on from there.
  void ResumeAt(std::int64_t offset) {
    base_ = offset;
    begin_ = end_ = 0;
    ended_ = limited_ = false;
  }
  // Keeps the unconsumed bytes and reads behind them; false on a read error.
  bool Fill() {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    base_ += static_cast<std::int64_t>(begin_);
    end_ -= begin_;
    begin_ = 0;
    const std::int64_t at = base_ + static_cast<std::int64_t>(end_);
    const auto room = static_cast<std::int64_t>(buffer_.size() - end_);
    if (room == 0 || at + room > INT32_MAX) {
      ended_ = limited_ = true;
      return true;
    }
    const Long got = ReadBytes(EnvelopeFile, static_cast<Long>(at), buffer_.data() + end_, static_cast<Long>(room));
    if (got < 0) return false;
    end_ += static_cast<std::size_t>(got);
    ended_ = got < room;
    return true;
  }

 private:
  enum class Scan { Complete, Other, Incomplete };
  static constexpr std::size_t kBlock = 1 << 18;

  static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

  // A job in the writer's form, CR LF behind it; Incomplete when the block
  // ends before that is decided.
  Scan ScanLine(PlainLine& line) {
    const char* const from = buffer_.data() + begin_;
    const std::size_t size = end_ - begin_;
    std::size_t after = 0;
    switch (ScanWrittenJob(from, size, line.fields, after)) {
      case WrittenJob::kNone: return Scan::Other;
      case WrittenJob::kCutShort: return Scan::Incomplete;
      case WrittenJob::kFound: break;
    }
    if (after == size) return Scan::Incomplete;
    if (from[after] != '\r') return Scan::Other;
    if (after + 1 == size) return Scan::Incomplete;
    if (from[after + 1] != '\n') return Scan::Other;
    line.bytes = std::string_view(from, after + 2);
    return Scan::Complete;
  }

  std::vector<char> buffer_;
  std::int64_t base_ = 0;  // offset in the file of the buffer's first byte
  std::size_t begin_ = 0;  // the unconsumed bytes: begin_ up to end_
  std::size_t end_ = 0;
  bool ended_ = false;    // nothing more will be read
  bool limited_ = false;  // and bytes beyond are the reader's
};

// The job's line, unless it is deleted: as it stands, with a mark put in
// front of its fax number, or with the new number in the fax field.
bool PutPlainJob(Rewrite& rewrite, const PlainLine& line, const JobRecord& job) {
  if (job.RemovalMark == kRemoved) {
    rewrite.documents.emplace_back(line.fields[kDocumentField]);
    return true;
  }
  KeepNamed(rewrite, line.fields[kDocumentField]);
  const FaxChange change = FaxChangeOf(line.fields[kFaxField], job);
  const char* const fax = line.fields[kFaxField].data();  // behind the opening quote
  const std::string_view before(line.bytes.data(), static_cast<std::size_t>(fax - line.bytes.data()));
  switch (change.kind) {
    case FaxChange::None: return rewrite.out.Put(line.bytes);
    case FaxChange::Marked:
      return rewrite.out.Put(before) && rewrite.out.Put("!") && rewrite.out.Put(line.bytes.substr(before.size()));
    case FaxChange::Renumbered: {
      const std::size_t after = static_cast<std::size_t>(fax + line.fields[kFaxField].size() + 1 - line.bytes.data());
      return rewrite.out.Put(before.substr(0, before.size() - 1)) && rewrite.out.Put(EnvelopeFieldText(change.field)) &&
             rewrite.out.Put(line.bytes.substr(after));
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Any other job, through the reader.

// Bytes of the envelope file as they stand, from offset from up to to, into
// the temporary copy; last receives the last byte copied but for end marks.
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
    if (!rewrite.out.Put(block)) return false;
    // End marks count as nothing: the line end before them is the last byte.
    if (const auto kept = block.find_last_not_of(static_cast<char>(kEnvelopeEndMark)); kept != Text::npos) {
      last = block[kept];
    }
  }
  return true;
}

bool WriteOutLine(Rewrite& rewrite, const Text& line) { return rewrite.out.Put(line) && rewrite.out.Put("\r\n"); }

// A line with a field longer than the reader keeps, as it stands in the file
// but for its fax field when that changes: a new number takes the place of
// the whole field, a mark goes in front of its first character, so that the
// field stays whole.  A line end is added when the job did not end with one.
bool CarryLineOver(Rewrite& rewrite, const EnvelopeSpan& span, const FaxChange& change) {
  char last = '\n';
  bool copied = false;
  if (change.kind == FaxChange::Renumbered) {
    copied = CopyAsItStands(rewrite, span.fieldStart.front(), span.fieldStart[kFaxField], last) &&
             rewrite.out.Put(EnvelopeFieldText(change.field) + ",") &&
             CopyAsItStands(rewrite, span.fieldStart[kFaxField + 1], span.end, last);
  } else if (change.kind == FaxChange::Marked) {
    const std::int64_t first = span.fieldStart[kFaxField] + (span.quoted[kFaxField] ? 1 : 0);
    copied = CopyAsItStands(rewrite, span.fieldStart.front(), first, last) && rewrite.out.Put("!") &&
             CopyAsItStands(rewrite, first, span.end, last);
  } else {
    copied = CopyAsItStands(rewrite, span.fieldStart.front(), span.end, last);
  }
  return copied && (last == '\n' || last == '\r' || rewrite.out.Put("\r\n"));
}

// A line that stays: its document is still named by the new file.
bool WriteLine(Rewrite& rewrite, const EnvelopeFields& fields, const EnvelopeSpan& span, const FaxChange& change = {}) {
  KeepNamed(rewrite, fields[kDocumentField]);
  if (span.AnyCut()) return CarryLineOver(rewrite, span, change);
  if (change.kind == FaxChange::None) return WriteOutLine(rewrite, EnvelopeLineText(fields));
  EnvelopeFields changed = fields;
  changed[kFaxField] = change.field;
  return WriteOutLine(rewrite, EnvelopeLineText(changed));
}

// The job on its own line: dropped when deleted, else with its fax field
// brought up to date.
bool WriteJobLine(Rewrite& rewrite, const EnvelopeFields& fields, const EnvelopeSpan& span, const JobRecord& job) {
  if (job.RemovalMark == kRemoved) {
    // A document name the reader cut is not the line's: it is not deleted.
    if (!span.cut[kDocumentField]) rewrite.documents.push_back(fields[kDocumentField]);
    return true;
  }
  return WriteLine(rewrite, fields, span, FaxChangeOf(fields[kFaxField], job));
}

// A job cut short by the end of the file, as far as its fields go (up to its
// last field that is not empty).  The intake passes it over, but it is not
// the write-back's to drop.  Written with fewer than seven fields it stays a
// job cut short even with its line end; one with a field the reader cut
// stays as it stands, without a line end, which could complete it.
bool WriteFragment(Rewrite& rewrite, const EnvelopeFields& fields, const EnvelopeSpan& span) {
  if (span.begun == 0) return true;
  KeepNamed(rewrite, fields[kDocumentField]);
  char last = 0;
  if (span.AnyCut()) return CopyAsItStands(rewrite, span.fieldStart.front(), span.end, last);
  std::size_t count = span.begun;
  while (count > 0 && fields[count - 1].empty()) --count;
  if (count == 0) return true;
  Text text;
  for (std::size_t i = 0; i < count; ++i) text += (i > 0 ? "," : "") + EnvelopeFieldText(fields[i]);
  return WriteOutLine(rewrite, text);
}

// A damaged job, its line ended before its seventh field where a whole job
// follows: the intake never stores it, and it goes back as it stands, line
// end and all, so that whatever was meant to complete it can still be told.
// Where no whole job follows it any more (that job was deleted), it is
// completed with empty fields rather than take the fields of the next.
bool WriteDamagedLine(Rewrite& rewrite, const EnvelopeFields& fields, const EnvelopeSpan& span) {
  KeepNamed(rewrite, fields[kDocumentField]);
  if (!CarryLineOver(rewrite, span, {})) return false;
  rewrite.out.AwaitWholeJob(fields.size() - span.begun);
  return true;
}

Outcome FailureOf(const Rewrite& rewrite) { return rewrite.readFailed ? Outcome::ReadFailed : Outcome::WriteFailed; }

// The reader, which has read readerJobs jobs so far, reads up to the job
// numbered lineNumber and takes it on; false once the file gives no more
// jobs (outcome tells why).  span receives where the job ended.
bool ReadJobThroughReader(Rewrite& rewrite, Long lineNumber, Long& readerJobs, EnvelopeSpan& span, Outcome& outcome) {
  EnvelopeFields fields{};
  // The jobs in between were plain lines: the reader finds them alike.
  for (; readerJobs + 1 < lineNumber; ++readerJobs) {
    if (!ReadEnvelopeFields(fields, span)) {
      outcome = Outcome::ReadFailed;
      return false;
    }
  }
  ++readerJobs;
  fields = EnvelopeFields{};
  if (!ReadEnvelopeFields(fields, span)) {
    if (EnvelopeReadFailed()) {
      outcome = Outcome::ReadFailed;
    } else {
      outcome = WriteFragment(rewrite, fields, span) ? Outcome::Complete : FailureOf(rewrite);
    }
    return false;
  }
  if (span.damaged) {
    if (!WriteDamagedLine(rewrite, fields, span)) {
      outcome = FailureOf(rewrite);
      return false;
    }
    return true;
  }
  const JobRecord* job = FindJobOfLine(rewrite.stored, lineNumber, ViewsOf(fields));
  const bool written = job != nullptr ? WriteJobLine(rewrite, fields, span, *job) : WriteLine(rewrite, fields, span);
  if (!written) {
    outcome = FailureOf(rewrite);
    return false;
  }
  return true;
}

// Every job of the envelope file, to its end.  Plain lines that no stored
// job changes go out in runs as they stand; lines other programs appended
// while the list was open are carried over with the rest.
Outcome WriteEveryLine(Rewrite& rewrite) {
  Blocks blocks;
  Long readerJobs = 0;
  std::string_view run;  // plain lines waiting to go out as they stand
  const auto putRun = [&] {
    const bool put = rewrite.out.Put(run);
    run = {};
    return put;
  };
  PlainLine line;
  for (Long lineNumber = 1;; ++lineNumber) {
    const Blocks::Next next = blocks.Take(line);
    if (next == Blocks::Next::Line) {
      const JobRecord* job = FindJobOfLine(rewrite.stored, lineNumber, line.fields);
      blocks.Consume(line);
      if (job == nullptr) {
        KeepNamed(rewrite, line.fields[kDocumentField]);
        // A run goes on only where the last line ended: blanks between are dropped.
        if (!run.empty() && run.data() + run.size() == line.bytes.data()) {
          run = std::string_view(run.data(), run.size() + line.bytes.size());
        } else {
          if (!putRun()) return FailureOf(rewrite);
          run = line.bytes;
        }
        continue;
      }
      if (!putRun() || !PutPlainJob(rewrite, line, *job)) return FailureOf(rewrite);
      continue;
    }
    // The block is about to change: what waits goes out first.
    if (!putRun()) return FailureOf(rewrite);
    if (next == Blocks::Next::End) return Outcome::Complete;
    if (next == Blocks::Next::More) {
      if (!blocks.Fill()) return Outcome::ReadFailed;
      --lineNumber;  // the same job, once its bytes are in
      continue;
    }
    EnvelopeSpan span;
    Outcome outcome = Outcome::Complete;
    if (!ReadJobThroughReader(rewrite, lineNumber, readerJobs, span, outcome)) return outcome;
    blocks.ResumeAt(span.end);
  }
}
Outcome WriteTempCopy(Rewrite& rewrite) {
  LearnStoredJobs(rewrite.stored);
  if (const Outcome outcome = WriteEveryLine(rewrite); outcome != Outcome::Complete) return outcome;
  if (!rewrite.out.Finish()) return Outcome::WriteFailed;
  if (!AllJobsMet(rewrite.stored)) return Outcome::Changed;
  // Handed to the platform, not yet pushed to the disk: it is only read
  // again by the copy, and pushed when it stays.
  const Int16 error = WriteBuffers(rewrite.out.temp());
  if (error != 0) rewrite.out.Fail(error);
  return error == 0 ? Outcome::Complete : Outcome::WriteFailed;
}

void TellNothingWrittenBack(Outcome outcome, Int16 writeError) {
  const Text nothing = kNothingWrittenBack;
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
    case Outcome::Complete: break;
  }
}

void TellEnvelopeNotTheStores(const Text& what) {
  // clang-format off
  ShowMessageAt(what + "#Es wurde nichts zur\x81" "ckgeschrieben.", 0, 0, kTrue);
  // clang-format on
}

// After the library's message that names the lock file: what it means here.
// The flags stay raised, so the next end of a list tries again.
void TellClaimRefused(const Text& file) {
  ShowMessageAt(file + " kann nicht gesperrt werden." + kNothingWrittenBack, 0, 0, kTrue);
}

// TXJOBQ.TMP stays as the only complete new content.
void PushToDisk(const Text& path) {
  Int16 number = 0;
  Int16 error = 0;
  OpenFile(path, kModeRandom, 0, number, error);
  if (error != 0) return;
  FlushFile(number);
  CloseFile(number);
}

// Every name is looked up against the directories as they stand now; the
// deletions come after the last look-up.
void DeleteDocuments(const Rewrite& rewrite) {
  HoldDirectoryListings();
  DeleteDocumentsOfDeletedJobs(rewrite.documents, rewrite.namedDocuments, TempCopyPath());
  ReleaseDirectoryListings();
}

}  // namespace

bool WriteBackFoundFileChanged() { return fileChanged; }

Int16 WriteBackEnvelope() {
  fileChanged = false;
  if (!EnvelopeDeletions && !EnvelopeEdits) return kTrue;
  // A failed open has already released the claim.
  if (!OpenEnvelope()) {
    if (EnvelopeClaimRefused()) TellClaimRefused("Die Auftragsdatei ENVELOP.FAX");
    return kFalse;
  }
  // Another file in the envelope file's place (put there by a write-back,
  // or by hand) holds other lines, even where they read alike.
  if (StoreEnvelope != 0 && EnvelopeIdentity(EnvelopeFile) != StoreEnvelope) {
    CloseEnvelope();
    fileChanged = true;
    TellEnvelopeNotTheStores(
        "Die Auftragsdatei ENVELOP.FAX ist nicht mehr die Datei, aus der die Auftr\x84ge gelesen"
        " wurden.");
    return kFalse;
  }
  RemoveStaleCopies(EnvelopePath());
  Claim workCopy(ClaimedFile::WorkFile, kTempClaimName);
  if (!workCopy.Held()) {
    CloseEnvelope();
    TellClaimRefused("TXJOBQ.TMP");
    return kFalse;
  }
  Int16 temp = 0;
  Int16 error = 0;
  OpenFile(TempCopyPath(), kModeOutput, 0, temp, error);
  if (error != 0) {
    workCopy.Release();
    CloseEnvelope();
    // The flags stay raised: the next end of a list tries again.
    ShowMessageAt("Fehler " + std::to_string(error) + ": TXJOBQ.TMP kann nicht angelegt werden." + kNothingWrittenBack,
                  0, 0, kTrue);
    return kFalse;
  }
  Rewrite rewrite(temp, BeginReplacement(TempCopyPath(), EnvelopePath()));
  const Outcome outcome = WriteTempCopy(rewrite);
  CloseFile(temp);
  CloseEnvelopeFile();
  if (outcome != Outcome::Complete) {
    AbandonReplacement();
    DeleteFile(TempCopyPath());
    ReleaseClaims(workCopy);
    fileChanged = outcome == Outcome::Changed;
    TellNothingWrittenBack(outcome, rewrite.out.error());
    return kFalse;
  }
  // The new file written beside ENVELOP.FAX in the same pass takes its place
  // in one step; only where that cannot be done is TXJOBQ.TMP copied over it,
  // and the copy tells the operator what went wrong.  CopyFile leaves the
  // number alone when it makes no copy at all.
  Int16 copyError = -1;
  if (rewrite.out.replacing() && FinishReplacement(TempCopyPath())) {
    copyError = 0;
  } else {
    CopyFile(TempCopyPath(), EnvelopePath(), kTrue, copyError);
  }
  if (copyError == 0) {
    KillPoint("replaced");
    DeleteFile(TempCopyPath());
    DeleteDocuments(rewrite);
  } else {
    PushToDisk(TempCopyPath());
  }
  ReleaseClaims(workCopy);
  return copyError == 0 ? kTrue : kFalse;
}
