// bench_customer_import - `faxcustomers import` of an office's customer
// export beside `sort -t, -k2,2` of the same file, in the same run:
//
//   bench_customer_import [--rows N]... [--pairs P] [--once]
//   bench_customer_import --compare OLD_FAXCUSTOMERS [--inputs K]
//   TXJOBQ_BENCH_BINARY=/other/faxcustomers bench_customer_import   (an older build)
//
// The export (seed 1994) is what a spreadsheet writes: a header line, commas,
// UTF-8, LF line ends, names with umlauts, some of them in quotes with a comma
// or a doubled quote inside, a few contacts across two lines, some customers
// without a telephone.  Each pair runs the import and sort once each, the
// order turning from pair to pair; both are started directly (fork and exec,
// no shell, output to /dev/null), timed from the fork to the end of wait4,
// their peak resident set from wait4's rusage.  The table gives the medians
// of the pairs and the median of the pairs' ratios.  sort runs with LC_ALL=C
// and writes its output to a file (-o) beside the import's folder.
//
// --compare runs the import of K random exports (every shape the reader
// takes: either separator, a byte order mark, CR LF, Windows-1252 found or
// named, quotes anywhere, values across lines, blank lines, and now and then
// a fault) with this build's faxcustomers and with OLD_FAXCUSTOMERS (a build
// of an earlier commit), and fails unless both give the same exit status, the
// same output and the same four files byte for byte.  Its sizes include the
// benchmark's 10,000 and 99,999 rows.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/scratch.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Also the most rows an export can have without repeating a customer number: Make takes its
// numbers from a list of this length, and main holds --rows to it.
constexpr int kNumbers = 99999;  // five digits

// ---------------------------------------------------------------------------
// Exports.

struct Shape {
  // The defaults describe the export of the benchmark and of --write; Compare draws each field
  // anew for every input.
  char separator = ',';
  bool byteOrderMark = false;
  bool crlf = false;
  bool windows1252 = false;
  int quotePercent = 8;      // values in quotes without need
  int multilinePercent = 1;  // contacts across two lines
  // At 0 no random number is drawn for it, as with blankLinePermille. A quotePercent of 0 still
  // draws one, through Chance.
  int faultPermille = 0;     // rows with something the import refuses
  bool finalLineEnd = true;
  int blankLinePermille = 0;
};

// These tables are UTF-8 and keep to the Latin-1 range, which ToWindows1252 relies on: a letter
// beyond it would pass through as its raw UTF-8 bytes. A changed entry or table length changes the
// exports made from a given seed.
constexpr const char* kFamilies[] = {
    "Abel",    "Albrecht", "Arnold",    "Bäcker",  "Bauer",    "Baumann",  "Beck",     "Berger",   "Böhm",   "Brandt",
    "Braun",   "Busch",    "Dietrich",  "Dürr",    "Engel",    "Fischer",  "Frank",    "Franke",   "Fuchs",  "Gärtner",
    "Graf",    "Günther",  "Haas",      "Hahn",    "Hartmann", "Heinrich", "Herrmann", "Hoffmann", "Höfer",  "Horn",
    "Huber",   "Jäger",    "Jung",      "Kaiser",  "Keller",   "Klein",    "Koch",     "Köhler",   "König",  "Krämer",
    "Krause",  "Krüger",   "Kühn",      "Lang",    "Lehmann",  "Lorenz",   "Ludwig",   "Maier",    "Martin", "Mayer",
    "Meier",   "Möller",   "Müller",    "Neumann", "Otto",     "Peters",   "Pohl",     "Richter",  "Roth",   "Sauer",
    "Schäfer", "Scholz",   "Schröder",  "Schulz",  "Schwarz",  "Seidel",   "Simon",    "Sommer",   "Stein",  "Straßer",
    "Vogel",   "Vogt",     "Wagner",    "Walter",  "Weber",    "Weiß",     "Werner",   "Winkler",  "Wolf",   "Wolff",
    "Zander",  "Ziegler",  "Zimmermann"};
