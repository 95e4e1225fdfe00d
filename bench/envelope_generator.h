// envelope_generator.h - realistic envelope directories for benchmarks and
// load tests: ENVELOP.FAX with n jobs in the suite's quoted form and one
// code page 437 document per job under FAXDOC/.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace bench {

struct GeneratedJob {
  std::string document;  // DOS-style path as the envelope names it
  std::string fax;
  std::string shortName;
  std::string date;  // DD.MM.YY
  std::string time;  // HH:MM
  std::string subscriber;
  std::string client;
};

// The job with this number (from 1) of the generator's sequence for a seed.
GeneratedJob MakeJob(std::uint64_t seed, long number, const std::string& documentDrive);

// Writes dir/ENVELOP.FAX and dir/FAXDOC/Dnnnnnnn.TXT for jobs 1..count.
// Documents are named as documentDrive + "\FAXDOC\..." (e.g. "F:").
void GenerateEnvelopeDir(const std::filesystem::path& dir, long count, std::uint64_t seed = 1994,
                         const std::string& documentDrive = "F:");

// Where the benchmarks keep their directories: the run's own folder
// (ScratchRoot in bench/scratch.h), removed at its end.
std::filesystem::path BenchRoot();

// The generated directory of this many jobs (seed 1994), made on first use
// and kept in BenchRoot()/corpus-N for the rest of the run.
std::filesystem::path CachedCorpus(long jobs);

// One job as the canonical envelope line, with CR LF.
std::string EnvelopeLine(const GeneratedJob& job);

}  // namespace bench
