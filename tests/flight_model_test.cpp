// The flight model against figures worked out by hand from its rules: one
// step from chosen speeds for every branch, then short key scripts whose
// outcome follows from those steps.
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

constexpr double kTolerance = 1e-9;

class FlightModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshProcess();
    fake.nowMs = 10000;
    gameContext.now = 10000;
    pigeon = std::make_unique<Pigeon>();
    frames = FrameStepper(*pigeon, FrameWork::FlightStep);
  }

  // One flight step of ms milliseconds with Space down or up.
  void Frame(bool spaceDown, int ms = 16) { frames.Step(ms, {.space = spaceDown}); }

  // One flight step in which Space reads `phase`: the phase before it and
  // the key's state are set so that sampling the keys gives `phase`.
  void FrameWithSpace(KeyPhase phase, int ms = 16) {
    const bool down = phase == KeyPressed || phase == KeyHeld;
    keySpace = (phase == KeyHeld || phase == KeyReleased) ? KeyHeld : KeyUp;
    frames.Step(ms, {.space = down});
    ASSERT_EQ(keySpace, phase);
  }

  std::unique_ptr<Pigeon> pigeon;
  FrameStepper frames{[] {}};
};

// One step from chosen speeds. dt is frameMs / 16. For each case the
// comment gives the rule that decides it; the figures follow by hand.
struct StepCase {
  const char* name;
  FlightMode mode;
  bool falling;
  int frameMs;
  double vx, vy;
  double vxAfter, vyAfter;
  double dx, dy;  // the move: dy = vyAfter * dt, dx = vxAfter * dt, the flap's lift included in dy
};