constexpr const char* kForms[] = {"GmbH", "KG", "AG", "OHG", "GmbH & Co. KG", "e.K.", "GbR", "UG", "und Söhne"};
constexpr const char* kTrades[] = {"Bäckerei", "Metzgerei",    "Autohaus",       "Zahnarztpraxis", "Steuerbüro",
                                   "Malerei",  "Elektro",      "Sanitär",        "Gärtnerei",      "Buchhandlung",
                                   "Apotheke", "Dachdeckerei", "Tischlerei",     "Reisebüro",      "Fahrschule",
                                   "Blumen",   "Optik",        "Physiotherapie", "Kanzlei",        "Hausverwaltung"};
constexpr const char* kGiven[] = {"Hans",  "Eva",    "Karl", "Ute",   "Otto",   "Anna",   "Jürgen", "Lena",
                                  "Björn", "Zoë",    "Paul", "Marie", "Jörg",   "Sabine", "Uwe",    "Birgit",
                                  "Klaus", "Monika", "Tim",  "Jana",  "Günter", "Heike",  "Frank",  "Petra"};
constexpr const char* kTowns[] = {"Berlin",    "Hamburg",    "München",   "Köln",        "Frankfurt am Main",
                                  "Stuttgart", "Düsseldorf", "Essen",     "Bremen",      "Lüneburg",
                                  "Görlitz",   "Würzburg",   "Osnabrück", "Saarbrücken", "Fürth"};
constexpr const char* kWords[] = {"Zur Linde", "Zum Löwen", "Sonnenschein", "Am Markt", "Nord", "Süd", "West", "Ost"};

// The first characters of a UTF-8 text, without blanks at the end.
std::string CutTo(std::string utf8, std::size_t characters) {
  // Counts only bytes that begin a character, so a cut never splits an umlaut. With "Köln" and 2,
  // K and the first byte of ö are counted, the second byte of ö is skipped, and l finds the count
  // at 2: the text is cut before it, to "Kö".
  std::size_t count = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80 && count++ == characters) {
      utf8.resize(i);
      break;
    }
  }
  while (!utf8.empty() && utf8.back() == ' ') utf8.pop_back();
  return utf8;
}

