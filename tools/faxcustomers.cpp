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
// get sorted areas and empty overflow areas; each is replaced in one step
// (written beside it, then renamed over it).  A bad row is reported with its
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
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "customer/customercsv.h"
#include "customer/customerfiles.h"
#include "formats/envelopeline.h"
#include "rtlib/rtlib.h"
#include "runtime/base/commandline.h"
#include "runtime/base/config.h"
#include "runtime/base/cp437.h"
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

// A field in code page 437 that fits its width; why says what is wrong.
std::string Field(const std::string& utf8, CustomerField field, const std::string& label, std::string& why) {
  const auto width = static_cast<std::size_t>(field.length);
  const std::string cp437 = runtime::Utf8ToCp437(utf8);
  if (cp437.find('?') != std::string::npos && utf8.find('?') == std::string::npos) {
    why = label + " holds a character that code page 437 lacks: " + utf8;
  } else if (cp437.size() > width) {
    why = label + " is longer than " + std::to_string(width) + " characters";
  }
  for (const unsigned char c : cp437) {
    if (c < 32) why = label + " holds a control character";
  }
  return cp437;
}

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// why names the first fault; column is its column, counted from 1 (0: the
// row as a whole).
bool ReadCustomer(const std::vector<std::string>& values, CustomerValues& c, std::string& why, int& column) {
  column = 0;
  if (values.size() != 6) {
    why = "needs 6 columns, has " + std::to_string(values.size());
    return false;
  }
  const std::string number = Trimmed(values[0]);
  const auto digits = static_cast<std::size_t>(kCustomerNumberAt.length);
  if (number.empty() || number.size() > digits || number.find_first_not_of("0123456789") != std::string::npos) {
    why = "the number must be 1 to 5 digits: " + number;
    column = 1;
    return false;
  }
  c.number = std::string(digits - number.size(), '0') + number;
  const auto noted = [&](int at) {
    if (!why.empty() && column == 0) column = at;
  };
  c.name = Field(Trimmed(values[1]), kNameAt, "the name", why);
  if (c.name.empty() && why.empty()) why = "the name is empty";
  noted(2);
  c.contact = Field(Trimmed(values[2]), kContactAt, "the contact person", why);
  noted(3);
  c.phone = Field(Trimmed(values[3]), kPhoneAt, "the telephone", why);
  noted(4);
  c.town = Field(Trimmed(values[4]), kTownAt, "postcode and town", why);
  noted(5);
  const std::string vt = Trimmed(values[5]);
  if (why.empty() && !vt.empty()) {
    column = 6;
    const bool isNumber = vt.find_first_not_of("0123456789", vt[0] == '-' ? 1 : 0) == std::string::npos && vt != "-";
    if (!isNumber || vt.size() > 6 || std::stol(vt) < -32768 || std::stol(vt) > 32767) {
      why = "VT must be a number from -32768 to 32767: " + vt;
    } else {
      c.vt = static_cast<Int16>(std::stol(vt));
    }
  }
  return why.empty();
}

int WriteWhole(const std::string& path, const std::string& bytes) {
  const std::string temp = path + ".NEW";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  const bool written =
      ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!written || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return -1;
  }
  return 0;
}

std::string HostFile(const char* name) {
  std::string host;
  runtime::ResolvePath(runtime::config().dataDir + name, host);
  return host;
}

// Why a customer's telephone will not take a fax, or "".
std::string NoFaxNumber(const CustomerValues& c) {
  const std::string phone = Trimmed(c.phone);
  if (phone.empty()) return "no telephone number";
  if (!FaxNumberIsDialable(phone)) return "the telephone \"" + runtime::Cp437ToUtf8(phone) + "\" cannot be dialled";
  return "";
}

int Import(const std::string& csvPath, customercsv::Encoding encoding) {
  std::string csv;
  int openError = 0;
  if (!runtime::ReadWholeFile(csvPath, csv, openError)) return Fail("cannot read " + csvPath);
  customercsv::Table table;
  std::string why;
  if (!customercsv::ReadTable(csv, encoding, table, why)) return Fail(csvPath + ", " + why + "; nothing written");
  std::vector<CustomerValues> customers;
  std::map<std::string, int> lineOfNumber;
  bool bad = false;
  int withoutFax = 0;
  for (const customercsv::Row& row : table.rows) {
    CustomerValues c;
    int column = 0;
    why.clear();
    if (ReadCustomer(row.values, c, why, column) && lineOfNumber.count(c.number) != 0) {
      why = "customer " + c.number + " is on line " + std::to_string(lineOfNumber[c.number]) + " already";
    }
    const std::string place =
        "line " + std::to_string(row.line) + (column > 0 ? ", column " + std::to_string(column) : "");
    if (!why.empty()) {
      std::fprintf(stderr, "faxcustomers: %s, %s: %s\n", csvPath.c_str(), place.c_str(), why.c_str());
      bad = true;
      continue;
    }
    if (const std::string noFax = NoFaxNumber(c); !noFax.empty()) {
      std::fprintf(stderr, "faxcustomers: %s, line %d, column 4: %s: no fax can go to customer %s\n", csvPath.c_str(),
                   row.line, noFax.c_str(), c.number.c_str());
      ++withoutFax;
    }
    lineOfNumber[c.number] = row.line;
    customers.push_back(c);
  }
  if (bad) return Fail("nothing written");
  for (const CustomerFile& file : kCustomerFiles) {
    std::vector<std::string> records;
    for (const CustomerValues& c : customers) records.push_back(CustomerRecord(file, c));
    const std::string bytes = runtime::KeyedFileBytes(file.recordLength, file.keyLength, std::move(records), {});
    if (WriteWhole(HostFile(file.name), bytes) != 0)
      return Fail(std::string("cannot write ") + file.name, kWriteFailed);
  }
  std::printf("%zu customers written to %s (read as %s, \"%c\" between the fields)", customers.size(),
              runtime::config().dataDir.c_str(), customercsv::EncodingName(table.encoding), table.separator);
  if (withoutFax > 0) std::printf("; %d without a telephone number to fax to", withoutFax);
  std::printf("\n");
  return 0;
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

int AppendTo(const CustomerFile& file, const CustomerValues& c) {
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
  const std::string record = CustomerRecord(file, c);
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
  CustomerValues c;
  std::string why;
  int column = 0;
  if (!ReadCustomer({value(kNumber), value(kName), value(kContact), value(kPhone), value(kTown), value(kVt)}, c, why,
                    column)) {
    return Fail(why);
  }
  Long r1 = 0, r2 = 0, r3 = 0;
  for (const CustomerFile& file : kCustomerFiles) {
    LockRequest("3" + PadText(file.name, 8) + "1", r1, r2, r3);
    if (r1 == 0) return Fail(std::string("the file lock of ") + file.name + " cannot be taken", kWriteFailed);
  }
  int status = 0;
  if (NumberExists(ReadAll(HostFile(kCustomerMaster.name)), c.number)) {
    status = Fail("customer " + c.number + " exists already");
  } else {
    for (const CustomerFile& file : kCustomerFiles) {
      if (AppendTo(file, c) != 0) {
        status = Fail(std::string("cannot write ") + file.name, kWriteFailed);
        break;
      }
    }
  }
  for (const CustomerFile& file : kCustomerFiles) LockRequest("4" + PadText(file.name, 8), r1, r2, r3);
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
