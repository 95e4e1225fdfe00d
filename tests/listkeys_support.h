// How a list's bar and the field on its line answer the keys a screen
// registered: shared by the library's test with keys of its own and the job
// list's test with the list's real keys.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "rtlib/rtlib.h"
#include "runtime/testing/testing.h"

namespace listkeys_test {

struct ListKeyCase {
  const char* key;
  Int16 exitKey;
  Int16 formDone;
};

using Start = std::function<void(const std::vector<std::string>& keys)>;

inline void RunCode(const std::string& code) {
  Shared.ScreenCode = code;
  Int16 mode = 0;
  RunScreenCode(mode);
}

// Each key of both on the bar ("Meier GmbH") and in the fax-number field
// gives its code, the field keeping what was typed; each key of barOnly is a
// command of the bar alone and rings no bell there.
inline void ExpectListKeys(const Start& start, std::span<const ListKeyCase> both,
                           std::span<const ListKeyCase> barOnly) {
  for (const auto& c : both) {
    SCOPED_TRACE(c.key);
    start({c.key});
    RunCode("01 51280NMeier GmbH");
    EXPECT_EQ(Shared.ExitKey, c.exitKey);
    EXPECT_EQ(Shared.FormDone, c.formDone);
    EXPECT_EQ(Shared.FieldText, "before");
    start({c.key});
    RunCode("31 5116000221 4711");
    EXPECT_EQ(Shared.ExitKey, c.exitKey);
    EXPECT_EQ(Shared.FormDone, c.formDone);
    EXPECT_EQ(Shared.FieldText, "0221 4711");
  }
  for (const auto& c : barOnly) {
    SCOPED_TRACE(c.key);
    start({c.key});
    RunCode("01 51280NMeier GmbH");
    EXPECT_EQ(Shared.ExitKey, c.exitKey);
    EXPECT_EQ(runtime::BellCount(), 0);
  }
}

}  // namespace listkeys_test
