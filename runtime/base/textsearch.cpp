// textsearch.cpp - LocateInText, the forward search through the text of an
// open file that the viewer's F2/F3 and its page jumps use.
//
// The text is read once from the search's start, in pieces that stay in the
// cache, and searched where it lies; no piece is ever copied into capitals.
// Sixteen places at a time are sifted by the pattern's first and last byte,
// each compared with the bytes that fold to it (a letter and its capital);
// the few places that pass are compared byte by byte through the table of
// capitals.  A "?" at either end of the pattern only asks for a byte there
// (the viewer's whole-word search wraps its term in two), so the sieve uses
// the outermost bytes that are no "?".  Consecutive pieces keep the bytes the
// next places still need, so a place across two pieces is found like any
// other.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "rtlib/rtlib.h"
#include "runtime/base/ctrlzend.h"

namespace runtime {
namespace {

constexpr Long kPiece = 64 * 1024;  // as the text's end is looked for (ctrlzend.cpp)
constexpr char kAnyByte = '?';
constexpr Long kLanes = 16;

using ByteTable = std::array<std::uint8_t, 256>;
using Lanes = std::uint8_t __attribute__((vector_size(kLanes)));

// The capital of every byte, as UpperCase gives it.
const ByteTable& Capitals() {
  static const ByteTable table = [] {
    ByteTable made{};
    for (int b = 0; b < 256; ++b) made[b] = static_cast<std::uint8_t>(UpperCase(Text(1, static_cast<char>(b)))[0]);
    return made;
  }();
  return table;
}

const ByteTable& SameBytes() {
  static const ByteTable table = [] {
    ByteTable made{};
    for (int b = 0; b < 256; ++b) made[b] = static_cast<std::uint8_t>(b);
    return made;
  }();
  return table;
}

Lanes Load(const std::uint8_t* at) {
  Lanes lanes;
  std::memcpy(&lanes, at, sizeof lanes);
  return lanes;
}

// Bit i set: lane i is set (all its bits are, as comparisons leave them).
unsigned LanesSet(const Lanes& lanes) {
#if defined(__SSE2__)
  __m128i bytes;
  std::memcpy(&bytes, &lanes, sizeof bytes);
  return static_cast<unsigned>(_mm_movemask_epi8(bytes));
#else
  unsigned set = 0;
  for (Long i = 0; i < kLanes; ++i) set |= lanes[i] != 0 ? 1U << i : 0U;
  return set;
#endif
}

// The bytes that may stand at one place of the pattern: those that fold to
// its byte, or any byte at all.
struct Sieve {
  bool any = true;
  std::uint8_t one = 0;
  std::uint8_t other = 0;

  Sieve() = default;
  Sieve(std::uint8_t capital, const ByteTable& fold) {
    int count = 0;
    for (int b = 0; b < 256; ++b) {
      if (fold[b] != capital) continue;
      (count == 0 ? one : other) = static_cast<std::uint8_t>(b);
      ++count;
    }
    if (count == 1) other = one;
    any = count == 0 || count > 2;
  }

  Lanes Passing(const Lanes& bytes) const {
    if (any) return ~Lanes{};
    return reinterpret_cast<Lanes>((bytes == one) | (bytes == other));
  }
};

class Pattern {
 public:
  Pattern(const Text& pattern, const ByteTable& fold, const Text& edges)
      : fold_(fold), size_(static_cast<Long>(pattern.size())) {
    const auto first = pattern.find_first_not_of(kAnyByte);
    const auto last = pattern.find_last_not_of(kAnyByte);
    for (std::size_t k = 0; k < pattern.size(); ++k) {
      wild_.push_back(pattern[k] == kAnyByte ? 1 : 0);
      capitals_.push_back(fold_[static_cast<std::uint8_t>(pattern[k])]);
    }
    if (first != Text::npos) {
      firstAt_ = static_cast<Long>(first);
      lastAt_ = static_cast<Long>(last);
      first_ = Sieve(capitals_[first], fold_);
      last_ = Sieve(capitals_[last], fold_);
    }
    edged_ = !edges.empty();
    for (const char ch : edges) edge_[static_cast<std::uint8_t>(ch)] = true;
  }

  Long size() const { return size_; }

  // The first place at or after p in data[0, have), -1 if none; next is then
  // the first place still to look at once more bytes follow.  textEnds: no
  // bytes follow.
  Long Find(const std::uint8_t* data, Long have, Long p, bool textEnds, Long& next) const {
    const Long stop = have - size_;  // the last place that fits
    for (; p + kLanes - 1 <= stop; p += kLanes) {
      const Lanes passing = first_.Passing(Load(data + p + firstAt_)) & last_.Passing(Load(data + p + lastAt_));
      for (unsigned set = LanesSet(passing); set != 0; set &= set - 1) {
        const Long i = std::countr_zero(set);
        if (Matches(data + p + i)) return p + i;
      }
    }
    for (; textEnds && p <= stop; ++p) {
      if (Matches(data + p)) return p;
    }
    next = p;
    return -1;
  }

 private:
  bool Matches(const std::uint8_t* place) const {
    for (Long j = 0; j < size_; ++j) {
      if (wild_[j] == 0 && fold_[place[j]] != capitals_[j]) return false;
    }
    return !edged_ || (edge_[place[0]] && edge_[place[size_ - 1]]);
  }

  const ByteTable& fold_;
  Long size_;
  std::vector<std::uint8_t> capitals_;
  std::vector<std::uint8_t> wild_;  // 1: "?" there
  Long firstAt_ = 0;                // the outermost places that are no "?"
  Long lastAt_ = 0;
  Sieve first_;
  Sieve last_;
  bool edged_ = false;
  std::array<bool, 256> edge_{};
};

}  // namespace
}  // namespace runtime

Long LocateInText(Int16 fileNumber, Long offset, const Text& pattern, Int16 noCase, const Text& edges) {
  using namespace runtime;
  const int fd = OsHandle(fileNumber);
  if (fd < 0 || pattern.empty()) return -1;
  const Pattern wanted(pattern, noCase != 0 ? Capitals() : SameBytes(), edges);
  std::vector<std::uint8_t> piece(static_cast<std::size_t>(kPiece + wanted.size()));
  const Long room = static_cast<Long>(piece.size());
  Long start = std::max<Long>(offset, 0);  // the file offset of piece[0]
  Long have = 0;
  Long place = 0;
  for (;;) {
    const Long got = ReadTextAt(fd, start + have, piece.data() + have, room - have);
    if (got < 0) return -1;
    const bool textEnds = got < room - have;
    have += got;
    Long next = place;
    const Long found = wanted.Find(piece.data(), have, place, textEnds, next);
    if (found >= 0) return start + found;
    if (textEnds) return -1;
    std::memmove(piece.data(), piece.data() + next, static_cast<std::size_t>(have - next));
    start += next;
    have -= next;
    place = 0;
  }
}
