// customercsv.cpp - reading an office's customer export: the first reading
// settles the byte order mark, the separator (from the header line), the
// encoding and whether every quote is closed; the second splits the rows.
// The values are split on the file's own bytes: the separator, quotes and
// line ends are the same bytes in both encodings, and a value in
// Windows-1252 is turned into UTF-8 on its own.
#include "customer/customercsv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>

namespace customercsv {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kBlock = 128 * 1024;
constexpr std::uint64_t kNowhere = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// The characters of Windows-1252 at 0x80 to 0x9F; 0 where it has none.
constexpr std::array<char32_t, 32> kWindows1252High = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                                       0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char32_t Windows1252Character(std::uint8_t byte) {
  return byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80] : byte;
}

void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The length a UTF-8 sequence with this first byte has; 0 for a byte that
// begins none.
std::size_t Utf8LengthOf(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The length of the UTF-8 sequence at bytes[at], 0 when it is not one
// (overlong forms, surrogates and values above U+10FFFF included).
std::size_t Utf8SequenceAt(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = byte(at);
  const std::size_t length = Utf8LengthOf(lead);
  if (length <= 1) return length;
  if (at + length > bytes.size()) return 0;
  char32_t value = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  const bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
  const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
  return overlong || surrogate || value > 0x10FFFF ? 0 : length;
}

// A byte of Windows-1252 in UTF-8; nothing for the bytes it has no
// character for, which only a file changed since its first reading holds.
void AppendWindows1252(std::uint8_t byte, std::string& out) {
  if (const char32_t c = Windows1252Character(byte); c != 0) AppendUtf8(c, out);
}

bool AllAscii(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return (word & kHighBits) == 0;
}

// The first byte from from on that Windows-1252 has no character for, or n.
std::size_t FirstNotWindows1252(const char* d, std::size_t from, std::size_t n) {
  for (std::size_t i = from; i < n; ++i) {
    while (i + 8 <= n && AllAscii(d + i)) i += 8;
    if (i < n && Windows1252Character(static_cast<std::uint8_t>(d[i])) == 0) return i;
  }
  return n;
}

std::string HexByte(std::uint8_t byte) {
  const char* digits = "0123456789ABCDEF";
  return std::string("0x") + digits[byte >> 4] + digits[byte & 15];
}

// Whether one of the eight bytes of word is byte.
bool Holds(std::uint64_t word, char byte) {
  const std::uint64_t x = word ^ (kOnes * static_cast<std::uint8_t>(byte));
  return ((x - kOnes) & ~x & kHighBits) != 0;
}

// The bytes that end a run of a value's plain bytes, outside and inside
// quotes; with the bytes from 0x80 on for Windows-1252, which are turned
// into UTF-8.
struct StopBytes {
  std::array<bool, 256> table{};
  char a, b, c;
  std::uint64_t high;
  StopBytes(char a_, char b_, char c_, bool windows1252) : a(a_), b(b_), c(c_), high(windows1252 ? kHighBits : 0) {
    for (const char ch : {a, b, c}) table[static_cast<std::uint8_t>(ch)] = true;
    for (int byte = 0x80; byte < 0x100 && windows1252; ++byte) table[static_cast<std::size_t>(byte)] = true;
  }
  // The first stop from i on, or n.
  std::size_t Next(const char* d, std::size_t i, std::size_t n) const {
    for (; i + 8 <= n; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, d + i, sizeof word);
      if ((word & high) != 0 || Holds(word, a) || Holds(word, b) || Holds(word, c)) break;
    }
    while (i < n && !table[static_cast<std::uint8_t>(d[i])]) ++i;
    return i;
  }
};

struct Stops {
  StopBytes outside, inside;
  Stops(char separator, bool windows1252)
      : outside('"', '\n', separator, windows1252), inside('"', '\n', '\r', windows1252) {}
};

}  // namespace

const char* EncodingName(Encoding encoding) { return encoding == Encoding::kWindows1252 ? "Windows-1252" : "UTF-8"; }

