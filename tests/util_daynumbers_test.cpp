/*
 * Checks the conversion of six-character ddmmyy dates to day numbers and back, the weekday of a
 * date, and the reading of a number from the start of a text. Two-digit years 50 to 99 count as
 * 1950 to 1999, 00 to 49 as 2000 to 2049. DateToDayNumber completes its argument in place, so the
 * tests hand it named Text variables. Expected results are fixed values, a second date that must
 * give the same day, or strtod's reading.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "util/daynumbers.h"

namespace {

struct DayCase {
  const char* date;
  Long dayNumber;
};

TEST(DayNumbers, KnownDates) {
  // 311249 lies 36524 days after 010150, the last and first day of the century covered. Text
  // without digits gives 0, as 000000 does.
  const DayCase cases[] = {
      {"010100", 730563}, {"311299", 730562}, {"290200", 730622},
      {"010300", 730623}, {"010694", 728523}, {"010150", 712301},
      {"311249", 748825}, {"000000", 0},      {"", 0},
      {"abcdef", 0},
  };
  for (const auto& c : cases) {
    Text date = c.date;
    EXPECT_EQ(DateToDayNumber(date), c.dayNumber) << c.date;
  }
}

// Zeros are added on the right and anything past six characters is cut, so 0101 becomes 010100,
// the first day of 2000.
TEST(DayNumbers, ArgumentIsCompletedToSixCharacters) {
  Text shortDate = "0101";
  EXPECT_EQ(DateToDayNumber(shortDate), 730563);
  EXPECT_EQ(shortDate, "010100");
  Text empty;
  DateToDayNumber(empty);
  EXPECT_EQ(empty, "000000");
  Text longDate = "01069412";
  DateToDayNumber(longDate);
  EXPECT_EQ(longDate, "010694");
}

TEST(DayNumbers, EveryDayOfTheCenturyFollowsItsPredecessorAndComesBack) {
  Text first = "010150";
  // One less than the first day's number, so that the first pass of the loop meets the same check
  // as the others.
  Long previous = DateToDayNumber(first) - 1;
  const int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int year = 1950; year <= 2049; ++year) {
    // Enough for 1950 to 2049: the only century year among them, 2000, is a leap year.
    const bool leap = year % 4 == 0;
    for (int month = 1; month <= 12; ++month) {
      const int days = monthDays[month - 1] + (month == 2 && leap ? 1 : 0);
      for (int day = 1; day <= days; ++day) {
        char text[16];
        std::snprintf(text, sizeof text, "%02d%02d%02d", day, month, year % 100);
        Text date = text;
        const Long n = DateToDayNumber(date);
        ASSERT_EQ(n, previous + 1) << text;
        ASSERT_EQ(DayNumberToDate(n), text);
        previous = n;
      }
    }
  }
}

TEST(DayNumbers, MonthsAndDaysOutsideTheirRangeRollOver) {
  Text monthZero = "100000", tenthDecember = "101299";
  EXPECT_EQ(DateToDayNumber(monthZero), DateToDayNumber(tenthDecember));
  Text monthThirteen = "011399", firstJanuary = "010100";
  EXPECT_EQ(DateToDayNumber(monthThirteen), DateToDayNumber(firstJanuary));
  Text thirtyFirstFeb = "310201", thirdMarch = "030301";
  EXPECT_EQ(DateToDayNumber(thirtyFirstFeb), DateToDayNumber(thirdMarch));
  Text thirtyFirstFebLeap = "310200", secondMarchLeap = "020300";
  EXPECT_EQ(DateToDayNumber(thirtyFirstFebLeap), DateToDayNumber(secondMarchLeap));
  // Day number 0 does not come back as 000000, though that text converts to 0.
  EXPECT_EQ(DayNumberToDate(0), "009900");
}

TEST(DayNumbers, Weekdays) {
  Text saturday = "010100", wednesday = "010694", empty = "";
  EXPECT_EQ(WeekdayOfDate(saturday), 6);
  EXPECT_EQ(WeekdayOfDate(wednesday), 3);
  // The three results fit the day number less 2, modulo 7: 730561 leaves 6, and 0 gives -2 because
  // the C++ remainder keeps the sign.
  EXPECT_EQ(WeekdayOfDate(empty), -2);
  EXPECT_EQ(empty, "000000");
}

TEST(NumericValues, LeadingNumberWithBlanksIgnored) {
  const std::pair<const char*, double> cases[] = {
      {"127", 127}, {" 12 7", 127}, {"", 0}, {"abc", 0}, {"12abc", 12}, {"-5", -5}, {"3.5x", 3.5}, {"+", 0},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(NumericValue(text), value) << text;
}

// Whole numbers are read without strtod; every reading must still give the
// double strtod gives for the same characters, down to the sign of zero.
TEST(NumericValues, SameDoubleAsStrtodOfTheLeadingNumber) {
  const std::pair<const char*, const char*> cases[] = {
      {"0", "0"},
      {"-0", "-0"},
      {"+0", "+0"},
      {"000127", "127"},
      {"- 12", "-12"},
      {"1\t2", "1"},
      {"12-3", "12"},
      {"--5", ""},
      {"+-5", ""},
      {".5", ".5"},
      {"-.5", "-.5"},
      {"12.", "12."},
      {"1 2.2 5", "12.25"},
      {".", ""},
      {"-.", ""},
      {"99999999999999", "99999999999999"},
      {"999999999999999", "999999999999999"},
      {"9007199254740993", "9007199254740993"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"00000000000000000000000000000042", "42"},
      // clang-format off
      {"\x81" "12", ""},
      // clang-format on
  };
  for (const auto& [text, number] : cases) {
    const double expected = *number == '\0' ? 0.0 : std::strtod(number, nullptr);
    const double value = NumericValue(text);
    EXPECT_EQ(value, expected) << text;
    // Needed beside the comparison above, since -0.0 == 0.0 holds.
    EXPECT_EQ(std::signbit(value), std::signbit(expected)) << text;
  }
}

// A two-character field that reads as a half (".5") is rounded to the even
// neighbour, 0, as nearbyint does, not away from zero to 1.
TEST(DayNumbers, HalvesInTheDigitsRoundToEven) {
  // The half falls in the day, the month and the year in turn: .50101 is day .5, month 01, year
  // 01, and must equal 000101.
  const struct {
    const char* date;
    const char* even;  // the same day
    const char* away;  // not the same day
  } cases[] = {{".50101", "000101", "010101"}, {"01.501", "010001", "010101"}, {"0101.5", "010100", "010101"}};
  for (const auto& c : cases) {
    Text date = c.date, even = c.even, away = c.away;
    const Long day = DateToDayNumber(date);
    EXPECT_EQ(day, DateToDayNumber(even)) << c.date;
    EXPECT_NE(day, DateToDayNumber(away)) << c.date;
  }
}

}  // namespace
