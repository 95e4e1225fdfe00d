// daynumbers.cpp - day numbers (JULFUNCT of the suite) for six-character dates.
//
// The constants are single-precision values, as the suite has always stored
// them; the arithmetic runs in double precision on them, so that the day
// numbers stay those every other program of the suite computes.
#include "util/daynumbers.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

constexpr float kMinusPointSeven = -0.7f;
constexpr float kOne = 1.0f;
constexpr float kDaysPerMonth = 30.6001f;
constexpr float kDaysPerYear = 365.25f;
constexpr float kYearOffset = 122.1f;

double Fix(double x) { return std::trunc(x); }

Int16 RoundToInt16(double x) {
  const double r = std::nearbyint(x);
  if (r > 32767) return 32767;
  if (r < -32768) return -32768;
  return static_cast<Int16>(r);
}

// The caller's date becomes its first six characters, completed with zeros.
void CompleteDate(Text& date) {
  if (date.size() != 6) date = (date + "000000").substr(0, 6);
}

Text TwoDigits(long value) {
  const Text text = std::to_string(value + 100);
  return text.substr(text.size() - 2);
}

// The general reading: a fraction, or more digits than a double holds
// exactly, is left to strtod.
double NumericValueWithFraction(std::string_view text) {
  Text compact;
  for (char c : text)
    if (c != ' ') compact += c;
  std::size_t i = 0;
  if (i < compact.size() && (compact[i] == '+' || compact[i] == '-')) ++i;
  const std::size_t digitsStart = i;
  while (i < compact.size() && compact[i] >= '0' && compact[i] <= '9') ++i;
  if (i < compact.size() && compact[i] == '.') {
    ++i;
    while (i < compact.size() && compact[i] >= '0' && compact[i] <= '9') ++i;
  }
  const Text number = compact.substr(0, i);
  if (i == digitsStart || number == "+" || number == "-" || number == ".") return 0;
  return std::strtod(number.c_str(), nullptr);
}

// Below this the next digit still leaves the value exact in a double.
constexpr std::uint64_t kExactLimit = 100000000000000ull;

// Whole numbers - dates, client and subscriber numbers - are what the
// program reads by the hundred thousand; they are counted up digit by digit,
// which gives the same double as strtod for every value below 2^53.
double NumericValueOf(std::string_view text) {
  // Nothing but digits, the dates' parts and the numbers of the records.
  if (!text.empty() && text.size() <= 15) {
    std::uint64_t digits = 0;
    std::size_t i = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      digits = digits * 10 + static_cast<std::uint64_t>(text[i] - '0');
      ++i;
    }
    if (i == text.size()) return static_cast<double>(digits);
  }
  std::uint64_t value = 0;
  bool negative = false;
  bool signAllowed = true;
  bool anyDigit = false;
  for (const char c : text) {
    if (c == ' ') continue;
    if (signAllowed && (c == '+' || c == '-')) {
      negative = c == '-';
      signAllowed = false;
      continue;
    }
    signAllowed = false;
    if (c == '.') return NumericValueWithFraction(text);
    if (c < '0' || c > '9') break;
    if (value >= kExactLimit) return NumericValueWithFraction(text);
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    anyDigit = true;
  }
  if (!anyDigit) return 0;
  const double magnitude = static_cast<double>(value);
  return negative ? -magnitude : magnitude;
}

}  // namespace

double NumericValue(const Text& text) { return NumericValueOf(text); }

Long DateToDayNumber(Text& date) {
  CompleteDate(date);
  const std::string_view digits = date;
  if (NumericValueOf(digits) == 0) return 0;
  const double day = RoundToInt16(NumericValueOf(digits.substr(0, 2)));
  const double month = RoundToInt16(NumericValueOf(digits.substr(2, 2)));
  double year = RoundToInt16(NumericValueOf(digits.substr(4, 2)));
  year += year < 50 ? 2000 : 1900;
  // A month of -1 would divide by zero; no date of the suite has one.
  if (month == -1) return 0;
  const double k = Fix(double(kMinusPointSeven) - double(kOne) / (month + 1));
  year += k;
  return static_cast<Long>(Fix(double(kDaysPerMonth) * ((month + 1) - 12 * k)) +
                           Fix(double(kDaysPerYear) * year + day));
}

Text DayNumberToDate(Long dayNumber) {
  const double n = dayNumber;
  double year = Fix((n - double(kYearOffset)) / double(kDaysPerYear));
  const double rest = n - Fix(double(kDaysPerYear) * year);
  double month = Fix(rest / double(kDaysPerMonth));
  const double day = rest - Fix(month * double(kDaysPerMonth));
  month -= 1;
  if (month > 12) {
    year += 1;
    month = std::fmod(month, 12.0);
  }
  year = std::fmod(year, 100.0);
  return TwoDigits(long(day)) + TwoDigits(long(month)) + TwoDigits(long(year));
}

Int16 WeekdayOfDate(Text& date) {
  const Long w = (DateToDayNumber(date) - 2) % 7;  // C++ keeps the dividend's sign
  return static_cast<Int16>(w == 0 ? 7 : w);
}
