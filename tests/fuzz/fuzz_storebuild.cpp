// Any bytes as ENVELOP.FAX, built into the job store both ways: the intake
// as it was (every kept record read through the library and written, then
// the record sort and the relinking) and the one-pass intake.  The store's
// bytes and state must be the same.  The first two bytes choose the sort
// order, the sort service's room and the ranges; the store is a real file.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/intake.h"
#include "core/selection.h"
#include "core/storebuild.h"
#include "rtlib/rtlib.h"
#include "runtime/base/config.h"
#include "runtime/testing/testing.h"
#include "tests/storebuild_support.h"

namespace {

std::string dir;

void RemoveDir() { std::filesystem::remove_all(dir); }

SelectionCriteria CriteriaOf(std::uint8_t choice, std::uint8_t ranges) {
  InitSelection();
  SelectionCriteria c = Selection;
  c.SortChoice = static_cast<Int16>(choice % 4);
  if (ranges & 1) c.DateFrom = "0";  // any date passes, none and damaged ones too
  if (ranges & 2) c.ShortNameFrom = "b";
  if (ranges & 4) c.ShortNameTo = "m";
  if (ranges & 8) c.FaxTo = "05";
  if (ranges & 16) c.SubscriberTo = "9";
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A memory file system where there is one: every input writes two stores.
  const std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  std::string pattern = base + "/txjobq-fuzz-storebuild.XXXXXX";
  dir = std::string(mkdtemp(pattern.data())) + "/";
  std::atexit(RemoveDir);
  runtime::UseDirectoryForTest(dir);
  runtime::StartForTest({});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const SelectionCriteria criteria = CriteriaOf(data[0], data[1]);
  runtime::config().sortService = (data[0] & 0x10) == 0;
  runtime::config().sortMemoryLimit = (data[0] & 0x20) != 0 ? 192 * (data[0] >> 6) : 256LL << 20;
  std::ofstream(dir + "ENVELOP.FAX", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data + 2), static_cast<std::streamsize>(size - 2));
  const storebuild_test::BuiltStore old = storebuild_test::OldWay(criteria, dir + "FAXENVLP");
  const storebuild_test::BuiltStore now = storebuild_test::OnePass(criteria, dir + "FAXENVLP");
  if (!old.ready || !(old == now)) __builtin_trap();
  return 0;
}
