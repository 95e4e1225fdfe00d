// The pieces of faxcustomers import that hold many customers: the export
// read from its file a block at a time gives the rows that the same bytes in
// memory give, wherever a block ends; the records put from the kept fields
// are CustomerRecord's; and the key order is the order of the records' keys.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "customer/customercsv.h"
#include "customer/customerfiles.h"
#include "tests/harness.h"

namespace {

using harness::TempDir;

struct Rows {
  bool read = false;
  std::string why;
  customercsv::Encoding encoding = customercsv::Encoding::kUtf8;
  char separator = ',';
  std::vector<customercsv::Row> rows;
  bool operator==(const Rows& other) const {
    if (read != other.read || why != other.why || encoding != other.encoding || separator != other.separator ||
        rows.size() != other.rows.size())
      return false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].line != other.rows[i].line || rows[i].values != other.rows[i].values) return false;
    }
    return true;
  }
};

Rows ReadAll(customercsv::Reader& reader, customercsv::Encoding wanted) {
  Rows rows;
  rows.read = reader.Open(wanted, rows.why);
  if (!rows.read) return rows;
  rows.encoding = reader.encoding();
  rows.separator = reader.separator();
  customercsv::Row row;
  std::vector<std::string_view> values;
  while (reader.Next(row.line, values)) {
    row.values.assign(values.begin(), values.end());
    rows.rows.push_back(row);
  }
  return rows;
}

Rows FromFile(const std::string& path, customercsv::Encoding wanted) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << path;
  customercsv::Reader reader(fd);
  Rows rows = ReadAll(reader, wanted);
  EXPECT_FALSE(reader.ReadFailed());
  ::close(fd);
  return rows;
}

Rows FromMemory(std::string_view bytes, customercsv::Encoding wanted) {
  customercsv::Reader reader(bytes);
  return ReadAll(reader, wanted);
}

constexpr std::size_t kBlock = 128 * 1024;  // the reader's block

// Rows of the pieces that need bytes of the next block to be read: a
// doubled quote, CR LF, a CR alone and a line end in quotes, a two- and a
// three-byte character, a quote never closed.
std::string RowsOfPieces(std::mt19937& random, std::size_t size, bool windows1252) {
  const char* const utf8[] = {"\"a\"\"b\"",   "\"x\r\ny\"", "\"x\ry\"", "\"x\ny\"", "M\xC3\xBCller",
                              "\xE2\x82\xAC", "\"\"",       "a\"b\"c",  "",         " ",
                              "\r",           ";"};
  const char* const latin[] = {"\"a\"\"b\"", "\"x\r\ny\"", "\"x\ry\"", "M\xFCller", "\x80", "\"\"", "a\"b\"c", ""};
  std::string text = "Nummer,Name,Kontakt,Telefon,Ort,VT\n";
  while (text.size() < size) {
    for (int field = 0; field < 6; ++field) {
      if (field > 0) text += ',';
      text += windows1252 ? latin[random() % std::size(latin)] : utf8[random() % std::size(utf8)];
    }
    text += random() % 2 ? "\r\n" : "\n";
  }
  return text;
}

TEST(CustomerImport, AFileReadInBlocksGivesTheRowsOfItsBytesWhereverABlockEnds) {
  TempDir dir;
  const std::string path = (dir / "export.csv").string();
  std::mt19937 random(1994);
  int compared = 0;
  for (int round = 0; round < 16; ++round) {
    const bool windows1252 = round % 3 == 2;
    std::string text = RowsOfPieces(random, kBlock + 4096, windows1252);
    // Every byte of the piece around the block's end in turn: each round cuts
    // the text so that another of its bytes is the block's last.
    const std::size_t cut = kBlock - 40 + static_cast<std::size_t>(round);
    for (const std::size_t end : {cut + 20, text.size()}) {
      const std::string bytes = (round % 4 == 0 ? "\xEF\xBB\xBF" : "") + text.substr(0, end);
      harness::WriteFile(dir / "export.csv", bytes);
      for (const auto wanted :
           {customercsv::Encoding::kFind, customercsv::Encoding::kUtf8, customercsv::Encoding::kWindows1252}) {
        const Rows file = FromFile(path, wanted);
        const Rows memory = FromMemory(bytes, wanted);
        EXPECT_TRUE(file == memory) << "round " << round << ", " << bytes.size() << " bytes: " << file.why << " / "
                                    << memory.why << ", " << file.rows.size() << " / " << memory.rows.size() << " rows";
        compared += file.read;
      }
    }
  }
  EXPECT_GT(compared, 16) << "many of the texts are read, not refused";
  // A row longer than a block.
  const std::string longRow = "h\n1,\"" + std::string(3 * kBlock, 'x') + "\",,,,\n2,B,,,,\n";
  harness::WriteFile(dir / "export.csv", longRow);
  const Rows file = FromFile(path, customercsv::Encoding::kFind);
  ASSERT_EQ(file.rows.size(), 2U);
  EXPECT_EQ(file.rows[0].values[1].size(), 3 * kBlock);
  EXPECT_TRUE(file == FromMemory(longRow, customercsv::Encoding::kFind));
}

