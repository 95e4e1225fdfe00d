// customercsv.h - an office's customer list as spreadsheet programs export
// it: a header line, "," or ";" between the fields (the header line tells
// which), fields in double quotes that may hold the separator, doubled
// quotes and line breaks, CR LF or LF line ends, UTF-8 with or without its
// byte order mark, or Windows-1252.  The values come out in UTF-8; a line
// break inside a quoted field becomes one blank, since no customer field
// holds one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace customercsv {

enum class Encoding { kFind, kUtf8, kWindows1252 };

// "UTF-8" or "Windows-1252".
const char* EncodingName(Encoding encoding);
// The --encoding names: utf-8, utf8, windows-1252, cp1252 (any case).
bool EncodingNamed(std::string_view name, Encoding& encoding);

struct Row {
  int line = 0;  // where the row begins, counted from 1
  std::vector<std::string> values;
};

struct Table {
  Encoding encoding = Encoding::kUtf8;  // the one the file was read in
  char separator = ',';
  std::vector<Row> rows;  // the header line left out, blank lines too
};

// kFind takes a file with the byte order mark or in valid UTF-8 as UTF-8
// and anything else as Windows-1252.  False with why, which names the line
// (and the column, counted from 1) of the first fault.
bool ReadTable(std::string_view bytes, Encoding wanted, Table& table, std::string& why);

}  // namespace customercsv
