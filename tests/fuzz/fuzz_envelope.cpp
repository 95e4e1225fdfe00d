// Any bytes as ENVELOP.FAX: read job by job to the end, fields bounded.  The
// file is held in memory, so an input costs no disk.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/intake.h"
#include "core/jobstore.h"
#include "rtlib/rtlib.h"
#include "runtime/base/config.h"
#include "runtime/base/memfiles.h"
#include "runtime/testing/testing.h"

namespace {

std::string lockDir;

void RemoveLockDir() { std::filesystem::remove_all(lockDir); }

const std::string kEnvelope = std::string(runtime::kMemoryDirectory) + "ENVELOP.FAX";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The claim's lock file lives in a real directory; the program finds its
  // envelope file in memory.
  char pattern[] = "/tmp/txjobq-fuzz-envelope.XXXXXX";
  lockDir = mkdtemp(pattern);
  std::atexit(RemoveLockDir);
  runtime::UseDirectoryForTest(lockDir + "/");
  runtime::StartForTest({});
  Shared.EnvelopeDir = runtime::kMemoryDirectory;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  runtime::PutMemoryFile(kEnvelope, std::string_view(reinterpret_cast<const char*>(data), size));
  if (!OpenEnvelope()) __builtin_trap();
  JobRecord record{};
  long jobs = 0;
  while (ReadEnvelopeLine(record)) {
    // Seven fields need at least six separators or line ends.
    if (++jobs > long(size)) __builtin_trap();
  }
  CloseEnvelope();
  return 0;
}
