#include "world/crow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/plat/platform.h"
#include "app/state/game_context.h"
#include "app/state/sound_bank.h"
#include "fake_platform.h"
#include "pigeon/pigeon.h"
#include "support/test_support.h"

namespace {

class CrowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshProcess();
    gameContext.crowFrames[0] = 11;
    gameContext.crowFrames[1] = 12;
    gameContext.crowFrames[2] = 13;
    gameContext.crowFrames[3] = 14;
    soundBank.soundDamage = 77;
  }

  // A pigeon standing still at (100, 100), vulnerable, with full lives.
  static void Park(Pigeon& pigeon) {
    pigeon.x = 100.0;
    pigeon.y = 100.0;
    pigeon.lives = 3;
    pigeon.hurtTick = -1;
    pigeon.flashTick = -1;
  }

  static int DamagePlays() { return fake.PlaysOf(77); }
};

TEST_F(CrowTest, StartsAliveWithItsFramesAndAnEmptyTrail) {
  const Crow crow(-12.5, 34.25, 4.3, -0.7);
  EXPECT_TRUE(crow.IsAlive());
  EXPECT_EQ(crow.anim.count, 4);
  EXPECT_EQ(std::vector<int>(crow.anim.frames, crow.anim.frames + 4), (std::vector<int>{11, 12, 13, 14}));
  EXPECT_EQ(crow.anim.interval, 50);
  EXPECT_TRUE(crow.anim.loop);
  EXPECT_EQ(crow.anim.current, 0);
  EXPECT_EQ(crow.anim.lastSwitch, 0);
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(crow.trailX[i], -500);
    EXPECT_EQ(crow.trailY[i], -500);
  }
  EXPECT_EQ(crow.trailNext, 0);
  EXPECT_EQ(crow.trailTick, -1);
  EXPECT_EQ(crow.x, -12.5);
  EXPECT_EQ(crow.y, 34.25);
  EXPECT_EQ(crow.vx, 4.3);
  EXPECT_EQ(crow.vy, -0.7);
}

struct MoveCase {
  int frameMs;
  double vx, vy;
  double dx, dy;
};

TEST_F(CrowTest, MovesByFrameTimeInSixteenthsOfAStep) {
  const MoveCase cases[] = {
      {16, 5.0, 0.0, 5.0, 0.0},       {32, 5.0, 0.0, 10.0, 0.0},  {16, 4.3, -1.0, 4.3, -1.0},
      {17, 4.0, -1.0, 4.25, -1.0625}, {8, 6.8, -0.5, 3.4, -0.25}, {0, 6.0, -1.0, 0.0, 0.0},
      {15, 5.0, 0.0, 4.6875, 0.0},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "frameMs " << c.frameMs << " vx " << c.vx << " vy " << c.vy);
    Pigeon pigeon;
    pigeon.x = 5000.0;
    gameContext.frameMs = c.frameMs;
    Crow crow(200.0, -50.0, c.vx, c.vy);
    crow.Update(pigeon);
    EXPECT_NEAR(crow.x, 200.0 + c.dx, 1e-12);
    EXPECT_NEAR(crow.y, -50.0 + c.dy, 1e-12);
  }

  // vy -1.0 rises a pixel per 16 ms, frame after frame; vy 0 keeps its height.
  Pigeon pigeon;
  pigeon.x = 5000.0;
  Crow rising(0.0, 0.0, 5.0, -1.0);
  Crow level(0.0, 0.0, 5.0, 0.0);
  FrameStepper frames([&] {
    rising.Update(pigeon);
    level.Update(pigeon);
  });
  for (int frame = 1; frame <= 10; frame++) {
    frames.Step(16);
    EXPECT_DOUBLE_EQ(rising.y, -frame);
    EXPECT_EQ(level.y, 0.0);
  }
}

struct HitCase {
  double dx, dy;
  bool hits;
};

