#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "util/rounding.h"

namespace {

std::uint64_t Bits(double x) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

// The values where a rounding goes wrong: halves of either sign, the
// neighbours of halves, signed zeros, the edge where every double is whole,
// values beyond long, no numbers.
std::vector<double> EdgeValues() {
  const double inf = std::numeric_limits<double>::infinity();
  // clang-format off
  std::vector<double> values = {
      0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 0.49999999999999994, -0.49999999999999994,
      1e-300, -1e-300, 32767.5, -32768.5, 0x1p52, -0x1p52, 0x1p52 - 0.5, -(0x1p52 - 0.5), 0x1p53 + 2,
      0x1p62, 0x1p63, -0x1p63, 1e300, -1e300, inf, -inf, std::numeric_limits<double>::quiet_NaN()};
  // clang-format on
  for (double base : {0.5, 1.5, 100.5, 4503599627370495.5}) {
    values.push_back(std::nextafter(base, 0.0));
    values.push_back(std::nextafter(base, 1e308));
    values.push_back(-std::nextafter(base, 0.0));
  }
  return values;
}

// The edge values and 100,000 random halves within +-limit, each exactly a
// half or just beside one.
std::vector<double> EdgeAndRandomValues(double limit) {
  std::vector<double> values = EdgeValues();
  std::mt19937_64 random(1994);
  std::uniform_real_distribution<double> spread(-limit, limit);
  for (int i = 0; i < 100000; ++i) values.push_back(std::round(spread(random) * 2) / 2 + (i % 3 - 1) * 1e-9);
  return values;
}

TEST(Rounding, HalfAwayAsLround) {
  for (const double x : EdgeAndRandomValues(1e6)) {
    EXPECT_EQ(RoundHalfAway(x), std::lround(x)) << x;
    const auto single = static_cast<float>(x);
    EXPECT_EQ(RoundHalfAway(single), std::lround(single)) << single;
  }
}

TEST(Rounding, HalfEvenAsNearbyint) {
  for (const double x : EdgeAndRandomValues(1e5)) {
    if (std::isnan(x)) {
      EXPECT_TRUE(std::isnan(RoundHalfEven(x)));
    } else {
      EXPECT_EQ(Bits(RoundHalfEven(x)), Bits(std::nearbyint(x))) << x;
    }
  }
}

}  // namespace
