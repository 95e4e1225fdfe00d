// Any text as a screen code, run with a few keys: shown, run as an input or
// ignored, never a write outside the screen.
#include <cstddef>
#include <cstdint>
#include <string>

#include "rtlib/rtlib.h"
#include "runtime/testing/testing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte picks the context, so the list bar and prompts are reached too.
  const std::uint8_t context = size > 0 ? data[0] : 0;
  runtime::StartForTest({"text:7", "Left", "Del", "Enter", "Esc"});
  Shared.InputContext = (context & 1) ? 2 : 1;
  Shared.PromptMode = (context & 2) ? 1 : 0;
  Shared.ChoiceListActive = (context & 4) ? -1 : 0;
  Shared.ChoiceList = {"Ja", "Nein"};
  Shared.ScreenCode.assign(reinterpret_cast<const char*>(data) + (size > 0), size > 0 ? size - 1 : 0);
  try {
    Int16 mode = 0;
    RunScreenCode(mode);
  } catch (const runtime::ScriptExhausted&) {
  }
  runtime::StopForTest();
  return 0;
}
