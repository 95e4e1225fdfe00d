// storebuild.cpp - the job store written in one pass.
//
// What the store would hold after the old three steps (the intake writing
// each record, the sort moving whole slots, the relinking setting 8 bytes per
// record) is known before anything is written: the records in key order,
// record p linked to p - 1 and p + 1, 0 at both ends, and the 12 bytes after
// each record zeros.  So the records are written once, a piece of slots at a
// time, past the library's block cache.
//
// Held in memory, a job takes some 60 to 80 bytes instead of its 192-byte
// slot: the texts without their blank padding, their lengths, the sent mark
// and the envelope line number packed into six bytes.  A record the compact
// form cannot hold as it is (marks other than the intake's, a line number
// that is no five digits) sends the build the old way.
//
// From some sixteen thousand jobs on, the ordering and the making of the
// slots are shared among the cores (util/workthreads.h); the library is only
// ever called from the intake's own thread.
#include "core/storebuild.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "util/recordsort.h"
#include "util/workthreads.h"

namespace {

constexpr std::size_t kSlot = kJobSlotLength;
// 192 KiB: three of the library's cache blocks.
constexpr Long kSlotsPerPiece = 1024;

// ---------------------------------------------------------------------------
// Slots in store order, written a piece at a time.

class SlotWriter {
 public:
  void Start() {
    bytes_.clear();
    first_ = 1;
    held_ = 0;
  }
  void Stop() {
    bytes_.clear();
    bytes_.shrink_to_fit();
  }

  // The next slot, for the caller to fill with a record; the 12 bytes after
  // it are zeros.  A full piece is written first; nullptr when that write
  // failed (error says why).
  unsigned char* Next(Int16& error) {
    if (held_ == kSlotsPerPiece) {
      error = Flush();
      if (error != 0) return nullptr;
    }
    // The piece grows to its full size only for as many jobs as come.
    if (static_cast<std::size_t>(held_ + 1) * kSlot > bytes_.size()) {
      bytes_.resize(std::min<std::size_t>(std::max<std::size_t>(2 * bytes_.size(), 16 * kSlot),
                                          static_cast<std::size_t>(kSlotsPerPiece) * kSlot));
    }
    unsigned char* slot = bytes_.data() + static_cast<std::size_t>(held_) * kSlot;
    std::memset(slot + sizeof(JobRecord), 0, kSlot - sizeof(JobRecord));
    ++held_;
    return slot;
  }

  // The record last handed out, while it is still held; nullptr otherwise.
  JobRecord* Last() { return held_ == 0 ? nullptr : SlotRecord(held_ - 1); }
  // Record number n (from 1) while it is still held; nullptr otherwise.
  JobRecord* Held(Long n) { return n >= first_ && n < first_ + held_ ? SlotRecord(n - first_) : nullptr; }

  // count slots made by the caller, after what is held.
  Int16 PutPiece(const unsigned char* slots, Long count) {
    if (const Int16 error = Flush(); error != 0) return error;
    std::memcpy(&lastWritten_, slots + static_cast<std::size_t>(count - 1) * kSlot, sizeof lastWritten_);
    const Int16 error = PutRecords(StoreFile, first_, count, slots);
    first_ += count;
    return error;
  }

  // The last record of the piece written last.
  const JobRecord& LastWritten() const { return lastWritten_; }

  Int16 Flush() {
    if (held_ == 0) return 0;
    std::memcpy(&lastWritten_, bytes_.data() + static_cast<std::size_t>(held_ - 1) * kSlot, sizeof lastWritten_);
    const Int16 error = PutRecords(StoreFile, first_, held_, bytes_.data());
    first_ += held_;
    held_ = 0;
    return error;
  }

 private:
  JobRecord* SlotRecord(Long index) {
    return reinterpret_cast<JobRecord*>(bytes_.data() + static_cast<std::size_t>(index) * kSlot);
  }

