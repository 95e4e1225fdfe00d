// intake.cpp - the envelope file ENVELOP.FAX and the intake of its jobs.
//
// Other programs of the suite append one line per job: seven fields, each in
// double quotes, separated by commas, CR LF at the end.  The intake reads the
// whole file once, keeps the jobs that pass the selection as records of a new
// job store, sorts the store as chosen and chains it into the job list.  The
// write-back reads the file again with the same reader and writes lines in
// the same form.
//
// The reading rules are in envelopereader.h.  The intake reads the file in
// large blocks; the write-back and the recovery read it through the
// library's sequential reads.  Both meet the same rules.
//
// The store is built in one pass where the order of the list allows it
// (storebuild.h): the kept jobs go to the disk once, in their final order
// and links.  A large file is then read in parts, each by a thread of its
// own, with the reading rules unchanged: a part's start is only a guess, and
// a part that did not begin where the one before it ended is read again.
#include "core/intake.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/envelopereader.h"
#include "core/selection.h"
#include "core/storebuild.h"
#include "util/workthreads.h"

Int16 EnvelopeFile = 0;
IntakePartsSetting IntakeParts;

namespace {

// Set when the last intake failed and said why.
bool failureShown = false;

// clang-format off
const Text kNothingTaken = "#Es wurden keine Auftr\x84ge \x81" "bernommen.";
// clang-format on

// The open envelope file through the library's sequential reads.
class LibrarySource {
 public:
  void Restart() {
    ended_ = false;
    failed_ = false;
    position_ = 0;
    peeked_ = kNotPeeked;
  }

  int Peek() {
    if (ended_) return kEnvelopeEnd;
    if (peeked_ != kNotPeeked) return peeked_;
    int c = PeekByte(EnvelopeFile);
    for (; c == kEnvelopeEndMark; c = PeekByte(EnvelopeFile)) {
      ReadByte(EnvelopeFile);
      ++position_;
    }
    if (c < 0) {
      End(c);
      return kEnvelopeEnd;
    }
    peeked_ = c;
    return c;
  }

  int Next() {
    const int c = Peek();
    if (c != kEnvelopeEnd) {
      ReadByte(EnvelopeFile);
      ++position_;
      peeked_ = kNotPeeked;
    }
    return c;
  }

  // A field runs like this to its end in a call or two instead of a call
  // per byte.
  std::int64_t TakeUntil(EnvelopeStops stops, Text& text, std::size_t keep) {
    const Text& stopBytes = stops == EnvelopeStops::kQuoted ? kQuotedStops : kBareStops;
    std::int64_t taken = 0;
    while (!ended_) {
      peeked_ = kNotPeeked;
      const Long run = ReadUntil(EnvelopeFile, stopBytes, text, static_cast<Long>(keep));
      if (run < 0) {
        End(-2);
        break;
      }
      taken += run;
      position_ += run;
      if (PeekByte(EnvelopeFile) != kEnvelopeEndMark) break;
      ReadByte(EnvelopeFile);
      ++position_;
    }
    return taken;
  }

  std::int64_t Position() const { return position_; }
  bool Failed() const { return failed_; }

 private:
  // The byte Peek saw last, until it is read: the reader mostly looks at a
  // byte twice before it takes it.
  static constexpr int kNotPeeked = -3;
  inline static const Text kQuotedStops = "\"\r\n\x1A";
  inline static const Text kBareStops = ",\r\n\x1A";

  void End(int c) {
    ended_ = true;
    failed_ = c < -1;
  }

