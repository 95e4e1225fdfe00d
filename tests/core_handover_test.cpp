// Output files for the fax program: macro expansion and the files' bytes.
#include <gtest/gtest.h>

#include <memory>

#include "core/handover.h"
#include "core/jobstore.h"
#include "core/settings.h"
#include "runtime/testing.h"
#include "tests/core_handover_support.h"

namespace {

using handover_test::Document;
using handover_test::HandoverTest;
using handover_test::Job;
using handover_test::Slurp;

struct ReplaceCase {
  const char* text;
  const char* search;
  const char* replacement;
  const char* expected;
};

TEST(ReplaceAll, ReplacesEveryOccurrenceAndNeverSearchesWhatItInserted) {
  const ReplaceCase cases[] = {
      {"aXbXc", "X", "YY", "aYYbYYc"},
      {"XX", "X", "XX", "XXXX"},      // the inserted text is not searched again
      {"aaa", "aa", "b", "ba"},       // occurrences do not overlap
      {"abcb", "b", "", "ac"},        // an empty replacement removes
      {"abc", "B", "x", "abc"},       // letter case counts
      {"", "x", "y", ""},
      {"#FAX#FAX", "#FAX", "1", "11"},
      {"abc", "", "x", "abc"},        // nothing to look for
  };
  for (const auto& c : cases) {
    Text text = c.text;
    ReplaceAll(text, c.search, c.replacement);
    EXPECT_EQ(text, c.expected) << c.text << " / " << c.search << " / " << c.replacement;
  }
}

}  // namespace