  std::vector<unsigned char> bytes_;
  Long first_ = 1;  // record number of the first held slot
  Long held_ = 0;
  JobRecord lastWritten_{};
};

void PutRecordInSlot(unsigned char* slot, const JobRecord& record, Long previous, Long next) {
  std::memcpy(slot, &record, sizeof(JobRecord));
  std::memcpy(slot + offsetof(JobRecord, PrevJob), &previous, sizeof previous);
  std::memcpy(slot + offsetof(JobRecord, NextJob), &next, sizeof next);
}

// ---------------------------------------------------------------------------
// Jobs in their compact form, in blocks that never move.

// The record's texts in the order they are held: the sort keys first.
struct TextField {
  std::size_t offset;
  std::size_t width;
};
constexpr std::array<TextField, 7> kTextFields = {{
    {offsetof(JobRecord, ShortName), 28},
    {offsetof(JobRecord, FaxNumber), 16},
    {offsetof(JobRecord, JobDate), 6},
    {offsetof(JobRecord, JobTime), 5},
    {offsetof(JobRecord, SubscriberNo), 3},
    {offsetof(JobRecord, ClientNo), 3},
    {offsetof(JobRecord, DocumentPath), 100},
}};
// Bits of each text's length in the header: widths up to 28, 16, 6, 5, 3, 3, 100.
constexpr std::array<unsigned, 7> kLengthBits = {5, 5, 3, 3, 2, 2, 7};
constexpr unsigned kSentBit = 27;
constexpr unsigned kLineShift = 28;  // 17 bits: 0..99999
constexpr std::uint64_t kLines = 100000;
constexpr std::size_t kHeaderBytes = 6;
constexpr std::size_t kLargestJob = kHeaderBytes + 28 + 16 + 6 + 5 + 3 + 3 + 100;
constexpr std::size_t kArenaBlock = 256 * 1024;
__extension__ using Word128 = unsigned __int128;
// The key bytes compared in one round: as many as a 128-bit number holds
// beside a job's offset and a mark.
constexpr std::size_t kWordBytes = 11;
// Every job may be read and written a whole field's width past its texts.
constexpr std::size_t kArenaRoom = 128;

#ifndef __SSE2__
const std::array<unsigned char, 128> kBlanks = [] {
  std::array<unsigned char, 128> blanks{};
  blanks.fill(' ');
  return blanks;
}();
#endif

// length bytes of from, then blanks up to Width; from may be read past
// length.  With SSE2 sixteen bytes go at a time, which writes up to fifteen
// bytes past Width: the fields are filled in the order they lie.
template <std::size_t Width>
void CopyPadded(unsigned char* to, const unsigned char* from, std::size_t length) {
#ifdef __SSE2__
  const __m128i blanks = _mm_set1_epi8(' ');
  const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  for (std::size_t chunk = 0; chunk < Width; chunk += 16) {
    const int own = static_cast<int>(length) - static_cast<int>(chunk);
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + chunk));
    const __m128i isOwn = _mm_cmplt_epi8(index, _mm_set1_epi8(static_cast<char>(std::max(own, -1))));
    const __m128i padded = _mm_or_si128(_mm_and_si128(isOwn, bytes), _mm_andnot_si128(isOwn, blanks));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + chunk), padded);
  }
#else
  unsigned char padded[2 * Width];
  std::memcpy(padded, from, Width);
  std::memcpy(padded + length, kBlanks.data(), Width);
  std::memcpy(to, padded, Width);
#endif
}

