// customercsv.h - an office's customer list as spreadsheet programs export
// it: a header line, "," or ";" between the fields (the header line tells
// which), fields in double quotes that may hold the separator, doubled
// quotes and line breaks, CR LF or LF line ends, UTF-8 with or without its
// byte order mark, or Windows-1252.  The values come out in UTF-8; a line
// break inside a quoted field becomes one blank, since no customer field
// holds one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace customercsv {

enum class Encoding { kFind, kUtf8, kWindows1252 };

// "UTF-8" or "Windows-1252".
const char* EncodingName(Encoding encoding);
// The --encoding names: utf-8, utf8, windows-1252, cp1252 (any case).
bool EncodingNamed(std::string_view name, Encoding& encoding);

// The rows of an export, one at a time, so that a large file is never held
// whole: a regular file is read twice in blocks, first to settle the encoding
// and to find a quote that is never closed (both are faults of the whole
// file, named before any row), then for the rows.  Bytes in memory, and a
// file that cannot be read twice (a pipe), are read from memory.
class Reader {
 public:
  explicit Reader(std::string_view bytes);
  // The descriptor stays the caller's.
  explicit Reader(int fd);
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // kFind takes a file with the byte order mark or in valid UTF-8 as UTF-8
  // and anything else as Windows-1252.  False with why, which names the line
  // (and the column, counted from 1) of the first fault, or says that the
  // file cannot be read (ReadFailed).
  bool Open(Encoding wanted, std::string& why);
  Encoding encoding() const { return encoding_; }
  char separator() const { return separator_; }
  // More than there are rows: the file's line ends, and one.
  std::size_t LineCount() const { return lineEnds_ + 1; }

  // The next row after the header line that is not blank (blanks and tabs
  // alone); false at the end, and when the file could not be read again
  // (ReadFailed).  line is where the row begins, counted from 1; the values
  // stay valid until the next call.
  bool Next(int& line, std::vector<std::string_view>& values);
  bool ReadFailed() const { return readFailed_; }

 private:
  enum class Parsed { kRow, kMore, kNotPlain };
  struct Piece {
    bool copied = false;  // in scratch_, else in the block
    std::size_t at = 0;
    std::size_t size = 0;
  };

  bool Rewind(std::size_t from);
  // Keeps the bytes from keep on, reads what follows them; false at the end.
  bool More(std::size_t keep);
  bool ScanWhole(std::string& why);
  std::string PlaceAt(std::uint64_t offset);
  Parsed ParseRow(int& line, std::vector<std::string_view>& values);
  Parsed PlainRow(int& line, std::vector<std::string_view>& values);

  int fd_ = -1;
  std::string held_;        // a file read whole
  std::string_view whole_;  // the bytes in memory, when there are
  std::string block_;       // the bytes of the file from blockStart_
  std::uint64_t blockStart_ = 0;
  std::uint64_t fileEnd_ = 0;  // as the first reading found it
  std::string_view data_;      // what is read of the block (whole_ for bytes in memory)
  bool atEnd_ = false;         // data_ reaches the end of the file
  std::size_t at_ = 0;         // the next byte of data_ to parse
  std::uint64_t start_ = 0;    // after the byte order mark

  Encoding encoding_ = Encoding::kUtf8;
  char separator_ = ',';
  std::size_t lineEnds_ = 0;
  int line_ = 1;
  bool headerRead_ = false;
  bool finished_ = false;
  bool readFailed_ = false;
  std::string scratch_;
  std::vector<Piece> pieces_;
};

struct Row {
  int line = 0;  // where the row begins, counted from 1
  std::vector<std::string> values;
};

struct Table {
  Encoding encoding = Encoding::kUtf8;  // the one the file was read in
  char separator = ',';
  std::vector<Row> rows;  // the header line left out, blank lines too
};

// All rows of bytes in memory at once, as Reader gives them.
bool ReadTable(std::string_view bytes, Encoding wanted, Table& table, std::string& why);

}  // namespace customercsv