TEST_F(CrowTest, HitsWhenBothCentreDistancesAreBelowFourteen) {
  const HitCase cases[] = {
      {0.0, 0.0, true},     {13.99, 13.99, true}, {-13.99, -13.99, true}, {13.99, -13.99, true},
      {14.0, 0.0, false},   {0.0, 14.0, false},   {-14.0, 0.0, false},    {0.0, -14.0, false},
      {13.99, 14.0, false}, {14.0, 13.99, false}, {14.0, 14.0, false},    {-13.99, 14.01, false},
  };
  for (const HitCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "dx " << c.dx << " dy " << c.dy);
    FreshProcess();
    soundBank.soundDamage = 77;
    Pigeon pigeon;
    Park(pigeon);
    gameContext.now = 4321;
    gameContext.frameMs = 0;
    Crow crow(100.0 + c.dx, 100.0 + c.dy, 5.0, -1.0);
    crow.Update(pigeon);
    EXPECT_EQ(pigeon.lives, c.hits ? 2 : 3);
    EXPECT_EQ(pigeon.hurtTick, c.hits ? 4321 : -1);
    EXPECT_EQ(pigeon.flashTick, c.hits ? 4321 : -1);
    EXPECT_EQ(DamagePlays(), c.hits ? 1 : 0);
    // The crow is not affected by the hit.
    EXPECT_TRUE(crow.IsAlive());
    EXPECT_EQ(crow.vx, 5.0);
  }
}

TEST_F(CrowTest, HitTestUsesThePositionAfterThisFramesMove) {
  Pigeon pigeon;
  Park(pigeon);
  gameContext.now = 1000;
  gameContext.frameMs = 32;
  // 20 px behind, 10 px a frame: in reach only after the move.
  Crow crow(80.0, 100.0, 5.0, 0.0);
  crow.Update(pigeon);
  EXPECT_EQ(pigeon.lives, 2);

  // And one that starts in reach but flies out of it this frame misses.
  FreshProcess();
  Pigeon other;
  Park(other);
  gameContext.frameMs = 64;
  Crow leaving(95.0, 100.0, 5.0, 0.0);
  leaving.Update(other);
  EXPECT_EQ(other.lives, 3);
}

TEST_F(CrowTest, HitsOnlyWhileThePigeonIsVulnerableAndAgainWhenThatEnds) {
  Pigeon pigeon;
  Park(pigeon);
  gameContext.frameMs = 0;
  Crow crow(105.0, 95.0, 0.0, 0.0);

  gameContext.now = 1000;
  crow.Update(pigeon);
  ASSERT_EQ(pigeon.lives, 2);
  ASSERT_EQ(pigeon.hurtTick, 1000);

  // Still overlapping, but invulnerable: nothing at all happens.
  for (int now : {1016, 2000, 3000}) {
    gameContext.now = now;
    crow.Update(pigeon);
  }
  EXPECT_EQ(pigeon.lives, 2);
  EXPECT_EQ(pigeon.hurtTick, 1000);
  EXPECT_EQ(pigeon.flashTick, 1000);
  EXPECT_EQ(DamagePlays(), 1);

  // The flight step lifts the invulnerability more than 2000 ms after the
  // hit; the crow that is still there hits again.
  gameContext.now = 3001;
  pigeon.FlightStep();
  ASSERT_EQ(pigeon.hurtTick, -1);
  ASSERT_LT(std::abs(crow.x - pigeon.x), 14.0);
  ASSERT_LT(std::abs(crow.y - pigeon.y), 14.0);
  crow.Update(pigeon);
  EXPECT_EQ(pigeon.lives, 1);
  EXPECT_EQ(pigeon.hurtTick, 3001);
  EXPECT_EQ(DamagePlays(), 2);
}

TEST_F(CrowTest, TrailSamplesTruncateTowardZeroAndWrapAfterFiveSlots) {
  Pigeon pigeon;
  pigeon.x = 5000.0;
  gameContext.frameMs = 16;
  Crow crow(10.75, -3.7, 4.0, -1.0);
  // The first update samples at once, as the crow starts at tick 0.
  gameContext.now = 1000;
  crow.Update(pigeon);
  EXPECT_EQ(crow.trailX[0], 14);  // 14.75
  EXPECT_EQ(crow.trailY[0], -4);  // -4.7
  EXPECT_EQ(crow.trailNext, 1);
  EXPECT_EQ(crow.trailTick, 1000);
  for (int i = 1; i < 5; i++) {
    EXPECT_EQ(crow.trailX[i], -500);
  }

  // 51 ms apart is the nearest a sample can follow; 50 is too near.
  gameContext.now = 1050;
  crow.Update(pigeon);
  EXPECT_EQ(crow.trailNext, 1);
  EXPECT_EQ(crow.trailTick, 1000);
  gameContext.now = 1101;
  crow.Update(pigeon);
  EXPECT_EQ(crow.trailNext, 2);
  EXPECT_EQ(crow.trailX[1], 22);  // 22.75
  EXPECT_EQ(crow.trailY[1], -6);  // -6.7

  // Four more samples fill slots 2..4 and then overwrite slot 0.
  for (int k = 1; k <= 4; k++) {
    gameContext.now = 1101 + 51 * k;
    crow.Update(pigeon);
  }
  EXPECT_EQ(crow.trailNext, 1);
  EXPECT_EQ(crow.trailTick, 1305);
  EXPECT_EQ(crow.trailX[0], 38);  // 38.75 after seven moves of 4
  EXPECT_EQ(crow.trailY[0], -10);
  EXPECT_EQ(crow.trailX[1], 22);
  EXPECT_EQ(crow.trailX[4], 34);
}

