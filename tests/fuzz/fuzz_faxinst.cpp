// Any bytes as FAXINST: the settings are read or the defaults taken.  The
// file is held in memory, so an input costs no disk.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/settings.h"
#include "rtlib/rtlib.h"
#include "runtime/base/memfiles.h"
#include "runtime/testing/testing.h"

namespace {

const std::string kSettings = std::string(runtime::kMemoryDirectory) + "FAXINST";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  runtime::StartForTest({});
  Shared.SettingsDir = runtime::kMemoryDirectory;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  runtime::PutMemoryFile(kSettings, std::string_view(reinterpret_cast<const char*>(data), size));
  std::memset(&Settings, 0xA5, sizeof Settings);
  ReadSettings();
  if (size >= sizeof(FaxSettings)) {
    if (std::memcmp(&Settings, data, sizeof(FaxSettings)) != 0) __builtin_trap();
  } else if (Settings.CollectFaxes != 1) {
    __builtin_trap();
  }
  return 0;
}
