// faxcustomers - writes the suite's four customer files (A10110 master,
// A10111 name index, A10112 contact-person index, A10113 postcode index)
// for offices without the suite, for the demo and for the tests.
//
//   faxcustomers import FILE.csv [--data-dir DIR] [--config FILE] [--encoding NAME]
//   faxcustomers add [--data-dir DIR] [--config FILE] --number N --name NAME
//                    [--contact TEXT] [--phone TEXT] [--town TEXT] [--vt N]
//
// The command and the options may stand in any order.
//
// The data directory is the station's: without --data-dir the library finds
// it in the configuration files and the environment exactly as it does for
// txjobq (data-dir, else the envelope directory, else the current one).
// import: a CSV export with a header line and the columns number, name,
// contact person, telephone, postcode and town, VT, as spreadsheets write it
// (customer/customercsv.h: "," or ";", UTF-8 or Windows-1252).  The files
// get sorted areas and empty overflow areas; each is written beside its
// name, and only when all four are written are they renamed over the old
// ones.  A bad row is reported with its
// line and column and nothing is written; a customer without a telephone
// number that can be dialled is named but taken.
// add: appends the customer to the overflow areas of the four files under
// their file locks (the claims the stations take while they scan them); the
// record goes in first, then the header that counts it, so a reader sees the
// file before or after the addition, never between.  A number that exists is
// refused.  Missing files are made.
// Exit status 0, 2 for bad input, 1 when a file cannot be written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "customer/customercsv.h"
#include "customer/customerfiles.h"
#include "formats/claims.h"
#include "formats/envelopeline.h"
#include "rtlib/rtlib.h"
#include "runtime/base/commandline.h"
#include "runtime/base/config.h"
#include "runtime/base/cp437.h"
#include "runtime/base/hostfiles.h"
#include "runtime/base/keyedfilebytes.h"
#include "runtime/base/keyedfiles.h"
#include "runtime/base/linefile.h"
#include "runtime/base/paths.h"

