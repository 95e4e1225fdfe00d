// make_envelope_dir - writes a realistic envelope directory:
//   make_envelope_dir DIR JOBS [SEED] [--no-documents]
// With --no-documents only ENVELOP.FAX, the same bytes: millions of
// documents take longer to make and remove than the intake runs.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>

#include "bench/envelope_generator.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s DIR JOBS [SEED] [--no-documents]\n", argv[0]);
    return 2;
  }
  try {
    const long jobs = std::strtol(argv[2], nullptr, 10);
    const unsigned long long seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1994;
    if (argc > 4 && std::strcmp(argv[4], "--no-documents") == 0) {
      std::filesystem::create_directories(argv[1]);
      std::ofstream envelope(std::filesystem::path(argv[1]) / "ENVELOP.FAX", std::ios::binary | std::ios::trunc);
      for (long n = 1; n <= jobs; ++n) envelope << bench::EnvelopeLine(bench::MakeJob(seed, n, "F:"));
      if (!envelope.flush()) return 1;
    } else {
      bench::GenerateEnvelopeDir(argv[1], jobs, seed);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