// The Latin-1 range of UTF-8 as Windows-1252 bytes (the generator uses no other).
std::string ToWindows1252(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c == 0xC2 || c == 0xC3) {
      // Puts the two bytes together into one: ä is C3 A4, so 3 shifted by 6 gives C0, and with the
      // low six bits 24 that makes E4. The ++i takes the second byte, which is there because CutTo
      // ends texts on whole characters.
      out += static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    } else if (c == 0xE2 && i + 2 < utf8.size() && utf8.compare(i, 3, "\xE2\x82\xAC") == 0) {
      out += '\x80';  // the euro sign, which code page 437 lacks
      // Two here and one from the loop pass over all three bytes of the sign.
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Builds an export row by row: Customer makes the values, Fault may spoil them, Quoted writes them
// as CSV. All draws come from one generator, so the same shape, seed and row count give the same
// bytes from a fresh object in the same build, while a second Make on one object goes on in the
// sequence and gives another export.
class Exporter {
 public:
  Exporter(const Shape& shape, std::uint64_t seed) : shape_(shape), random_(seed) {}

  std::string Make(int rows) {
    // The whole range is shuffled however few rows are wanted, so a small export has numbers from
    // all of it too. With the default shape, a shorter export is therefore the beginning of a
    // longer one from the same seed.
    std::vector<int> numbers(kNumbers);
    for (int i = 0; i < kNumbers; ++i) numbers[static_cast<std::size_t>(i)] = i + 1;
    std::shuffle(numbers.begin(), numbers.end(), random_);
    std::string text;
    const std::string sep(1, shape_.separator);
    // The column order is shared with the list that Customer returns and with the indices in
    // Fault: 0 number, 1 name, 2 contact, 3 telephone, 4 town, 5 VT.
    Line(text, "Kundennummer" + sep + "Bezeichnung" + sep + "Ansprechpartner" + sep + "Telefon" + sep + "PLZ Ort" +
                   sep + "VT");
    for (int row = 0; row < rows; ++row) {
      if (shape_.blankLinePermille > 0 && Chance(shape_.blankLinePermille, 1000)) Line(text, Pick({"", " ", "\t"}));
      std::vector<std::string> values = Customer(numbers[static_cast<std::size_t>(row % kNumbers)]);
      // Done before the quoting, so that whatever a fault adds is still written as proper CSV, and
      // a row can come out with five or seven values instead of six.
      if (shape_.faultPermille > 0 && Chance(shape_.faultPermille, 1000)) Fault(values, numbers, row);
      std::string line;
      for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) line += sep;
        line += Quoted(values[i], i == 2);
      }
      // Only the last row can lose its line end; an export of no rows is the header with its line
      // end.
      if (row + 1 == rows && !shape_.finalLineEnd) {
        text += line;
      } else {
        Line(text, line);
      }
    }
    // The two settings are independent: with both, the UTF-8 mark stands before Windows-1252 text.
    if (shape_.windows1252) text = ToWindows1252(text);
    if (shape_.byteOrderMark) text.insert(0, "\xEF\xBB\xBF");
    return text;
  }

 private:
  // True in `in` of `of` cases: Chance(1, 20) holds when the remainder is 0. It takes one number
  // from the generator whatever the outcome.
  bool Chance(int in, int of) { return static_cast<int>(random_() % static_cast<unsigned>(of)) < in; }
  // The list must not be empty, as its size is the divisor. The result points to a string literal,
  // so it outlives the list.
  const char* Pick(std::initializer_list<const char*> items) { return items.begin()[random_() % items.size()]; }
  template <std::size_t N>
  const char* Pick(const char* const (&items)[N]) {
    return items[random_() % N];
  }
  std::string Digits(int count) {
    std::string digits;
    for (int i = 0; i < count; ++i) digits += static_cast<char>('0' + random_() % 10);
    return digits;
  }

  void Line(std::string& text, const std::string& line) const { text += line + (shape_.crlf ? "\r\n" : "\n"); }

  std::vector<std::string> Customer(int number) {
    const std::string family = Pick(kFamilies);
    std::string name;
    // Twenty equal shares decide the form of the name: 0 to 6 is 35 percent, 7 to 10 is 20, 11 to
    // 13 is 15, 14 and 15 are 10, 16 and 17 are 5 each, and the last two are 10.
    const unsigned kind = static_cast<unsigned>(random_() % 20);
    if (kind < 7) {
      name = family + " " + Pick(kForms);  // Müller GmbH
    } else if (kind < 11) {
      name = std::string(Pick(kTrades)) + " " + family;  // Bäckerei Müller
    } else if (kind < 14) {
      name = std::string(Pick(kGiven)) + " " + family;  // a private customer
    } else if (kind < 16) {
      name = family + " & " + Pick(kFamilies) + " " + Pick(kForms);
    } else if (kind < 17) {
      name = family + ", " + Pick(kFamilies) + " & Partner";  // a comma: in quotes
    } else if (kind < 18) {
      name = std::string(Pick(kTrades)) + " \"" + Pick(kWords) + "\"";  // quotes: doubled
    } else {
      name = std::string("Dr. ") + Pick(kGiven) + " " + family;
    }
    if (name.front() == ' ') name.erase(0, 1);
    // Cut before the quoting, so doubled quotes do not count towards the 27. The cut can take the
    // closing quote of a name: Zahnarztpraxis "Sonnenschein" has 29 characters and loses its last
    // n and the quote, leaving a single quote that Quoted doubles like any other.
    name = CutTo(name, 27);
    std::string contact = Chance(1, 10) ? "" : std::string(Pick(kGiven)) + " " + Pick(kFamilies);
    contact = CutTo(contact, 16);
    std::string phone;
    // Fourteen of the twenty values fall to the default, the plain area code and number.
    switch (random_() % 20) {
      case 0: break;  // none
      case 1: phone = Chance(1, 4) ? "Zentrale" : "+49 " + Digits(3) + " " + Digits(6); break;
      case 2:
      case 3: phone = "0" + Digits(3) + "/" + Digits(5) + "-" + Digits(1); break;
      case 4:
      case 5: phone = "(0" + Digits(2) + ") " + Digits(7); break;
      default: phone = "0" + Digits(3) + " " + Digits(6); break;
    }
    const std::string town = CutTo(Digits(5) + " " + Pick(kTowns), 28);
    const std::string vt = Chance(1, 5) ? "" : std::to_string(static_cast<int>(random_() % 30));
    std::string shownNumber = std::to_string(number);
    // Zeros first, blanks second: 42 becomes "00042" and then perhaps " 00042 ". The other way
    // round, a five-digit number with its blanks would be seven long and 5 minus the size would
    // wrap round. The number itself has at most five digits, so the count of zeros is never
    // negative.
    if (Chance(1, 20)) shownNumber = std::string(5 - shownNumber.size(), '0') + shownNumber;
    if (Chance(1, 50)) shownNumber = " " + shownNumber + " ";
    return {shownNumber, name, contact, phone, town, vt};
  }

  // Something the import refuses, or takes only just.
  void Fault(std::vector<std::string>& values, const std::vector<int>& numbers, int row) {
    // Each case changes the values of a row that Customer has just made, by the column indices.
    switch (random_() % 12) {
      case 0: values[1] += " mit einem viel zu langen Namen"; break;
      case 1: values[1] += " \xE2\x82\xAC"; break;  // no code page 437 form
      // Takes the number of an earlier row, or by chance of this one, which then has no duplicate;
      // in row 0 it can only be its own. The index stays within the list as long as there are no
      // more than kNumbers rows.
      case 2: values[0] = std::to_string(numbers[static_cast<std::size_t>(random_() % (row + 1))]); break;
      case 3: values.pop_back(); break;
      case 4: values.push_back("x"); break;
      // 32768 and -32769 lie one beyond the range of a signed 16-bit number; case 9 has the two
      // limits themselves.
      case 5: values[5] = Pick({"x", "-", "32768", "-32769", "1.5", "1234567"}); break;
      case 6: values[0] = Pick({"", "12a", "123456", "-1"}); break;
      case 7: values[1] = Pick({"", " ", "\t"}); break;
      case 8: values[2] += "\tTab"; break;
      case 9: values[5] = Pick({"-32768", "32767", "-0", "007"}); break;  // taken
      // Cut to 20 characters first, so that with the blank and the euro sign the name has at most
      // 22 and its length is not the fault. In case 1 a name of 27 grows to 29. This name also has
      // a question mark of its own.
      case 10: values[1] = CutTo("Was? " + values[1], 20) + " \xE2\x82\xAC"; break;
      default: values[3] = Pick({"", "Zentrale", "0221 44 55 66 App. 2", "+49 (221) 1-2"}); break;
    }
  }

  // Quotes where the value needs them, and now and then where it does not;
  // a contact now and then across two lines.
  std::string Quoted(const std::string& value, bool contact) {
    // Depends on the separator of the export: "Koch, Weber & Partner" needs quotes with commas,
    // but not with semicolons.
    const bool needs = value.find_first_of(std::string("\"\r\n") + shape_.separator) != std::string::npos;
    // A contact chosen for two lines is always quoted, since a line break outside quotes would end
    // the row.
    const bool across = contact && !value.empty() && Chance(shape_.multilinePercent, 100);
    if (!needs && !across && !Chance(shape_.quotePercent, 100)) return value;
    std::string quoted = "\"";
    for (const char c : value) {
      quoted += c;
      if (c == '"') quoted += '"';
    }
    if (across) {
      const auto blank = quoted.find(' ');
      // Only the first blank is replaced, and the kind of break is drawn without regard to
      // shape_.crlf, so an export with LF line ends can hold CR LF or a lone CR inside a value.
      if (blank != std::string::npos) quoted.replace(blank, 1, Pick({"\n", "\r\n", "\r"}));  // each one blank
    }
    return quoted + "\"";
  }

  Shape shape_;
  std::mt19937_64 random_;
};