// The digits of 0 to 99, two by two.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// The five digits of EnvelopeLine as a number; false when they are none.
bool LineValue(const JobRecord& record, std::uint64_t& value) {
  value = 0;
  for (const char c : record.EnvelopeLine) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

bool Compactable(const JobRecord& record) {
  return record.RemovalMark == 0 && record.NumberEdited == 0 && (record.SentMark == 0 || record.SentMark == 1);
}

// A table in the library's work memory: its pages are made when it is
// taken, not one fault at a time.  T holds no more than bytes.
template <typename T>
class WorkArray {
 public:
  WorkArray() = default;
  explicit WorkArray(std::size_t count) : WorkArray(count, count) {}
  // Only the first `made` elements' pages made; MakeUpTo makes more.
  WorkArray(std::size_t count, std::size_t made)
      : count_(count), data_(static_cast<T*>(TakeWorkMemory(count * sizeof(T), made * sizeof(T)))) {
    if (count > 0 && data_ == nullptr) throw std::bad_alloc();
  }
  void MakeUpTo(std::size_t from, std::size_t to) { MakeWorkPages(data_, from * sizeof(T), to * sizeof(T)); }
  ~WorkArray() { ReleaseWorkMemory(data_, count_ * sizeof(T)); }
  WorkArray(WorkArray&& other) noexcept : count_(other.count_), data_(other.data_) {
    other.count_ = 0;
    other.data_ = nullptr;
  }
  WorkArray& operator=(WorkArray&& other) noexcept {
    std::swap(count_, other.count_);
    std::swap(data_, other.data_);
    return *this;
  }
  WorkArray(const WorkArray&) = delete;
  WorkArray& operator=(const WorkArray&) = delete;

  T* data() { return data_; }
  const T* data() const { return data_; }
  std::size_t size() const { return count_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }

 private:
  std::size_t count_ = 0;
  T* data_ = nullptr;
};

class CompactJobs {
 public:
  using Offset = std::uint32_t;

  void Clear() {
    blocks_.clear();
    blocks_.shrink_to_fit();
    count_ = 0;
  }
  Long Count() const { return count_; }
  // Offsets stay below 2^32.
  bool Full() const { return blocks_.size() >= kMaxBlocks && blocks_.back().used + kLargestJob > blocks_.back().size; }

  // False when the record does not fit the compact form.
  bool Add(const JobRecord& record, const JobTextLengths& lengths) {
    std::uint64_t line = 0;
    if (!Compactable(record) || !LineValue(record, line)) return false;
    if (blocks_.empty() || blocks_.back().used + kLargestJob > blocks_.back().size) AddBlock();
    Block& block = blocks_.back();
    ++block.jobs;
    if (block.used + kLargestJob + kArenaRoom > block.made) {
      const std::size_t made = std::min(2 * block.made, block.size + kArenaRoom);
      block.bytes.MakeUpTo(block.made, made);
      block.made = made;
    }
    unsigned char* const start = block.bytes.data() + block.used;
    unsigned char* at = start + kHeaderBytes;
    const auto* bytes = reinterpret_cast<const char*>(&record);
    std::uint64_t header = 0;
    unsigned shift = 0;
    [&]<std::size_t... I>(std::index_sequence<I...>) { (AddText<I>(bytes, lengths[I], at, header, shift), ...); }
    (std::make_index_sequence<kTextFields.size()>());
    header |= std::uint64_t(record.SentMark) << kSentBit;
    header |= line << kLineShift;
    std::memcpy(start, &header, kHeaderBytes);
    block.used += static_cast<std::size_t>(at - start);
    ++count_;
    return true;
  }

  // visit(offset) for every job, in the order they were added.
  template <typename Visit>
  void ForEach(Visit visit) const {
    for (std::size_t b = 0; b < blocks_.size(); ++b) ForEachIn(b, visit);
  }
  // The same for the jobs of block b.
  template <typename Visit>
  void ForEachIn(std::size_t b, Visit visit) const {
    for (std::size_t at = 0; at < blocks_[b].used; at += Size(blocks_[b].bytes.data() + at)) {
      visit(static_cast<Offset>(b * kArenaBlock + at));
    }
  }
  std::size_t Blocks() const { return blocks_.size(); }
  std::size_t JobsIn(std::size_t b) const { return blocks_[b].jobs; }

  // The jobs of another, after these.  False, and nothing moved, when the
  // offsets would not reach them.
  bool Append(CompactJobs&& other) {
    if (blocks_.size() + other.blocks_.size() > kMaxBlocks) return false;
    for (Block& block : other.blocks_) blocks_.push_back(std::move(block));
    count_ += other.count_;
    other.Clear();
    return true;
  }

  // Line numbers counted from a later start: jobsBefore more, as the record
  // keeps them, from 100000 on over again.  Kept per block, not per job.
  void ShiftLines(std::uint64_t jobsBefore) {
    for (Block& block : blocks_) block.lineBase = (block.lineBase + jobsBefore) % kLines;
  }

  // The record in its slot, with the links given, and the 12 zeros after it.
  void Expand(Offset offset, unsigned char* record, Long previous, Long next) const {
    const unsigned char* at = Job(offset);
    const std::uint64_t header = Header(at);
    at += kHeaderBytes;
    std::memcpy(record + offsetof(JobRecord, PrevJob), &previous, sizeof previous);
    std::memcpy(record + offsetof(JobRecord, NextJob), &next, sizeof next);
    unsigned shift = 0;
    [&]<std::size_t... I>(std::index_sequence<I...>) { (ExpandText<I>(record, at, header, shift), ...); }
    (std::make_index_sequence<kTextFields.size()>());
    const auto line = static_cast<unsigned>(
        (((header >> kLineShift) & ((1u << 17) - 1)) + blocks_[offset / kArenaBlock].lineBase) % kLines);
    WriteLineDigits(reinterpret_cast<char*>(record + offsetof(JobRecord, EnvelopeLine)), line);
    const Int16 marks[3] = {0, 0, static_cast<Int16>((header >> kSentBit) & 1)};
    std::memcpy(record + offsetof(JobRecord, RemovalMark), marks, sizeof marks);
    std::memset(record + sizeof(JobRecord), 0, kSlot - sizeof(JobRecord));
  }

  // kWordBytes bytes of the key text `field` (0 short name, 1 fax number)
  // from byte `from` on, in the upper bits of a number that compares as the
  // bytes do unsigned: blanks beyond the text up to the field's width, zeros
  // beyond the width, the lowest 40 bits zeros.  goesOn: the text has bytes
  // past these.
  Word128 KeyWord(Offset offset, std::size_t field, std::size_t from, bool& goesOn) const {
    const unsigned char* at = Job(offset);
    const std::uint64_t header = Header(at);
    const std::size_t nameLength = header & 31;
    const std::size_t length = field == 0 ? nameLength : (header >> 5) & 31;
    const unsigned char* text = at + kHeaderBytes + (field == 0 ? 0 : nameLength);
    const std::size_t width = kTextFields[field].width;
    // Sixteen bytes read at once (the arena has room after every job), the
    // first of them the most significant; then what lies past the text is
    // made blanks, and what lies past the width zeros.
    std::uint64_t high = 0, low = 0;
    std::memcpy(&high, text + from, 8);
    std::memcpy(&low, text + from + 8, 8);
    const Word128 bytes = (Word128{__builtin_bswap64(high)} << 64) | __builtin_bswap64(low);
    goesOn = length > from + kWordBytes;
    const std::size_t own = length > from ? std::min(length - from, kWordBytes) : 0;
    const std::size_t padded = width > from ? std::min(width - from, kWordBytes) : 0;
    const Word128 ownMask = own == 0 ? 0 : ~Word128{0} << (128 - 8 * own);
    const Word128 paddedMask = padded == 0 ? 0 : ~Word128{0} << (128 - 8 * padded);
    constexpr Word128 kBlankBytes = (Word128{0x2020202020202020ull} << 64) | 0x2020202020202020ull;
    return (bytes & ownMask) | (kBlankBytes & paddedMask & ~ownMask);
  }

 private:
  template <std::size_t I>
  static void AddText(const char* record, std::size_t length, unsigned char*& at, std::uint64_t& header,
                      unsigned& shift) {
    constexpr TextField field = kTextFields[I];
    std::memcpy(at, record + field.offset, field.width);  // the next text overwrites the rest
    at += length;
    header |= std::uint64_t{length} << shift;
    shift += kLengthBits[I];
  }

  template <std::size_t I>
  static void ExpandText(unsigned char* record, const unsigned char*& at, std::uint64_t header, unsigned& shift) {
    constexpr TextField field = kTextFields[I];
    const std::size_t length = (header >> shift) & ((1u << kLengthBits[I]) - 1);
    CopyPadded<field.width>(record + field.offset, at, length);
    at += length;
    shift += kLengthBits[I];
  }

  static constexpr std::size_t kMaxBlocks = (std::size_t{1} << 32) / kArenaBlock - 1;

  // The jobs of a short envelope file fit the heap's memory, without a
  // mapping of their own (a map and an unmap cost some 10 microseconds); the
  // next block's pages are made as it fills, those after it at once, as the
  // file is long.  Every block starts at a multiple of kArenaBlock in the
  // offsets: the first one, smaller, leaves a gap.
  static constexpr std::size_t kFirstBlock = 3 * 1024;
  static constexpr std::size_t kFirstPages = 16 * 1024;

  struct Block {
    WorkArray<unsigned char> bytes;
    std::size_t used;
    std::size_t jobs;
    std::size_t made;            // bytes from the start whose pages are made
    std::size_t size;            // room for jobs; kArenaRoom more lie after it
    std::uint64_t lineBase = 0;  // added to the line numbers of its jobs
  };

  void AddBlock() {
    const std::size_t size = blocks_.empty() ? kFirstBlock : kArenaBlock;
    const std::size_t made = blocks_.size() == 1 ? kFirstPages : size + kArenaRoom;
    blocks_.push_back({WorkArray<unsigned char>(size + kArenaRoom, made), 0, 0, made, size, 0});
  }

  static std::uint64_t Header(const unsigned char* at) {
    std::uint64_t header = 0;
    std::memcpy(&header, at, kHeaderBytes);
    return header;
  }
  static std::size_t Size(const unsigned char* at) {
    const std::uint64_t header = Header(at);
    std::size_t size = kHeaderBytes;
    unsigned shift = 0;
    for (const unsigned bits : kLengthBits) {
      size += (header >> shift) & ((1u << bits) - 1);
      shift += bits;
    }
    return size;
  }
  const unsigned char* Job(Offset offset) const {
    return blocks_[offset / kArenaBlock].bytes.data() + offset % kArenaBlock;
  }

 public:
  // Asks for the job's bytes ahead of their use: jobs taken in key order lie
  // all over the memory, and waiting for each in turn cost more than the
  // rest of the sort.
  void Prefetch(Offset offset) const {
    const unsigned char* at = Job(offset);
    __builtin_prefetch(at);
    __builtin_prefetch(at + 64);
  }

  std::vector<Block> blocks_;
  Long count_ = 0;
};

// ---------------------------------------------------------------------------
// The order of the sort service: by the key bytes, unsigned, equal keys in
// the order the jobs came.  The keys are compared eleven bytes at a time, in
// rounds: the first round orders every job by its first eleven bytes; each
// later round takes the next eleven bytes of the jobs that are still tied
// and orders each tie among itself.  A tie whose texts all end within the
// bytes compared so far is settled: the rest of those keys is blanks.

// The key's word in the upper 88 bits, the job's offset in the lowest 32,
// and between them whether its text goes on past the word.
using KeyedJob = Word128;

constexpr KeyedJob kGoesOn = KeyedJob{1} << 32;

Word128 WordOf(KeyedJob job) { return job >> 40; }
CompactJobs::Offset OffsetOf(KeyedJob job) { return static_cast<CompactJobs::Offset>(job); }
bool GoesOn(KeyedJob job) { return (job & kGoesOn) != 0; }
// Word and offset only: the order of two jobs.
KeyedJob OrderOf(KeyedJob job) { return job & ~kGoesOn; }

// How many jobs ahead their bytes are asked for.
constexpr std::size_t kAhead = 16;

// The fifteen bytes a KeyedJob is ordered by, most significant first: the
// eleven of its word, then the four of its offset.
constexpr unsigned kOffsetByte = kWordBytes;
constexpr unsigned kRadixBytes = kWordBytes + 4;
unsigned ByteOf(KeyedJob job, unsigned index) {
  const unsigned shift = index < kOffsetByte ? 120 - 8 * index : 24 - 8 * (index - kOffsetByte);
  return static_cast<unsigned>(job >> shift) & 0xFF;
}

void InsertionSort(KeyedJob* first, KeyedJob* last) {
  for (KeyedJob* i = first + 1; i < last; ++i) {
    const KeyedJob job = *i;
    KeyedJob* j = i;
    for (; j > first && OrderOf(job) < OrderOf(*(j - 1)); --j) *j = *(j - 1);
    *j = job;
  }
}

// In place, a byte at a time from the most significant, from byte index up
// to byte stop: a comparison sort guessed wrong at every other comparison of
// these keys and spent most of its time on that, and a radix sort beside the
// keys needs a second copy of them.  With the offsets (stop kRadixBytes) the
// order is complete, as they are all different.
// The first byte from index on in which the jobs differ; stop when none.
unsigned FirstDifferentByte(const KeyedJob* first, const KeyedJob* last, unsigned index, unsigned stop) {
  KeyedJob differ = 0;
  for (const KeyedJob* job = first + 1; job < last; ++job) differ |= OrderOf(*job) ^ OrderOf(*first);
  for (; index < stop; ++index) {
    if (ByteOf(differ, index) != 0) return index;
  }
  return stop;
}

void RadixSort(KeyedJob* first, KeyedJob* last, unsigned index, unsigned stop) {
  constexpr std::ptrdiff_t kSmall = 32;
  if (last - first >= kSmall) index = FirstDifferentByte(first, last, index, stop);
  while (index < stop && last - first >= kSmall) {
    std::array<std::size_t, 256> counts{};
    for (const KeyedJob* job = first; job < last; ++job) ++counts[ByteOf(*job, index)];
    const auto size = static_cast<std::size_t>(last - first);
    if (std::find(counts.begin(), counts.end(), size) != counts.end()) {
      ++index;  // one byte for all: nothing to move
      continue;
    }
    std::array<KeyedJob*, 256> heads, tails;
    KeyedJob* at = first;
    for (std::size_t b = 0; b < 256; ++b) {
      heads[b] = at;
      at += counts[b];
      tails[b] = at;
    }
    for (std::size_t b = 0; b < 256; ++b) {
      while (heads[b] < tails[b]) {
        KeyedJob job = *heads[b];
        for (unsigned to = ByteOf(job, index); to != b; to = ByteOf(job, index)) std::swap(job, *heads[to]++);
        *heads[b]++ = job;
      }
    }
    for (std::size_t b = 0; b < 256; ++b) {
      if (counts[b] > 1) RadixSort(tails[b] - static_cast<std::ptrdiff_t>(counts[b]), tails[b], index + 1, stop);
    }
    return;
  }
  if (index < stop) InsertionSort(first, last);
}

// The rounds over one range of jobs that their first word put together.
class RangeOrder {
 public:
  RangeOrder(const CompactJobs& jobs, std::size_t field, KeyedJob* keyed, std::size_t count)
      : jobs_(jobs), field_(field), keyed_(keyed), count_(count), tied_(count, count > 1), firstOfTie_(count, false) {
    if (count > 0) firstOfTie_[0] = true;  // one tie of them all
  }

  void Run() {
    for (from_ = 0; from_ < kTextFields[field_].width; from_ += kWordBytes) {
      if (from_ > 0 && !NextWords(from_)) break;
      OrderTies();
    }
  }

 private:
  KeyedJob WordAt(CompactJobs::Offset offset, std::size_t from) const {
    bool goesOn = false;
    return jobs_.KeyWord(offset, field_, from, goesOn) | (goesOn ? kGoesOn : 0) | offset;
  }

  // The words from byte `from` on of the tied jobs; false when none is tied.
  bool NextWords(std::size_t from) {
    bool any = false;
    for (std::size_t i = 0; i < count_; ++i) {
      if (i + kAhead < count_ && tied_[i + kAhead]) jobs_.Prefetch(OffsetOf(keyed_[i + kAhead]));
      if (!tied_[i]) continue;
      any = true;
      keyed_[i] = WordAt(OffsetOf(keyed_[i]), from);
    }
    return any;
  }

  // Each tie in order of its new words; jobs whose words are still equal
  // stay tied unless all their texts have ended.
  void OrderTies() {
    for (std::size_t begin = 0; begin < count_;) {
      if (!tied_[begin]) {
        ++begin;
        continue;
      }
      std::size_t end = begin + 1;
      while (end < count_ && tied_[end] && !firstOfTie_[end]) ++end;
      if (end - begin <= kSmallTie) {
        SettleSmallTie(begin, end);
      } else {
        // Jobs that stay tied are ordered by the next round; only those
        // whose keys are equal as a whole go by their offsets now.
        RadixSort(keyed_ + begin, keyed_ + end, 0, kOffsetByte);
        MarkTies(begin, end);
      }
      begin = end;
    }
  }

  // A few jobs are put in their final order at once, by the rest of their
  // keys from the current word on, rather than carried through the rounds
  // that are left.
  static constexpr std::size_t kSmallTie = 8;

  void SettleSmallTie(std::size_t begin, std::size_t end) {
    for (std::size_t i = begin + 1; i < end; ++i) {
      const KeyedJob job = keyed_[i];
      std::size_t j = i;
      for (; j > begin && Before(job, keyed_[j - 1]); --j) keyed_[j] = keyed_[j - 1];
      keyed_[j] = job;
    }
    for (std::size_t k = begin; k < end; ++k) tied_[k] = firstOfTie_[k] = false;
  }

  // a goes before b: by their words of this round, then by the rest of their
  // keys, then by envelope order.
  bool Before(KeyedJob a, KeyedJob b) const {
    if (WordOf(a) != WordOf(b)) return WordOf(a) < WordOf(b);
    bool goesOn = true;
    for (std::size_t from = from_ + kWordBytes; from < kTextFields[field_].width && goesOn; from += kWordBytes) {
      bool aGoesOn = false, bGoesOn = false;
      const Word128 wa = jobs_.KeyWord(OffsetOf(a), field_, from, aGoesOn);
      const Word128 wb = jobs_.KeyWord(OffsetOf(b), field_, from, bGoesOn);
      if (wa != wb) return wa < wb;
      goesOn = aGoesOn || bGoesOn;
    }
    return OffsetOf(a) < OffsetOf(b);
  }

  // Among the jobs of one tie, now in order: each run of equal words in
  // which some text goes on is a tie of its own.
  void MarkTies(std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end;) {
      std::size_t j = i + 1;
      bool goesOn = GoesOn(keyed_[i]);
      while (j < end && WordOf(keyed_[j]) == WordOf(keyed_[i])) goesOn = GoesOn(keyed_[j++]) || goesOn;
      const bool stillTied = j - i > 1 && goesOn;
      if (j - i > 1 && !stillTied) RadixSort(keyed_ + i, keyed_ + j, kOffsetByte, kRadixBytes);
      for (std::size_t k = i; k < j; ++k) {
        tied_[k] = stillTied;
        firstOfTie_[k] = stillTied && k == i;
      }
      i = j;
    }
  }

  const CompactJobs& jobs_;
  std::size_t field_;
  KeyedJob* keyed_;
  std::size_t count_;
  std::vector<bool> tied_;  // the job's key is not yet told from its neighbours'
  std::vector<bool> firstOfTie_;
  std::size_t from_ = 0;  // the key byte the current round's words begin with
};