TEST_F(CrowTest, TrailIsSampledEveryFourthFrameAtSixtyFramesPerSecond) {
  const std::vector<std::vector<int>> patterns = {{16}, {17, 17, 16}, {16, 17}};
  for (const auto& pattern : patterns) {
    SCOPED_TRACE(testing::Message() << "first frame time " << pattern[0] << " of " << pattern.size());
    Pigeon pigeon;
    pigeon.x = 1e6;
    Crow crow(0.0, 0.0, 5.0, 0.0);
    FrameStepper frames([&] { crow.Update(pigeon); });
    fake.nowMs = 1000;
    std::vector<int> sampledFrames;
    for (int frame = 0; frame < 24; frame++) {
      const int before = crow.trailNext;
      frames.Step(pattern[frame % pattern.size()]);
      if (crow.trailNext != before) {
        sampledFrames.push_back(frame);
      }
    }
    EXPECT_EQ(sampledFrames, (std::vector<int>{0, 4, 8, 12, 16, 20}));
  }
}

TEST_F(CrowTest, DrawShowsTheTrailDotsThenTheSprite) {
  Crow crow(100.7, 50.2, 5.0, 0.0);
  crow.trailX[0] = 100;
  crow.trailY[0] = 50;
  crow.trailX[1] = -330;
  crow.trailY[1] = -245;
  crow.trailX[2] = 7;
  crow.trailY[2] = 9;
  // Slots 3 and 4 were never sampled and stay at -500.
  fake.nowMs = 5000;
  crow.Draw(0.5, 0.25);

  ASSERT_EQ(fake.calls.size(), 11u);
  struct Dot {
    int x, y;
  };
  // Screen x = trunc((trailX + shift) - 0.5 + 320), y = trunc((trailY + shift) - 0.25 + 240).
  const Dot expected[] = {
      {415, 287},   {417, 292},    // slot 0
      {-14, -7},    {-12, -2},     // slot 1: -14.5, -7.25, -12.5, -2.25 truncated toward zero
      {322, 246},   {324, 251},    // slot 2
      {-184, -262}, {-182, -257},  // slot 3
      {-184, -262}, {-182, -257},  // slot 4
  };
  for (int i = 0; i < 10; i++) {
    const FakeCall& c = fake.calls[i];
    EXPECT_EQ(c.op, Op::Dot) << i;
    EXPECT_EQ(c.x, expected[i].x) << i;
    EXPECT_EQ(c.y, expected[i].y) << i;
    EXPECT_EQ(c.colour, PlatColor(0, 0, 0)) << i;
  }
  const FakeCall& sprite = fake.calls[10];
  EXPECT_EQ(sprite.op, Op::Image);
  EXPECT_EQ(sprite.x, 404);  // 100.7 - 0.5 + 304 = 404.2
  EXPECT_EQ(sprite.y, 273);  // 50.2 - 0.25 + 224 = 273.95
  EXPECT_EQ(sprite.handle, 11);
  EXPECT_TRUE(sprite.flag);

  // A sprite corner left of and above the screen truncates toward zero.
  fake.calls.clear();
  Crow left(-340.5, -250.5, 5.0, 0.0);
  left.Draw(0.0, 0.0);
  ASSERT_FALSE(fake.Calls(Op::Image).empty());
  EXPECT_EQ(fake.Calls(Op::Image)[0].x, -36);
  EXPECT_EQ(fake.Calls(Op::Image)[0].y, -26);
}

TEST_F(CrowTest, FlapsInDrawNotInUpdate) {
  Pigeon pigeon;
  pigeon.x = 1e6;
  Crow crow(0.0, 0.0, 5.0, 0.0);
  fake.nowMs = 1000;
  FrameStepper updates([&] { crow.Update(pigeon); });
  updates.Steps(10);
  EXPECT_EQ(crow.anim.current, 0);
  EXPECT_EQ(crow.anim.lastSwitch, 0);

  // Drawn every 16 ms: each frame stays four draws, then the loop restarts.
  std::vector<int> shown;
  FrameStepper draws([&] { crow.Draw(0.0, 0.0); });
  draws.beforeFrame = [] { fake.calls.clear(); };
  for (int i = 0; i < 20; i++) {
    draws.Step(i == 0 ? 0 : 16);
    shown.push_back(fake.Calls(Op::Image).at(0).handle);
  }
  EXPECT_EQ(shown, (std::vector<int>{11, 11, 11, 11, 12, 12, 12, 12, 13, 13, 13, 13, 14, 14, 14, 14, 11, 11, 11, 11}));
}