// The faults of the whole file are named at the line and column the first
// reading finds them, also beyond the first block.
TEST(CustomerImport, FaultsOfTheWholeFileBeyondTheFirstBlock) {
  TempDir dir;
  // Rows of two lines each (a line end in quotes).
  std::string rows = "Nummer;Name;Kontakt;Telefon;Ort;VT\n";
  int line = 2;
  for (; rows.size() < 2 * kBlock; line += 2) rows += std::to_string(line) + ";\"Firma;\nGmbH\";;;;\n";
  struct Case {
    const char* what;
    std::string tail;
    customercsv::Encoding wanted;
    std::string why;
  };
  const std::string next = std::to_string(line);
  const Case cases[] = {
      {"not UTF-8", "1;M\xFCller;;;;\n", customercsv::Encoding::kUtf8,
       "line " + next + ", column 2: byte 0xFC is not UTF-8"},
      {"no character of Windows-1252", "1;x;\x81;;;\n", customercsv::Encoding::kFind,
       "line " + next + ", column 3: byte 0x81 is no character of Windows-1252"},
      {"a quote never closed", "1;x;;\"0221;;\n2;y;;;;\n", customercsv::Encoding::kFind,
       "line " + next + ", column 4: a double quote that is never closed"},
  };
  for (const Case& c : cases) {
    harness::WriteFile(dir / "export.csv", rows + c.tail);
    const Rows file = FromFile((dir / "export.csv").string(), c.wanted);
    EXPECT_FALSE(file.read) << c.what;
    EXPECT_EQ(file.why.substr(0, c.why.size()), c.why) << c.what;
  }
}

CustomerValues RandomCustomer(std::mt19937& random, int number) {
  // Capitals, umlauts and blanks, some texts the same for many customers.
  const char* const pieces[] = {"M\x81ller", "Meier", "MEIER", "\x84rzte", "\x8E", "bau", " ", "&", "Z"};
  const auto text = [&](std::size_t most) {
    std::string t;
    const std::size_t parts = random() % 4;
    for (std::size_t i = 0; i < parts; ++i) t += pieces[random() % std::size(pieces)];
    return t.substr(0, most);
  };
  std::string digits = std::to_string(number + 100000).substr(1);
  return {digits,   text(27), text(16),
          text(16), text(28), static_cast<Int16>(static_cast<int>(random() % 65536) - 32768)};
}

CustomerFields FieldsOf(const CustomerValues& v) {
  CustomerFields f;
  const auto put = [](char* field, std::size_t width, const std::string& text) {
    std::fill(field, field + width, ' ');
    std::copy(text.begin(), text.end(), field);
  };
  put(f.number, sizeof f.number, v.number);
  put(f.name, sizeof f.name, v.name);
  put(f.contact, sizeof f.contact, v.contact);
  put(f.phone, sizeof f.phone, v.phone);
  put(f.town, sizeof f.town, v.town);
  f.vt = v.vt;
  return f;
}

TEST(CustomerImport, KeptFieldsGiveTheRecordsAndTheKeyOrderOfCustomerRecord) {
  std::mt19937 random(20);
  for (const int count : {1, 2, 63, 64, 65, 300, 5000}) {
    std::vector<int> numbers(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) numbers[static_cast<std::size_t>(i)] = i + 1;
    std::shuffle(numbers.begin(), numbers.end(), random);
    std::vector<CustomerValues> values;
    std::vector<CustomerFields> fields;
    for (const int number : numbers) {
      values.push_back(RandomCustomer(random, number));
      fields.push_back(FieldsOf(values.back()));
    }
    for (const CustomerFile& file : kCustomerFiles) {
      SCOPED_TRACE(std::string(file.name) + ", " + std::to_string(count) + " customers");
      std::vector<std::string> expected;
      for (const CustomerValues& v : values) expected.push_back(CustomerRecord(file, v));
      std::string record(static_cast<std::size_t>(file.recordLength), '\0');
      for (std::size_t i = 0; i < values.size(); ++i) {
        PutCustomerRecord(file, fields[i], record.data());
        ASSERT_EQ(record, expected[i]);
      }
      std::vector<std::string> ordered;
      for (const std::uint32_t i : KeyOrder(file, fields)) ordered.push_back(expected[i]);
      const auto key = [&file](const std::string& r) { return r.substr(0, static_cast<std::size_t>(file.keyLength)); };
      std::sort(expected.begin(), expected.end(),
                [&key](const std::string& a, const std::string& b) { return key(a) < key(b); });
      ASSERT_EQ(ordered.size(), expected.size());
      for (std::size_t i = 0; i < ordered.size(); ++i) ASSERT_EQ(key(ordered[i]), key(expected[i])) << "at " << i;
    }
  }
}

}  // namespace