namespace {

constexpr int kBadInput = 2;
constexpr int kWriteFailed = 1;

enum Id { kDataDir, kConfig, kEncoding, kNumber, kName, kContact, kPhone, kTown, kVt };

const runtime::Option kOptions[] = {
    {"data-dir", 0, "DIR",
     "directory of the customer files (default: data-dir of the\nconfiguration files, else the envelope directory)",
     kDataDir},
    {"config", 0, "FILE", "read FILE instead of the user's configuration file", kConfig},
    {"encoding", 0, "NAME", "import: the CSV file's, utf-8 or windows-1252 (default:\nfound from the file)", kEncoding},
    {"number", 0, "N", "add: the customer number, 1 to 5 digits (needed)", kNumber},
    {"name", 0, "NAME", "add: the customer's name (needed)", kName},
    {"contact", 0, "TEXT", "add: the contact person", kContact},
    {"phone", 0, "TEXT", "add: the telephone number", kPhone},
    {"town", 0, "TEXT", "add: postcode and town", kTown},
    {"vt", 0, "N", "add: the VT number (default 0)", kVt},
};

const runtime::CommandLine kCommandLine = {
    "faxcustomers",
    "import FILE.csv [options]\n       faxcustomers add [options]",
    "Writes the customer files A10110 to A10113 that the customer search reads, in\n"
    "the station's data directory, found as txjobq finds it.\n"
    "CSV columns: number, name, contact person, telephone, postcode and town, VT\n"
    "(a header line first); \",\" or \";\" between them, UTF-8 or Windows-1252.\n",
    kOptions,
};

// The command an option belongs to, nullptr for both.
const char* CommandOf(const runtime::Option& option) {
  if (option.id == kEncoding) return "import";
  if (option.id >= kNumber) return "add";
  return nullptr;
}

int Fail(const std::string& message, int status = kBadInput) {
  std::fprintf(stderr, "faxcustomers: %s\n", message.c_str());
  return status;
}

// The value cut or padded with blanks to the field's width; its length.
std::size_t FillField(std::string_view cp437, std::size_t width, char* out) {
  const std::size_t size = std::min(cp437.size(), width);
  std::memcpy(out, cp437.data(), size);
  std::memset(out + size, ' ', width - size);
  return cp437.size();
}

// A field in code page 437 that fits its width, into out with blanks on the
// right; why says what is wrong, unless it names an earlier fault of the row.
// The length of the field's text.
std::size_t Field(std::string_view utf8, CustomerField field, const char* label, std::string& why, char* out) {
  static std::string converted;  // its storage kept from field to field
  const auto width = static_cast<std::size_t>(field.length);
  // Most values are ASCII, which is code page 437 as it stands.
  constexpr std::uint64_t kHigh = 0x8080808080808080ull, kBlanks = 0x2020202020202020ull;
  std::uint64_t high = 0, low = 0;
  std::size_t i = 0;
  for (; i + 8 <= utf8.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, utf8.data() + i, sizeof word);
    high |= word;
    low |= (word - kBlanks) & ~word;
  }
  for (; i < utf8.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(utf8[i]);
    high |= byte;
    low |= byte < 32 ? 0x80 : 0;
  }
  std::string_view cp437 = utf8;
  bool marks = false;  // "?", a character without a byte or one of the text's own
  bool controls = (low & kHigh) != 0;
  if ((high & kHigh) != 0) {
    runtime::Utf8ToCp437(utf8, converted);
    cp437 = converted;
    controls = false;
    for (const char ch : cp437) {
      marks = marks || ch == '?';
      controls = controls || static_cast<unsigned char>(ch) < 32;
    }
  }
  // The first fault of a row is the one named, with its column.
  if (!why.empty()) return FillField(cp437, width, out);
  if (controls) {
    why = std::string(label) + " holds a control character";
  } else if (marks && utf8.find('?') == std::string_view::npos) {
    why = std::string(label) + " holds a character that code page 437 lacks: " + std::string(utf8);
  } else if (cp437.size() > width) {
    why = std::string(label) + " is longer than " + std::to_string(width) + " characters";
  }
  return FillField(cp437, width, out);
}

bool Blank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r'; }

std::string_view Trimmed(std::string_view text) {
  std::size_t first = 0, end = text.size();
  while (first < end && Blank(text[first])) ++first;
  while (end > first && Blank(text[end - 1])) --end;
  return text.substr(first, end - first);
}

// why names the first fault; column is its column, counted from 1 (0: the
// row as a whole).
bool ReadCustomer(const std::vector<std::string_view>& values, CustomerFields& c, std::string& why, int& column) {
  column = 0;
  if (values.size() != 6) {
    why = "needs 6 columns, has " + std::to_string(values.size());
    return false;
  }
  const std::string_view number = Trimmed(values[0]);
  const auto digits = static_cast<std::size_t>(kCustomerNumberAt.length);
  if (number.empty() || number.size() > digits || number.find_first_not_of("0123456789") != std::string_view::npos) {
    why = "the number must be 1 to 5 digits: " + std::string(number);
    column = 1;
    return false;
  }
  std::memset(c.number, '0', digits - number.size());
  std::memcpy(c.number + digits - number.size(), number.data(), number.size());
  const auto noted = [&](int at) {
    if (!why.empty() && column == 0) column = at;
  };
  const std::size_t name = Field(Trimmed(values[1]), kNameAt, "the name", why, c.name);
  if (name == 0 && why.empty()) why = "the name is empty";
  noted(2);
  Field(Trimmed(values[2]), kContactAt, "the contact person", why, c.contact);
  noted(3);
  Field(Trimmed(values[3]), kPhoneAt, "the telephone", why, c.phone);
  noted(4);
  Field(Trimmed(values[4]), kTownAt, "postcode and town", why, c.town);
  noted(5);
  const std::string_view vt = Trimmed(values[5]);
  c.vt = 0;
  if (why.empty() && !vt.empty()) {
    column = 6;
    const bool negative = vt[0] == '-';
    const bool isNumber = vt.find_first_not_of("0123456789", negative ? 1 : 0) == std::string_view::npos && vt != "-";
    long value = 0;
    for (std::size_t i = negative ? 1 : 0; isNumber && vt.size() <= 6 && i < vt.size(); ++i)
      value = value * 10 + (vt[i] - '0');
    if (negative) value = -value;
    if (!isNumber || vt.size() > 6 || value < -32768 || value > 32767) {
      why = "VT must be a number from -32768 to 32767: " + std::string(vt);
    } else {
      c.vt = static_cast<Int16>(value);
    }
  }
  return why.empty();
}

