// Any bytes as ENVELOP.FAX: read job by job to the end, fields bounded.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/intake.h"
#include "core/jobstore.h"
#include "rtlib/rtlib.h"
#include "runtime/config.h"
#include "runtime/testing.h"

namespace {

const std::string& Dir() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/txjobq-fuzz-envelope.XXXXXX";
    return std::string(mkdtemp(pattern)) + "/";
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::FILE* f = std::fopen((Dir() + "ENVELOP.FAX").c_str(), "wb");
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  runtime::config().envelopeDir = Dir();
  runtime::StartForTest({});
  if (OpenEnvelope()) {
    JobRecord record{};
    long jobs = 0;
    while (ReadEnvelopeLine(record)) {
      // Seven fields need at least six separators or line ends.
      if (++jobs > long(size)) __builtin_trap();
    }
    CloseEnvelope();
  }
  runtime::StopForTest();
  return 0;
}
