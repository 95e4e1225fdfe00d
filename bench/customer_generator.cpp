// customer_generator.cpp - deterministic, so that every run measures the same
// files.  The master file is written in number order without a sort (customer
// n has number (n - 1) mod 99,999 + 1); the indexes are sorted in memory.
#include "bench/customer_generator.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/base/keyedfilebytes.h"

namespace bench {
namespace {

constexpr long kNumbers = 99999;

// Unsigned arithmetic wraps, so any input is allowed. Neighbouring inputs give unrelated bits, and
// MakeCustomer cuts its fields straight out of the result by shifts.
std::uint64_t Mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

constexpr std::array<const char*, 32> kFamilies = {
    "Abel",    "Becker",    "Brandt",     "Engel",   "Fischer", "Frank",  "Graf",    "Hahn",
    "Hofmann", "Jung",      "Keller",     "Koch",    "Krause",  "Lang",   "Lorenz",  "Maier",
    "Meier",   "Meinhardt", "Meisenbach", "Neumann", "Otto",    "Peters", "Richter", "Roth",
    "Schmidt", "Schulz",    "Vogel",      "Wagner",  "Weber",   "Winter", "Wolf",    "Zander"};
constexpr std::array<const char*, 8> kForms = {"GmbH", "KG", "AG", "OHG", "& Co", "Bau", "Druck", "Handel"};
constexpr std::array<const char*, 8> kGiven = {"Hans", "Eva", "Karl", "Ute", "Otto", "Anna", "Jan", "Lena"};
constexpr std::array<const char*, 8> kTowns = {"Berlin",    "Hamburg",   "Muenchen", "Koeln",
                                               "Frankfurt", "Stuttgart", "Essen",    "Bremen"};

// Fills from the right and keeps the lowest width digits: Digits(42, 5) is "00042",
// Digits(1234567, 6) is "234567".
std::string Digits(std::uint64_t value, int width) {
  std::string s(static_cast<std::size_t>(width), '0');
  for (int i = width - 1; i >= 0; --i, value /= 10) s[static_cast<std::size_t>(i)] = char('0' + value % 10);
  return s;
}

std::string RecordOf(const CustomerFile& file, const GeneratedCustomer& c) {
  return runtime::MarkedDeleted(CustomerRecord(file, c.values), c.deleted);
}

// A file written beside its name and renamed into place, so that a run cut
// short leaves no half file behind.
class FileOut {
 public:
  // path_ must stay declared before out_: members are initialised in the order of their
  // declaration, and Part() reads path_ to open the stream.
  explicit FileOut(std::filesystem::path path) : path_(std::move(path)), out_(Part(), std::ios::binary) {
    if (!out_) throw std::runtime_error("cannot write " + Part().string());
  }
  void Add(const std::string& bytes) { out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size())); }
  void Finish() {
    // Closing writes out what is still buffered, so the check after it also catches a late write
    // error, before the rename can replace an earlier file.
    out_.close();
    if (!out_) throw std::runtime_error("cannot write " + Part().string());
    std::filesystem::rename(Part(), path_);
  }

 private:
  std::filesystem::path Part() const { return path_.string() + ".part"; }
  std::filesystem::path path_;
  std::ofstream out_;
};

// sorted is taken by value because it is put in key order in place; the overflow records are
// written in the order they come.
void WriteIndex(const std::filesystem::path& dir, const CustomerFile& file, std::vector<std::string> sorted,
                const std::vector<std::string>& overflow) {
  runtime::SortByKey(sorted, file.keyLength);
  FileOut out(dir / file.name);
  out.Add(runtime::KeyedHeader(file.recordLength, static_cast<long>(sorted.size()) + 1,
                               static_cast<long>(overflow.size())));
  for (const auto& r : sorted) out.Add(r);
  for (const auto& r : overflow) out.Add(r);
  out.Finish();
}

}  // namespace

GeneratedCustomer MakeCustomer(std::uint64_t seed, long n) {
  // The factor keeps the seeds apart: while n stays below 1,000,003, neighbouring seeds share no
  // input to Mix.
  const std::uint64_t r = Mix(seed * 1000003ull + static_cast<std::uint64_t>(n));
  GeneratedCustomer generated;
  CustomerValues& c = generated.values;
  // Customer 99,999 gets 99999 and customer 100,000 gets 00001; 00000 never occurs.
  c.number = Digits(static_cast<std::uint64_t>((n - 1) % kNumbers + 1), 5);
  const std::string family = kFamilies[r % kFamilies.size()];
  c.name = family + " " + kForms[(r >> 8) % kForms.size()] + " " + Digits((r >> 12) % 1000000, 6);
  c.contact = std::string(kGiven[(r >> 32) % kGiven.size()]) + " " + family;
  c.phone = "0" + Digits(2 + (r >> 36) % 98, 2) + " " + Digits((r >> 44) % 1000000, 6);
  const std::uint64_t town = (r >> 52) % kTowns.size();
  // Each town has its own thousand postcodes, 11,000 apart: Berlin 10000 to 10999, Koeln (index 3)
  // 43000 to 43999, Bremen 87000 to 87999.
  c.town = Digits(10000 + town * 11000 + (r >> 20) % 1000, 5) + " " + kTowns[town];
  c.vt = static_cast<Int16>((r >> 56) % 20);
  // Customers 101, 202 and so on: 1,000 customers hold nine deleted ones.
  generated.deleted = n % 101 == 0;
  return generated;
}

void GenerateCustomerFiles(const std::filesystem::path& dir, long count, long overflow, std::uint64_t seed) {
  std::filesystem::create_directories(dir);
  // A negative overflow becomes 0; one above count becomes count, which leaves the sorted area
  // empty. count itself must not be negative.
  overflow = std::clamp(overflow, 0L, count);
  const long sortedCount = count - overflow;
  // The master file in number order: numbers 1..99,999, each for customers
  // n, n + 99,999, ... of the sorted part.
  {
    FileOut out(dir / kCustomerMaster.name);
    out.Add(runtime::KeyedHeader(kCustomerMaster.recordLength, sortedCount + 1, overflow));
    for (long number = 1; number <= std::min(sortedCount, kNumbers); ++number) {
      // With 250,000 sorted customers, number 1 is written for customers 1, 100,000 and 199,999
      // before number 2 begins.
      for (long n = number; n <= sortedCount; n += kNumbers) out.Add(RecordOf(kCustomerMaster, MakeCustomer(seed, n)));
    }
    for (long n = sortedCount + 1; n <= count; ++n) out.Add(RecordOf(kCustomerMaster, MakeCustomer(seed, n)));
    out.Finish();
  }
  const CustomerFile indexes[] = {kNameIndex, kContactIndex, kPostcodeIndex};
  std::vector<std::string> sorted[3], over[3];
  for (auto& records : sorted) records.reserve(static_cast<std::size_t>(sortedCount));
  // MakeCustomer depends on seed and n alone, so this second pass meets the same customers as the
  // master file did, without keeping them in memory.
  for (long n = 1; n <= count; ++n) {
    const GeneratedCustomer c = MakeCustomer(seed, n);
    // The split is the one used for the master file, so a customer in its overflow area is in that
    // of each index too.
    for (int i = 0; i < 3; ++i) (n > sortedCount ? over : sorted)[i].push_back(RecordOf(indexes[i], c));
  }
  for (int i = 0; i < 3; ++i) WriteIndex(dir, indexes[i], std::move(sorted[i]), over[i]);
}

}  // namespace bench
