// customerfiles.cpp - the records of the customer files, built the one way.
#include "customer/customerfiles.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

// A customer's texts wherever they stand.
struct Texts {
  std::string_view number, name, contact, phone, town;
  Int16 vt = 0;
};

Texts TextsOf(const CustomerValues& c) { return {c.number, c.name, c.contact, c.phone, c.town, c.vt}; }

// The character arrays have no terminating null, so each view takes the full width of its field,
// blanks on the right included. The views borrow from c and must not outlive it.
Texts TextsOf(const CustomerFields& c) {
  const auto view = [](const auto& field) { return std::string_view(field, sizeof field); };
  return {view(c.number), view(c.name), view(c.contact), view(c.phone), view(c.town), c.vt};
}

// Blanks on the right, cut at the width.
void Put(char* record, CustomerField field, std::string_view value) {
  const auto width = static_cast<std::size_t>(field.length);
  const std::size_t size = std::min(value.size(), width);
  // Positions count from 1, offsets from 0. A 30-byte name put at {129, 27} fills offsets 128 to
  // 154 and loses its last three bytes; a 20-byte one is followed by seven blanks.
  char* at = record + field.position - 1;
  std::memcpy(at, value.data(), size);
  std::memset(at + size, ' ', width - size);
}

const std::array<char, 256>& Capitals() {
  static const std::array<char, 256> table = [] {
    std::array<char, 256> t{};
    for (int b = 0; b < 256; ++b) t[static_cast<std::size_t>(b)] = UpperChar(static_cast<char>(b));
    return t;
  }();
  return table;
}

// Members are told apart by comparing the member pointer, so a new index over another member needs
// its own line here; otherwise it would silently be keyed by the number.
std::string_view KeyText(const CustomerFile& file, const Texts& t) {
  if (file.keyText == &CustomerValues::name) return t.name;
  if (file.keyText == &CustomerValues::contact) return t.contact;
  if (file.keyText == &CustomerValues::town) return t.town;
  if (file.keyText == &CustomerValues::phone) return t.phone;
  return t.number;
}

// The record's first file.keyLength bytes: the number in the master file;
// in an index the key text in capitals, then the number.
void PutKey(const CustomerFile& file, const Texts& t, char* key) {
  if (file.keyText == nullptr) {
    Put(key, kCustomerNumberAt, t.number);
    return;
  }
  // The text fills what lies before the number. In the name index that is 28 bytes, one more than
  // the name field; in the postcode index it is 16, so the 28-byte town is cut.
  const auto textLength = static_cast<Int16>(file.numberPosition - 1);
  Put(key, {1, textLength}, KeyText(file, t));
  const auto& capitals = Capitals();
  // The cast matters for code page 437 letters above 127: where char is signed they would give a
  // negative index.
  for (Int16 i = 0; i < textLength; ++i) key[i] = capitals[static_cast<std::uint8_t>(key[i])];
  Put(key, {file.numberPosition, kCustomerNumberAt.length}, t.number);
}

void PutRecord(const CustomerFile& file, const Texts& t, char* r) {
  std::memset(r, ' ', static_cast<std::size_t>(file.recordLength));
  if (file.keyText != nullptr) {
    PutKey(file, t, r);
    return;
  }
  Put(r, kCustomerNumberAt, t.number);
  Put(r, kTownAt, t.town);
  // Going through the unsigned type keeps the shift free of sign bits. 300 is 0x012C and is stored
  // as 2C, then 01.
  const auto vt = static_cast<std::uint16_t>(t.vt);
  r[static_cast<std::size_t>(kVtAt.position - 1)] = static_cast<char>(vt & 0xFF);
  r[static_cast<std::size_t>(kVtAt.position)] = static_cast<char>(vt >> 8);
  Put(r, kNameAt, t.name);
  Put(r, kContactAt, t.contact);
  Put(r, kPhoneAt, t.phone);
}

// ---------------------------------------------------------------------------
// The order of the keys: eight key bytes at a time, most significant first,
// each round a radix sort of the customers still tied after the round
// before.

struct Keyed {
  // Eight key bytes with the first one highest, so that comparing two words as integers orders
  // them as comparing their bytes unsigned from the left.
  std::uint64_t word;
  std::uint32_t customer;
};

// Where a file's key stands in CustomerFields: its text (capitals of the
// field, blanks past it) and then the number.
struct KeyLayout {
  std::size_t text = 0;  // offset of the field in CustomerFields
  std::size_t width = 0;
  std::size_t textLength = 0;
  std::size_t length = 0;