// ---------------------------------------------------------------------------
// Processes.

struct Run {
  // The exit status, or 128 plus the signal that ended the process, such as 139 for signal 11; 127
  // also stands for a program that could not be started.
  int status = -1;
  double ms = 0;
  double peakMiB = 0;
};

// Started directly; stdout and stderr to the files given ("" for /dev/null).
Run Start(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& out = "",
          const std::string& err = "") {
  // The pointers lead into args, which outlives the call. The list is built before the clock
  // starts and before the fork, so neither the time nor the child carries that work.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Set in the child only, so LC_ALL=C for sort never reaches the import or this program. putenv
    // keeps the pointer instead of copying, which is enough because the strings live until execv.
    for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
    const int o = ::open(out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err.empty() ? "/dev/null" : err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(o, 1);
    ::dup2(e, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  // wait4 reports on this one child. RUSAGE_CHILDREN would give the largest peak of all children
  // so far and mix the import with sort.
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  Run run;
  run.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Linux gives ru_maxrss in KiB.
  run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return run;
}

// Start uses execv, which does not search PATH, so a full path is needed. When none of the folders
// has the program, the bare name comes back and execv takes it relative to the current folder.
std::string Which(const char* program) {
  for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
    const std::string path = std::string(dir) + program;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return program;
}

// A file that is missing or cannot be opened reads as an empty string, so a caller who must tell
// the two apart has to test for existence too, as Compare does.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The stream is a temporary and closes at the end of the statement, so the bytes are handed over
// before a child process opens the file.
void WriteFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// This build's, or the one TXJOBQ_BENCH_BINARY names.
std::string Faxcustomers() {
  // A variable that is set but empty counts as not set.
  const char* other = std::getenv("TXJOBQ_BENCH_BINARY");
  return other != nullptr && *other != '\0' ? other : TXJOBQ_FAXCUSTOMERS;
}

Run Import(const std::string& binary, const fs::path& csv, const fs::path& dir, const std::vector<std::string>& more,
           const std::string& out = "", const std::string& err = "") {
  std::vector<std::string> args = {binary, "import", csv.string(), "--data-dir", dir.string()};
  args.insert(args.end(), more.begin(), more.end());
  return Start(args, {}, out, err);
}

// Takes a copy, so the caller's values keep their order. An even count gives the mean of the
// middle two: 1, 2, 4, 10 gives 3. No values give 0.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// ---------------------------------------------------------------------------
// The benchmark.

int Benchmark(const std::vector<int>& sizes, int pairs) {
  const fs::path root = bench::ScratchRoot();
  const std::string sort = Which("sort");
  std::printf(
      "| Rows | import (ms) | sort (ms) | import / sort | goal | import peak (MiB) | sort peak (MiB) | "
      "peak ratio | goal |\n|---:|---:|---:|---:|---|---:|---:|---:|---|\n");
  for (const int rows : sizes) {
    const fs::path csv = root / ("kunden-" + std::to_string(rows) + ".csv");
    // Written before the pairs and outside their timing; the fixed seed gives all pairs, and later
    // runs of the same build, the same bytes.
    WriteFile(csv, Exporter(Shape{}, 1994).Make(rows));
    const fs::path dir = root / ("import-" + std::to_string(rows));
    fs::create_directories(dir);
    const fs::path sorted = root / ("sorted-" + std::to_string(rows) + ".csv");
    std::vector<double> importMs, sortMs, ratios, importPeak, sortPeak;
    for (int pair = 0; pair < pairs; ++pair) {
      Run import, sorting;
      const auto runImport = [&] { import = Import(Faxcustomers(), csv, dir, {}); };
      const auto runSort = [&] {
        sorting = Start({sort, "-t,", "-k2,2", csv.string(), "-o", sorted.string()}, {"LC_ALL=C"});
      };
      // Even pairs begin with the import, odd ones with sort, so that neither always profits from
      // what the other has just brought into the file cache.
      if (pair % 2 == 0) {
        runImport(), runSort();
      } else {
        runSort(), runImport();
      }
      // The time of a failed run means nothing, so one failure ends the benchmark without a row
      // for this size.
      if (import.status != 0 || sorting.status != 0) {
        std::fprintf(stderr, "bench_customer_import: import status %d, sort status %d at %d rows\n", import.status,
                     sorting.status, rows);
        return 1;
      }
      importMs.push_back(import.ms), sortMs.push_back(sorting.ms), ratios.push_back(import.ms / sorting.ms);
      importPeak.push_back(import.peakMiB), sortPeak.push_back(sorting.peakMiB);
    }
    // The time ratio is taken within each pair first, so a spell of load that slows both halves of
    // a pair largely cancels out. The peaks are compared by their medians instead.
    const double ratio = Median(ratios), peakRatio = Median(importPeak) / Median(sortPeak);
    // The goals are only printed; a missed one does not change the exit status.
    std::printf("| %d | %.1f | %.1f | %.2f | <= 2.0: %s | %.1f | %.1f | %.2f | <= 2.0: %s |\n", rows, Median(importMs),
                Median(sortMs), ratio, ratio <= 2.0 ? "met" : "not met", Median(importPeak), Median(sortPeak),
                peakRatio, peakRatio <= 2.0 ? "met" : "not met");
    std::fflush(stdout);
  }
  // Needs at least one size, which main sees to by filling in its defaults.
  std::printf(
      "(%d interleaved pairs per size; %zu KB and %zu KB of export)\n", pairs,
      static_cast<std::size_t>(fs::file_size(root / ("kunden-" + std::to_string(sizes.front()) + ".csv")) / 1000),
      static_cast<std::size_t>(fs::file_size(root / ("kunden-" + std::to_string(sizes.back()) + ".csv")) / 1000));
  return 0;
}

// ---------------------------------------------------------------------------
// The comparison with an older build.

std::string WithoutFolder(std::string text, const std::string& folder) {
  // Makes messages that name the data folder comparable, as the two builds write to different
  // ones: the folder's path followed by /A10110 becomes DIR/A10110. The folder must not be empty
  // or part of "DIR", or the loop would find it again without end.
  for (std::size_t at; (at = text.find(folder)) != std::string::npos;) text.replace(at, folder.size(), "DIR");
  return text;
}

int Compare(const std::string& old, int inputs) {
  const fs::path root = bench::ScratchRoot() / "compare";
  // The fixed seed makes input number k the same export in every run of a build, whatever K is; a
  // larger --inputs only adds more at the end.
  std::mt19937_64 random(20261994);
  int differ = 0, taken = 0;
  for (int input = 0; input < inputs; ++input) {
    Shape shape;
    shape.separator = random() % 2 ? ';' : ',';
    shape.byteOrderMark = random() % 3 == 0;
    shape.crlf = random() % 2 == 0;
    shape.windows1252 = random() % 3 == 0;
    shape.quotePercent = static_cast<int>(random() % 40);
    shape.multilinePercent = static_cast<int>(random() % 10);
    shape.finalLineEnd = random() % 4 != 0;
    shape.blankLinePermille = random() % 3 == 0 ? static_cast<int>(random() % 20) : 0;
    // Half of the exports have no faults. Of the others, a third have 1 to 3 per mille, so that at
    // 2 per mille an export of 500 rows has about one bad row among good ones, and the rest have
    // 50.
    shape.faultPermille = random() % 2 == 0 ? 0 : static_cast<int>(random() % 3 == 0 ? 1 + random() % 3 : 50);
    static const int kSizes[] = {1, 2, 7, 60, 500, 3000, 10000, 99999};
    // The first two inputs have fixed sizes, so even --inputs 2 covers both sizes of the
    // benchmark.
    const int rows = input < 2 ? (input == 0 ? 10000 : 99999) : kSizes[random() % std::size(kSizes)];
    std::vector<std::string> options;
    // One input in four names its encoding, and in one of eight of these it is the wrong one: a
    // remainder of 0 turns the comparison round, so Windows-1252 text is announced as utf-8 and
    // the reverse.
    if (random() % 4 == 0)
      options = {"--encoding", shape.windows1252 == (random() % 8 != 0) ? "windows-1252" : "utf-8"};
    const fs::path dirs[2] = {root / "old", root / "new"};
    const fs::path csv = root / "export.csv";
    // Both builds start each input with empty folders, so no data file left by an earlier input
    // can pass for a result of this one.
    fs::remove_all(root);
    fs::create_directories(dirs[0]), fs::create_directories(dirs[1]);
    WriteFile(csv, Exporter(shape, random()).Make(rows));
    Run runs[2];
    std::string outs[2];
    for (int i = 0; i < 2; ++i) {
      const fs::path out = dirs[i] / "out.txt", err = dirs[i] / "err.txt";
      runs[i] = Import(i == 0 ? old : Faxcustomers(), csv, dirs[i], options, out.string(), err.string());
      // The divider keeps the two streams apart, so a message that moves from one to the other
      // counts as a difference.
      outs[i] = WithoutFolder(ReadFile(out) + "\n--\n" + ReadFile(err), dirs[i].string());
      fs::remove(out), fs::remove(err);
    }
    // Two refusals are the same only if status and messages agree as well.
    bool same = runs[0].status == runs[1].status && outs[0] == outs[1];
    // Existence is compared besides the contents, because ReadFile gives the same empty string for
    // a missing file and an empty one.
    for (const char* name : {"A10110", "A10111", "A10112", "A10113"}) {
      same = same && fs::exists(dirs[0] / name) == fs::exists(dirs[1] / name) &&
             ReadFile(dirs[0] / name) == ReadFile(dirs[1] / name);
    }
    // Counts by the status of the newer build alone.
    taken += runs[1].status == 0;
    if (!same) {
      ++differ;
      // Kept outside root, which is emptied for the next input and removed at the end. The input
      // number in the name keeps several differing exports of one run apart.
      const fs::path kept = bench::ScratchRoot().parent_path() / ("import-differs-" + std::to_string(input) + ".csv");
      fs::copy_file(csv, kept, fs::copy_options::overwrite_existing);
      std::fprintf(stderr, "input %d (%d rows) differs, status %d / %d, kept as %s\n", input, rows, runs[0].status,
                   runs[1].status, kept.c_str());
      if (outs[0] != outs[1]) std::fprintf(stderr, "old:\n%.2000s\nnew:\n%.2000s\n", outs[0].c_str(), outs[1].c_str());
    }
  }
  fs::remove_all(root);
  std::printf("%d exports compared (%d taken, %d refused): %d differ\n", inputs, taken, inputs - taken, differ);
  return differ == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  int pairs = 11;
  std::string old;
  int inputs = 200;
  // Options act in the order given. One that lacks its value matches no branch and ends in the
  // usage text with status 2.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--rows" && hasValue) {
      sizes.push_back(std::atoi(argv[++i]));
    } else if (arg == "--pairs" && hasValue) {
      pairs = std::atoi(argv[++i]);
    } else if (arg == "--once") {
      // Replaces the sizes given so far, while a --rows after it adds to them.
      sizes = {1000};
      pairs = 1;
    } else if (arg == "--compare" && hasValue) {
      old = argv[++i];
    } else if (arg == "--inputs" && hasValue) {
      inputs = std::atoi(argv[++i]);
    } else if (arg == "--write" && i + 2 < argc) {  // --write FILE ROWS: the benchmark's export
      // Done as soon as it is reached, before the check of the rows below; above kNumbers rows,
      // the customer numbers begin again from the first.
      WriteFile(argv[i + 1], Exporter(Shape{}, 1994).Make(std::atoi(argv[i + 2])));
      return 0;
    } else {
      std::fprintf(stderr,
                   "usage: bench_customer_import [--rows N]... [--pairs P] [--once]\n"
                   "       bench_customer_import --compare OLD_FAXCUSTOMERS [--inputs K]\n"
                   "       bench_customer_import --write FILE ROWS\n");
      return 2;
    }
  }
  // A comparison takes precedence over the benchmark, and --rows and --pairs then have no effect.
  if (!old.empty()) return Compare(old, inputs);
  if (sizes.empty()) sizes = {10000, 99999};
  for (const int rows : sizes) {
    // Checked for all sizes before the first run. atoi makes 0 of a word that is no number, so
    // that is refused here too.
    if (rows < 1 || rows > kNumbers) {
      std::fprintf(stderr, "bench_customer_import: rows from 1 to %d\n", kNumbers);
      return 2;
    }
  }
  return Benchmark(sizes, pairs);
}