// More threads than this gained nothing: writing the store, which only the
// library's thread does, takes as long as four threads need to expand it.
constexpr std::size_t kMostThreads = 4;

// From StoreBuildSharedFrom jobs on the work is shared among the cores:
// below it, starting the threads costs more than they save.
std::size_t ThreadsFor(std::size_t jobs) {
  return jobs < StoreBuildSharedFrom ? 1 : std::min(UsableCores(), kMostThreads);
}

// The jobs put together by their first key byte, in place: the ranges of
// equal first bytes, largest first, so that the threads finish together.
std::vector<std::pair<std::size_t, std::size_t>> GroupByFirstByte(KeyedJob* keyed, std::size_t count) {
  std::array<std::size_t, 256> counts{};
  for (std::size_t i = 0; i < count; ++i) ++counts[ByteOf(keyed[i], 0)];
  std::array<std::size_t, 256> heads{}, tails{};
  std::vector<std::pair<std::size_t, std::size_t>> groups;
  for (std::size_t b = 0, at = 0; b < 256; ++b) {
    heads[b] = at;
    at += counts[b];
    tails[b] = at;
    if (counts[b] > 0) groups.emplace_back(heads[b], counts[b]);
  }
  for (std::size_t b = 0; b < 256; ++b) {
    while (heads[b] < tails[b]) {
      KeyedJob job = keyed[heads[b]];
      for (unsigned to = ByteOf(job, 0); to != b; to = ByteOf(job, 0)) std::swap(job, keyed[heads[to]++]);
      keyed[heads[b]++] = job;
    }
  }
  std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return groups;
}

