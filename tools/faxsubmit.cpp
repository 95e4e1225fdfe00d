// faxsubmit - appends one fax job to ENVELOP.FAX, for the suite's other
// programs and for scripts.
//
//   faxsubmit [--envelope-dir DIR] [--drive C=DIR]... [--config FILE]
//             --document PATH --fax NUMBER --name SHORTNAME
//             [--date DD.MM.YY] [--time HH:MM] [--subscriber N] [--client N]
//
// The directories and drives are the station's: the library reads them from
// the configuration files, TXJOBQ_ENVELOPE_DIR and the options given here
// exactly as it does for txjobq, so that a script and the station it feeds
// never disagree on where ENVELOP.FAX is.
// Arguments are UTF-8 and become code page 437 in the file.  The line is
// written in the quoted form the spooler writes back, under the same claim
// of the envelope file the spooler takes while it reads or rewrites it, and
// pushed to the disk before the claim is released.  On bad input nothing is
// written: a message names the problem and the exit status is 2 (1 when the
// envelope file cannot be written, also when its claim is refused: a line
// appended without the claim could be lost to a station's write-back).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "formats/claims.h"
#include "formats/envelopeline.h"
#include "rtlib/rtlib.h"
#include "runtime/base/commandline.h"
#include "runtime/base/config.h"
#include "runtime/base/cp437.h"
#include "runtime/base/paths.h"