  // Set at the end of the file or by a read error: nothing after it is read.
  bool ended_ = false;
  // A read error also spoils the job being read, however far it had come.
  bool failed_ = false;
  // Bytes of the file consumed so far: where the next byte stands.
  std::int64_t position_ = 0;
  int peeked_ = kNotPeeked;
};

LibrarySource librarySource;

// Views of the block may be read up to this many bytes past their end: the
// block has the room, and copies of a field's whole width need no call.
constexpr std::size_t kReadPast = 128;
const std::array<char, 128> kBlanks = [] {
  std::array<char, 128> blanks{};
  blanks.fill(' ');
  return blanks;
}();

using StopTable = std::array<bool, 256>;
using FieldViews = std::array<std::string_view, 7>;

constexpr StopTable StopTableOf(char separator) {
  StopTable t{};
  t[static_cast<unsigned char>(separator)] = true;
  t['\r'] = t['\n'] = t[kEnvelopeEndMark] = true;
  return t;
}

// The open envelope file in blocks of its bytes, for the intake, which reads
// the whole file: one library call per block instead of several per field.
class BlockSource {
 public:
  // As large as the file needs, at most kBlockBytes: a small file's intake
  // neither clears nor touches a quarter of a megabyte.
  explicit BlockSource(Long fileLength)
      : blockBytes_(
            std::clamp<std::size_t>(fileLength > 0 ? static_cast<std::size_t>(fileLength) : 0, 4096, kBlockBytes)),
        block_(blockBytes_ + kReadPast) {}
  // From byte start on, read where it stands and not from the file's read
  // position, so that other threads may read other parts of the file at the
  // same time; length: the bytes expected from there.  Smaller blocks: each
  // thread holds one, and they read as fast.
  BlockSource(std::int64_t start, std::int64_t length)
      : BlockSource(static_cast<Long>(std::min<std::int64_t>(length, kPartBlockBytes))) {
    base_ = start;
    positional_ = true;
  }

  int Peek() {
    for (;;) {
      if (at_ == end_ && !Refill()) return kEnvelopeEnd;
      const int c = block_[at_];
      if (c != kEnvelopeEndMark) return c;
      ++at_;  // counts as nothing
    }
  }

  int Next() {
    const int c = Peek();
    if (c != kEnvelopeEnd) ++at_;
    return c;
  }

  std::int64_t TakeUntil(EnvelopeStops stops, Text& text, std::size_t keep) {
    const bool* isStop = stops == EnvelopeStops::kQuoted ? kQuotedStops.data() : kBareStops.data();
    std::int64_t taken = 0;
    for (;;) {
      if (at_ == end_ && !Refill()) return taken;
      const std::size_t from = at_;
      while (at_ < end_ && !isStop[block_[at_]]) ++at_;
      const std::size_t room = keep > text.size() ? keep - text.size() : 0;
      text.append(reinterpret_cast<const char*>(block_.data() + from), std::min(at_ - from, room));
      taken += static_cast<std::int64_t>(at_ - from);
      if (at_ == end_) continue;
      if (block_[at_] != kEnvelopeEndMark) return taken;
      ++at_;
    }
  }

  std::int64_t Position() const { return base_ + static_cast<std::int64_t>(at_); }
  bool Failed() const { return failed_; }

  // The job that starts at the read position when it is a whole line of the
  // block in the writer's form: seven quoted fields of at most the length
  // the reader keeps, single commas, CR LF or LF, nothing the rules treat
  // specially inside the quotes.  For such a line the rules give each
  // field's text between its quotes, so its fields are taken in place, valid
  // until the next read, and the line is consumed.  False, and nothing
  // consumed, for any other line.
  bool TakeWrittenLine(FieldViews& views) {
    std::array<std::size_t, 2 * 7> quotes;
    if (!FindQuotes(quotes) || quotes[0] != at_) return false;
    const unsigned char* const block = block_.data();
    for (std::size_t i = 0; i < views.size(); ++i) {
      const std::size_t open = quotes[2 * i];
      const std::size_t close = quotes[2 * i + 1];
      if (close - open - 1 > kEnvelopeFieldLimit) return false;
      views[i] = std::string_view(reinterpret_cast<const char*>(block + open + 1), close - open - 1);
      if (i + 1 < views.size() && (block[close + 1] != ',' || quotes[2 * i + 2] != close + 2)) return false;
    }
    const std::size_t at = quotes.back() + 1;
    if (at < end_ && block[at] == '\n') {
      at_ = at + 1;
    } else if (at + 1 < end_ && block[at] == '\r' && block[at + 1] == '\n') {
      at_ = at + 2;
    } else {
      return false;
    }
    return true;
  }