// Every job's key word, the jobs in key order.
WorkArray<KeyedJob> KeyOrder(const CompactJobs& jobs, std::size_t field) {
  // The first round's words come with the walk through the jobs, which
  // meets them in the order they lie.
  WorkArray<KeyedJob> keyed(static_cast<std::size_t>(jobs.Count()));
  const std::size_t threads = ThreadsFor(keyed.size());
  std::vector<std::size_t> firstOfBlock(jobs.Blocks() + 1, 0);
  for (std::size_t b = 0; b < jobs.Blocks(); ++b) firstOfBlock[b + 1] = firstOfBlock[b] + jobs.JobsIn(b);
  RunTasks(jobs.Blocks(), threads, [&](std::size_t b) {
    std::size_t next = firstOfBlock[b];
    jobs.ForEachIn(b, [&](CompactJobs::Offset offset) {
      bool goesOn = false;
      keyed[next++] = jobs.KeyWord(offset, field, 0, goesOn) | (goesOn ? kGoesOn : 0) | offset;
    });
  });
  if (threads == 1) {
    RangeOrder(jobs, field, keyed.data(), keyed.size()).Run();
    return keyed;
  }
  // Jobs of different first bytes are never tied, so each group is ordered
  // on its own.
  const auto groups = GroupByFirstByte(keyed.data(), keyed.size());
  RunTasks(groups.size(), threads,
           [&](std::size_t g) { RangeOrder(jobs, field, keyed.data() + groups[g].first, groups[g].second).Run(); });
  return keyed;
}

