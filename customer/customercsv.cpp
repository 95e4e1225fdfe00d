// customercsv.cpp - reading an office's customer export: the encoding is
// settled first (the whole file is turned into UTF-8), then the separator
// from the header line, then the rows.
#include "customer/customercsv.h"

#include <array>
#include <cstdint>

namespace customercsv {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The characters of Windows-1252 at 0x80 to 0x9F; 0 where it has none.
constexpr std::array<char32_t, 32> kWindows1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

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

// The length of the UTF-8 sequence at bytes[at], 0 when it is not one
// (overlong forms, surrogates and values above U+10FFFF included).
std::size_t Utf8SequenceAt(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > bytes.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  const bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
  const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
  return overlong || surrogate || value > 0x10FFFF ? 0 : length;
}

// Where a byte lies: its line and its field on that line, both from 1,
// counting separators and line ends outside double quotes.
struct Place {
  int line = 1;
  int column = 1;
};

Place PlaceOf(std::string_view text, std::size_t at, char separator) {
  Place place;
  bool quoted = false;
  for (std::size_t i = 0; i < at && i < text.size(); ++i) {
    const char ch = text[i];
    if (ch == '\n') ++place.line;
    if (ch == '"') quoted = !quoted;
    if (quoted) continue;
    if (ch == separator) ++place.column;
    if (ch == '\n') place.column = 1;
  }
  return place;
}

std::string Named(Place place) { return "line " + std::to_string(place.line) + ", column " + std::to_string(place.column); }

// The first byte that is not UTF-8, or npos.
std::size_t FirstNonUtf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = Utf8SequenceAt(bytes, at);
    if (length == 0) return at;
    at += length;
  }
  return std::string_view::npos;
}

std::string HexByte(std::uint8_t byte) {
  const char* digits = "0123456789ABCDEF";
  return std::string("0x") + digits[byte >> 4] + digits[byte & 15];
}

bool FromWindows1252(std::string_view bytes, char separator, std::string& text, std::string& why) {
  text.clear();
  text.reserve(bytes.size() + bytes.size() / 8);
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    const auto byte = static_cast<std::uint8_t>(bytes[at]);
    char32_t c = byte;
    if (byte >= 0x80 && byte < 0xA0) c = kWindows1252High[byte - 0x80];
    if (c == 0) {
      why = Named(PlaceOf(bytes, at, separator)) + ": byte " + HexByte(byte) + " is no character of Windows-1252";
      return false;
    }
    AppendUtf8(c, text);
  }
  return true;
}

// The file as UTF-8 text, and the encoding it was in.  The separator is the
// same byte in both encodings.
bool Decoded(std::string_view bytes, Encoding wanted, char separator, std::string& text, Encoding& used,
             std::string& why) {
  const std::size_t bad = FirstNonUtf8(bytes);
  if (wanted == Encoding::kWindows1252 || (wanted == Encoding::kFind && bad != std::string_view::npos)) {
    used = Encoding::kWindows1252;
    return FromWindows1252(bytes, separator, text, why);
  }
  used = Encoding::kUtf8;
  if (bad != std::string_view::npos) {
    why = Named(PlaceOf(bytes, bad, separator)) + ": byte " + HexByte(static_cast<std::uint8_t>(bytes[bad])) +
          " is not UTF-8 (an export in Windows-1252 needs --encoding windows-1252)";
    return false;
  }
  text.assign(bytes);
  return true;
}

// The separator that the header line uses more often outside quotes.
char SeparatorOf(std::string_view text) {
  int commas = 0;
  int semicolons = 0;
  bool quoted = false;
  for (const char ch : text) {
    if (ch == '"') quoted = !quoted;
    if (quoted) continue;
    if (ch == '\n') break;
    commas += ch == ',';
    semicolons += ch == ';';
  }
  return semicolons > commas ? ';' : ',';
}

bool Blank(const Row& row) { return row.values.size() == 1 && row.values[0].find_first_not_of(" \t") == std::string::npos; }

// The rows of the text; false at a quote that is never closed.
bool SplitRows(std::string_view text, char separator, std::vector<Row>& rows, std::string& why) {
  Row row;
  row.line = 1;
  std::string value;
  bool quoted = false;
  std::size_t quoteAt = 0;
  int line = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (quoted) {
      if (ch == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        value += '"';
        ++i;
      } else if (ch == '"') {
        quoted = false;
      } else if (ch == '\n' || ch == '\r') {
        if (ch == '\n') ++line;
        if (ch == '\n' || (i + 1 < text.size() && text[i + 1] != '\n')) value += ' ';
      } else {
        value += ch;
      }
    } else if (ch == '"') {
      quoted = true;
      quoteAt = i;
    } else if (ch == separator) {
      row.values.push_back(std::move(value));
      value.clear();
    } else if (ch == '\n') {
      if (!value.empty() && value.back() == '\r') value.pop_back();
      row.values.push_back(std::move(value));
      value.clear();
      rows.push_back(std::move(row));
      row = Row{};
      row.line = ++line;
    } else {
      value += ch;
    }
  }
  if (quoted) {
    why = Named(PlaceOf(text, quoteAt, separator)) + ": a double quote that is never closed";
    return false;
  }
  if (!value.empty() && value.back() == '\r') value.pop_back();
  row.values.push_back(std::move(value));
  rows.push_back(std::move(row));
  return true;
}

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

bool ReadTable(std::string_view bytes, Encoding wanted, Table& table, std::string& why) {
  // The mark says UTF-8; bytes after it that are not are a fault, not
  // another encoding.
  const bool marked = bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark;
  if (marked) bytes.remove_prefix(kByteOrderMark.size());
  if (marked && wanted == Encoding::kFind) wanted = Encoding::kUtf8;
  if (bytes.empty()) {
    why = "the file is empty, not even a header line";
    return false;
  }
  table.separator = SeparatorOf(bytes);
  std::string text;
  if (!Decoded(bytes, wanted, table.separator, text, table.encoding, why)) return false;
  std::vector<Row> rows;
  if (!SplitRows(text, table.separator, rows, why)) return false;
  table.rows.clear();
  for (std::size_t i = 1; i < rows.size(); ++i) {
    if (!Blank(rows[i])) table.rows.push_back(std::move(rows[i]));
  }
  return true;
}

}  // namespace customercsv