std::string HostFile(const char* name) {
  std::string host;
  runtime::ResolvePath(runtime::config().dataDir + name, host);
  return host;
}

// Why a customer's telephone will not take a fax, or "".
std::string NoFaxNumber(const CustomerFields& c) {
  const std::string_view phone = Trimmed(std::string_view(c.phone, sizeof c.phone));
  if (phone.empty()) return "no telephone number";
  if (!FaxNumberIsDialable(phone))
    return "the telephone \"" + runtime::Cp437ToUtf8(std::string(phone)) + "\" cannot be dialled";
  return "";
}

// The messages about the rows, written to stderr in pieces rather than a
// system call each.
class Messages {
 public:
  ~Messages() { Flush(); }
  void Add(const std::string& message) {
    text_ += "faxcustomers: " + message + "\n";
    if (text_.size() >= 65536) Flush();
  }
  void Flush() {
    std::fwrite(text_.data(), 1, text_.size(), stderr);
    text_.clear();
  }

 private:
  std::string text_;
};

// Writes the file's records in key order; false when the disk takes them not.
// The piece's first used bytes at `at`, which moves on; the piece empty again.
bool WritePiece(int fd, const std::vector<char>& piece, std::size_t& used, std::int64_t& at) {
  if (runtime::WriteAll(fd, reinterpret_cast<const std::uint8_t*>(piece.data()), used, at) != 0) return false;
  at += static_cast<std::int64_t>(used);
  used = 0;
  return true;
}

bool WriteRecords(int fd, const CustomerFile& file, const std::vector<CustomerFields>& customers,
                  std::vector<char>& piece) {
  const auto length = static_cast<std::size_t>(file.recordLength);
  const std::string header = runtime::KeyedHeader(file.recordLength, static_cast<long>(customers.size()) + 1, 0);
  std::size_t used = header.size();
  std::int64_t at = 0;  // where the piece goes in the file
  std::memcpy(piece.data(), header.data(), used);
  const std::vector<std::uint32_t> order = KeyOrder(file, customers);
  for (std::size_t i = 0; i < order.size(); ++i) {
    // The customers come in key order from all over memory: each is
    // fetched a few records ahead of its use.
    constexpr std::size_t kAhead = 16;
    if (i + kAhead < order.size()) {
      const char* ahead = reinterpret_cast<const char*>(&customers[order[i + kAhead]]);
      __builtin_prefetch(ahead);
      __builtin_prefetch(ahead + sizeof(CustomerFields) - 1);
    }
    if (used + length > piece.size()) {
      if (!WritePiece(fd, piece, used, at)) return false;
    }
    PutCustomerRecord(file, customers[order[i]], piece.data() + used);
    used += length;
  }
  return WritePiece(fd, piece, used, at);
}