// ---------------------------------------------------------------------------
// The build.

enum class Mode {
  kAsRead,    // written as they come, linked
  kInMemory,  // held, then written in key order, linked
  kForSort,   // written as they come; the caller sorts and relinks
};

Mode mode = Mode::kForSort;
std::size_t keyField = 0;
std::int64_t serviceLimit = -1;
SlotWriter writer;
CompactJobs held;

Long RecordRelinkingEndsWith(Long count) { return count >= 3 ? count - 1 : count; }

// Leaves JobBuffer, BufferedRecord and the chain as the relinking leaves them.
void AsRelinked(Long count, const JobRecord& last) {
  FirstJob = 1;
  LastJob = count;
  JobBuffer = last;
  BufferedRecord = RecordRelinkingEndsWith(count);
}

Int16 WriteAsIs(const JobRecord& record) {
  Int16 error = 0;
  unsigned char* slot = writer.Next(error);
  if (slot == nullptr) return error;
  std::memcpy(slot, &record, sizeof record);
  return 0;
}

// Linked to the record before it and, for now, to one after it.
Int16 WriteLinked(const JobRecord& record, Long number) {
  Int16 error = 0;
  unsigned char* slot = writer.Next(error);
  if (slot == nullptr) return error;
  PutRecordInSlot(slot, record, number - 1, number + 1);
  return 0;
}

