// make_envelope_dir - writes a realistic envelope directory:
//   make_envelope_dir DIR JOBS [SEED]
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "bench/envelope_generator.h"

// Turns the words of the command line into one GenerateEnvelopeDir call, with seed 1994 when none
// is given. Exit status 2 means too few arguments, 1 an exception, whose text goes to standard
// error.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s DIR JOBS [SEED]\n", argv[0]);
    return 2;
  }
  try {
    const long jobs = std::strtol(argv[2], nullptr, 10);
    const unsigned long long seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1994;
    bench::GenerateEnvelopeDir(argv[1], jobs, seed);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
