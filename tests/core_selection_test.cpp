// The selection filter: text ranges by unsigned bytes without regard to
// case, with character 255 above every upper bound; dates as day numbers,
// the criteria left in their completed form; numbers as numbers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/jobstore.h"
#include "core/selection.h"
#include "rtlib/rtlib.h"
#include "runtime/testing/testing.h"

namespace {

// One job in text form. The defaults pass the default criteria, so a case names just the field it
// is about, and {} stands for an ordinary job.
struct JobFields {
  std::string name = "Abel";
  std::string fax = "0221";
  // Two digits each for day, month and year: 24 December 2026. The cases below place year 50 in
  // 1950 and year 49 in 2049.
  std::string date = "241226";
  std::string subscriber = "1";
  std::string client = "1";
};

JobRecord RecordOf(const JobFields& f) {
  JobRecord r{};
  AssignText(r.ShortName, f.name);
  AssignText(r.FaxNumber, f.fax);
  AssignText(r.JobDate, f.date);
  AssignText(r.SubscriberNo, f.subscriber);
  AssignText(r.ClientNo, f.client);
  return r;
}

class SelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime::StartForTest({});  // UpperCase is the library's
    // Selection is one global object, so what an earlier test left in it has to go before a test
    // sets its own bounds.
    InitSelection();
  }
  void TearDown() override { runtime::StopForTest(); }
};

TEST_F(SelectionTest, FilterAppliesEveryRange) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas in the table capture nothing; they
    // change the criteria they are given, on top of the defaults.
    void (*criteria)(SelectionCriteria&);
    JobFields job;
    bool passes;
  };
  const auto none = [](SelectionCriteria&) {};
  // clang-format off
  const Case cases[] = {
      {"defaults: a job of 2026", none, {}, true},
      {"defaults: the first day of 1950", none, {.date = "010150"}, true},
      {"defaults: the first day of 2049", none, {.date = "010149"}, true},
      {"defaults: the day after", none, {.date = "020149"}, false},
      {"defaults: no date", none, {.date = ""}, false},
      {"defaults: client 999, subscriber 127", none, {.subscriber = "127", .client = "999"}, true},
      {"defaults: subscriber 128", none, {.subscriber = "128"}, false},
      {"upper name bound passes every name it begins", [](SelectionCriteria& s) { s.ShortNameTo = "Ab"; },
       {.name = "Abelmann"}, true},
      {"upper name bound: the next letter fails", [](SelectionCriteria& s) { s.ShortNameTo = "Ab"; },
       {.name = "Ac"}, false},
      {"names compare without regard to case", [](SelectionCriteria& s) { s.ShortNameFrom = "m\x81"; },
       {.name = "M\x9A" "LLER"}, true},
      {"umlauts compare by their codes, above Z", [](SelectionCriteria& s) { s.ShortNameFrom = "\x8E"; },
       {.name = "Zander"}, false},
      {"umlauts pass a range that starts below them", [](SelectionCriteria& s) { s.ShortNameFrom = "Z"; },
       {.name = "\x84rzte"}, true},
      {"an empty upper bound stops only names of character 255", none, {.name = "\xFF" "ABC"}, false},
      {"the record's blanks count: a longer lower bound fails",
       [](SelectionCriteria& s) { s.ShortNameFrom = "ABELX"; }, {.name = "Abel"}, false},
      {"the bounds are trimmed", [](SelectionCriteria& s) { s.ShortNameFrom = "  abel  "; }, {.name = "Abel"}, true},
      {"fax range by text", [](SelectionCriteria& s) { s.FaxFrom = "0221"; s.FaxTo = "0221"; },
       {.fax = "0221 123"}, true},
      {"fax range by text: 089 is above 0221", [](SelectionCriteria& s) { s.FaxTo = "0221"; },
       {.fax = "089"}, false},
      {"clients as numbers: 12 is above 9", [](SelectionCriteria& s) { s.ClientTo = "9"; }, {.client = "12"}, false},
      {"clients as numbers: 3 is below 10", [](SelectionCriteria& s) { s.ClientFrom = "10"; }, {.client = "3"}, false},
      {"no subscriber number counts as 0", none, {.subscriber = ""}, true},
      {"no subscriber number is below 1", [](SelectionCriteria& s) { s.SubscriberFrom = "1"; },
       {.subscriber = "x"}, false},
      {"a von above its bis selects nothing", [](SelectionCriteria& s) { s.ClientFrom = "5"; s.ClientTo = "4"; },
       {.client = "4"}, false},
      {"empty dates let only jobs without a date pass",
       [](SelectionCriteria& s) { s.DateFrom = ""; s.DateTo = ""; }, {.date = ""}, true},
      {"empty dates stop every dated job", [](SelectionCriteria& s) { s.DateFrom = ""; s.DateTo = ""; }, {}, false},
      {"an empty upper date only", [](SelectionCriteria& s) { s.DateTo = ""; }, {}, false},
  };
  // clang-format on
  for (const auto& c : cases) {
    // Needed for every case: the one before may have changed the global criteria, and the match
    // itself can rewrite the date bounds, as the next test shows.
    InitSelection();
    c.criteria(Selection);
    JobRecord record = RecordOf(c.job);
    // The match result is turned into a bool first, so a nonzero value other than 1 would still
    // count as a pass.
    EXPECT_EQ(JobMatchesSelection(record) != 0, c.passes) << c.what;
  }
}

TEST_F(SelectionTest, DateCriteriaKeepTheirCompletedForm) {
  // Both bounds lack a year. It is filled in as 00, so the range becomes 1 January to 31 December
  // 2000, and the job of 24 December 2000 lies inside it.
  Selection.DateFrom = "0101";
  Selection.DateTo = "3112";
  JobRecord record = RecordOf({.date = "241200"});
  EXPECT_TRUE(JobMatchesSelection(record));
  // The completed text replaces what was entered in the global criteria; the record's own date
  // stays as it was.
  EXPECT_EQ(Selection.DateFrom, "010100");
  EXPECT_EQ(Selection.DateTo, "311200");
  EXPECT_EQ(TextOf(record.JobDate), "241200");

  // The date is looked at only when the name and fax ranges let the job through.
  Selection.DateFrom = "02";
  // Abel sorts below Z, so the name range turns the job down first. A bound of 02 that is still
  // two characters long afterwards shows that the dates were not completed on this path.
  Selection.ShortNameFrom = "Z";
  EXPECT_FALSE(JobMatchesSelection(record));
  EXPECT_EQ(Selection.DateFrom, "02");
}

}  // namespace