bool EncodingNamed(std::string_view name, Encoding& encoding) {
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "utf-8" || lower == "utf8") {
    encoding = Encoding::kUtf8;
  } else if (lower == "windows-1252" || lower == "cp1252") {
    encoding = Encoding::kWindows1252;
  } else {
    return false;
  }
  return true;
}

Reader::Reader(std::string_view bytes) : whole_(bytes) {}

Reader::Reader(int fd) : fd_(fd) {}

bool Reader::Rewind(std::size_t from) {
  atEnd_ = false;
  at_ = 0;
  if (fd_ < 0) {
    data_ = whole_;
    blockStart_ = 0;
    at_ = from;
    atEnd_ = true;
    return true;
  }
  blockStart_ = from;
  data_ = {};
  More(0);
  return !readFailed_;
}

bool Reader::More(std::size_t keep) {
  if (fd_ < 0 || atEnd_) return false;
  const std::size_t kept = data_.size() - keep;
  if (block_.empty()) block_.resize(kBlock);
  // A row longer than a block: the block grows.
  if (kept == block_.size()) block_.resize(block_.size() * 2);
  std::memmove(block_.data(), block_.data() + keep, kept);  // data_ begins the block
  blockStart_ += keep;
  std::size_t filled = kept;
  while (filled < block_.size()) {
    const std::uint64_t at = blockStart_ + filled;
    std::size_t wanted = block_.size() - filled;
    if (fileEnd_ != kNowhere) {
      if (at >= fileEnd_) {
        atEnd_ = true;
        break;
      }
      wanted = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, fileEnd_ - at));
    }
    const ssize_t got = ::pread(fd_, block_.data() + filled, wanted, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // The second reading finds the file shorter than the first did.
      if (got < 0 || fileEnd_ != kNowhere) readFailed_ = true;
      atEnd_ = true;
      break;
    }
    filled += static_cast<std::size_t>(got);
  }
  data_ = std::string_view(block_.data(), filled);
  return filled > kept;
}

bool Reader::Open(Encoding wanted, std::string& why) {
  why.clear();
  if (fd_ >= 0) {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
      readFailed_ = true;
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      // Read once, into memory.
      char chunk[65536];
      for (;;) {
        const ssize_t got = ::read(fd_, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
          readFailed_ = true;
          return false;
        }
        if (got == 0) break;
        held_.append(chunk, static_cast<std::size_t>(got));
      }
      whole_ = held_;
      fd_ = -1;
    }
  }
  fileEnd_ = kNowhere;
  encoding_ = wanted;
  if (!ScanWhole(why)) return false;
  headerRead_ = finished_ = false;
  line_ = 1;
  return Rewind(start_);
}

