/*
 * Tests WebPacing by feeding it display-frame timestamps and counting the game frames it lets
 * through. Simulate sends display frames at a fixed interval with a repeating jitter to
 * PaceDisplayFrame, then calls StepGameClock once for each game frame due. It records how many
 * display frames got each count and which clock steps occurred. A WebPacing object keeps its state
 * between Simulate calls, so a test can first let it learn a display's rate and then measure a
 * second run.
 */
#include "app/web/pacing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

namespace {

struct PacedRun {
  // For example, {1, 600} means 600 display frames each ran exactly one game frame.
  std::map<int, int> framesPerDisplayFrame;  // game frames due -> how many display frames
  int gameFrames = 0;
  // The distinct differences between consecutive StepGameClock results. Only the set of values is
  // kept, not how often each occurred.
  std::set<int> clockSteps;
  int clock = 0;
};

// Display frames every intervalMs for seconds, with a repeating jitter.
PacedRun Simulate(WebPacing& pacing, double intervalMs, double seconds, double jitterMs = 0.0,
                  double startMs = 1000.0) {
  PacedRun run;
  // Seeded from the pacing clock, so the first step is measured against the clock as the previous
  // run left it.
  run.clock = static_cast<int>(pacing.clockMs);
  // For 60 Hz over 10 s this is 10000 / 16.67 = 600. lround keeps the floating-point quotient from
  // flooring to 599.
  const int count = static_cast<int>(std::lround(seconds * 1000.0 / intervalMs));
  for (int i = 0; i < count; ++i) {
    // The jitter repeats +j, -j, 0, so the average timing stays on the interval grid.
    const double jitter = (i % 3 == 0 ? 1 : i % 3 == 1 ? -1 : 0) * jitterMs;
    const int due = PaceDisplayFrame(pacing, startMs + i * intervalMs + jitter);
    ++run.framesPerDisplayFrame[due];
    for (int f = 0; f < due; ++f) {
      const int now = StepGameClock(pacing);
      run.clockSteps.insert(now - run.clock);
      run.clock = now;
      ++run.gameFrames;
    }
  }
  return run;
}

TEST(WebPacing, SixtyGameFramesASecondOnDisplaysOf60HzOrMore) {
  struct Case {
    double hz;
    double jitterMs;
    int minFrames, maxFrames;  // over 10 s
  };
  // At 59.94 Hz, 10 s holds about 599.4 display frames, hence the 598–600 range.
  const std::vector<Case> cases = {
      {60.0, 0.0, 600, 600},  {60.0, 1.5, 599, 601},  {59.94, 0.5, 598, 600}, {75.0, 0.0, 599, 601},
      {120.0, 0.5, 599, 601}, {144.0, 0.0, 599, 601}, {240.0, 0.0, 599, 601},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hz);
    WebPacing pacing;
    const PacedRun run = Simulate(pacing, 1000.0 / c.hz, 10.0, c.jitterMs);
    EXPECT_GE(run.gameFrames, c.minFrames);
    EXPECT_LE(run.gameFrames, c.maxFrames);
    // The clock steps as on a 60 Hz desktop, whatever the display does.
    EXPECT_EQ(run.clockSteps, (std::set<int>{16, 17}));
    EXPECT_FALSE(pacing.slowDisplay);
  }
}

TEST(WebPacing, SixtyHertzDisplayGetsOneGameFrameEveryDisplayFrameDespiteJitter) {
  WebPacing pacing;
  const PacedRun run = Simulate(pacing, 1000.0 / 60.0, 10.0, 1.5);
  EXPECT_EQ(run.framesPerDisplayFrame, (std::map<int, int>{{1, 600}}));
  EXPECT_EQ(run.clock, 10000);  // 600 frames of 1000/60 ms
}

TEST(WebPacing, FastDisplaysNeverRunTwoGameFramesInOneDisplayFrame) {
  for (const double hz : {120.0, 144.0}) {
    WebPacing pacing;
    const PacedRun run = Simulate(pacing, 1000.0 / hz, 10.0, 0.3);
    EXPECT_EQ(run.framesPerDisplayFrame.count(2), 0u) << hz;
  }
}