namespace {

constexpr int kBadInput = 2;
constexpr int kWriteFailed = 1;

struct Request {
  std::string envelopeDir;  // empty: as the configuration has it
  std::vector<std::string> drives;
  std::string configFile;
  EnvelopeFields fields;
};

// A field's option is named kFieldOption + the field.
enum Id { kEnvelopeDir, kDrive, kConfig, kFieldOption };

constexpr const char* OptionOf(EnvelopeField field) { return kEnvelopeFields[field].option; }
constexpr int IdOf(EnvelopeField field) { return kFieldOption + static_cast<int>(field); }

const runtime::Option kOptions[] = {
    {"envelope-dir", 0, "DIR",
     "directory of ENVELOP.FAX (default: TXJOBQ_ENVELOPE_DIR,\nthe configuration files as txjobq reads them, or .)",
     kEnvelopeDir},
    {"drive", 0, "C=DIR", "the drive C: of the document's path is DIR (repeatable)", kDrive},
    {"config", 0, "FILE", "read FILE instead of the user's configuration file", kConfig},
    {OptionOf(kDocumentField), 0, "PATH", "the document, as the suite names it or a path of this\nmachine (needed)",
     IdOf(kDocumentField)},
    {OptionOf(kFaxField), 0, "NUMBER", "the fax number (needed)", IdOf(kFaxField)},
    {OptionOf(kShortNameField), 0, "SHORTNAME", "the addressee's short name (needed)", IdOf(kShortNameField)},
    {OptionOf(kDateField), 0, "DD.MM.YY", "the job's date (default: today)", IdOf(kDateField)},
    {OptionOf(kTimeField), 0, "HH:MM", "the job's time (default: now)", IdOf(kTimeField)},
    {OptionOf(kSubscriberField), 0, "N", "the subscriber number (default 0)", IdOf(kSubscriberField)},
    {OptionOf(kClientField), 0, "N", "the client number (default 0)", IdOf(kClientField)},
};

const runtime::CommandLine kCommandLine = {
    "faxsubmit",
    "[options]",
    "Appends one fax job to ENVELOP.FAX.\n",
    kOptions,
};

int Fail(const std::string& message, int status = kBadInput) {
  std::fprintf(stderr, "faxsubmit: %s\n", message.c_str());
  return status;
}

std::string Today(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

bool AllDigits(const std::string& s) {
  for (unsigned char c : s)
    if (!std::isdigit(c)) return false;
  return true;
}

// Two-digit years as the spooler's calendar counts them: 00-49 are 2000-2049.
int FullYear(const std::string& digits) {
  const int year = std::stoi(digits);
  if (digits.size() == 4) return year;
  return year < 50 ? 2000 + year : 1900 + year;
}

int DaysInMonth(int month, int year) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

// A day the calendar has: 31.02.26 and 29.02.25 are none.
bool ValidDate(const std::string& d) {
  if ((d.size() != 8 && d.size() != 10) || d[2] != '.' || d[5] != '.') return false;
  if (!AllDigits(d.substr(0, 2)) || !AllDigits(d.substr(3, 2)) || !AllDigits(d.substr(6))) return false;
  const int day = std::stoi(d.substr(0, 2)), month = std::stoi(d.substr(3, 2));
  return month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(month, FullYear(d.substr(6)));
}

bool ValidTime(const std::string& t) {
  return t.size() == 5 && t[2] == ':' && AllDigits(t.substr(0, 2)) && AllDigits(t.substr(3)) &&
         std::stoi(t.substr(0, 2)) < 24 && std::stoi(t.substr(3)) < 60;
}

// True when every character (a UTF-8 sequence: a lead byte and its
// continuation bytes) has a code page 437 form; the conversion gives "?"
// for one that has none, so each is converted on its own.
bool FitsCodePage437(const std::string& utf8) {
  for (std::size_t start = 0, end = 0; start < utf8.size(); start = end) {
    for (end = start + 1; end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80; ++end) {
    }
    const std::string character = utf8.substr(start, end - start);
    if (character != "?" && runtime::Utf8ToCp437(character) == "?") return false;
  }
  return true;
}

// What the messages call a field that is taken as text; nullptr for the
// date and the time.
const char* FieldLabel(EnvelopeField field) {
  switch (field) {
    case kDocumentField: return "the document path";
    case kFaxField: return "the fax number";
    case kShortNameField: return "the short name";
    case kSubscriberField: return "the subscriber";
    case kClientField: return "the client";
    case kDateField:
    case kTimeField: break;
  }
  return nullptr;
}

// A field in code page 437; empty with a reason when it cannot stand in a line.
std::string FieldText(const std::string& label, const std::string& utf8, std::size_t width, std::string& why) {
  const std::string cp437 = runtime::Utf8ToCp437(utf8);
  if (!FitsCodePage437(utf8)) why = label + " has characters that code page 437 cannot hold";
  for (unsigned char c : cp437)
    if (c == '"' || c < 0x20 || c == 0x7F) why = label + " must not contain quotes, line breaks or control characters";
  if (cp437.size() > width) why = label + " is longer than " + std::to_string(width) + " characters";
  return cp437;
}

int ParseArguments(int argc, char** argv, Request& request) {
  std::vector<runtime::CommandWord> words;
  if (const int status = runtime::ReadCommandLine(kCommandLine, argc, argv, words); status >= 0) return status;
  EnvelopeFields given;
  given[kDateField] = Today("%d.%m.%y");
  given[kTimeField] = Today("%H:%M");
  given[kSubscriberField] = given[kClientField] = "0";
  std::array<bool, kEnvelopeFieldCount> have{};
  for (const runtime::CommandWord& word : words) {
    const std::string& value = word.value;
    if (word.option == nullptr) return runtime::CommandLineError(kCommandLine, "unexpected argument " + value);
    switch (word.option->id) {
      case kEnvelopeDir: request.envelopeDir = value; break;
      case kDrive: request.drives.push_back(value); break;
      case kConfig: request.configFile = value; break;
      default: {
        const auto field = static_cast<std::size_t>(word.option->id - kFieldOption);
        given[field] = value;
        have[field] = true;
      }
    }
  }
  if (!have[kDocumentField] || !have[kFaxField] || !have[kShortNameField])
    return runtime::CommandLineError(kCommandLine, "--document, --fax and --name are required");
  // The fields a line takes as they are given, each at most as wide as the
  // record holds it; the date and the time are checked for what they are.
  std::string why;
  for (std::size_t field = 0; field < kEnvelopeFieldCount; ++field) {
    const char* const label = FieldLabel(static_cast<EnvelopeField>(field));
    request.fields[field] =
        label != nullptr ? FieldText(label, given[field], kEnvelopeFields[field].width, why) : given[field];
  }
  if (!why.empty()) return Fail(why);
  const Text& fax = request.fields[kFaxField];
  if (Trim(fax).empty()) return Fail("the fax number is empty");
  // Blanks before it would hide the mark from the spooler's reader but not
  // from its write-back.
  if (fax[fax.find_first_not_of(" \t")] == '!')
    return Fail("the fax number must not begin with \"!\" (the mark of a sent job)");
  // A number no fax program can dial would only fail at the line, or dial
  // something else ("0221 44@0900 123": sendfax dials what follows the "@").
  if (!FaxNumberIsDialable(fax))
    return Fail("the fax number cannot be dialled (digits, blanks and + - / ( ) only, at least one digit): " +
                given[kFaxField]);
  if (request.fields[kShortNameField].find_first_not_of(" \t") == std::string::npos)
    return Fail("the short name is empty");
  const std::string& date = given[kDateField];
  const std::string& time = given[kTimeField];
  if (!ValidDate(date)) return Fail("the date must be DD.MM.YY or DD.MM.YYYY: " + date);
  if (!ValidTime(time)) return Fail("the time must be HH:MM: " + time);
  if (!AllDigits(given[kSubscriberField]) || !AllDigits(given[kClientField]))
    return Fail("subscriber and client must be numbers of up to 3 digits");
  return -1;
}

// The library's directory and drive settings, as the spooler would have
// them: its own reading of the configuration files and the environment, with
// the options of this command line over them.  It has said what is wrong.
int ConfigureLibrary(const Request& request) {
  std::vector<std::string> args = {"faxsubmit"};
  if (!request.envelopeDir.empty()) args.insert(args.end(), {"--envelope-dir", request.envelopeDir});
  for (const auto& d : request.drives) args.insert(args.end(), {"--drive", d});
  if (!request.configFile.empty()) args.insert(args.end(), {"--config", request.configFile});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  if (const int status = runtime::ParseOptions(int(argv.size()), argv.data()); status >= 0) return status;
  Shared.EnvelopeDir = runtime::config().envelopeDir;
  return -1;
}

std::string RealDirectory(const std::string& dir) {
  char real[PATH_MAX];
  return ::realpath(dir.c_str(), real) == nullptr ? std::string() : std::string(real);
}

// The drive of the station that holds the host path real (links resolved),
// the innermost of nested ones, and its DOS name there; false when none does.
bool OnAStationDrive(const std::string& real, std::string& dosName) {
  std::size_t deepest = 0;
  for (const auto& [letter, dir] : runtime::config().drives) {
    std::string root = RealDirectory(dir);
    if (root.empty()) continue;
    if (root != "/") root += '/';
    if (!real.starts_with(root) || root.size() <= deepest) continue;
    deepest = root.size();
    dosName = std::string(1, letter) + ":\\" + real.substr(root.size());
    for (std::size_t i = 3; i < dosName.size(); ++i) {
      if (dosName[i] == '/') dosName[i] = '\\';
    }
  }
  return deepest > 0;
}

// --document as the station will find it, in its field of the request.  A DOS name
// with its drive letter stays as given.  Any other is a path of this host,
// absolute or from the current directory: where drives are mapped it is
// stored as the DOS name on the drive that holds it, and one that lies on
// none is refused (unless the station's current drive is the host's root,
// which finds it as it is); without drives, as its absolute path.
int StoreDocumentAsTheStationFindsIt(Request& request) {
  Text& document = request.fields[kDocumentField];
  if (document.size() >= 2 && document[1] == ':' && std::isalpha(static_cast<unsigned char>(document[0]))) return -1;
  const std::string shown = runtime::Cp437ToUtf8(document);
  std::string host;
  if (runtime::ResolvePath(document, host) != 0) return Fail("the document does not exist: " + shown);
  // The directory with its links resolved; the last component as it stands,
  // so that a link there is still seen for what it is.
  const std::size_t slash = host.find_last_of('/');
  const std::string directory = RealDirectory(slash == std::string::npos ? "."
                                              : slash == 0               ? "/"
                                                                         : host.substr(0, slash));
  if (directory.empty()) return Fail("the document does not exist: " + shown);
  const std::string real = (directory == "/" ? directory : directory + '/') + host.substr(slash + 1);
  struct stat st {};
  if (::lstat(real.c_str(), &st) != 0) return Fail("the document does not exist: " + shown);
  std::string stored = real;
  if (!runtime::config().drives.empty() && !OnAStationDrive(real, stored) && runtime::CurrentDrive() != '/') {
    std::string drives;
    for (const auto& [letter, dir] : runtime::config().drives) {
      drives += std::string(drives.empty() ? "" : ", ") + letter + "=" + dir;
    }
    return Fail("the document lies on none of the station's drives (" + drives + "): " + real);
  }
  std::string why;
  document = FieldText(FieldLabel(kDocumentField), stored, kEnvelopeFields[kDocumentField].width, why);
  return why.empty() ? -1 : Fail(why + ": " + stored);
}

// Empty when the spooler will read the document; else why it will not.  The
// hand-over reads only regular files and never through a symbolic link as the
// last component, so such a job would only stop every transmission run.
std::string DocumentProblem(const Text& document) {
  std::string host;
  struct stat st {};
  const std::string shown = runtime::Cp437ToUtf8(document);
  if (runtime::ResolvePath(document, host) != 0 || ::lstat(host.c_str(), &st) != 0) {
    return "the document does not exist: " + shown;
  }
  if (S_ISLNK(st.st_mode)) return "the document is a symbolic link, name the file itself: " + shown;
  if (!S_ISREG(st.st_mode)) return "the document is not a regular file: " + shown;
  return {};
}

// A FIFO, a device or a directory in place of the envelope file is never
// written to; a regular file is written with waiting writes again.
bool ReadyForAppending(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0;
}

// Appends under the claim; a file whose last line lacks its line end gets one
// first, so the new job never runs into the fields of the one before.  A
// symbolic link in the file's place is never followed, as the spooler's
// write-back never writes through one: jobs appended to whatever it leads to
// (or a file made where a dangling one points) would be jobs no station reads.
int AppendLine(const Text& line) {
  const std::string path = HostPath(EnvelopePath());
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW, 0666);
  const int error = errno;
  struct stat entry {};
  if (fd < 0 && ::lstat(path.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode)) {
    return Fail(path + " is not a regular file; nothing was written (a symbolic link is never written through)",
                kWriteFailed);
  }
  if (fd < 0 && error != EISDIR) return Fail("cannot open " + path + ": " + std::strerror(error), kWriteFailed);
  if (fd < 0 || !ReadyForAppending(fd)) {
    if (fd >= 0) ::close(fd);
    return Fail(path + " is not a regular file; nothing was written", kWriteFailed);
  }
  std::string bytes = line + "\r\n";
  const off_t size = ::lseek(fd, 0, SEEK_END);
  char last = '\n';
  if (size > 0 && ::pread(fd, &last, 1, size - 1) != 1) last = '\n';
  if (last != '\n' && last != '\r') bytes = "\r\n" + bytes;
  const bool written = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()) && ::fsync(fd) == 0;
  if (!written) {
    // Take back what a short write left, so the file keeps only whole lines.
    if (::ftruncate(fd, size) != 0) {
    }
    ::close(fd);
    return Fail("cannot write " + path, kWriteFailed);
  }
  ::close(fd);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Request request;
  if (const int status = ParseArguments(argc, argv, request); status >= 0) return status;
  if (const int status = ConfigureLibrary(request); status >= 0) return status;
  if (const int status = StoreDocumentAsTheStationFindsIt(request); status >= 0) return status;
  if (const std::string problem = DocumentProblem(request.fields[kDocumentField]); !problem.empty())
    return Fail(problem);
  Claim envelope(ClaimedFile::Envelope, EnvelopeClaimName());
  if (!envelope.Held()) {
    FetchLibraryMessage();  // meant for a screen; this tool says it on stderr
    return Fail("the lock file " + runtime::config().envelopeDir + "ENVELOP.LCK cannot be used; nothing was written",
                kWriteFailed);
  }
  const int status = AppendLine(EnvelopeLineText(request.fields));
  envelope.Release();
  return status;
}