  explicit KeyLayout(const CustomerFile& file) : length(static_cast<std::size_t>(file.keyLength)) {
    if (file.keyText == nullptr) return;
    textLength = static_cast<std::size_t>(file.numberPosition - 1);
    // The probe serves only to measure: KeyText returns a view into it, and the distance from its
    // start is the field's offset in every CustomerFields. For the master file the return above
    // leaves textLength 0, and the key is the number alone.
    const CustomerFields probe{};
    const Texts t = TextsOf(probe);
    const std::string_view field = KeyText(file, t);
    text = static_cast<std::size_t>(field.data() - reinterpret_cast<const char*>(&probe));
    width = field.size();
  }

  // Must yield the same key bytes that PutCustomerRecord writes, or the order would not fit the
  // records. In the name index k 0 to 26 is the name, 27 a blank, 28 to 32 the number; from 33 on
  // zeros fill up the last word and tie for all customers.
  std::uint8_t Byte(const CustomerFields& c, std::size_t k) const {
    if (k < textLength) {
      return k < width ? static_cast<std::uint8_t>(
                             Capitals()[static_cast<std::uint8_t>(reinterpret_cast<const char*>(&c)[text + k])])
                       : ' ';
    }
    return k < length ? static_cast<std::uint8_t>(c.number[k - textLength]) : 0;
  }

  std::uint64_t Word(const CustomerFields& c, std::size_t round) const {
    const std::size_t from = 8 * round;
    std::uint64_t word = 0;
    // With the name index min(27, 28) is 27, so rounds 0 to 2 come this way; round 3 mixes text,
    // blank and number and goes through Byte.
    if (from + 8 <= std::min(width, textLength)) {
      // Eight capitals of the text, the case of nearly every word.
      const auto& capitals = Capitals();
      const char* at = reinterpret_cast<const char*>(&c) + text + from;
      for (std::size_t k = 0; k < 8; ++k)
        word = (word << 8) | static_cast<std::uint8_t>(capitals[static_cast<std::uint8_t>(at[k])]);
      return word;
    }
    for (std::size_t k = from; k < from + 8; ++k) word = (word << 8) | Byte(c, k);
    return word;
  }
};