 private:
  static constexpr std::size_t kBlockBytes = 256 * 1024;
  static constexpr std::int64_t kPartBlockBytes = 64 * 1024;
  static constexpr StopTable kQuotedStops = StopTableOf('"');
  static constexpr StopTable kBareStops = StopTableOf(',');

  // The positions of the next quotes.size() double quotes from the read
  // position, with no line end or end mark before the last of them; false
  // when there is one, or when the block ends first.
  template <std::size_t N>
  bool FindQuotes(std::array<std::size_t, N>& quotes) const {
    const unsigned char* const block = block_.data();
    std::size_t found = 0;
#ifdef __SSE2__
    // Sixteen bytes at a time: the quotes and the bytes that stop a run.
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i mark = _mm_set1_epi8(static_cast<char>(kEnvelopeEndMark));
    for (std::size_t at = at_; at + 16 <= end_; at += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + at));
      auto quoteBits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, quote)));
      const auto stopBits = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)), _mm_cmpeq_epi8(bytes, mark))));
      // Only the quotes before the first stop count; past it the line is
      // not one this reading takes.
      if (stopBits != 0) quoteBits &= (stopBits & (0u - stopBits)) - 1;
      while (quoteBits != 0) {
        quotes[found++] = at + static_cast<unsigned>(__builtin_ctz(quoteBits));
        if (found == N) return true;
        quoteBits &= quoteBits - 1;
      }
      if (stopBits != 0) return false;
    }
    return false;  // near the end of the block the general reader goes on
#else
    for (std::size_t at = at_; at < end_; ++at) {
      if (block[at] == '"') {
        quotes[found++] = at;
        if (found == N) return true;
      } else if (kQuotedStops[block[at]]) {
        return false;
      }
    }
    return false;
#endif
  }

  // False at the end of the file and after a read error.
  bool Refill() {
    if (ended_) return false;
    base_ += static_cast<std::int64_t>(end_);
    at_ = end_ = 0;
    const Long got = positional_ ? ReadBlockAt(EnvelopeFile, base_, block_.data(), static_cast<Long>(blockBytes_))
                                 : ReadBlock(EnvelopeFile, block_.data(), static_cast<Long>(blockBytes_));
    if (got <= 0) {
      ended_ = true;
      failed_ = got < 0;
      return false;
    }
    end_ = static_cast<std::size_t>(got);
    return true;
  }

  std::size_t blockBytes_;
  std::vector<unsigned char> block_;
  std::int64_t base_ = 0;  // the file offset of the block's first byte
  std::size_t at_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;
  bool failed_ = false;
  bool positional_ = false;
};

// Where the value may be read past its end, its field's whole width is
// copied and then blanks over what it does not fill: copies of a fixed size,
// which the compiler makes a few moves, instead of two calls.  The number of
// the value's bytes the field holds.
template <bool kMayReadPast, std::size_t N>
std::uint8_t AssignView(char (&field)[N], std::string_view value) {
  static_assert(N <= kReadPast);
  const std::size_t n = std::min(value.size(), N);
  if constexpr (kMayReadPast) {
    char padded[2 * N];
    std::memcpy(padded, value.data(), N);
    std::memcpy(padded + n, kBlanks.data(), N);
    std::memcpy(field, padded, N);
  } else {
    std::memcpy(field, value.data(), n);
    std::memset(field + n, ' ', N - n);
  }
  return static_cast<std::uint8_t>(n);
}

// Characters 1-2, 4-5 and the last two: "24.12.26" and "24.12.2026" both
// give "241226".
std::uint8_t AssignCompactDate(char (&field)[6], std::string_view date) {
  const std::size_t size = date.size();
  if (size >= 5) {  // the three parts are there; the last two may overlap the second
    const char compact[6] = {date[0], date[1], date[3], date[4], date[size - 2], date[size - 1]};
    std::memcpy(field, compact, sizeof compact);
    return 6;
  }
  char compact[6];
  std::size_t n = 0;
  auto append = [&](std::size_t from) {
    for (std::size_t i = from; i < from + 2 && i < size; ++i) compact[n++] = date[i];
  };
  append(0);
  if (size > 3) append(3);
  append(size >= 2 ? size - 2 : 0);
  return AssignView<false>(field, std::string_view(compact, n));
}