// The four files, each written beside its name and pushed to the disk; only
// when all four are there do they replace the old ones, so that a file that
// cannot be written leaves the station's set as it was.  The name of the
// file that failed, or null.
const char* WriteFiles(const std::vector<CustomerFields>& customers) {
  constexpr std::size_t kFiles = kCustomerFiles.size();
  std::vector<char> piece(64 * 1024);
  std::array<std::string, kFiles> paths, temps;
  std::array<int, kFiles> fds;
  fds.fill(-1);
  const char* failed = nullptr;
  for (std::size_t f = 0; f < kFiles && failed == nullptr; ++f) {
    const CustomerFile& file = kCustomerFiles[f];
    paths[f] = HostFile(file.name);
    temps[f] = paths[f] + ".NEW";
    fds[f] = ::open(temps[f].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fds[f] < 0 || !WriteRecords(fds[f], file, customers, piece)) failed = file.name;
    // The disk begins to take the file while the next is made.
    if (failed == nullptr) ::sync_file_range(fds[f], 0, 0, SYNC_FILE_RANGE_WRITE);
  }
  if (failed == nullptr) {
    // The pushes side by side: each waits for the disk to confirm, and one
    // confirmation may serve them all.
    std::array<int, kFiles> synced{};
    std::vector<std::thread> pushes;
    for (std::size_t f = 1; f < kFiles; ++f) pushes.emplace_back([&synced, &fds, f] { synced[f] = ::fsync(fds[f]); });
    synced[0] = ::fsync(fds[0]);
    for (std::thread& push : pushes) push.join();
    for (std::size_t f = 0; f < kFiles && failed == nullptr; ++f) {
      if (synced[f] != 0) failed = kCustomerFiles[f].name;
    }
  }
  for (const int fd : fds) {
    if (fd >= 0) ::close(fd);
  }
  if (failed == nullptr) {
    // Side by side too: each replacement releases the old file's blocks,
    // which waits for the file system's journal.
    std::array<int, kFiles> renamed{};
    std::vector<std::thread> renames;
    for (std::size_t f = 1; f < kFiles; ++f)
      renames.emplace_back([&, f] { renamed[f] = ::rename(temps[f].c_str(), paths[f].c_str()); });
    renamed[0] = ::rename(temps[0].c_str(), paths[0].c_str());
    for (std::thread& thread : renames) thread.join();
    for (std::size_t f = 0; f < kFiles && failed == nullptr; ++f) {
      if (renamed[f] != 0) failed = kCustomerFiles[f].name;
    }
  }
  if (failed != nullptr) {
    for (std::size_t f = 0; f < kFiles; ++f) {
      if (fds[f] >= 0) ::unlink(temps[f].c_str());
    }
  }
  return failed;
}

int NumberOf(const CustomerFields& c) {
  int number = 0;
  for (const char digit : c.number) number = number * 10 + (digit - '0');
  return number;
}

