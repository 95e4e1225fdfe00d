// customer_files_support.h - the suite's four customer files for tests:
// customers in either area, some with the deletion mark, their records laid
// out as faxcustomers lays them out.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "customer/customerfiles.h"
#include "rtlib/rtlib.h"
#include "runtime/base/keyedfilebytes.h"
#include "runtime/testing/testing.h"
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

inline std::string RecordOf(const CustomerFile& file, const Customer& c) {
  const CustomerValues values = {c.number, c.name, c.contact, c.phone, c.town, static_cast<Int16>(c.vt)};
  return runtime::MarkedDeleted(CustomerRecord(file, values), c.deleted);
}

inline void Write(const std::filesystem::path& dir, const std::vector<Customer>& customers) {
  for (const CustomerFile& file : kCustomerFiles) {
    std::vector<std::string> sorted, overflow;
    for (const Customer& c : customers) (c.overflow ? overflow : sorted).push_back(RecordOf(file, c));
    harness::WriteFile(dir / file.name, runtime::KeyedFileBytes(file.recordLength, file.keyLength, sorted, overflow));
  }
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