// kMayReadPast: the views lie in a block with room after them.
template <bool kMayReadPast>
void FillRecord(JobRecord& record, const FieldViews& fields, JobTextLengths& lengths) {
  std::string_view fax = fields[1];
  const bool sent = !fax.empty() && fax[0] == '!';
  if (sent) fax.remove_prefix(1);
  record.SentMark = sent ? 1 : 0;
  lengths[0] = AssignView<kMayReadPast>(record.ShortName, fields[2]);
  lengths[1] = AssignView<kMayReadPast>(record.FaxNumber, fax);
  lengths[2] = AssignCompactDate(record.JobDate, fields[3]);
  lengths[3] = AssignView<kMayReadPast>(record.JobTime, fields[4]);
  lengths[4] = AssignView<kMayReadPast>(record.SubscriberNo, fields[5]);
  lengths[5] = AssignView<kMayReadPast>(record.ClientNo, fields[6]);
  lengths[6] = AssignView<kMayReadPast>(record.DocumentPath, fields[0]);
  record.RemovalMark = 0;
  record.NumberEdited = 0;
}

FieldViews ViewsOf(const EnvelopeFields& fields) {
  FieldViews views;
  for (std::size_t i = 0; i < fields.size(); ++i) views[i] = fields[i];
  return views;
}

// The last five digits of the job's count: from job 100000 on they repeat.
void AssignEnvelopeLine(JobRecord& record, std::int64_t count) {
  const auto last = static_cast<unsigned>(count % 100000);
  WriteLineDigits(record.EnvelopeLine, last);
}

// r1 of the command: 1 when a claim was granted.
Long Request(const Text& command) {
  Long r1 = 0, r2 = 0, r3 = 0;
  LockRequest(command, r1, r2, r3);
  return r1;
}

// The last OpenEnvelope found the claim refused; the library has said why.
bool envelopeRefused = false;

// Reads the jobs from in, into record, until the file ends or, where a job
// would begin, the read position has come to stopAt.  keep(lengths, n) for
// each job the selection keeps, n counting the jobs read so far; reading
// stops when keep returns false.  The number of jobs read.
template <typename Keep>
std::int64_t ReadJobs(BlockSource& in, JobRecord& record, std::int64_t stopAt, Keep keep) {
  EnvelopeFields fields;
  EnvelopeSpan span;
  FieldViews views;
  JobTextLengths lengths;
  std::int64_t count = 0;
  while (in.Position() < stopAt) {
    if (in.TakeWrittenLine(views)) {
      FillRecord<true>(record, views, lengths);
    } else if (ReadJobFields(in, fields, span)) {
      FillRecord<false>(record, ViewsOf(fields), lengths);
    } else {
      break;
    }
    ++count;
    if (!JobMatchesSelectionInRun(record)) continue;
    AssignEnvelopeLine(record, count);
    if (!keep(lengths, count)) break;
  }
  return count;
}

// One part of the envelope file, read by a thread of its own.
struct PartReading {
  std::int64_t start = 0;   // where its first job begins, as far as is known
  std::int64_t stopAt = 0;  // where the next part's first job is taken to begin
  std::int64_t end = 0;     // where the reading stopped
  std::int64_t jobs = 0;    // jobs read, kept or not
  bool usable = true;       // no read error, every kept job held
  JobRecord last{};         // the last job read, as the reading left it
  std::int64_t lastKept = 0;
  bool reachedDate = false;  // some job of it was tested against the dates
  JobsPart part;
};