struct LeaveCase {
  double crowX;
  double camX;
  bool alive;
};

TEST_F(CrowTest, DiesInTheFirstDrawWithItsCornerOutsideMinus100To1140) {
  // Sprite corner sx = trunc(x - camX + 304).
  const LeaveCase cases[] = {
      {-404.0, 0.0, true},   {-405.0, 0.0, false},   {836.0, 0.0, true},     {837.0, 0.0, false},
      {-404.5, 0.0, true},   {-404.99, 0.0, true},   {836.9, 0.0, true},     {837.0, 0.5, true},
      {596.0, 1000.0, true}, {595.0, 1000.0, false}, {1836.0, 1000.0, true}, {1837.0, 1000.0, false},
      {0.0, 0.0, true},
  };
  for (const LeaveCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "x " << c.crowX << " camX " << c.camX);
    Pigeon pigeon;
    pigeon.x = 1e6;
    gameContext.frameMs = 0;
    gameContext.now = 1000;
    Crow crow(c.crowX, -10000.0, 5.0, 0.0);
    crow.Update(pigeon);
    EXPECT_TRUE(crow.IsAlive()) << "only a draw ends a crow";
    crow.Draw(c.camX, 220.0);
    EXPECT_EQ(crow.IsAlive(), c.alive);
    // The sprite is still drawn in the frame that ends it.
    EXPECT_EQ(fake.Calls(Op::Image).size(), 1u);
    fake.calls.clear();
  }
}

TEST_F(CrowTest, HeightPlaysNoPartInLeavingAndDeathIsFinal) {
  Crow high(0.0, -1e7, 5.0, 0.0);
  Crow low(0.0, 1e7, 5.0, 0.0);
  high.Draw(0.0, 220.0);
  low.Draw(0.0, 220.0);
  EXPECT_TRUE(high.IsAlive());
  EXPECT_TRUE(low.IsAlive());

  Crow crow(900.0, 0.0, 5.0, 0.0);
  crow.Draw(0.0, 0.0);
  ASSERT_FALSE(crow.IsAlive());
  // Back on screen (the camera caught up), it stays dead but is still drawn.
  fake.calls.clear();
  crow.Draw(900.0, 0.0);
  EXPECT_FALSE(crow.IsAlive());
  EXPECT_EQ(fake.Calls(Op::Image).size(), 1u);
}

TEST_F(CrowTest, SpawnPointsMapInsideTheLeavingLimits) {
  // With the camera on the pigeon, a crow behind starts at sx -96 and one
  // ahead at sx 704: both alive after their first draw.
  for (const double offset : {-400.0, 400.0}) {
    fake.calls.clear();
    Crow crow(1234.5 + offset, 220.0, 5.0, 0.0);
    crow.Draw(1234.5, 220.0);
    EXPECT_EQ(fake.Calls(Op::Image).at(0).x, offset < 0 ? -96 : 704);
    EXPECT_TRUE(crow.IsAlive());
  }
}

TEST_F(CrowTest, FarAwayPositionsSaturateInsteadOfOverflowing) {
  Pigeon pigeon;
  gameContext.now = 1000;
  gameContext.frameMs = 16;
  Crow crow(1e12, -1e12, 5.0, 0.0);
  crow.Update(pigeon);
  EXPECT_EQ(crow.trailX[0], 2147483647);
  EXPECT_EQ(crow.trailY[0], -2147483647 - 1);
  crow.Draw(0.0, 220.0);
  // The dots next to a saturated sample stay at the ends of the int range
  // or just inside them.
  const auto dots = fake.Calls(Op::Dot);
  ASSERT_EQ(dots.size(), 10u);
  EXPECT_EQ(dots[0].x, 2147483647);
  EXPECT_EQ(dots[0].y, -2147483647 - 1 + 18);
  EXPECT_EQ(dots[1].x, 2147483647);
  EXPECT_EQ(dots[1].y, -2147483647 - 1 + 23);
  const auto images = fake.Calls(Op::Image);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].x, 2147483647);
  EXPECT_EQ(images[0].y, -2147483647 - 1);
  EXPECT_FALSE(crow.IsAlive());
}

}  // namespace
