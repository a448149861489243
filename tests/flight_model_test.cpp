#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

#include "app/state/game_context.h"
#include "app/state/keys.h"
#include "fake_platform.h"
#include "pigeon/pigeon.h"
#include "support/test_support.h"

namespace {

// The flight formulas written out again on their own, so a slip in the
// game's arithmetic shows as a drift from this bird.
struct RefBird {
  double x = -360.0;
  double y = 220.0;
  double vx = 2.0;
  double vy = 0.0;

  void GlideRules(double dt) {
    const double f = vy < 0.1 ? 0.01 * dt : -0.1 * dt;
    vy += f;
    if (vy > 0.5) {
      vx -= f;
    }
    if (vx > 4.5) {
      vx -= 0.0009 * dt;
    } else {
      vx += 0.003 * dt;
    }
  }

  void Step(FlightMode mode, int frameMs) {
    const double dt = frameMs / 16.0;
    if (mode == Flap) {
      if (vx > 4.5) {
        vx -= 0.02 * dt;
      }
      GlideRules(dt);
      y -= (vy < 0.2 ? 1.5 : 0.1) * dt;
    } else if (mode == Glide) {
      GlideRules(dt);
    } else if (vy < 5.0) {
      vy += 0.05 * dt;
    }
    y += vy * dt;
    x += vx * dt;
  }

  void Drop(int frameMs) {
    const double dt = frameMs / 16.0;
    if (vy < 10.0) {
      vy += 0.1 * dt;
    }
    if (vx > 0.5) {
      vx -= 0.1;
    }
    y += vy * dt;
    x += vx * dt;
  }
};

constexpr double kTolerance = 1e-9;

class FlightModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshProcess();
    fake.nowMs = 10000;
    gameContext.now = 10000;
    pigeon = std::make_unique<Pigeon>();
  }

  // One play frame of ms milliseconds with Space down or up.
  void Frame(bool spaceDown, int ms = 16) {
    AdvancePlayClock(ms);
    keySpace = UpdateKeyPhase(keySpace, spaceDown);
    pigeon->FlightStep();
  }

  void ExpectBird(const RefBird& ref, int frame) {
    ASSERT_NEAR(pigeon->x, ref.x, kTolerance) << "frame " << frame;
    ASSERT_NEAR(pigeon->y, ref.y, kTolerance) << "frame " << frame;
    ASSERT_NEAR(pigeon->vx, ref.vx, kTolerance) << "frame " << frame;
    ASSERT_NEAR(pigeon->vy, ref.vy, kTolerance) << "frame " << frame;
  }

  std::unique_ptr<Pigeon> pigeon;
};

TEST_F(FlightModelTest, GlideOverManyFramesOfMixedLength) {
  const int frameTimes[] = {16, 17, 15, 16, 33, 16, 1};
  RefBird ref;
  for (int k = 0; k < 400; k++) {
    const int ms = frameTimes[k % 7];
    Frame(false, ms);
    ref.Step(Glide, ms);
    ASSERT_EQ(pigeon->mode, Glide) << k;
    ExpectBird(ref, k);
    if (k > 20) {
      // A slow sink near 0.1; the long 33 ms frames overshoot below 0.
      EXPECT_GT(pigeon->vy, -0.25) << k;
      EXPECT_LT(pigeon->vy, 0.15) << k;
    }
  }
  EXPECT_GT(pigeon->vx, 2.0);
  EXPECT_LT(pigeon->vx, 4.5);
}