// The first reading.  Each look keeps where it got to in the file: the look
// for UTF-8 and the one for quotes may need bytes of the next block to
// decide, which the block then keeps.
bool Reader::ScanWhole(std::string& why) {
  if (!Rewind(0)) return false;
  while (data_.size() < kByteOrderMark.size() && More(0)) {
  }
  if (readFailed_) return false;
  // The mark says UTF-8; bytes after it that are not are a fault, not
  // another encoding.
  const bool marked = data_.substr(0, kByteOrderMark.size()) == kByteOrderMark;
  start_ = marked ? kByteOrderMark.size() : 0;
  if (marked && encoding_ == Encoding::kFind) encoding_ = Encoding::kUtf8;
  // A file found not to be UTF-8 is looked at again for Windows-1252 (below).
  const bool mayBeWindows1252 = encoding_ == Encoding::kWindows1252;

  std::uint64_t plainNext = start_, quoteNext = start_, utf8Next = start_;
  std::uint64_t notUtf8 = kNowhere, notWindows1252 = kNowhere, quoteAt = 0;
  std::uint8_t notUtf8Byte = 0, notWindows1252Byte = 0;
  bool quoted = false;
  bool headerDone = false, headerQuoted = false;
  int commas = 0, semicolons = 0;
  bool any = false;
  lineEnds_ = 0;
  for (;;) {
    const char* d = data_.data();
    const std::size_t n = data_.size();
    const std::uint64_t base = blockStart_;
    const auto in = [base](std::uint64_t at) { return static_cast<std::size_t>(at - base); };
    std::size_t from = in(plainNext);
    any = any || from < n;
    lineEnds_ += static_cast<std::size_t>(std::count(d + from, d + n, '\n'));
    // The separator that the header line uses more often outside quotes.
    for (std::size_t i = from; i < n && !headerDone; ++i) {
      const char ch = d[i];
      if (ch == '"') headerQuoted = !headerQuoted;
      if (headerQuoted) continue;
      if (ch == '\n') headerDone = true;
      commas += ch == ',';
      semicolons += ch == ';';
    }
    if (mayBeWindows1252 && notWindows1252 == kNowhere) {
      if (const std::size_t at = FirstNotWindows1252(d, from, n); at < n)
        notWindows1252 = base + at, notWindows1252Byte = static_cast<std::uint8_t>(d[at]);
    }
    plainNext = base + n;
    // Quotes as the rows are split: a quote opens, and inside a doubled one
    // stands for itself.
    std::size_t q = in(quoteNext);
    for (; q < n; ++q) {
      const void* found = std::memchr(d + q, '"', n - q);
      if (found == nullptr) {
        q = n;
        break;
      }
      q = static_cast<std::size_t>(static_cast<const char*>(found) - d);
      if (!quoted) {
        quoted = true;
        quoteAt = base + q;
      } else if (q + 1 == n && !atEnd_) {
        break;  // the next byte decides
      } else if (q + 1 < n && d[q + 1] == '"') {
        ++q;
      } else {
        quoted = false;
      }
    }
    quoteNext = base + q;
    std::size_t u = in(utf8Next);
    while (notUtf8 == kNowhere && u < n) {
      if (u + 8 <= n) {
        std::uint64_t word;
        std::memcpy(&word, d + u, sizeof word);
        if (const std::uint64_t high = word & kHighBits; high != 0) {
          static_assert(std::endian::native == std::endian::little);
          u += static_cast<std::size_t>(std::countr_zero(high)) / 8;  // to the first byte from 0x80 on
        } else {
          u += 8;
          continue;
        }
      }
      const auto lead = static_cast<std::uint8_t>(d[u]);
      if (lead < 0x80) {
        ++u;
        continue;
      }
      if (lead >= 0xC2 && lead <= 0xDF && u + 1 < n && (static_cast<std::uint8_t>(d[u + 1]) & 0xC0) == 0x80) {
        u += 2;  // the umlauts
        continue;
      }
      if (u + std::max<std::size_t>(Utf8LengthOf(lead), 1) > n && !atEnd_) break;  // the sequence goes on
      const std::size_t length = Utf8SequenceAt(std::string_view(d, n), u);
      if (length == 0) {
        notUtf8 = base + u, notUtf8Byte = lead;
        break;
      }
      u += length;
    }
    utf8Next = base + std::min(u, n);
    if (atEnd_) break;
    std::uint64_t keep = quoteNext;
    if (notUtf8 == kNowhere) keep = std::min(keep, utf8Next);
    More(in(std::min<std::uint64_t>(keep, base + n)));
    if (readFailed_) return false;
  }
  fileEnd_ = blockStart_ + data_.size();
  if (!any) {
    why = "the file is empty, not even a header line";
    return false;
  }
  separator_ = semicolons > commas ? ';' : ',';
  if (encoding_ == Encoding::kWindows1252 || (encoding_ == Encoding::kFind && notUtf8 != kNowhere)) {
    if (encoding_ == Encoding::kFind) {
      encoding_ = Encoding::kWindows1252;
      Rewind(start_);
      for (bool more = true; more && notWindows1252 == kNowhere && !readFailed_; more = More(data_.size())) {
        if (const std::size_t at = FirstNotWindows1252(data_.data(), at_, data_.size()); at < data_.size())
          notWindows1252 = blockStart_ + at, notWindows1252Byte = static_cast<std::uint8_t>(data_[at]);
      }
      if (readFailed_) return false;
    }
    if (notWindows1252 != kNowhere) {
      why = PlaceAt(notWindows1252) + ": byte " + HexByte(notWindows1252Byte) + " is no character of Windows-1252";
      return false;
    }
  } else {
    encoding_ = Encoding::kUtf8;
    if (notUtf8 != kNowhere) {
      why = PlaceAt(notUtf8) + ": byte " + HexByte(notUtf8Byte) +
            " is not UTF-8 (an export in Windows-1252 needs --encoding windows-1252)";
      return false;
    }
  }
  if (quoted) {
    why = PlaceAt(quoteAt) + ": a double quote that is never closed";
    return false;
  }
  return true;
}

