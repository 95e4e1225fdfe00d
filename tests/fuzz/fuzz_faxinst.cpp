// Any bytes as FAXINST: the settings are read or the defaults taken.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/settings.h"
#include "rtlib/rtlib.h"
#include "runtime/config.h"
#include "runtime/testing.h"

namespace {

const std::string& Dir() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/txjobq-fuzz-faxinst.XXXXXX";
    return std::string(mkdtemp(pattern)) + "/";
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::FILE* f = std::fopen((Dir() + "FAXINST").c_str(), "wb");
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  runtime::config().envelopeDir = Dir();
  runtime::config().settingsDir = Dir();
  runtime::StartForTest({});
  ReadSettings();
  if (size >= sizeof(FaxSettings)) {
    if (std::memcmp(&Settings, data, sizeof(FaxSettings)) != 0) __builtin_trap();
  } else if (Settings.CollectFaxes != 1) {
    __builtin_trap();
  }
  runtime::StopForTest();
  return 0;
}
