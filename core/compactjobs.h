// compactjobs.h - the kept jobs of an intake held in memory in a compact
// form until the store is written: a job takes some 60 to 80 bytes instead
// of its 192-byte slot (the texts without their blank padding, their
// lengths, the sent mark and the envelope line number packed into six
// bytes), in blocks that never move, so that a job is named by a 32-bit
// offset.  Only the intake's store build (storebuild.cpp) and the ordering
// of its keys (keyorder.h) use it.
#pragma once

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <numeric>
#include <utility>
#include <vector>

#include "core/jobstore.h"
#include "core/storebuild.h"
#include "rtlib/rtlib.h"

namespace compact_jobs {

constexpr std::size_t kSlot = kJobSlotLength;

// ---------------------------------------------------------------------------
// Jobs in their compact form, in blocks that never move.

// The record's texts in the order they are held, the order they lie in the
// record: the sort keys first.
struct TextField {
  std::size_t offset;
  std::size_t width;
};
constexpr std::array<TextField, kEnvelopeFieldCount> kTextFields = [] {
  std::array<TextField, kEnvelopeFieldCount> fields{};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    fields[i] = {kEnvelopeFields[kRecordOrder[i]].recordOffset, kEnvelopeFields[kRecordOrder[i]].width};
  }
  return fields;
}();
static_assert(kRecordOrder[0] == kShortNameField && kRecordOrder[1] == kFaxField);
// Bits of each text's length in the header: as many as its width needs.
constexpr std::array<unsigned, kEnvelopeFieldCount> kLengthBits = [] {
  std::array<unsigned, kEnvelopeFieldCount> bits{};
  for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<unsigned>(std::bit_width(kTextFields[i].width));
  return bits;
}();
constexpr unsigned kSentBit = 27;
static_assert(std::accumulate(kLengthBits.begin(), kLengthBits.end(), 0u) == kSentBit);
constexpr unsigned kLineShift = 28;  // 17 bits: 0..99999
constexpr std::size_t kHeaderBytes = 6;
constexpr std::size_t kLargestJob = [] {
  std::size_t bytes = kHeaderBytes;
  for (const TextField& field : kTextFields) bytes += field.width;
  return bytes;
}();
constexpr std::size_t kArenaBlock = 256 * 1024;
__extension__ using Word128 = unsigned __int128;
// The key bytes compared in one round: as many as a 128-bit number holds
// beside a job's offset and a mark.
constexpr std::size_t kWordBytes = 11;
// Every job may be read and written a whole field's width past its texts.
constexpr std::size_t kArenaRoom = 128;

#ifndef __SSE2__
inline const std::array<unsigned char, 128> kBlanks = [] {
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
inline bool LineValue(const JobRecord& record, std::uint64_t& value) {
  value = 0;
  for (const char c : record.EnvelopeLine) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

inline bool Compactable(const JobRecord& record) {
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
  // The memory the jobs take, their blocks whole.
  std::size_t Bytes() const {
    return blocks_.empty() ? 0 : kFirstBlock + kArenaRoom + (blocks_.size() - 1) * (kArenaBlock + kArenaRoom);
  }
  // Offsets stay below 2^32.
  bool Full() const { return blocks_.size() >= kMaxBlocks && blocks_.back().used + kLargestJob > blocks_.back().size; }

  // False when the record does not fit the compact form.
  bool Add(const JobRecord& record, const JobTextLengths& lengths) {
    std::uint64_t line = 0;
    if (!Compactable(record) || !LineValue(record, line)) return false;
    if (blocks_.empty() || blocks_.back().used + kLargestJob > blocks_.back().size) AddBlock();
    Block& block = blocks_.back();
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
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
      for (std::size_t at = 0; at < blocks_[b].used; at += Size(blocks_[b].bytes.data() + at)) {
        visit(static_cast<Offset>(b * kArenaBlock + at));
      }
    }
  }

  // The record in its slot, with the links given, and its note after it.
  void Expand(Offset offset, unsigned char* record, Long previous, Long next) const {
    const unsigned char* at = Job(offset);
    const std::uint64_t header = Header(at);
    at += kHeaderBytes;
    std::memcpy(record + offsetof(JobRecord, PrevJob), &previous, sizeof previous);
    std::memcpy(record + offsetof(JobRecord, NextJob), &next, sizeof next);
    unsigned shift = 0;
    [&]<std::size_t... I>(std::index_sequence<I...>) { (ExpandText<I>(record, at, header, shift), ...); }
    (std::make_index_sequence<kTextFields.size()>());
    const auto line = static_cast<unsigned>((header >> kLineShift) & ((1u << 17) - 1));
    WriteLineDigits(reinterpret_cast<char*>(record + offsetof(JobRecord, EnvelopeLine)), line);
    const Int16 marks[3] = {0, 0, static_cast<Int16>((header >> kSentBit) & 1)};
    std::memcpy(record + offsetof(JobRecord, RemovalMark), marks, sizeof marks);
    PutSlotNote(record + sizeof(JobRecord));
  }

  // kWordBytes bytes of the key text `field` (0 short name, 1 fax number)
  // from byte `from` on, in the upper bits of a number that compares as the
  // bytes do unsigned: blanks beyond the text up to the field's width, zeros
  // beyond the width, the lowest 40 bits zeros.  goesOn: the text has bytes
  // past these.
  Word128 KeyWord(Offset offset, std::size_t field, std::size_t from, bool& goesOn) const {
    const unsigned char* at = Job(offset);
    const std::uint64_t header = Header(at);
    const std::size_t nameLength = header & ((1u << kLengthBits[0]) - 1);
    const std::size_t length = field == 0 ? nameLength : (header >> kLengthBits[0]) & ((1u << kLengthBits[1]) - 1);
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
    std::size_t made;  // bytes from the start whose pages are made
    std::size_t size;  // room for jobs; kArenaRoom more lie after it
  };

  void AddBlock() {
    const std::size_t size = blocks_.empty() ? kFirstBlock : kArenaBlock;
    const std::size_t made = blocks_.size() == 1 ? kFirstPages : size + kArenaRoom;
    blocks_.push_back({WorkArray<unsigned char>(size + kArenaRoom, made), 0, made, size});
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

// How many jobs ahead their bytes are asked for.
constexpr std::size_t kAhead = 16;

}  // namespace compact_jobs