TEST_F(FlightModelTest, OneStepOfEachRule) {
  const StepCase cases[] = {
      // Glide. G1: vy < 0.1 gains 0.01 dt, else loses 0.1 dt. G2: a new vy
      // above 0.5 gives what it lost to vx. G3: vx up to 4.5 gains
      // 0.003 dt, above it loses 0.0009 dt.
      {"glide from rest: vy 0 -> 0.01, vx 2 -> 2.003", Glide, false, 16, 2.0, 0.0, 2.003, 0.01, 2.003, 0.01},
      {"glide at vy 0.1 exactly: not below 0.1, so 0.1 - 0.1 = 0", Glide, false, 16, 2.0, 0.1, 2.003, 0.0, 2.003, 0.0},
      {"glide at vy 0.6: 0.5 is not above 0.5, vx only drifts", Glide, false, 16, 3.0, 0.6, 3.003, 0.5, 3.003, 0.5},
      {"glide at vy 2: 1.9, and the 0.1 goes to vx: 3 + 0.1 + 0.003", Glide, false, 16, 3.0, 2.0, 3.103, 1.9, 3.103,
       1.9},
      {"glide pushed past 4.5: 4.45 + 0.1 = 4.55, then -0.0009", Glide, false, 16, 4.45, 1.0, 4.5491, 0.9, 4.5491, 0.9},
      {"glide at vx 4.5 exactly still gains 0.003", Glide, false, 16, 4.5, 0.0, 4.503, 0.01, 4.503, 0.01},
      {"fast glide: 6 - 0.0009", Glide, false, 16, 6.0, 0.05, 5.9991, 0.06, 5.9991, 0.06},
      {"32 ms glide (dt 2): vy 2 - 0.2, vx 3 + 0.2 + 0.006, moved twice", Glide, false, 32, 3.0, 2.0, 3.206, 1.8, 6.412,
       3.6},
      {"0 ms: nothing changes", Glide, false, 0, 3.0, 0.3, 3.0, 0.3, 0.0, 0.0},
      // Flap: vx above 4.5 first loses 0.02 dt, then G1-G3, then the lift:
      // 1.5 dt while vy (after G1) is below 0.2, else 0.1 dt.
      {"flap from rest: lifted 1.5, sinks 0.01: dy -1.49", Flap, false, 16, 2.0, 0.0, 2.003, 0.01, 2.003, -1.49},
      {"fast flap at vy 0.4: 5 - 0.02 - 0.0009, vy 0.3 lifts only 0.1", Flap, false, 16, 5.0, 0.4, 4.9791, 0.3, 4.9791,
       0.2},
      {"flap at vx 4.5 is not braked; vy 0.15 lifts 1.5", Flap, false, 16, 4.5, 0.25, 4.503, 0.15, 4.503, -1.35},
      {"flap at vy 1: G2 trades 0.1 into vx, lift 0.1", Flap, false, 16, 3.0, 1.0, 3.103, 0.9, 3.103, 0.8},
      // Dive: vy below 5 gains 0.05 dt; vx stays.
      {"dive: vy 1 -> 1.05, vx kept", Dive, false, 16, 7.0, 1.0, 7.0, 1.05, 7.0, 1.05},
      {"dive just under 5 passes it: 4.99 + 0.05", Dive, false, 16, 7.0, 4.99, 7.0, 5.04, 7.0, 5.04},
      {"dive at 5 falls no faster", Dive, false, 16, 7.0, 5.0, 7.0, 5.0, 7.0, 5.0},
      {"8 ms dive (dt 0.5): vy + 0.025, moved half", Dive, false, 8, 7.0, 1.0, 7.0, 1.025, 3.5, 0.5125},
      // Falling: vy below 10 gains 0.1 dt; vx above 0.5 loses a fixed 0.1.
      {"drop: vy 0 -> 0.1, vx 3 -> 2.9", Glide, true, 16, 3.0, 0.0, 2.9, 0.1, 2.9, 0.1},
      {"32 ms drop: vy + 0.2 but vx still only - 0.1", Glide, true, 32, 3.0, 0.0, 2.9, 0.2, 5.8, 0.4},
      {"0 ms drop: vx still loses its 0.1", Glide, true, 0, 3.0, 0.0, 2.9, 0.0, 0.0, 0.0},
      {"drop at the limits: vx 0.5 and vy 10 stay", Flap, true, 16, 0.5, 10.0, 0.5, 10.0, 0.5, 10.0},
      {"drop just inside the limits: 0.55 - 0.1, 9.95 + 0.1", Glide, true, 16, 0.55, 9.95, 0.45, 10.05, 0.45, 10.05},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    pigeon->x = 1000.0;
    pigeon->y = 100.0;
    pigeon->vx = c.vx;
    pigeon->vy = c.vy;
    pigeon->mode = c.mode;
    pigeon->falling = c.falling;
    pigeon->flapAnim.Restart();  // a beat just begun: it runs on through this step
    if (c.mode == Dive) {
      // A long hold keeps the dive; Space up would end it.
      pigeon->heldMs = 300;
      FrameWithSpace(KeyHeld, c.frameMs);
    } else {
      FrameWithSpace(c.falling ? KeyPressed : KeyUp, c.frameMs);
    }
    EXPECT_EQ(pigeon->mode, c.falling ? Dive : c.mode);
    EXPECT_NEAR(pigeon->vx, c.vxAfter, kTolerance);
    EXPECT_NEAR(pigeon->vy, c.vyAfter, kTolerance);
    EXPECT_NEAR(pigeon->x - 1000.0, c.dx, kTolerance);
    EXPECT_NEAR(pigeon->y - 100.0, c.dy, kTolerance);
  }
}

TEST_F(FlightModelTest, GlideFromTheStartSinksSlowlyAndSpeedsUp) {
  // Ten 16 ms steps from x -360, y 220, vx 2, vy 0: vy takes 0.01 a step
  // (0.01 .. 0.10, all below 0.1 when the step begins), vx 0.003 a step.
  // y = 220 + 0.01 * (1 + ... + 10) = 220.55;
  // x = -360 + 10 * 2 + 0.003 * (1 + ... + 10) = -339.835.
  for (int k = 0; k < 10; k++) {
    Frame(false);
  }
  EXPECT_EQ(pigeon->mode, Glide);
  EXPECT_NEAR(pigeon->vy, 0.1, kTolerance);
  EXPECT_NEAR(pigeon->vx, 2.03, kTolerance);
  EXPECT_NEAR(pigeon->y, 220.55, kTolerance);
  EXPECT_NEAR(pigeon->x, -339.835, kTolerance);

  // 400 more steps of mixed length, 6514 ms in all: vy keeps hovering near
  // 0.1, never above 0.5, so G2 never fires and vx only drifts by 0.003 dt:
  // 2.03 + 0.003 * 6514 / 16 = 3.251375.
  const int frameTimes[] = {16, 17, 15, 16, 33, 16, 1};
  for (int k = 0; k < 400; k++) {
    const double y = pigeon->y;
    Frame(false, frameTimes[k % 7]);
    ASSERT_EQ(pigeon->mode, Glide) << k;
    // A slow sink near 0.1; a long 33 ms step overshoots below 0.
    EXPECT_GT(pigeon->vy, -0.25) << k;
    EXPECT_LT(pigeon->vy, 0.15) << k;
    EXPECT_GE(pigeon->y, y - 0.25 * 2.0625) << k;
  }
  EXPECT_NEAR(pigeon->vx, 3.251375, kTolerance);
  // About 0.06 px of sink per 16 ms: some 24 px over 407 steps' worth.
  EXPECT_GT(pigeon->y, 220.55 + 15.0);
  EXPECT_LT(pigeon->y, 220.55 + 30.0);
}