// The last record written ends the chain; it is always still held.
void EndChain(Long count) {
  if (count == 0) return;
  writer.Last()->NextJob = 0;
  const Long endsWith = RecordRelinkingEndsWith(count);
  const JobRecord* stillHeld = writer.Held(endsWith);
  AsRelinked(count, stillHeld != nullptr ? *stillHeld : writer.LastWritten());
}

// More than the service would sort in memory, or more than the compact form
// holds: what is held goes to the store in envelope order, and the rest the
// same way, for the record sort.
Int16 GiveUpMemory() {
  mode = Mode::kForSort;
  Int16 error = 0;
  held.ForEach([&error](CompactJobs::Offset offset) {
    if (error != 0) return;
    if (unsigned char* slot = writer.Next(error)) held.Expand(offset, slot, 0, 0);
  });
  held.Clear();
  return error;
}

bool ServiceTakes(Long count) {
  return serviceLimit >= 0 && std::int64_t{count} * std::int64_t{kJobSlotLength} <= serviceLimit;
}

// The slots of a piece written at once; its records made while the piece
// before it is written.
constexpr std::size_t kSlotsPerMadePiece = 256;

Int16 WriteInKeyOrder() {
  const Long count = held.Count();
  if (count == 0) return 0;
  // The sort shows its progress line as the record sort's service does.
  OpenSortProgress();
  const WorkArray<KeyedJob> order = KeyOrder(held, keyField);
  CloseSortProgress();
  ShowStatusText("");
  const auto jobs = static_cast<std::size_t>(count);
  const std::size_t pieces = (jobs + kSlotsPerMadePiece - 1) / kSlotsPerMadePiece;
  const auto jobsOf = [jobs](std::size_t piece) {
    return std::min(kSlotsPerMadePiece, jobs - piece * kSlotsPerMadePiece);
  };
  // Slot i of the store (from 0) holds the job order[i], linked to i and i + 2.
  const auto make = [&](std::size_t piece, unsigned char* slots) {
    const std::size_t first = piece * kSlotsPerMadePiece;
    const std::size_t end = first + jobsOf(piece);
    for (std::size_t i = first; i < end; ++i) {
      if (i + kAhead < end) held.Prefetch(OffsetOf(order[i + kAhead]));
      const auto number = static_cast<Long>(i + 1);
      held.Expand(OffsetOf(order[i]), slots + (i - first) * kSlot, number - 1, number < count ? number + 1 : 0);
    }
  };
  JobRecord lastLinked{};
  const auto endsWith = static_cast<std::size_t>(RecordRelinkingEndsWith(count)) - 1;
  Int16 error = 0;
  const auto take = [&](std::size_t piece, const unsigned char* slots) {
    const std::size_t first = piece * kSlotsPerMadePiece;
    if (endsWith >= first && endsWith - first < jobsOf(piece)) {
      std::memcpy(&lastLinked, slots + (endsWith - first) * kSlot, sizeof lastLinked);
    }
    error = writer.PutPiece(slots, static_cast<Long>(jobsOf(piece)));
    return error == 0;
  };
  const std::size_t threads = ThreadsFor(jobs);
  // No piece holds more jobs than there are: a short file's one piece is
  // cleared and touched as far as its jobs reach, not 48 KiB of it.
  const std::size_t pieceBytes = std::min(kSlotsPerMadePiece, jobs) * kSlot;
  MakeInOrder(pieces, threads == 1 ? 0 : threads, pieceBytes, make, take);
  if (error != 0) return error;
  AsRelinked(count, lastLinked);
  return 0;
}

