// Any bytes as a key script: parsed or refused with a reason, never a crash.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "runtime/console/script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\n')
      lines.emplace_back();
    else
      lines.back() += char(data[i]);
  }
  std::deque<runtime::ScriptStep> steps;
  std::string why;
  if (!runtime::ParseScript(lines, steps, why) && why.empty()) __builtin_trap();
  return 0;
}