TEST_F(FlightModelTest, HoldBeatsThenDivesThenTheGlideTurnsTheFallIntoSpeed) {
  // Space down for frames 0..120, up from 121 on (16 ms frames).
  constexpr int kRelease = 121;
  double vxAtRelease = 0.0;
  double vyAtRelease = 0.0;
  double fastest = 0.0;
  for (int k = 0; k < 420; k++) {
    Frame(k < kRelease);
    // The beat lasts 256 ms; then the hold (256 ms > 140) dives until the
    // first KeyUp frame; the KeyReleased frame still dives.
    const FlightMode expected = k < 16 ? Flap : (k <= kRelease ? Dive : Glide);
    ASSERT_EQ(pigeon->mode, expected) << "frame " << k;
    if (k == 15) {
      // Sixteen flap steps: vx 2 + 16 * 0.003; each lifted 1.5 less a sink
      // of at most 0.11: y between 220 - 24 and 220 - 24 + 1.76.
      EXPECT_NEAR(pigeon->vx, 2.048, kTolerance);
      EXPECT_GT(pigeon->y, 196.0);
      EXPECT_LT(pigeon->y, 197.76);
    }
    if (k > 15 && k <= kRelease) {
      EXPECT_NEAR(pigeon->vx, 2.048, kTolerance) << "a dive keeps vx, frame " << k;
    }
    if (k == kRelease) {
      vxAtRelease = pigeon->vx;
      vyAtRelease = pigeon->vy;
    }
    fastest = std::max(fastest, pigeon->vx);
  }
  // 106 dive steps of 0.05 from about 0.05 reach 5 and stop there, or just
  // past it when the last step began a hair under 5.
  EXPECT_GE(vyAtRelease, 5.0 - kTolerance);
  EXPECT_LE(vyAtRelease, 5.05 + kTolerance);
  // The glide takes 0.1 off vy and adds it to vx while vy stays above 0.5:
  // some 45 steps from 5.05, so vx gains about 4.5; the drift (+0.003 under
  // 4.5, -0.0009 over) adds less than 0.1.
  EXPECT_GT(fastest, vxAtRelease + 4.4);
  EXPECT_LT(fastest, vxAtRelease + 4.6);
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
  // hold through frame 12, when the beat finishes. Held frames 6..11 count
  // 6 * 20 = 120 ms; the last frame brings it to 120 + lastFrameMs.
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
    SCOPED_TRACE(c.name);
    SetUp();
    pigeon->mode = c.mode;
    pigeon->heldMs = c.heldMs;
    pigeon->flapAnim.finished = true;
    pigeon->flapAnim.current = 3;
    pigeon->flapAnim.lastSwitch = 5;
    FrameWithSpace(c.space);
    EXPECT_EQ(pigeon->mode, c.expectedMode);
    EXPECT_EQ(pigeon->heldMs, c.expectedHeld);
    EXPECT_EQ(!pigeon->flapAnim.finished, c.restarted);
    if (c.restarted) {
      EXPECT_EQ(pigeon->flapAnim.current, 0);
      EXPECT_EQ(pigeon->flapAnim.lastSwitch, gameContext.now);
    }
  }
}

