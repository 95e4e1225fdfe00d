// Any bytes as an office's customer export: the reader takes them or names
// the fault; what it takes is UTF-8 without line ends in a value, and a
// file it found to be UTF-8 reads the same when UTF-8 is named.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "customer/customercsv.h"

namespace {

bool ValidUtf8(const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (lead >= 0x80 && lead < 0xC2) return false;
    if (at + length > text.size()) return false;
    for (std::size_t i = 1; i < length; ++i)
      if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return false;
    at += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  customercsv::Table table;
  std::string why;
  if (!customercsv::ReadTable(bytes, customercsv::Encoding::kFind, table, why)) {
    if (why.empty()) std::abort();
    return 0;
  }
  int line = 0;
  for (const customercsv::Row& row : table.rows) {
    if (row.line <= line) std::abort();  // rows come in the order of their lines
    line = row.line;
    // A lone CR stays (the import refuses it as a control character); a LF
    // never does.
    for (const std::string& value : row.values) {
      if (value.find('\n') != std::string::npos || !ValidUtf8(value)) std::abort();
    }
  }
  if (table.encoding == customercsv::Encoding::kUtf8) {
    customercsv::Table again;
    if (!customercsv::ReadTable(bytes, customercsv::Encoding::kUtf8, again, why)) std::abort();
    if (again.rows.size() != table.rows.size()) std::abort();
  }
  return 0;
}
