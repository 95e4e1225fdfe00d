// envelopereader.h - the reading rules of ENVELOP.FAX, once, for every way
// its bytes arrive: through the library's sequential reads (the write-back,
// the recovery of a killed station's store) or in large blocks (the intake).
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
//   - Except where the next line (past blank lines) is a whole job in the
//     writer's form: seven quoted fields of at most the length the reader
//     keeps, single commas, a line end or the end of the file behind the
//     seventh.  A job whose line ends before its seventh field there is a
//     damaged job (a writer killed in the middle of its line) and ends with
//     its line; the whole job behind it is read as the job it is.  A damaged
//     job is counted like any other, so the jobs after it keep their numbers,
//     but it is never taken into the store (a number cut short could reach
//     someone else), and the write-back carries its bytes over as they stand.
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
//
// A byte source offers:
//   int Peek()    the next byte that counts (end marks on the way are
//                 consumed), or kEnvelopeEnd at the end of the file or after
//                 a read error (from then on always)
//   int Next()    the same, and the byte is consumed
//   std::int64_t TakeUntil(EnvelopeStops stops, Text& text, std::size_t keep)
//                 consumes the bytes up to the next stop other than the end
//                 mark (left unread) or the end, keeping at most keep of them
//                 in text; the bytes consumed, end marks not counted
//   std::int64_t Position()  bytes of the file consumed so far
//   bool Failed() whether a read error ended the bytes
//   Long ReadAhead(char* data, Long size)
//                 up to size bytes from the read position on, not consumed;
//                 fewer at the end of the file, negative on a read error
#pragma once

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/envelopeline.h"
#include "rtlib/rtlib.h"

// Where a job read from the envelope file stands in it, as byte offsets from
// the file's start: each field from its first byte (an opening quote is its
// first byte), the end behind the separator that ended the job's last field.
// begun counts the fields that began (fewer than seven in a job cut short by
// the end of the file); quoted marks the fields that begin with a double
// quote, cut the fields the reader kept only in part.
struct EnvelopeSpan {
  std::array<std::int64_t, kEnvelopeFieldCount> fieldStart{};
  std::int64_t end = 0;
  std::size_t begun = 0;
  std::array<bool, kEnvelopeFieldCount> quoted{};
  std::array<bool, kEnvelopeFieldCount> cut{};
  bool damaged = false;  // ended with its line before its seventh field
  bool AnyCut() const;
};

inline constexpr int kEnvelopeEnd = -1;
inline constexpr int kEnvelopeEndMark = 0x1A;
inline constexpr std::size_t kEnvelopeFieldLimit = 4096;

// The bytes that end a run of a field; 1A among them, so that the end mark
// can be passed over without being kept.
enum class EnvelopeStops { kQuoted, kBare };  // "\"\r\n\x1A" and ",\r\n\x1A"

namespace envelope_reader {

inline bool IsBlank(int c) { return c == ' ' || c == '\t'; }
inline bool IsLineEnd(int c) { return c == '\r' || c == '\n'; }

// CR LF counts as one line end; the CR has been read already.
template <typename Source>
void FinishLineEnd(Source& in, int c) {
  if (c == '\r' && in.Peek() == '\n') in.Next();
}

template <typename Source>
void SkipBlanks(Source& in, bool lineEndsToo) {
  for (int c = in.Peek(); IsBlank(c) || (lineEndsToo && IsLineEnd(c)); c = in.Peek()) in.Next();
}

// True when the separator was a line end.
template <typename Source>
bool SkipPastSeparator(Source& in) {
  // Nearly always the separator follows the closing quote at once.
  if (const int c = in.Peek(); c != ',' && !IsLineEnd(c)) {
    Text passedOver;
    in.TakeUntil(EnvelopeStops::kBare, passedOver, 0);
  }
  const int c = in.Next();
  if (IsLineEnd(c)) FinishLineEnd(in, c);
  return IsLineEnd(c);
}

// Each returns true when the field was longer than the reader keeps;
// lineEnded tells whether a line end ended it.
template <typename Source>
bool ReadQuotedField(Source& in, Text& field, bool& lineEnded) {
  in.Next();  // the opening quote
  const bool cut =
      in.TakeUntil(EnvelopeStops::kQuoted, field, kEnvelopeFieldLimit) > static_cast<std::int64_t>(kEnvelopeFieldLimit);
  const int c = in.Next();
  lineEnded = false;
  if (c == '"') {
    lineEnded = SkipPastSeparator(in);
  } else if (IsLineEnd(c)) {
    FinishLineEnd(in, c);
    lineEnded = true;
  }
  return cut;
}

template <typename Source>
bool ReadBareField(Source& in, Text& field, bool& lineEnded) {
  const bool cut =
      in.TakeUntil(EnvelopeStops::kBare, field, kEnvelopeFieldLimit) > static_cast<std::int64_t>(kEnvelopeFieldLimit);
  const int c = in.Next();
  lineEnded = IsLineEnd(c);
  if (lineEnded) FinishLineEnd(in, c);
  while (!field.empty() && IsBlank(static_cast<unsigned char>(field.back()))) field.pop_back();
  return cut;
}

// False when the file ended before the field began.
template <typename Source>
bool ReadField(Source& in, Text& field, bool firstOfJob, EnvelopeSpan& span, bool& lineEnded) {
  field.clear();
  lineEnded = false;
  SkipBlanks(in, firstOfJob);
  const int c = in.Peek();
  if (c == kEnvelopeEnd) return false;
  const std::size_t i = span.begun++;
  span.fieldStart[i] = in.Position();
  span.quoted[i] = c == '"';
  span.cut[i] = span.quoted[i] ? ReadQuotedField(in, field, lineEnded) : ReadBareField(in, field, lineEnded);
  return true;
}

// The first byte from at on, before limit, that ends a quoted field for the
// reader (a double quote, a line end, an end mark), or limit.  Sixteen bytes
// at a step while as many lie before end.
inline const char* QuotedFieldEnd(const char* at, const char* limit, const char* end) {
#ifdef __SSE2__
  const __m128i quote = _mm_set1_epi8('"'), cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'),
                mark = _mm_set1_epi8(static_cast<char>(kEnvelopeEndMark));
  for (; at < limit && end - at >= 16; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, cr)),
                                       _mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, mark)));
    if (const int mask = _mm_movemask_epi8(stops); mask != 0) return std::min(at + __builtin_ctz(mask), limit);
  }
  if (at >= limit) return limit;