void Release() {
  held.Clear();
  writer.Stop();
}

}  // namespace

std::size_t StoreBuildSharedFrom = 16384;

struct JobsPart::Held {
  CompactJobs jobs;
};

JobsPart::JobsPart() : held_(std::make_unique<Held>()) {}
JobsPart::~JobsPart() = default;
JobsPart::JobsPart(JobsPart&&) noexcept = default;
JobsPart& JobsPart::operator=(JobsPart&&) noexcept = default;

bool JobsPart::Add(const JobRecord& record, const JobTextLengths& lengths) {
  return !held_->jobs.Full() && held_->jobs.Add(record, lengths);
}

Long JobsPart::Count() const { return held_->jobs.Count(); }

bool StoreBuildTakesParts() { return mode == Mode::kInMemory && held.Count() == 0; }

Int16 AddJobParts(std::vector<JobsPart>& parts, const std::vector<std::int64_t>& jobsBefore) {
  Long total = held.Count();
  for (const JobsPart& part : parts) total += part.Count();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    parts[i].held_->jobs.ShiftLines(static_cast<std::uint64_t>(jobsBefore[i]));
  }
  JobCount = total;
  bool inMemory = ServiceTakes(total);
  for (std::size_t i = 0; i < parts.size() && inMemory; ++i) inMemory = held.Append(std::move(parts[i].held_->jobs));
  if (inMemory) return 0;
  // As the jobs would have gone one at a time: in envelope order, for the
  // record sort.
  Int16 error = GiveUpMemory();
  for (JobsPart& part : parts) {
    part.held_->jobs.ForEach([&](CompactJobs::Offset offset) {
      if (error != 0) return;
      if (unsigned char* slot = writer.Next(error)) part.held_->jobs.Expand(offset, slot, 0, 0);
    });
    part.held_->jobs.Clear();
  }
  return error;
}

void WriteLineDigits(char* digits, unsigned line) {
  digits[0] = static_cast<char>('0' + line / 10000);
  std::memcpy(digits + 1, &kDigitPairs[2 * (line / 100 % 100)], 2);
  std::memcpy(digits + 3, &kDigitPairs[2 * (line % 100)], 2);
}

void BeginStoreBuild(Int16 sortChoice) {
  serviceLimit = SortServiceLimit();
  held.Clear();
  writer.Start();
  switch (sortChoice) {
    case 0:
    case 1:
      keyField = static_cast<std::size_t>(sortChoice);
      mode = serviceLimit >= 0 ? Mode::kInMemory : Mode::kForSort;
      break;
    case 3:  // by envelope line: the write-back's order, left to the record sort
      mode = Mode::kForSort;
      break;
    default:  // the record sort leaves every other order as it is
      mode = Mode::kAsRead;
      break;
  }
}

Int16 AddBuiltJob(const JobRecord& record, const JobTextLengths& lengths) {
  switch (mode) {
    case Mode::kAsRead: return WriteLinked(record, JobCount);
    case Mode::kForSort: return WriteAsIs(record);
    case Mode::kInMemory:
      if (ServiceTakes(JobCount) && !held.Full() && held.Add(record, lengths)) return 0;
      if (const Int16 error = GiveUpMemory(); error != 0) return error;
      return WriteAsIs(record);
  }
  return 0;
}

Int16 FinishStoreBuild(bool& sortAndRelink) {
  sortAndRelink = mode == Mode::kForSort;
  Int16 error = 0;
  if (mode == Mode::kInMemory) {
    error = WriteInKeyOrder();
  } else if (mode == Mode::kAsRead) {
    EndChain(JobCount);
  }
  if (error == 0) error = writer.Flush();
  Release();
  return error;
}

void AbandonStoreBuild() { Release(); }