TEST_F(FlightModelTest, FallingOnlyDropsWhateverTheKeys) {
  pigeon->falling = true;
  pigeon->vx = 3.0;
  pigeon->vy = 0.0;
  pigeon->x = 1000.0;
  pigeon->y = 100.0;
  pigeon->hurtTick = gameContext.now;
  pigeon->heldMs = 33;
  const int hurtAt = pigeon->hurtTick;

  // dt 0: only the fixed loss of forward speed.
  Frame(false, 0);
  EXPECT_EQ(pigeon->mode, Dive);
  EXPECT_NEAR(pigeon->vx, 2.9, kTolerance);
  EXPECT_EQ(pigeon->vy, 0.0);
  EXPECT_EQ(pigeon->x, 1000.0);
  EXPECT_EQ(pigeon->y, 100.0);

  // Frames of 16, 0, 17, 16 and 16 ms (dt 1, 0, 1.0625, 1, 1), keys pressed
  // and let go. vy: 0.1, 0.1, 0.20625, 0.30625, 0.40625.
  // y: 100 + 0.1 + 0 + 0.20625 * 1.0625 + 0.30625 + 0.40625 = 101.031640625.
  // vx: 2.8, 2.7, 2.6, 2.5, 2.4; x: 1000 + 2.8 + 0 + 2.6 * 1.0625 + 2.5 + 2.4
  // = 1010.4625.
  const bool downs[] = {true, true, false, false, true, false};
  const int frameTimes[] = {16, 0, 17, 16, 16};
  for (int k = 0; k < 5; k++) {
    Frame(downs[k % 6], frameTimes[k % 5]);
  }
  EXPECT_NEAR(pigeon->vy, 0.40625, kTolerance);
  EXPECT_NEAR(pigeon->y, 101.031640625, kTolerance);
  EXPECT_NEAR(pigeon->vx, 2.4, kTolerance);
  EXPECT_NEAR(pigeon->x, 1010.4625, kTolerance);

  // On to 300 frames. vx loses 0.1 a frame, 0 ms frames too, until it is
  // 0.5: 24 frames after the first, 2.9 - 2.4. vy gains 4.0625 every five
  // frames until it is no longer below 10: 9.95625 after 123 frames, then
  // one more 0.1 makes 10.05625.
  for (int k = 5; k < 300; k++) {
    Frame(downs[k % 6], frameTimes[k % 5]);
    ASSERT_EQ(pigeon->mode, Dive) << k;
    if (k == 22) {
      EXPECT_NEAR(pigeon->vx, 0.6, kTolerance);
    }
  }
  EXPECT_NEAR(pigeon->vx, 0.5, kTolerance);
  EXPECT_NEAR(pigeon->vy, 10.05625, kTolerance);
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
    frames.StepTo(hit + c.since);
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
    SCOPED_TRACE(c.name);
    SetUp();
    pigeon->y = 100.0;
    gameContext.debug = c.debug;
    keyD = (c.d == KeyHeld || c.d == KeyReleased) ? KeyHeld : KeyUp;
    keySpace = (c.space == KeyHeld || c.space == KeyReleased) ? KeyHeld : KeyUp;
    frames.Step(16, {.space = c.space == KeyHeld, .d = c.d == KeyPressed || c.d == KeyHeld});
    ASSERT_EQ(keyD, c.d);
    ASSERT_EQ(keySpace, c.space);
    if (c.jumps) {
      // The jump comes first; the glide rules and the movement of the same
      // step follow: vy 0 -> 0.01, then y moves by it.
      EXPECT_NEAR(pigeon->vy, 0.01, kTolerance);
      EXPECT_NEAR(pigeon->y, -6000.0 + 0.01, kTolerance);
    } else {
      EXPECT_GT(pigeon->y, 90.0);
    }
  }
}

TEST_F(FlightModelTest, ZeroFrameTimeMovesNothingButKeysStillCount) {
  pigeon->vx = 3.0;
  pigeon->vy = 0.3;
  const double x = pigeon->x;
  const double y = pigeon->y;
  Frame(true, 0);
  EXPECT_EQ(keySpace, KeyPressed);
  EXPECT_EQ(pigeon->mode, Flap);
  EXPECT_EQ(pigeon->flapAnim.lastSwitch, fake.nowMs);
  EXPECT_EQ(pigeon->x, x);
  EXPECT_EQ(pigeon->y, y);
  EXPECT_EQ(pigeon->vx, 3.0);
  EXPECT_EQ(pigeon->vy, 0.3);
  Frame(true, 0);
  EXPECT_EQ(keySpace, KeyHeld);
  EXPECT_EQ(pigeon->heldMs, 0);
  pigeon->mode = Dive;
  Frame(true, 0);
  EXPECT_EQ(pigeon->vy, 0.3);
  EXPECT_EQ(pigeon->y, y);
}

}  // namespace