TEST_F(FlightModelTest, BeatThenDiveThenFastGlide) {
  constexpr int kRelease = 121;  // first frame with Space up
  RefBird ref;
  double vxAtRelease = 0.0;
  double fastest = 0.0;
  for (int k = 0; k < 420; k++) {
    Frame(k < kRelease);
    FlightMode expected = Glide;
    if (k < 16) {
      expected = Flap;  // the beat lasts 256 ms with 16 ms frames
    } else if (k <= kRelease) {
      expected = Dive;  // still diving on the KeyReleased frame
    }
    ASSERT_EQ(pigeon->mode, expected) << "frame " << k;
    ref.Step(expected, 16);
    ExpectBird(ref, k);
    if (k == kRelease) {
      vxAtRelease = pigeon->vx;
      EXPECT_GE(pigeon->vy, 5.0);
      EXPECT_LT(pigeon->vy, 5.05);
    }
    fastest = std::max(fastest, pigeon->vx);
  }
  EXPECT_GT(fastest, vxAtRelease + 4.0);  // the dive's speed went into flying forward
}

TEST_F(FlightModelTest, TapGivesOneBeatThenGlide) {
  pigeon->flapAnim.finished = true;  // left over from an earlier flight
  pigeon->flapAnim.current = 3;
  Frame(true);
  EXPECT_EQ(pigeon->mode, Flap);
  EXPECT_FALSE(pigeon->flapAnim.finished);
  EXPECT_EQ(pigeon->flapAnim.current, 0);
  EXPECT_EQ(pigeon->flapAnim.lastSwitch, gameContext.now);
  for (int k = 1; k < 16; k++) {
    Frame(false);
    ASSERT_EQ(pigeon->mode, Flap) << k;
    ASSERT_EQ(pigeon->heldMs, 0) << k;
  }
  Frame(false);
  EXPECT_EQ(pigeon->mode, Glide);
  EXPECT_TRUE(pigeon->flapAnim.finished);
}

TEST_F(FlightModelTest, HoldDivesUntilTheFirstKeyUpFrame) {
  for (int k = 0; k < 16; k++) {
    Frame(true);
    ASSERT_EQ(pigeon->mode, Flap) << k;
  }
  Frame(true);
  EXPECT_EQ(pigeon->mode, Dive);
  EXPECT_EQ(pigeon->heldMs, 256);
  Frame(true);
  Frame(false);
  EXPECT_EQ(keySpace, KeyReleased);
  EXPECT_EQ(pigeon->mode, Dive);
  EXPECT_EQ(pigeon->heldMs, 272);
  Frame(false);
  EXPECT_EQ(keySpace, KeyUp);
  EXPECT_EQ(pigeon->mode, Glide);
  EXPECT_EQ(pigeon->heldMs, 0);
}

TEST_F(FlightModelTest, HoldTimeAtTheEndOfABeat) {
  struct Case {
    int lastFrameMs;
    int heldMs;
    FlightMode mode;
  };
  // 20 ms frames: tap at frame 0, press again at frame 5 (during the beat),
  // hold through frame 12, when the beat finishes.
  const Case cases[] = {{20, 140, Flap}, {21, 141, Dive}, {19, 139, Flap}};
  for (const Case& c : cases) {
    SetUp();
    Frame(true, 20);
    const int start = gameContext.now;
    Frame(false, 20);
    for (int k = 2; k <= 4; k++) {
      Frame(false, 20);
    }
    Frame(true, 20);
    // The press during the beat does not restart it.
    EXPECT_EQ(pigeon->flapAnim.current, 1) << c.lastFrameMs;
    EXPECT_EQ(pigeon->flapAnim.lastSwitch, start + 60) << c.lastFrameMs;
    for (int k = 6; k < 12; k++) {
      Frame(true, 20);
      ASSERT_EQ(pigeon->mode, Flap) << k;
      ASSERT_FALSE(pigeon->flapAnim.finished) << k;
    }
    Frame(true, c.lastFrameMs);
    EXPECT_EQ(pigeon->heldMs, c.heldMs);
    EXPECT_EQ(pigeon->mode, c.mode) << c.lastFrameMs;
    if (c.mode == Flap) {
      // A second beat, restarted: the next Advance starts its clock.
      EXPECT_FALSE(pigeon->flapAnim.finished);
      EXPECT_EQ(pigeon->flapAnim.current, 0);
      EXPECT_EQ(pigeon->flapAnim.lastSwitch, 0);
    }
  }
}