// The record buffer each part reads into starts as JobBuffer, as the
// reading one job after the other would find it.
void ReadPart(PartReading& reading) {
  reading.part = JobsPart();
  reading.last = JobBuffer;
  SharedRunReachedDate();
  BlockSource in(reading.start, reading.stopAt - reading.start);
  reading.usable = true;
  reading.lastKept = 0;
  reading.jobs = ReadJobs(in, reading.last, reading.stopAt, [&](const JobTextLengths& lengths, std::int64_t count) {
    reading.lastKept = count;
    reading.usable = reading.part.Add(reading.last, lengths);
    return reading.usable;
  });
  reading.end = in.Position();
  reading.usable = reading.usable && !in.Failed();
  reading.reachedDate = SharedRunReachedDate();
}

// A file of IntakeParts.from bytes is read in parts, one per core: below
// it, starting the threads costs more than they save; more than four parts
// gained nothing, as the sort that follows has to wait for all of them.
constexpr std::size_t kMostParts = 4;

// Where a part should begin, near at: just past the next line end.  A job
// spread over several lines makes the guess wrong; the parts are checked
// against each other afterwards.  -1 when no line end comes soon.
std::int64_t PartStartNear(std::int64_t at, std::int64_t fileLength) {
  char bytes[4096];
  const Long got = ReadBlockAt(EnvelopeFile, at, bytes, static_cast<Long>(sizeof bytes));
  const void* lineEnd = got > 0 ? std::memchr(bytes, '\n', static_cast<std::size_t>(got)) : nullptr;
  if (lineEnd == nullptr) return -1;
  const std::int64_t start = at + (static_cast<const char*>(lineEnd) - bytes) + 1;
  return start < fileLength ? start : -1;
}

std::vector<PartReading> PlanParts(Long fileLength, std::size_t parts) {
  std::vector<PartReading> plan(1);
  for (std::size_t i = 1; i < parts; ++i) {
    const std::int64_t start = PartStartNear(fileLength * static_cast<std::int64_t>(i) / static_cast<std::int64_t>(parts), fileLength);
    if (start > plan.back().start) {
      plan.back().stopAt = start;
      plan.emplace_back().start = start;
    }
  }
  plan.back().stopAt = std::numeric_limits<std::int64_t>::max();
  return plan;
}

// Each part read on its own, in parallel; a part whose guessed start was
// not where the part before it ended is read again from there.  False when
// some part could not be read as the whole file would have been.
bool ReadParts(std::vector<PartReading>& plan) {
  RunTasks(plan.size(), plan.size(), [&plan](std::size_t i) { ReadPart(plan[i]); });
  for (std::size_t i = 1; i < plan.size(); ++i) {
    if (!plan[i - 1].usable) return false;
    if (plan[i].start != plan[i - 1].end) {
      plan[i].start = plan[i - 1].end;
      ++IntakeParts.readAgain;
      if (plan[i].start > plan[i].stopAt) plan[i].stopAt = plan[i].start;
      ReadPart(plan[i]);
    }
  }
  return plan.back().usable;
}

// JobBuffer as the reading one job after the other leaves it: the fields of
// the last job read, the line number of the last job kept.
void LeaveBufferAsRead(const std::vector<PartReading>& plan, const std::vector<std::int64_t>& jobsBefore) {
  const char* const line = JobBuffer.EnvelopeLine;
  char lastLine[sizeof JobBuffer.EnvelopeLine];
  std::memcpy(lastLine, line, sizeof lastLine);
  for (std::size_t i = plan.size(); i-- > 0;) {
    if (plan[i].lastKept > 0) {
      AssignEnvelopeLine(JobBuffer, jobsBefore[i] + plan[i].lastKept);
      std::memcpy(lastLine, line, sizeof lastLine);
      break;
    }
  }
  for (std::size_t i = plan.size(); i-- > 0;) {
    if (plan[i].jobs > 0) {
      JobBuffer = plan[i].last;
      break;
    }
  }
  std::memcpy(JobBuffer.EnvelopeLine, lastLine, sizeof lastLine);
}

