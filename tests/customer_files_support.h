// customer_files_support.h - the suite's four customer files as bytes, for
// tests: the header, the sorted area in key order, the overflow area in the
// order given, deletion marks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rtlib/rtlib.h"
#include "runtime/testing.h"
#include "tests/harness.h"

namespace customer_files {

struct Customer {
  std::string number;  // five digits
  std::string name;
  std::string contact;
  std::string phone;
  std::string town;  // postcode and town
  int vt = 0;
  bool overflow = false;  // in the overflow areas of all four files
  bool deleted = false;   // its records carry the deletion mark
};

inline void Put(std::string& record, int position, const std::string& text, int width) {
  std::string field = text.substr(0, static_cast<std::size_t>(width));
  field.resize(static_cast<std::size_t>(width), ' ');
  record.replace(static_cast<std::size_t>(position - 1), field.size(), field);
}

inline std::string Header(int recordLength, long sortedLast, long overflowCount) {
  std::string record(static_cast<std::size_t>(recordLength), ' ');
  char digits[16];
  std::snprintf(digits, sizeof digits, "%06ld", sortedLast);
  Put(record, 1, digits, 6);
  std::snprintf(digits, sizeof digits, "%06ld", overflowCount);
  Put(record, 17, digits, 6);
  return record;
}

// A keyed file: header, the sorted records (sorted here by their first
// keyLength bytes), then the overflow records as given.
inline std::string KeyedFile(int recordLength, int keyLength, std::vector<std::string> sorted,
                             const std::vector<std::string>& overflow) {
  std::stable_sort(sorted.begin(), sorted.end(), [keyLength](const std::string& a, const std::string& b) {
    return a.compare(0, keyLength, b, 0, keyLength) < 0;
  });
  std::string bytes = Header(recordLength, static_cast<long>(sorted.size()) + 1, static_cast<long>(overflow.size()));
  for (const auto& r : sorted) bytes += r;
  for (const auto& r : overflow) bytes += r;
  return bytes;
}

inline std::string Marked(std::string record, bool deleted) {
  if (deleted) record.back() = '\x7F';
  return record;
}

inline std::string MasterRecord(const Customer& c) {
  std::string r(288, ' ');
  Put(r, 1, c.number, 5);
  Put(r, 90, c.town, 28);
  r[117] = static_cast<char>(c.vt & 0xFF);
  r[118] = static_cast<char>((c.vt >> 8) & 0xFF);
  Put(r, 129, c.name, 27);
  Put(r, 165, c.contact, 16);
  Put(r, 181, c.phone, 16);
  return Marked(r, c.deleted);
}

inline std::string IndexRecord(int length, const std::string& key, int keyWidth, const std::string& number,
                               bool deleted) {
  std::string r(static_cast<std::size_t>(length), ' ');
  Put(r, 1, UpperCase(key), keyWidth);
  Put(r, keyWidth + 1, number, 5);
  return Marked(r, deleted);
}

struct FileSet {
  std::string master, names, contacts, postcodes;
};

inline FileSet Build(const std::vector<Customer>& customers) {
  std::vector<std::string> sorted[4], overflow[4];
  for (const Customer& c : customers) {
    const std::string records[4] = {MasterRecord(c), IndexRecord(40, c.name, 28, c.number, c.deleted),
                                    IndexRecord(32, c.contact, 16, c.number, c.deleted),
                                    IndexRecord(32, c.town, 16, c.number, c.deleted)};
    for (int i = 0; i < 4; ++i) (c.overflow ? overflow : sorted)[i].push_back(records[i]);
  }
  return {KeyedFile(288, 5, sorted[0], overflow[0]), KeyedFile(40, 33, sorted[1], overflow[1]),
          KeyedFile(32, 21, sorted[2], overflow[2]), KeyedFile(32, 21, sorted[3], overflow[3])};
}

inline void Write(const std::filesystem::path& dir, const std::vector<Customer>& customers) {
  const FileSet files = Build(customers);
  harness::WriteFile(dir / "A10110", files.master);
  harness::WriteFile(dir / "A10111", files.names);
  harness::WriteFile(dir / "A10112", files.contacts);
  harness::WriteFile(dir / "A10113", files.postcodes);
}

// A library in a test folder with a fresh console; the library's messages
// are kept in LibraryMessages() instead of being shown.
inline std::vector<std::string>& LibraryMessages() {
  static std::vector<std::string> messages;
  return messages;
}

class LibraryInFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime::UseDirectoryForTest(dir_.path().string() + "/");
    runtime::StartForTest({});
    RegisterLibraryHandler([] {
      FetchLibraryMessage();
      LibraryMessages().push_back(Shared.LibraryMessage);
    });
    LibraryMessages().clear();
  }
  void TearDown() override { runtime::StopForTest(); }
  harness::TempDir dir_;
};

// A few customers of both areas, one deleted.
inline std::vector<Customer> Sample() {
  return {
      {"00012", "Meier GmbH", "Hans Meier", "0221 1111", "50667 K\x94ln", 3},
      {"00015", "Meisenbach KG", "Eva Kurz", "089 2222", "80331 M\x81nchen", 1},
      {"00020", "Abel & Co", "Hans Abel", "030 3333", "10115 Berlin", 0},
      {"00007", "Zander OHG", "Karl Zander", "040 4444", "20095 Hamburg", 2},
      {"00031", "Meinhardt AG", "Hans Kurz", "0711 5555", "70173 Stuttgart", 12, true},
      {"00025", "Meiler Bau", "Otto Meiler", "0201 6666", "45127 Essen", 0, false, true},
      {"00028", "Becker Druck", "Hans Meierling", "0611 7777", "65183 Wiesbaden", 0, true},
  };
}

}  // namespace customer_files