TEST_F(FlightModelTest, OneFrameReleaseKeepsTheHoldTime) {
  const bool downs[] = {true, true, true, true, false, true, true};
  const int held[] = {0, 16, 32, 48, 48, 48, 64};
  for (size_t k = 0; k < std::size(downs); k++) {
    Frame(downs[k]);
    EXPECT_EQ(pigeon->heldMs, held[k]) << k;
  }
  // With a KeyUp frame in between, the count starts again.
  Frame(false);
  Frame(false);
  EXPECT_EQ(pigeon->heldMs, 0);
  Frame(true);
  Frame(true);
  EXPECT_EQ(pigeon->heldMs, 16);
}

TEST_F(FlightModelTest, SingleStepModeDecisions) {
  struct Case {
    const char* name;
    FlightMode mode;
    int heldMs;
    KeyPhase space;
    FlightMode expectedMode;
    int expectedHeld;
    bool restarted;
  };
  const Case cases[] = {
      {"press from glide", Glide, 0, KeyPressed, Flap, 0, true},
      {"press from dive", Dive, 0, KeyPressed, Flap, 0, true},
      {"short hold from glide", Glide, 100, KeyHeld, Flap, 116, true},
      {"hold reaching 139", Glide, 123, KeyHeld, Flap, 139, true},
      {"hold reaching 140", Glide, 124, KeyHeld, Glide, 140, false},
      {"release with a short hold", Glide, 50, KeyReleased, Flap, 50, true},
      {"release with no hold", Glide, 0, KeyReleased, Glide, 0, false},
      {"long hold in a dive", Dive, 300, KeyHeld, Dive, 316, false},
      {"release in a dive", Dive, 300, KeyReleased, Dive, 300, false},
      {"up in a dive", Dive, 300, KeyUp, Glide, 0, false},
      {"up in a glide", Glide, 77, KeyUp, Glide, 0, false},
  };
  for (const Case& c : cases) {
    SetUp();
    pigeon->mode = c.mode;
    pigeon->heldMs = c.heldMs;
    pigeon->flapAnim.finished = true;
    pigeon->flapAnim.current = 3;
    pigeon->flapAnim.lastSwitch = 5;
    keySpace = c.space;
    AdvancePlayClock(16);
    pigeon->FlightStep();
    EXPECT_EQ(pigeon->mode, c.expectedMode) << c.name;
    EXPECT_EQ(pigeon->heldMs, c.expectedHeld) << c.name;
    EXPECT_EQ(!pigeon->flapAnim.finished, c.restarted) << c.name;
    if (c.restarted) {
      EXPECT_EQ(pigeon->flapAnim.current, 0) << c.name;
      EXPECT_EQ(pigeon->flapAnim.lastSwitch, gameContext.now) << c.name;
    }
  }
}

TEST_F(FlightModelTest, FallingOnlyDrops) {
  pigeon->falling = true;
  pigeon->vx = 3.0;
  pigeon->vy = 0.0;
  pigeon->x = 1000.0;
  pigeon->y = 100.0;
  pigeon->hurtTick = gameContext.now;
  pigeon->heldMs = 33;
  const int hurtAt = pigeon->hurtTick;

  // dt 0: only the fixed loss of forward speed.
  keySpace = KeyUp;
  gameContext.frameMs = 0;
  pigeon->FlightStep();
  EXPECT_EQ(pigeon->mode, Dive);
  EXPECT_NEAR(pigeon->vx, 2.9, kTolerance);
  EXPECT_EQ(pigeon->vy, 0.0);
  EXPECT_EQ(pigeon->x, 1000.0);
  EXPECT_EQ(pigeon->y, 100.0);

  RefBird ref{1000.0, 100.0, pigeon->vx, 0.0};
  const bool downs[] = {true, true, false, false, true, false};
  const int frameTimes[] = {16, 0, 17, 16, 16};
  for (int k = 0; k < 300; k++) {
    const int ms = frameTimes[k % 5];
    Frame(downs[k % 6], ms);
    ref.Drop(ms);
    ASSERT_EQ(pigeon->mode, Dive) << k;
    ExpectBird(ref, k);
  }
  EXPECT_GE(pigeon->vy, 10.0);
  EXPECT_LT(pigeon->vy, 10.2);
  EXPECT_LE(pigeon->vx, 0.5);
  EXPECT_GT(pigeon->vx, 0.3);
  EXPECT_EQ(pigeon->hurtTick, hurtAt);  // never expires while falling
  EXPECT_EQ(pigeon->heldMs, 33);        // keys ignored
}