// By word, a radix sort a byte at a time from the lowest, over the bytes in
// which the words differ; a few by insertion.
void SortByWord(Keyed* items, std::size_t n, Keyed* spare) {
  // Also takes n of 0 or 1, so the code below may rely on items[0].
  if (n < 64) {
    for (std::size_t i = 1; i < n; ++i) {
      const Keyed item = items[i];
      std::size_t j = i;
      for (; j > 0 && item.word < items[j - 1].word; --j) items[j] = items[j - 1];
      items[j] = item;
    }
    return;
  }
  std::uint64_t differ = 0;
  // A bit is set where some word differs from the first. Bytes that are zero here are equal in all
  // words and need no pass.
  for (std::size_t i = 1; i < n; ++i) differ |= items[i].word ^ items[0].word;
  unsigned bytes[8];
  unsigned count = 0;
  for (unsigned b = 0; b < 8; ++b) {
    if (((differ >> (8 * b)) & 0xFF) != 0) bytes[count++] = b;
  }
  std::uint32_t counts[8][256] = {};
  for (std::size_t i = 0; i < n; ++i) {
    // One reading counts for all passes, since a pass moves the items but does not change which
    // bytes they hold.
    for (unsigned k = 0; k < count; ++k) ++counts[k][(items[i].word >> (8 * bytes[k])) & 0xFF];
  }
  Keyed* from = items;
  Keyed* to = spare;
  for (unsigned k = 0; k < count; ++k) {
    std::uint32_t* at = counts[k];
    std::uint32_t sum = 0;
    for (std::size_t v = 0; v < 256; ++v) {
      const std::uint32_t here = at[v];
      // Counts become the first target index of each byte value: 3, 2, 4 turns into 0, 3, 5.
      at[v] = sum;
      sum += here;
    }
    const unsigned shift = 8 * bytes[k];
    // Reading from front to back keeps items with equal bytes in the order of the earlier passes;
    // without that the lower bytes would be lost as tie-breakers.
    for (std::size_t i = 0; i < n; ++i) to[at[(from[i].word >> shift) & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  // After an odd number of passes the sorted items stand in spare, and the caller expects them in
  // items.
  if (from != items) std::copy(from, from + n, items);
}

// Sorts by the words of this round, then each run of equal words by the next. All levels can share
// spare, because SortByWord leaves nothing in it that is needed later.
void Order(const KeyLayout& key, const std::vector<CustomerFields>& customers, Keyed* items, std::size_t n,
           Keyed* spare, std::size_t round) {
  SortByWord(items, n, spare);
  // The key is used up, which also ends the recursion for equal keys. A 33-byte key takes rounds 0
  // to 4, a 21-byte key 0 to 2, the 5-byte number round 0 alone.
  if (8 * (round + 1) >= key.length) return;
  for (std::size_t first = 0; first < n;) {
    std::size_t last = first + 1;
    while (last < n && items[last].word == items[first].word) ++last;
    if (last - first > 1) {
      for (std::size_t i = first; i < last; ++i) {
        // After sorting, neighbours in items may lie far apart in customers, so the one 16 places
        // ahead is fetched early. Its first and last byte are named because a customer can span
        // two cache lines.
        if (i + 16 < last) {
          const char* ahead = reinterpret_cast<const char*>(&customers[items[i + 16].customer]);
          __builtin_prefetch(ahead);
          __builtin_prefetch(ahead + sizeof(CustomerFields) - 1);
        }
        // The old word may be overwritten: the run's bounds are already found, and the search for
        // the next run looks only at items from last on.
        items[i].word = key.Word(customers[items[i].customer], round + 1);
      }
      Order(key, customers, items + first, last - first, spare, round + 1);
    }
    first = last;
  }
}

}  // namespace

Text CustomerRecord(const CustomerFile& file, const CustomerValues& customer) {
  Text r(static_cast<std::size_t>(file.recordLength), ' ');
  PutRecord(file, TextsOf(customer), r.data());
  return r;
}

// The record of PutRecord, from texts that have their fields' widths.
void PutCustomerRecord(const CustomerFile& file, const CustomerFields& c, char* r) {
  // The copies below take whole fields without cutting or filling, so a width changed in only one
  // of the two layouts has to stop the build.
  static_assert(sizeof c.number == kCustomerNumberAt.length && sizeof c.name == kNameAt.length &&
                sizeof c.contact == kContactAt.length && sizeof c.phone == kPhoneAt.length &&
                sizeof c.town == kTownAt.length);
  std::memset(r, ' ', static_cast<std::size_t>(file.recordLength));
  if (file.keyText == nullptr) {
    std::memcpy(r + kCustomerNumberAt.position - 1, c.number, sizeof c.number);
    std::memcpy(r + kTownAt.position - 1, c.town, sizeof c.town);
    const auto vt = static_cast<std::uint16_t>(c.vt);
    r[kVtAt.position - 1] = static_cast<char>(vt & 0xFF);
    r[kVtAt.position] = static_cast<char>(vt >> 8);
    std::memcpy(r + kNameAt.position - 1, c.name, sizeof c.name);
    std::memcpy(r + kContactAt.position - 1, c.contact, sizeof c.contact);
    std::memcpy(r + kPhoneAt.position - 1, c.phone, sizeof c.phone);
    return;
  }
  const std::string_view text = KeyText(file, TextsOf(c));
  const auto textLength = static_cast<std::size_t>(file.numberPosition - 1);
  const auto& capitals = Capitals();
  // Where the key text is wider than the field, as with the 27-byte name in 28 bytes, the rest
  // keeps the blanks set above.
  for (std::size_t k = 0; k < std::min(textLength, text.size()); ++k)
    r[k] = capitals[static_cast<std::uint8_t>(text[k])];
  std::memcpy(r + textLength, c.number, sizeof c.number);
}

std::vector<std::uint32_t> KeyOrder(const CustomerFile& file, const std::vector<CustomerFields>& customers) {
  const KeyLayout key(file);
  std::vector<Keyed> items(customers.size());
  for (std::size_t i = 0; i < customers.size(); ++i)
    items[i] = {key.Word(customers[i], 0), static_cast<std::uint32_t>(i)};
  // As large as items, since a radix pass over the whole list writes every item into it.
  std::vector<Keyed> spare(items.size());
  Order(key, customers, items.data(), items.size(), spare.data(), 0);
  std::vector<std::uint32_t> order(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) order[i] = items[i].customer;
  return order;
}
