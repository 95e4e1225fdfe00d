// envelope_generator.cpp - deterministic, so that every run of a benchmark
// measures the same files.
#include "bench/scratch.h"
#include "bench/envelope_generator.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace bench {
namespace {

// splitmix64: small, fast and good enough to spread names and numbers.
std::uint64_t Mix(std::uint64_t x) {
  // Without this addition an input of 0 would come out as 0, since the shifts, xors and products
  // below leave it unchanged.
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Code page 437: \x81 ü, \x84 ä, \x94 ö, \x8E Ä, \x99 Ö, \x9A Ü, \xE1 ß.
// clang-format off
constexpr std::array<const char*, 24> kNames = {
    "M\x81ller GmbH",       "B\x84" "ckerei Sch\x94n",  "Autohaus Gr\x81n", "Schr\x94" "der & S\x94hne",
    "Wei\xE1 Elektro",      "Hofmann KG",           "\x99kohof Lindner",  "Fleischerei Kr\x84mer",
    "Zimmermann Bau",       "Dr. Fu\xE1 Praxis",       "K\x94nig Reisen",    "Bauer Landtechnik",
    "Wagner Sanit\x84r",     "Sch\x84" "fer Druck",      "\x9A" "berland Spedition", "Neumann Steuerber.",
    "Kr\x81ger M\x94" "bel",     "Schwarz Optik",        "Lehmann Versicher.", "Gro\xE1handel Peters",
    "Walther Apotheke",     "Stadtwerke Bruchsal",  "Fischer & Co.",     "J\x84ger Immobilien"};
// clang-format on

std::string Digits(std::uint64_t value, int width) {
  std::string s(width, '0');
  for (int i = width - 1; i >= 0; --i, value /= 10) s[i] = char('0' + value % 10);
  return s;
}

std::string Document(std::uint64_t r, const GeneratedJob& job, long number) {
  std::string text = "Sehr geehrte Damen und Herren,\r\n\r\n";
  text += "anbei erhalten Sie unser Angebot Nr. " + std::to_string(number) + " vom " + job.date + ".\r\n";
  const int pages = 1 + int(r % 3);
  for (int page = 1; page <= pages; ++page) {
    // The bound depends on r alone, so each page of a document has the same 8 to 17 lines; the
    // position numbers start again at 1 on every page.
    for (int line = 0; line < 8 + int((r >> 8) % 10); ++line)
      text += "Position " + std::to_string(line + 1) + ": Lieferung frei Haus, Zahlung 30 Tage netto.\r\n";
    // Only between pages: three pages get two marks, a single page none.
    if (page < pages) text += "Seite " + std::to_string(page) + "\xF9\r\n";  // page mark
  }
  // clang-format off
  text += "\r\nMit freundlichen Gr\x81\xE1" "en\r\n" + job.shortName + "\r\n";
  // clang-format on
  return text;
}

}  // namespace

GeneratedJob MakeJob(std::uint64_t seed, long number, const std::string& documentDrive) {
  const std::uint64_t r = Mix(seed * 1000003ull + std::uint64_t(number));
  GeneratedJob job;
  // Seven digits keep the names apart up to job 9,999,999. GenerateEnvelopeDir builds the name of
  // the file on the disk the same way, and the two must agree.
  job.document = documentDrive + "\\FAXDOC\\D" + Digits(std::uint64_t(number), 7) + ".TXT";
  const bool sent = (r >> 5) % 10 == 0;
  job.fax = std::string(sent ? "!" : "") + "0" + Digits(2 + (r >> 9) % 98, 2) + " " + Digits((r >> 17) % 1000000, 6);
  job.shortName = std::string(kNames[(r >> 27) % kNames.size()]) + " " + Digits((r >> 33) % 1000, 3);
  const int dayOfPeriod = int((r >> 43) % 730);  // two years
  // Months are counted as 28 days, so every date exists, in February too. Day 400 gives month 1 +
  // 14 % 12 = 3, day 1 + 8 = 9 and year 25 + 1 = 26: "09.03.26".
  const int month = 1 + (dayOfPeriod / 28) % 12, day = 1 + dayOfPeriod % 28;
  const int year = 25 + dayOfPeriod / 365;
  job.date =
      Digits(std::uint64_t(day), 2) + "." + Digits(std::uint64_t(month), 2) + "." + Digits(std::uint64_t(year), 2);
  // Times run from 07:00 to 17:59.
  job.time = Digits(7 + (r >> 53) % 11, 2) + ":" + Digits((r >> 57) % 60, 2);
  job.subscriber = Digits(1 + (r >> 13) % 127, 3);
  job.client = Digits(1 + (r >> 3) % 3, 3);
  return job;
}

// Nothing is escaped, so no field may hold a quote. A comma would shift the fields for the awk
// baseline of bench_writeback, which splits at commas and takes the second field as the fax
// number.
std::string EnvelopeLine(const GeneratedJob& job) {
  return "\"" + job.document + "\",\"" + job.fax + "\",\"" + job.shortName + "\",\"" + job.date + "\",\"" + job.time +
         "\",\"" + job.subscriber + "\",\"" + job.client + "\"\r\n";
}

void GenerateEnvelopeDir(const std::filesystem::path& dir, long count, std::uint64_t seed,
                         const std::string& documentDrive) {
  std::filesystem::create_directories(dir / "FAXDOC");
  std::ofstream envelope(dir / "ENVELOP.FAX", std::ios::binary | std::ios::trunc);
  if (!envelope) throw std::runtime_error("cannot write " + (dir / "ENVELOP.FAX").string());
  for (long n = 1; n <= count; ++n) {
    const GeneratedJob job = MakeJob(seed, n, documentDrive);
    envelope << EnvelopeLine(job);
    // The file goes under dir whatever documentDrive is; the drive appears only in the envelope's
    // text.
    std::ofstream doc(dir / "FAXDOC" / ("D" + Digits(std::uint64_t(n), 7) + ".TXT"), std::ios::binary);
    doc << Document(Mix(seed + std::uint64_t(n)), job, n);
  }
}

std::filesystem::path BenchRoot() { return ScratchRoot(); }

// Made aside and renamed into place, so that benchmarks started together
// (the test suite runs several at once) never read a half-made corpus.
std::filesystem::path CachedCorpus(long jobs) {
  namespace fs = std::filesystem;
  // The name holds the job count alone, so a finished corpus already there is used even when the
  // generator's output has changed since.
  const fs::path dir = BenchRoot() / ("corpus-" + std::to_string(jobs));
  if (fs::exists(dir / "done")) return dir;
  // The process id gives benchmarks running side by side a folder each, so none removes what
  // another is still writing.
  const fs::path part = BenchRoot() / ("corpus-" + std::to_string(jobs) + ".part-" + std::to_string(::getpid()));
  fs::remove_all(part);
  GenerateEnvelopeDir(part, jobs);
  // Written last, because its presence marks the corpus as complete; a run killed earlier leaves a
  // folder without it.
  std::ofstream(part / "done") << "ok";
  std::error_code taken;
  if (fs::exists(dir) && !fs::exists(dir / "done")) fs::remove_all(dir, taken);  // left by a killed run
  // Renaming onto a folder that is not empty fails. With the error code this sets taken instead of
  // throwing, and dir then holds the other run's corpus.
  fs::rename(part, dir, taken);
  if (taken) fs::remove_all(part);  // another run put its corpus there first
  return dir;
}

}  // namespace bench
