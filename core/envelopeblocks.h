// envelopeblocks.h - the intake's reading of ENVELOP.FAX: the file in large
// blocks (BlockSource), the fields of each job taken into a record, and the
// loop over the jobs that the selection keeps.  The reading rules are
// envelopereader.h's.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/envelopereader.h"
#include "core/intake.h"
#include "core/selection.h"
#include "core/storebuild.h"
#include "rtlib/rtlib.h"

namespace envelope_blocks {

// Views of the block may be read up to this many bytes past their end: the
// block has the room, and copies of a field's whole width need no call.
constexpr std::size_t kReadPast = 128;
inline const std::array<char, 128> kBlanks = [] {
  std::array<char, 128> blanks{};
  blanks.fill(' ');
  return blanks;
}();

using StopTable = std::array<bool, 256>;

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
  // Read where the bytes stand, so that the block stays as it is.
  Long ReadAhead(char* data, Long size) const { return ReadBlockAt(EnvelopeFile, Position(), data, size); }

  // The job that starts at the read position when it is a whole line of the
  // block in the writer's form, ended by CR LF or LF: its fields are taken
  // in place, valid until the next read, and the line is consumed.  False,
  // and nothing consumed, for any other line.
  bool TakeWrittenLine(EnvelopeFieldViews& views) {
    const char* const line = reinterpret_cast<const char*>(block_.data()) + at_;
    const std::size_t size = end_ - at_;
    std::size_t after = 0;
    if (ScanWrittenJob(line, size, views, after) != WrittenJob::kFound) return false;
    if (after < size && line[after] == '\n') {
      at_ += after + 1;
    } else if (after + 1 < size && line[after] == '\r' && line[after + 1] == '\n') {
      at_ += after + 2;
    } else {
      return false;
    }
    return true;
  }

 private:
  static constexpr std::size_t kBlockBytes = 256 * 1024;
  static constexpr StopTable kQuotedStops = StopTableOf('"');
  static constexpr StopTable kBareStops = StopTableOf(',');

  // False at the end of the file and after a read error.
  bool Refill() {
    if (ended_) return false;
    base_ += static_cast<std::int64_t>(end_);
    at_ = end_ = 0;
    const Long got = ReadBlock(EnvelopeFile, block_.data(), static_cast<Long>(blockBytes_));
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
inline std::uint8_t AssignCompactDate(char (&field)[6], std::string_view date) {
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
void FillRecord(JobRecord& record, const EnvelopeFieldViews& fields, JobTextLengths& lengths) {
  std::string_view fax = fields[kFaxField];
  const bool sent = !fax.empty() && fax[0] == '!';
  if (sent) fax.remove_prefix(1);
  record.SentMark = sent ? 1 : 0;
  lengths[RecordPlace(kShortNameField)] = AssignView<kMayReadPast>(record.ShortName, fields[kShortNameField]);
  lengths[RecordPlace(kFaxField)] = AssignView<kMayReadPast>(record.FaxNumber, fax);
  lengths[RecordPlace(kDateField)] = AssignCompactDate(record.JobDate, fields[kDateField]);
  lengths[RecordPlace(kTimeField)] = AssignView<kMayReadPast>(record.JobTime, fields[kTimeField]);
  lengths[RecordPlace(kSubscriberField)] = AssignView<kMayReadPast>(record.SubscriberNo, fields[kSubscriberField]);
  lengths[RecordPlace(kClientField)] = AssignView<kMayReadPast>(record.ClientNo, fields[kClientField]);
  lengths[RecordPlace(kDocumentField)] = AssignView<kMayReadPast>(record.DocumentPath, fields[kDocumentField]);
  record.RemovalMark = 0;
  record.NumberEdited = 0;
}

// The last five digits of the job's count: from job 100000 on they repeat.
inline void AssignEnvelopeLine(JobRecord& record, std::int64_t count) {
  const auto last = static_cast<unsigned>(count % 100000);
  WriteLineDigits(record.EnvelopeLine, last);
}

// Reads the jobs from in, into record, until the file ends.  keep(lengths)
// for each job the selection keeps; reading stops when keep returns false.
template <typename Keep>
void ReadJobs(BlockSource& in, JobRecord& record, Keep keep) {
  EnvelopeFields fields;
  EnvelopeSpan span;
  EnvelopeFieldViews views;
  JobTextLengths lengths;
  std::int64_t count = 0;
  for (;;) {
    if (in.TakeWrittenLine(views)) {
      FillRecord<true>(record, views, lengths);
    } else if (ReadJobFields(in, fields, span)) {
      if (span.damaged) {
        ++count;  // its line stays in the file, and the jobs after it keep their numbers
        continue;
      }
      FillRecord<false>(record, ViewsOf(fields), lengths);
    } else {
      break;
    }
    ++count;
    if (!JobMatchesSelectionInRun(record)) continue;
    AssignEnvelopeLine(record, count);
    if (!keep(lengths)) break;
  }
}

}  // namespace envelope_blocks