#endif
  while (at < limit && *at != '"' && !IsLineEnd(*at) && *at != kEnvelopeEndMark) ++at;
  return at;
}

}  // namespace envelope_reader

// A job in the writer's form: seven fields in double quotes, single commas
// between them, no field longer than the reader keeps and none holding a
// quote, a line end or an end mark.  The rules read such a job to the texts
// between its quotes, so the intake takes its fields where they lie, the
// write-back writes its line back as it stands, and the reader knows a whole
// job behind a damaged line by it.
enum class WrittenJob { kFound, kNone, kCutShort };  // kCutShort: the bytes end before it is decided

// Looks for such a job from bytes[0] on, reading no byte past size: its
// fields' texts in fields, and after the offset behind its last quote.
inline WrittenJob ScanWrittenJob(const char* bytes, std::size_t size, EnvelopeFieldViews& fields, std::size_t& after) {
  const char* const end = bytes + size;
  const char* at = bytes;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) {
      if (at == end) return WrittenJob::kCutShort;
      if (*at++ != ',') return WrittenJob::kNone;
    }
    if (at == end) return WrittenJob::kCutShort;
    if (*at != '"') return WrittenJob::kNone;
    const char* const text = ++at;
    const std::size_t room = std::min<std::size_t>(kEnvelopeFieldLimit + 1, static_cast<std::size_t>(end - text));
    at = envelope_reader::QuotedFieldEnd(text, text + room, end);
    if (at == text + room) return at == end && room <= kEnvelopeFieldLimit ? WrittenJob::kCutShort : WrittenJob::kNone;
    if (*at != '"') return WrittenJob::kNone;
    fields[i] = std::string_view(text, static_cast<std::size_t>(at - text));
    ++at;
  }
  after = static_cast<std::size_t>(at - bytes);
  return WrittenJob::kFound;
}

namespace envelope_reader {

// Whether bytes, from the start of a line on, hold past blank lines a whole
// job in the writer's form; atEnd: the file ends behind them.  Bytes that end
// before it is decided hold none.
inline bool BeginsWithWholeJob(const char* bytes, std::size_t size, bool atEnd) {
  std::size_t at = 0;
  while (at < size && (IsBlank(bytes[at]) || IsLineEnd(bytes[at]) || bytes[at] == kEnvelopeEndMark)) ++at;
  EnvelopeFieldViews fields;
  std::size_t after = 0;
  if (ScanWrittenJob(bytes + at, size - at, fields, after) != WrittenJob::kFound) return false;
  at += after;
  if (at == size) return atEnd;
  return IsLineEnd(bytes[at]) || bytes[at] == kEnvelopeEndMark;
}

// Enough for a whole job of seven fields as long as the reader keeps them,
// and some blank lines before it.
inline constexpr std::size_t kWholeJobLookahead = kEnvelopeFieldCount * (kEnvelopeFieldLimit + 3) + 1024;

template <typename Source>
bool WholeJobAhead(Source& in) {
  std::array<char, kWholeJobLookahead> bytes;
  const Long got = in.ReadAhead(bytes.data(), static_cast<Long>(bytes.size()));
  if (got <= 0) return false;
  return BeginsWithWholeJob(bytes.data(), static_cast<std::size_t>(got), got < static_cast<Long>(bytes.size()));
}

}  // namespace envelope_reader

// The next job's seven fields; false at the end of the file, on a read
// error, or when the file ends inside a job's fields (the fields it has are
// filled, and so is the span).  A damaged job is read (true) with the fields
// it has, the others empty, and span.damaged set.
template <typename Source>
bool ReadJobFields(Source& in, EnvelopeFields& fields, EnvelopeSpan& span) {
  span = EnvelopeSpan{};
  bool complete = true;
  bool lineEnded = false;
  std::size_t i = 0;
  for (; i < fields.size() && complete; ++i) {
    complete = envelope_reader::ReadField(in, fields[i], i == 0, span, lineEnded);
    if (complete && lineEnded && i + 1 < fields.size() && envelope_reader::WholeJobAhead(in)) {
      span.damaged = true;
      for (std::size_t rest = i + 1; rest < fields.size(); ++rest) fields[rest].clear();
      break;
    }
  }
  span.end = in.Position();
  return complete && !in.Failed();
}