// The rows are taken one at a time and only what the files need is kept of
// each; a file with a fault anywhere has every fault named and nothing
// written.
int ImportFrom(int fd, const std::string& csvPath, customercsv::Encoding encoding) {
  customercsv::Reader reader(fd);
  std::string why;
  if (!reader.Open(encoding, why)) {
    return reader.ReadFailed() ? Fail("cannot read " + csvPath) : Fail(csvPath + ", " + why + "; nothing written");
  }
  constexpr int kNumbers = 100000;
  std::vector<CustomerFields> customers;
  std::vector<int> lines;  // of each customer
  customers.reserve(reader.LineCount());
  lines.reserve(reader.LineCount());
  std::vector<bool> taken(kNumbers);
  std::vector<int> lineOfNumber;  // made at the first number given twice
  Messages messages;
  bool bad = false;
  int withoutFax = 0;
  std::vector<std::string_view> values;
  for (int line = 0; reader.Next(line, values);) {
    CustomerFields c;
    int column = 0;
    why.clear();
    if (ReadCustomer(values, c, why, column) && taken[static_cast<std::size_t>(NumberOf(c))]) {
      if (lineOfNumber.empty()) {
        lineOfNumber.resize(kNumbers);
        for (std::size_t i = 0; i < customers.size(); ++i)
          lineOfNumber[static_cast<std::size_t>(NumberOf(customers[i]))] = lines[i];
      }
      why = "customer " + std::string(c.number, sizeof c.number) + " is on line " +
            std::to_string(lineOfNumber[static_cast<std::size_t>(NumberOf(c))]) + " already";
    }
    if (!why.empty()) {
      messages.Add(csvPath + ", line " + std::to_string(line) +
                   (column > 0 ? ", column " + std::to_string(column) : "") + ": " + why);
      bad = true;
      continue;
    }
    if (const std::string noFax = NoFaxNumber(c); !noFax.empty()) {
      messages.Add(csvPath + ", line " + std::to_string(line) + ", column 4: " + noFax +
                   ": no fax can go to customer " + std::string(c.number, sizeof c.number));
      ++withoutFax;
    }
    const auto number = static_cast<std::size_t>(NumberOf(c));
    taken[number] = true;
    if (!lineOfNumber.empty()) lineOfNumber[number] = line;
    customers.push_back(c);
    lines.push_back(line);
  }
  messages.Flush();
  if (reader.ReadFailed()) return Fail("cannot read " + csvPath);
  if (bad) return Fail("nothing written");
  if (const char* failed = WriteFiles(customers); failed != nullptr)
    return Fail(std::string("cannot write ") + failed, kWriteFailed);
  std::printf("%zu customers written to %s (read as %s, \"%c\" between the fields)", customers.size(),
              runtime::config().dataDir.c_str(), customercsv::EncodingName(reader.encoding()), reader.separator());
  if (withoutFax > 0) std::printf("; %d without a telephone number to fax to", withoutFax);
  std::printf("\n");
  return 0;
}

