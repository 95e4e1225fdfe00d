// customer_generator.cpp - deterministic, so that every run measures the same
// files.  The master file is written in number order without a sort (customer
// n has number (n - 1) mod 99,999 + 1); the indexes are sorted in memory.
#include "bench/customer_generator.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace bench {
namespace {

constexpr long kNumbers = 99999;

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

std::string Digits(std::uint64_t value, int width) {
  std::string s(static_cast<std::size_t>(width), '0');
  for (int i = width - 1; i >= 0; --i, value /= 10) s[static_cast<std::size_t>(i)] = char('0' + value % 10);
  return s;
}

void Put(std::string& record, int position, const std::string& text, int width) {
  std::string field = text.substr(0, static_cast<std::size_t>(width));
  field.resize(static_cast<std::size_t>(width), ' ');
  record.replace(static_cast<std::size_t>(position - 1), field.size(), field);
}

std::string Upper(std::string text) {
  for (char& ch : text) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return text;
}

std::string Marked(std::string record, bool deleted) {
  if (deleted) record.back() = '\x7F';
  return record;
}

std::string Master(const GeneratedCustomer& c) {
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

std::string Index(int length, const std::string& key, int keyWidth, const GeneratedCustomer& c) {
  std::string r(static_cast<std::size_t>(length), ' ');
  Put(r, 1, Upper(key), keyWidth);
  Put(r, keyWidth + 1, c.number, 5);
  return Marked(r, c.deleted);
}

std::string Header(int length, long sortedLast, long overflow) {
  std::string r(static_cast<std::size_t>(length), ' ');
  Put(r, 1, Digits(static_cast<std::uint64_t>(sortedLast), 6), 6);
  Put(r, 17, Digits(static_cast<std::uint64_t>(overflow), 6), 6);
  return r;
}

// A file written beside its name and renamed into place, so that a run cut
// short leaves no half file behind.
class FileOut {
 public:
  explicit FileOut(std::filesystem::path path) : path_(std::move(path)), out_(Part(), std::ios::binary) {
    if (!out_) throw std::runtime_error("cannot write " + Part().string());
  }
  void Add(const std::string& bytes) { out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size())); }
  void Finish() {
    out_.close();
    if (!out_) throw std::runtime_error("cannot write " + Part().string());
    std::filesystem::rename(Part(), path_);
  }

 private:
  std::filesystem::path Part() const { return path_.string() + ".part"; }
  std::filesystem::path path_;
  std::ofstream out_;
};

void WriteIndex(const std::filesystem::path& path, int length, int keyLength, std::vector<std::string> sorted,
                const std::vector<std::string>& overflow) {
  std::sort(sorted.begin(), sorted.end(), [keyLength](const std::string& a, const std::string& b) {
    return a.compare(0, static_cast<std::size_t>(keyLength), b, 0, static_cast<std::size_t>(keyLength)) < 0;
  });
  FileOut out(path);
  out.Add(Header(length, static_cast<long>(sorted.size()) + 1, static_cast<long>(overflow.size())));
  for (const auto& r : sorted) out.Add(r);
  for (const auto& r : overflow) out.Add(r);
  out.Finish();
}

}  // namespace

GeneratedCustomer MakeCustomer(std::uint64_t seed, long n) {
  const std::uint64_t r = Mix(seed * 1000003ull + static_cast<std::uint64_t>(n));
  GeneratedCustomer c;
  c.number = Digits(static_cast<std::uint64_t>((n - 1) % kNumbers + 1), 5);
  const std::string family = kFamilies[r % kFamilies.size()];
  c.name = family + " " + kForms[(r >> 8) % kForms.size()] + " " + Digits((r >> 12) % 1000000, 6);
  c.contact = std::string(kGiven[(r >> 32) % kGiven.size()]) + " " + family;
  c.phone = "0" + Digits(2 + (r >> 36) % 98, 2) + " " + Digits((r >> 44) % 1000000, 6);
  const std::uint64_t town = (r >> 52) % kTowns.size();
  c.town = Digits(10000 + town * 11000 + (r >> 20) % 1000, 5) + " " + kTowns[town];
  c.vt = static_cast<int>((r >> 56) % 20);
  c.deleted = n % 101 == 0;
  return c;
}

void GenerateCustomerFiles(const std::filesystem::path& dir, long count, long overflow, std::uint64_t seed) {
  std::filesystem::create_directories(dir);
  overflow = std::clamp(overflow, 0L, count);
  const long sortedCount = count - overflow;
  // The master file in number order: numbers 1..99,999, each for customers
  // n, n + 99,999, ... of the sorted part.
  {
    FileOut out(dir / "A10110");
    out.Add(Header(288, sortedCount + 1, overflow));
    for (long number = 1; number <= std::min(sortedCount, kNumbers); ++number) {
      for (long n = number; n <= sortedCount; n += kNumbers) out.Add(Master(MakeCustomer(seed, n)));
    }
    for (long n = sortedCount + 1; n <= count; ++n) out.Add(Master(MakeCustomer(seed, n)));
    out.Finish();
  }
  std::vector<std::string> names, contacts, towns, namesOver, contactsOver, townsOver;
  names.reserve(static_cast<std::size_t>(sortedCount));
  contacts.reserve(static_cast<std::size_t>(sortedCount));
  towns.reserve(static_cast<std::size_t>(sortedCount));
  for (long n = 1; n <= count; ++n) {
    const GeneratedCustomer c = MakeCustomer(seed, n);
    const bool over = n > sortedCount;
    (over ? namesOver : names).push_back(Index(40, c.name, 28, c));
    (over ? contactsOver : contacts).push_back(Index(32, c.contact, 16, c));
    (over ? townsOver : towns).push_back(Index(32, c.town, 16, c));
  }
  WriteIndex(dir / "A10111", 40, 33, std::move(names), namesOver);
  WriteIndex(dir / "A10112", 32, 21, std::move(contacts), contactsOver);
  WriteIndex(dir / "A10113", 32, 21, std::move(towns), townsOver);
}

}  // namespace bench