TEST(WebPacing, SlowDisplaysRunAGameFrameEveryDisplayFrameOnRealTime) {
  struct Case {
    double hz;
    std::set<int> steps;
  };
  for (const Case& c : {Case{50.0, {20}}, Case{30.0, {33, 34}}, Case{24.0, {41, 42}}}) {
    SCOPED_TRACE(c.hz);
    WebPacing pacing;
    Simulate(pacing, 1000.0 / c.hz, 1.0);  // the display's rate is learnt within a second
    ASSERT_TRUE(pacing.slowDisplay);
    const int clockBefore = static_cast<int>(pacing.clockMs);
    // The first run ended just before 2000 ms, so starting at 3000 leaves a gap of about a second.
    const PacedRun run = Simulate(pacing, 1000.0 / c.hz, 10.0, 0.0, 3000.0);
    EXPECT_EQ(run.framesPerDisplayFrame.size(), 1u);
    EXPECT_EQ(run.framesPerDisplayFrame.begin()->first, 1);
    // The first display frame after the gap is a fresh start; the rest follow real time.
    std::set<int> steps = run.clockSteps;
    EXPECT_TRUE(std::includes(steps.begin(), steps.end(), c.steps.begin(), c.steps.end()));
    // The game clock should advance within 60 ms of the 10 s of real time.
    EXPECT_NEAR(run.clock - clockBefore, 10000, 60);
  }
}

TEST(WebPacing, HiddenPageStopsTheGameAndDoesNotMakeUpTheTimeAway) {
  WebPacing pacing;
  Simulate(pacing, 1000.0 / 60.0, 1.0);
  const std::int64_t clock = pacing.clockMs;
  SetPageHidden(pacing, true);
  EXPECT_EQ(PaceDisplayFrame(pacing, 5000.0), 0);
  EXPECT_EQ(PaceDisplayFrame(pacing, 9000.0), 0);
  EXPECT_EQ(pacing.clockMs, clock);
  SetPageHidden(pacing, false);
  // Almost a minute has passed since the clock stopped, yet only one frame of 16 or 17 ms runs.
  EXPECT_EQ(PaceDisplayFrame(pacing, 60000.0), 1);
  const int step = StepGameClock(pacing) - static_cast<int>(clock);
  EXPECT_TRUE(step == 16 || step == 17) << step;
  EXPECT_EQ(PaceDisplayFrame(pacing, 60000.0 + 1000.0 / 60.0), 1);
}

TEST(WebPacing, StallRunsOneFrameInsteadOfCatchingUp) {
  WebPacing pacing;
  Simulate(pacing, 1000.0 / 60.0, 1.0);
  // This frame arrives about 2 s after the last one.
  EXPECT_EQ(PaceDisplayFrame(pacing, 1000.0 + 1000.0 + 2000.0), 1);
  // A frame a little late is made up, but never more than two at once.
  WebPacing late;
  Simulate(late, 1000.0 / 60.0, 1.0);
  // Three frame intervals late gives two frames, the cap on making up lost time.
  EXPECT_EQ(PaceDisplayFrame(late, late.lastMs + 3 * 1000.0 / 60.0), 2);
  EXPECT_LE(PaceDisplayFrame(late, late.lastMs + 1000.0 / 60.0), 2);
}

TEST(WebPacing, ClockWrapsInto31BitsLikeTheDesktopClock) {
  WebPacing pacing;
  // The clock starts 5 ms below the 31-bit maximum, so one 16–17 ms step must wrap to a small
  // value.
  pacing.clockMs = 0x7fffffff - 5;
  PaceDisplayFrame(pacing, 0.0);
  const int now = StepGameClock(pacing);
  EXPECT_GE(now, 0);
  EXPECT_LT(now, 17);
}

}  // namespace
