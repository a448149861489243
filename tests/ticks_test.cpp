/*
 * Table tests for the tick helpers. TicksSince reads the distance between two 31-bit wrapping
 * clock values as a signed number. RuleFrameMs keeps an elapsed time between 0 and kMaxFrameMs.
 */
#include "app/state/ticks.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr std::int32_t kTop = 0x7fffffff;   // the last tick before the wrap
constexpr std::int32_t kHalf = 0x40000000;  // 2^30

TEST(TicksTest, SinceIsTheSignedDifferenceModuloTwoToThe31) {
  struct Case {
    const char* name;
    std::int32_t now;
    std::int32_t then;
    std::int32_t since;
  };
  // Across the wrap from kTop - 10 to 5 is 10 steps to kTop, 1 step to 0 and 5 more: 16 in all. A
  // distance of exactly 2^30 reads as -2^30, so forward distances stop at 2^30 - 1.
  const Case cases[] = {
      {"ordinary", 5016, 5000, 16},
      {"equal", 1234, 1234, 0},
      {"equal at the top", kTop, kTop, 0},
      {"then ahead of now", 5000, 5001, -1},
      {"across the wrap", 5, kTop - 10, 16},
      {"from the top to 0", 0, kTop, 1},
      {"across the wrap backwards", kTop - 10, 5, -16},
      {"from 0 back to the top", kTop, 0, -1},
      {"largest forward", kHalf - 1, 0, kHalf - 1},
      {"largest forward across the wrap", kHalf - 2, kTop, kHalf - 1},
      {"half the range reads back", kHalf, 0, -kHalf},
      {"half the range across the wrap", 0, kHalf, -kHalf},
      {"largest backwards", 0, kHalf - 1, -(kHalf - 1)},
      {"just past half reads back", kHalf + 1, 0, -(kHalf - 1)},
      {"two days after the wrap", 172800000, kTop - 999, 172801000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TicksSince(c.now, c.then), c.since) << c.name;
  }
}

TEST(TicksTest, RuleFrameKeepsNormalFramesAndCutsStalls) {
  struct Case {
    std::int32_t elapsed;
    std::int32_t rule;
  };
  const Case cases[] = {{0, 0},
                        {16, 16},
                        {17, 17},
                        {kMaxFrameMs - 1, kMaxFrameMs - 1},
                        {kMaxFrameMs, kMaxFrameMs},
                        {kMaxFrameMs + 1, kMaxFrameMs},
                        {5000, kMaxFrameMs},
                        {kHalf - 1, kMaxFrameMs},
                        {-1, 0},
                        {-kHalf, 0}};
  // Negative elapsed times, from a clock read behind, give 0. Anything above kMaxFrameMs is cut
  // down to it.
  for (const Case& c : cases) {
    EXPECT_EQ(RuleFrameMs(c.elapsed), c.rule) << c.elapsed;
  }
}

}  // namespace
