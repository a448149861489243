// The real platform's frame pacing as the game runs it, on its own: it
// measures the wall clock, so CTest runs it alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/plat/platform.h"
#include "support/headless_sdl.h"

namespace {

constexpr int kW = 640;
constexpr int kH = 480;

// On the real platform, paced as a player's game is (input read a little
// before each deadline, then the frame drawn and shown at once), the clock
// the game reads still steps 16 or 17 ms a frame, 60 frames a second.
TEST(SdlPacingTest, TheGamesClockStepsSixteenOrSeventeenMillisecondsAFrame) {
  ASSERT_EQ(PlatInit(kW, kH, 16, 60, false, false), 0);
  constexpr int kFrames = 120;
  std::vector<int> steps;
  int previous = -1;
  for (int i = 0; i < kFrames && PlatPump() == 0; ++i) {
    const int now = PlatNowMs();
    if (previous >= 0) {
      steps.push_back(now - previous);
    }
    previous = now;
    PlatClear();
    PlatDrawBox(10, 10, 200, 200, PlatColor(200, 100, 0), true);
    PlatFlip();
  }
  PlatEnd();
  ASSERT_EQ(steps.size(), std::size_t{kFrames - 1});
  // A busy machine oversleeps now and then and the schedule makes up for it
  // on the next frame; the steps the frames mostly take are the display's
  // own.
  const auto regular = std::count_if(steps.begin(), steps.end(), [](int ms) { return ms == 16 || ms == 17; });
  EXPECT_GE(regular, (kFrames - 1) / 2);
  std::vector<int> sorted = steps;
  std::sort(sorted.begin(), sorted.end());
  const int median = sorted[sorted.size() / 2];
  EXPECT_TRUE(median == 16 || median == 17) << median;
}

}  // namespace