int Import(const std::string& csvPath, customercsv::Encoding encoding) {
  const int fd = ::open(csvPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail("cannot read " + csvPath);
  const int status = ImportFrom(fd, csvPath, encoding);
  ::close(fd);
  return status;
}

// The numbers of the master file's live records.
bool NumberExists(const std::string& master, const std::string& number) {
  const auto length = static_cast<std::size_t>(kCustomerMaster.recordLength);
  for (std::size_t at = length; at + length <= master.size(); at += length) {
    const std::string record = master.substr(at, length);
    if (runtime::FieldOf(record, kCustomerNumberAt.position, kCustomerNumberAt.length) == number &&
        !runtime::IsDeleted(record))
      return true;
  }
  return false;
}

// Nothing for a file that cannot be read.
std::string ReadAll(const std::string& path) {
  std::string bytes;
  int openError = 0;
  if (!runtime::ReadWholeFile(path, bytes, openError)) bytes.clear();
  return bytes;
}

long HeaderNumber(const std::string& bytes, std::size_t at) {
  long value = 0;
  for (std::size_t i = at; i < at + 6 && i < bytes.size(); ++i) {
    if (bytes[i] >= '0' && bytes[i] <= '9') value = value * 10 + (bytes[i] - '0');
  }
  return value;
}

int AppendTo(const CustomerFile& file, const CustomerFields& c) {
  const std::string path = HostFile(file.name);
  std::string bytes = ReadAll(path);
  const auto length = static_cast<std::size_t>(file.recordLength);
  long sortedLast = std::max(HeaderNumber(bytes, 0), 1L);
  long overflow = HeaderNumber(bytes, 16);
  if (bytes.size() < length) {
    sortedLast = 1;
    overflow = 0;
  }
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  std::string record(length, ' ');
  PutCustomerRecord(file, c, record.data());
  const std::string header = runtime::KeyedHeader(file.recordLength, sortedLast, overflow + 1);
  const off_t at = static_cast<off_t>(sortedLast + overflow) * static_cast<off_t>(length);
  const bool ok = ::pwrite(fd, record.data(), length, at) == static_cast<ssize_t>(length) && ::fsync(fd) == 0 &&
                  ::pwrite(fd, header.data(), 22, 0) == 22 && ::fsync(fd) == 0;
  ::close(fd);
  return ok ? 0 : -1;
}

int Add(const std::map<int, std::string>& options) {
  const auto value = [&options](int id) {
    const auto it = options.find(id);
    return it == options.end() ? std::string() : it->second;
  };
  const std::string given[] = {value(kNumber), value(kName), value(kContact), value(kPhone), value(kTown), value(kVt)};
  CustomerFields c;
  std::string why;
  int column = 0;
  if (!ReadCustomer(std::vector<std::string_view>(std::begin(given), std::end(given)), c, why, column))
    return Fail(why);
  const std::string number(c.number, sizeof c.number);
  std::vector<Claim> locks;
  for (const CustomerFile& file : kCustomerFiles) {
    locks.emplace_back(ClaimedFile::KeyedFile, file.name);
    if (!locks.back().Held())
      return Fail(std::string("the file lock of ") + file.name + " cannot be taken", kWriteFailed);
  }
  int status = 0;
  if (NumberExists(ReadAll(HostFile(kCustomerMaster.name)), number)) {
    status = Fail("customer " + number + " exists already");
  } else {
    for (const CustomerFile& file : kCustomerFiles) {
      if (AppendTo(file, c) != 0) {
        status = Fail(std::string("cannot write ") + file.name, kWriteFailed);
        break;
      }
    }
  }
  for (Claim& lock : locks) lock.Release();
  return status;
}

// The data directory as the station has it: the library's own reading of
// the configuration files and the environment, --data-dir over them.  It has
// said what is wrong.
int ConfigureLibrary(const std::string& dataDir, const std::string& configFile) {
  std::vector<std::string> args = {"faxcustomers"};
  if (!dataDir.empty()) args.insert(args.end(), {"--data-dir", dataDir});
  if (!configFile.empty()) args.insert(args.end(), {"--config", configFile});
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  return runtime::ParseOptions(static_cast<int>(argv.size()), argv.data());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<runtime::CommandWord> words;
  if (const int status = runtime::ReadCommandLine(kCommandLine, argc, argv, words); status >= 0) return status;
  std::vector<std::string> arguments;
  std::string dataDir;
  std::string configFile;
  std::map<int, std::string> options;
  for (const runtime::CommandWord& word : words) {
    if (word.option == nullptr) {
      arguments.push_back(word.value);
    } else if (word.option->id == kDataDir) {
      dataDir = word.value;
    } else if (word.option->id == kConfig) {
      configFile = word.value;
    } else {
      options[word.option->id] = word.value;
    }
  }
  if (arguments.empty()) return runtime::CommandLineError(kCommandLine, "a command is needed, import or add");
  const std::string command = arguments[0];
  if (command != "import" && command != "add")
    return runtime::CommandLineError(kCommandLine, "unknown command " + command);
  for (const runtime::CommandWord& word : words) {
    const char* belongsTo = word.option == nullptr ? nullptr : CommandOf(*word.option);
    if (belongsTo != nullptr && command != belongsTo) {
      return runtime::CommandLineError(kCommandLine,
                                       runtime::OptionName(*word.option) + " is an option of " + belongsTo);
    }
  }
  const std::size_t most = command == "import" ? 2 : 1;
  if (arguments.size() > most) return runtime::CommandLineError(kCommandLine, "unexpected argument " + arguments[most]);
  if (command == "import" && arguments.size() < 2)
    return runtime::CommandLineError(kCommandLine, "import needs a CSV file");
  customercsv::Encoding encoding = customercsv::Encoding::kFind;
  if (options.contains(kEncoding) && !customercsv::EncodingNamed(options[kEncoding], encoding))
    return Fail("unknown encoding " + options[kEncoding] + " (utf-8 or windows-1252)");
  if (const int status = ConfigureLibrary(dataDir, configFile); status >= 0) return status;
  const std::string directory = runtime::config().dataDir;
  struct stat st {};
  if (::stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return Fail("no such directory: " + directory, kWriteFailed);
  if (command == "add") return Add(options);
  return Import(arguments[1], encoding);
}
