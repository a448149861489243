/*
 * Tests FrameAnim's timing against the fake clock. The first Advance only stamps lastSwitch; after
 * that, a call at least interval ms past the stamp moves one frame and re-stamps. A looping
 * animation wraps to frame 0. A non-looping one stays on its last frame and sets finished. Restart
 * clears current, lastSwitch and finished but keeps the frames, interval and loop.
 */
#include "pigeon/frame_anim.h"

#include <gtest/gtest.h>

#include <iterator>

#include "fake_platform.h"
#include "support/test_support.h"

namespace {

class FrameAnimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshProcess();
    fake.nowMs = 10000;
  }

  // Frame images are 200, 201, ..., so CurrentImage is 200 + current.
  static FrameAnim Make(int frames, int interval, bool loop) {
    FrameAnim a;
    for (int i = 0; i < frames; i++) {
      a.Add(200 + i);
    }
    a.interval = interval;
    a.loop = loop;
    return a;
  }

  // The owner's frame at tick t advances the animation.
  static void AdvanceAt(FrameAnim& a, int t) {
    FrameStepper([&a] { a.Advance(); }).StepTo(t);
  }
};

TEST_F(FrameAnimTest, ConstructionAndAdd) {
  FrameAnim a;
  EXPECT_EQ(a.current, 0);
  EXPECT_EQ(a.count, 0);
  EXPECT_EQ(a.interval, 0);
  EXPECT_EQ(a.lastSwitch, 0);
  EXPECT_FALSE(a.loop);
  EXPECT_FALSE(a.finished);
  a.Add(7);
  a.Add(9);
  EXPECT_EQ(a.count, 2);
  EXPECT_EQ(a.frames[0], 7);
  EXPECT_EQ(a.frames[1], 9);
  EXPECT_EQ(a.CurrentImage(), 7);
}

TEST_F(FrameAnimTest, AddBeyondCapacityKeepsTheFirstTen) {
  FrameAnim a;
  // Twelve adds past kCapacity: the last two are dropped rather than overwriting the final slot.
  for (int i = 0; i < 12; i++) {
    a.Add(i);
  }
  EXPECT_EQ(a.count, FrameAnim::kCapacity);
  EXPECT_EQ(a.frames[9], 9);
}

TEST_F(FrameAnimTest, FirstAdvanceOnlyStartsTheClock) {
  FrameAnim a = Make(4, 50, true);
  AdvanceAt(a, 10000);
  EXPECT_EQ(a.lastSwitch, 10000);
  EXPECT_EQ(a.current, 0);
  AdvanceAt(a, 10049);
  EXPECT_EQ(a.current, 0);
  AdvanceAt(a, 10050);  // at or past the interval
  EXPECT_EQ(a.current, 1);
  EXPECT_EQ(a.lastSwitch, 10050);
  EXPECT_EQ(a.CurrentImage(), 201);
}

TEST_F(FrameAnimTest, EachFrameShownForFourCallsOf16Ms) {
  FrameAnim a = Make(4, 50, true);
  // With calls 16 ms apart and interval 50, a switch comes at the first call 50 ms or more past
  // the stamp. 10000 stamps, 10064 (call 4) switches and re-stamps, 10128 (call 8) switches, so
  // each frame lasts four calls.
  const int expected[] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 0, 0, 0, 0, 1};
  for (int i = 0; i < static_cast<int>(std::size(expected)); i++) {
    AdvanceAt(a, 10000 + 16 * i);
    EXPECT_EQ(a.current, expected[i]) << "call " << i;
  }
  EXPECT_FALSE(a.finished);  // a looping animation never finishes
}

TEST_F(FrameAnimTest, LongGapMovesOneFrameOnly) {
  FrameAnim a = Make(4, 50, true);
  AdvanceAt(a, 10000);
  // A 5000 ms gap still moves only one frame, because the stamp becomes the call time rather than
  // catching up.
  AdvanceAt(a, 15000);
  EXPECT_EQ(a.current, 1);
  AdvanceAt(a, 25000);
  EXPECT_EQ(a.current, 2);
  EXPECT_EQ(a.lastSwitch, 25000);
  AdvanceAt(a, 25049);
  EXPECT_EQ(a.current, 2);
}

TEST_F(FrameAnimTest, NonLoopingBeatFinishes256MsAfterItsStart) {
  FrameAnim a = Make(4, 50, false);
  int finishedAt = -1;
  for (int i = 0; i <= 20; i++) {
    const int t = 10000 + 16 * i;
    AdvanceAt(a, t);
    if (a.finished && finishedAt < 0) {
      finishedAt = t;
      EXPECT_EQ(a.current, 3);
    }
    if (t < 10192) {
      EXPECT_LT(a.current, 3) << t;
    }
  }
  // Frame 3 is reached at 10192; one interval later, at 10256, finished is set while current stays
  // 3.
  EXPECT_EQ(finishedAt, 10256);
  EXPECT_TRUE(a.finished);
  EXPECT_EQ(a.current, 3);
  // Later calls keep the last frame and only re-stamp after each interval.
  AdvanceAt(a, 10400);
  EXPECT_EQ(a.current, 3);
  EXPECT_TRUE(a.finished);
  EXPECT_EQ(a.lastSwitch, 10400);
  AdvanceAt(a, 10420);
  EXPECT_EQ(a.lastSwitch, 10400);
}

TEST_F(FrameAnimTest, RestartAfterFinishedStartsAgain) {
  FrameAnim a = Make(4, 50, false);
  for (int i = 0; i <= 16; i++) {
    AdvanceAt(a, 10000 + 16 * i);
  }
  ASSERT_TRUE(a.finished);
  a.Restart();
  EXPECT_FALSE(a.finished);
  EXPECT_EQ(a.current, 0);
  EXPECT_EQ(a.lastSwitch, 0);
  EXPECT_EQ(a.count, 4);
  EXPECT_EQ(a.interval, 50);
  EXPECT_FALSE(a.loop);
  EXPECT_EQ(a.frames[3], 203);
  // The next call stamps a new start rather than switching at once.
  AdvanceAt(a, 20000);
  EXPECT_EQ(a.current, 0);
  EXPECT_EQ(a.lastSwitch, 20000);
  AdvanceAt(a, 20050);
  EXPECT_EQ(a.current, 1);
}

TEST_F(FrameAnimTest, RestartMidwayKeepsSettings) {
  FrameAnim a = Make(3, 200, true);
  AdvanceAt(a, 10000);
  // Exactly 200 ms after the stamp counts as due.
  AdvanceAt(a, 10200);
  ASSERT_EQ(a.current, 1);
  a.Restart();
  EXPECT_EQ(a.current, 0);
  EXPECT_TRUE(a.loop);
  EXPECT_EQ(a.interval, 200);
  // lastSwitch was reset to 0, so this call only stamps 10210 instead of switching.
  AdvanceAt(a, 10210);
  EXPECT_EQ(a.current, 0);
  EXPECT_EQ(a.lastSwitch, 10210);
}

}  // namespace