TEST_F(FlightModelTest, InvulnerabilityEndsAfterMoreThan2000Ms) {
  struct Case {
    int since;
    int hurtTick;  // -1: expired
  };
  const Case cases[] = {{0, 0}, {1999, 0}, {2000, 0}, {2001, -1}, {90000, -1}};
  for (const Case& c : cases) {
    SetUp();
    const int hit = gameContext.now;
    pigeon->hurtTick = hit;
    gameContext.now = hit + c.since;
    gameContext.frameMs = 16;
    pigeon->FlightStep();
    EXPECT_EQ(pigeon->hurtTick, c.hurtTick < 0 ? -1 : hit) << c.since;
  }
}

TEST_F(FlightModelTest, DebugJump) {
  struct Case {
    const char* name;
    bool debug;
    KeyPhase d;
    KeyPhase space;
    bool jumps;
  };
  const Case cases[] = {
      {"debug, D held, Space released", true, KeyHeld, KeyReleased, true},
      {"debug off", false, KeyHeld, KeyReleased, false},
      {"D pressed", true, KeyPressed, KeyReleased, false},
      {"D released", true, KeyReleased, KeyReleased, false},
      {"Space up", true, KeyHeld, KeyUp, false},
      {"Space held", true, KeyHeld, KeyHeld, false},
  };
  for (const Case& c : cases) {
    SetUp();
    pigeon->y = 100.0;
    gameContext.debug = c.debug;
    keyD = c.d;
    keySpace = c.space;
    gameContext.frameMs = 16;
    pigeon->FlightStep();
    if (c.jumps) {
      // The jump comes first; the glide rules and the movement of the same
      // step follow: vy 0 -> 0.01, then y moves by it.
      EXPECT_NEAR(pigeon->vy, 0.01, kTolerance) << c.name;
      EXPECT_NEAR(pigeon->y, -6000.0 + 0.01, kTolerance) << c.name;
    } else {
      EXPECT_GT(pigeon->y, 90.0) << c.name;
    }
  }
}

TEST_F(FlightModelTest, ZeroFrameTimeMovesNothingButKeysStillCount) {
  pigeon->vx = 3.0;
  pigeon->vy = 0.3;
  const double x = pigeon->x;
  const double y = pigeon->y;
  gameContext.frameMs = 0;
  keySpace = KeyPressed;
  pigeon->FlightStep();
  EXPECT_EQ(pigeon->mode, Flap);
  EXPECT_EQ(pigeon->flapAnim.lastSwitch, fake.nowMs);
  EXPECT_EQ(pigeon->x, x);
  EXPECT_EQ(pigeon->y, y);
  EXPECT_EQ(pigeon->vx, 3.0);
  EXPECT_EQ(pigeon->vy, 0.3);
  keySpace = KeyHeld;
  pigeon->FlightStep();
  EXPECT_EQ(pigeon->heldMs, 0);
  pigeon->mode = Dive;
  pigeon->FlightStep();
  EXPECT_EQ(pigeon->vy, 0.3);
  EXPECT_EQ(pigeon->y, y);
}

}  // namespace