// Where a byte lies: its line and its field on that line, both from 1,
// counting separators and line ends outside double quotes.
std::string Reader::PlaceAt(std::uint64_t offset) {
  int line = 1;
  int column = 1;
  bool quoted = false;
  Rewind(start_);
  for (bool more = true; more && !readFailed_; more = More(data_.size())) {
    const std::uint64_t base = blockStart_;
    for (std::size_t i = at_; i < data_.size() && base + i < offset; ++i) {
      const char ch = data_[i];
      if (ch == '\n') ++line;
      if (ch == '"') quoted = !quoted;
      if (quoted) continue;
      if (ch == separator_) ++column;
      if (ch == '\n') column = 1;
    }
    if (base + data_.size() >= offset) break;
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// A row on one line whose quotes, if any, each enclose a whole value without
// a doubled quote or a CR inside, as most rows are: its values are the runs
// between the separators and the quotes, as they stand.  kNotPlain for any
// other row.
Reader::Parsed Reader::PlainRow(int& line, std::vector<std::string_view>& values) {
  const char* d = data_.data();
  const std::size_t n = data_.size();
  const std::size_t i = at_;
  const auto find = [d](char byte, std::size_t from, std::size_t to) {
    const void* at = std::memchr(d + from, byte, to - from);
    return at == nullptr ? to : static_cast<std::size_t>(static_cast<const char*>(at) - d);
  };
  const std::size_t lineEnd = find('\n', i, n);
  if (lineEnd == n && !atEnd_) return Parsed::kMore;
  // The CR of a CR LF is left out; any other CR needs the full rules.
  const std::size_t end = lineEnd > i && d[lineEnd - 1] == '\r' ? lineEnd - 1 : lineEnd;
  if (find('\r', i, end) != end) return Parsed::kNotPlain;
  values.clear();
  std::size_t quote = find('"', i, end);
  for (std::size_t from = i;;) {
    std::size_t to;    // the value's end
    std::size_t next;  // after it: its separator, or the row's end
    if (quote == from && from < end) {
      to = find('"', from + 1, end);
      next = to + 1;
      if (to == end || (next != end && d[next] != separator_)) return Parsed::kNotPlain;
      ++from;
      quote = find('"', next, end);
    } else {
      to = next = find(separator_, from, end);
      if (quote < to) return Parsed::kNotPlain;  // a quote within the value
    }
    values.emplace_back(d + from, to - from);
    if (next >= end) break;
    from = next + 1;
  }
  line = line_;
  if (lineEnd == n) {
    finished_ = true;
    at_ = n;
  } else {
    ++line_;
    at_ = lineEnd + 1;
  }
  return Parsed::kRow;
}

// One row from at_, as the whole text would be split: a quote opens a
// quoted part anywhere in a value, a doubled quote inside stands for itself,
// a line end inside (LF, CR LF or a CR alone) becomes one blank, and a CR
// before the row's LF is left out.  kMore when the block ends first.
Reader::Parsed Reader::ParseRow(int& line, std::vector<std::string_view>& values) {
  static const Stops stops[2][2] = {{Stops(',', false), Stops(',', true)}, {Stops(';', false), Stops(';', true)}};
  const Stops& stop = stops[separator_ == ';'][encoding_ == Encoding::kWindows1252];
  const char* d = data_.data();
  const std::size_t n = data_.size();
  std::size_t i = at_;
  int lines = line_;
  pieces_.clear();
  scratch_.clear();
  if (encoding_ == Encoding::kUtf8) {
    const Parsed parsed = PlainRow(line, values);
    if (parsed != Parsed::kNotPlain) return parsed;
  }
  Piece piece{false, i, 0};
  bool quoted = false;
  bool rowEnds = false;
  // A value that is a run of the block's bytes stays there; one that needs
  // changing is copied, from its start, into scratch_.
  const auto toScratch = [&](std::size_t to) {
    if (!piece.copied) {
      const std::size_t from = piece.at;
      piece.copied = true;
      piece.at = scratch_.size();
      scratch_.append(d + from, to - from);
    }
  };
  const auto finish = [&](std::size_t to, bool lineEnd) {
    if (piece.copied) {
      piece.size = scratch_.size() - piece.at;
      if (lineEnd && piece.size > 0 && scratch_.back() == '\r') scratch_.pop_back(), --piece.size;
    } else {
      piece.size = to - piece.at;
      if (lineEnd && piece.size > 0 && d[to - 1] == '\r') --piece.size;
    }
    pieces_.push_back(piece);
  };
  while (!rowEnds) {
    if (!quoted) {
      const std::size_t run = stop.outside.Next(d, i, n);
      if (piece.copied) scratch_.append(d + i, run - i);
      i = run;
      if (i == n) {
        if (!atEnd_) return Parsed::kMore;
        finish(i, true);
        finished_ = true;
        break;
      }
      const char ch = d[i];
      if (ch == '"') {
        toScratch(i);
        quoted = true;
      } else if (ch == separator_) {
        finish(i, false);
        piece = Piece{false, i + 1, 0};
      } else if (ch == '\n') {
        finish(i, true);
        ++lines;
        rowEnds = true;
      } else {
        toScratch(i);
        AppendWindows1252(static_cast<std::uint8_t>(ch), scratch_);
      }
      ++i;
    } else {
      const std::size_t run = stop.inside.Next(d, i, n);
      scratch_.append(d + i, run - i);
      i = run;
      if (i == n) {
        if (!atEnd_) return Parsed::kMore;
        finish(i, false);  // not closed: only when the file changed after the first reading
        finished_ = true;
        break;
      }
      const char ch = d[i];
      const bool last = i + 1 == n;
      if ((ch == '"' || ch == '\r') && last && !atEnd_) return Parsed::kMore;
      if (ch == '"') {
        if (!last && d[i + 1] == '"') {
          scratch_ += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else if (ch == '\n') {
        ++lines;
        scratch_ += ' ';
      } else if (ch == '\r') {
        if (!last && d[i + 1] != '\n') scratch_ += ' ';
      } else {
        AppendWindows1252(static_cast<std::uint8_t>(ch), scratch_);
      }
      ++i;
    }
  }
  values.clear();
  for (const Piece& p : pieces_) {
    values.emplace_back(p.copied ? std::string_view(scratch_).substr(p.at, p.size)
                                 : std::string_view(d + p.at, p.size));
  }
  line = line_;
  line_ = lines;
  at_ = i;
  return Parsed::kRow;
}

bool Reader::Next(int& line, std::vector<std::string_view>& values) {
  for (;;) {
    if (finished_ || readFailed_) return false;
    const Parsed parsed = ParseRow(line, values);
    if (parsed == Parsed::kMore) {
      More(at_);
      at_ = 0;
      continue;
    }
    if (!headerRead_) {
      headerRead_ = true;
      continue;
    }
    const bool blank = values.size() == 1 && values[0].find_first_not_of(" \t") == std::string_view::npos;
    if (!blank) return true;
  }
}

bool ReadTable(std::string_view bytes, Encoding wanted, Table& table, std::string& why) {
  Reader reader(bytes);
  if (!reader.Open(wanted, why)) return false;
  table.encoding = reader.encoding();
  table.separator = reader.separator();
  table.rows.clear();
  Row row;
  std::vector<std::string_view> values;
  while (reader.Next(row.line, values)) {
    row.values.assign(values.begin(), values.end());
    table.rows.push_back(row);
  }
  return true;
}

}  // namespace customercsv