// The whole file in parts, when the store takes them: 0 or the store's error
// number, nothing when the jobs must be read one after the other.
std::optional<Int16> ReadMatchingJobsInParts() {
  const Long fileLength = FileLength(EnvelopeFile);
  const std::size_t parts = IntakeParts.parts > 0 ? IntakeParts.parts : std::min(UsableCores(), kMostParts);
  if (!StoreBuildTakesParts() || fileLength < IntakeParts.from || parts < 2) return std::nullopt;
  std::vector<PartReading> plan = PlanParts(fileLength, parts);
  if (plan.size() < 2) return std::nullopt;
  ShareSelectionRun();
  const bool read = ReadParts(plan);
  EndSharedSelectionRun(
      read && std::any_of(plan.begin(), plan.end(), [](const PartReading& r) { return r.reachedDate; }));
  if (!read) return std::nullopt;
  ++IntakeParts.readInParts;
  std::vector<JobsPart> jobs;
  std::vector<std::int64_t> jobsBefore;
  std::int64_t count = 0;
  for (PartReading& reading : plan) {
    jobs.push_back(std::move(reading.part));
    jobsBefore.push_back(count);
    count += reading.jobs;
  }
  LeaveBufferAsRead(plan, jobsBefore);
  return AddJobParts(jobs, jobsBefore);
}

// The store takes the jobs that pass the selection, with their counts.  0 or
// the error number of records the store could not take; the intake stops
// there, since nothing after it would reach the disk either.
Int16 ReadMatchingJobs() {
  // JobBuffer holds jobs that are no records of the store until the build
  // ends.
  BufferedRecord = 0;
  StartSelectionRun();
  if (const std::optional<Int16> error = ReadMatchingJobsInParts(); error.has_value()) return *error;
  BlockSource in(FileLength(EnvelopeFile));
  Int16 error = 0;
  ReadJobs(in, JobBuffer, std::numeric_limits<std::int64_t>::max(), [&error](const JobTextLengths& lengths, std::int64_t) {
    ++JobCount;
    error = AddBuiltJob(JobBuffer, lengths);
    return error == 0;
  });
  return error;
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
  if (!CreateStore()) {
    failureShown = AbandonedStoreKept();
    return kFalse;
  }
  Int16 storeError = 0;
  bool sortAndRelink = false;
  if (OpenEnvelope()) {
    BeginStoreBuild(Selection.SortChoice);
    storeError = ReadMatchingJobs();
    CloseEnvelope();
    if (storeError == 0) {
      storeError = FinishStoreBuild(sortAndRelink);
    } else {
      AbandonStoreBuild();
    }
  } else if (EnvelopeClaimRefused()) {
    // The library's message has named the lock file.
    DiscardStore();
    failureShown = true;
    return kFalse;
  } else if (EnvelopeIsNoFile()) {
    // clang-format off
    return AbandonIntake("Die Auftragsdatei ENVELOP.FAX ist keine gew\x94hnliche Datei" "#und kann nicht gelesen werden.");
    // clang-format on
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
  if (sortAndRelink) {
    SortStore(Selection.SortChoice);
    RelinkJobs();
  }
  return kTrue;
}

bool ReadEnvelopeFields(EnvelopeFields& fields, EnvelopeSpan& span) {
  return ReadJobFields(librarySource, fields, span);
}

bool ReadEnvelopeFields(EnvelopeFields& fields) {
  EnvelopeSpan span;
  return ReadEnvelopeFields(fields, span);
}

bool EnvelopeReadFailed() { return librarySource.Failed(); }

bool EnvelopeSpan::AnyCut() const { return std::find(cut.begin(), cut.end(), true) != cut.end(); }

Int16 ReadEnvelopeLine(JobRecord& record) {
  // Kept from line to line, so that the fields' storage is not made anew
  // for every job.
  static EnvelopeFields fields;
  if (!ReadEnvelopeFields(fields)) return kFalse;
  JobTextLengths lengths;
  FillRecord<false>(record, ViewsOf(fields), lengths);
  return kTrue;
}

Int16 EnvelopeClaimRefused() { return envelopeRefused ? kTrue : kFalse; }

Int16 OpenEnvelope() {
  // Without the claim another station or program may be rewriting the file:
  // nothing is read, the refused claim holds nothing to release.
  envelopeRefused = Request("5" + EnvelopeClaimName()) == 0;
  if (envelopeRefused) return kFalse;
  librarySource.Restart();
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
