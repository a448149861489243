// The game's generator gives the same numbers on every build: the first
// outputs for a few seeds, worked out by an independent implementation of
// PCG32 (the same algorithm gives 0xa15c02b7 for the reference seed 42,
// stream 54).
#include "app/state/flight_random.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(FlightRandom, FirstOutputsOfASeedAreFixed) {
  struct Case {
    std::uint64_t seed;
    std::uint32_t first[5];
  };
  const Case cases[] = {
      {0, {0xe823a24e, 0x7a7ecbd9, 0x89fd6c06, 0xae646aa8, 0xcd3cf945}},
      {42, {0xc2f57bd6, 0x6b07c4a9, 0x72b7b29b, 0x44215383, 0xf5af5ead}},
      {0xffffffffffffffffu, {0xd9313036, 0xcd4b6992, 0x7b8ec69e, 0x999dd010, 0x5c4eb9ab}},
      {0x0123456789abcdefu, {0x31734986, 0xa130675a, 0xf38e7712, 0x47f2b5f6, 0xb5f8cc95}},
  };
  for (const Case& c : cases) {
    FlightRandom random = SeedFlightRandom(c.seed);
    for (std::uint32_t expected : c.first) {
      EXPECT_EQ(NextFlightRandom(random), expected) << "seed " << c.seed;
    }
  }
}

TEST(FlightRandom, DrawsInRangeAreFixed) {
  // A crow's three draws twice, then the edges: max 1, max 0 (draws
  // nothing), and the largest ranges, where most of the 32 bits are used.
  FlightRandom random = SeedFlightRandom(7);
  const int maxes[] = {480, 10, 25, 480, 10, 25, 1, 0, 2147483647, 2147483646};
  const int expected[] = {231, 2, 20, 427, 5, 15, 0, 0, 1930523812, 2032774053};
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(DrawFlightRandom(random, maxes[i]), expected[i]) << "draw " << i << " of max " << maxes[i];
  }
}

TEST(FlightRandom, DrawsCoverTheRangeEvenly) {
  // Every answer of 0..max comes, each about as often as the others, and a
  // max of zero or less always answers 0 without drawing.
  FlightRandom random = SeedFlightRandom(2026);
  constexpr int kMax = 24;
  int counts[kMax + 1] = {};
  constexpr int kDraws = 250000;
  for (int i = 0; i < kDraws; ++i) {
    const int r = DrawFlightRandom(random, kMax);
    ASSERT_GE(r, 0);
    ASSERT_LE(r, kMax);
    counts[r]++;
  }
  for (int count : counts) {
    EXPECT_NEAR(count, kDraws / (kMax + 1), 500);
  }
  const FlightRandom before = random;
  EXPECT_EQ(DrawFlightRandom(random, 0), 0);
  EXPECT_EQ(DrawFlightRandom(random, -7), 0);
  EXPECT_EQ(random, before);
}

}  // namespace
