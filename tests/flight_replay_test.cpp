// Whole flights through the real frame loop from key scripts whose outcome
// follows from the rules: hold Space from the start and the bird beats once,
// dives into the ground and the result screen follows; let go and it glides,
// sinking slowly and speeding up; tap and it climbs; dive and let go, and
// the glide turns the fall into speed. Every frame is 16 ms (dt 1), so the
// figures below are worked out by hand, step by step.
//
// Hand rules used throughout (from the flight model):
// - while vy stays below 0.5, flap and glide steps add exactly 0.003 to vx
//   and a dive step adds nothing, so vx = 2 + 0.003 * (flap and glide steps);
// - x after n such steps from -360 is -360 + 2n + 0.003 * n(n+1)/2;
// - gliding or flapping, vy climbs by 0.01 from about 0.01 to 0.10 or 0.11
//   and drops back: it sinks the bird 0.05 to 0.06 px a step on average;
// - a flap step lifts the bird 1.5 px while vy is below 0.2;
// - a beat lasts 16 frames; a press on the frame after it starts the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/game.h"
#include "app/state/game_context.h"
#include "app/state/sound_bank.h"
#include "fake_platform.h"
#include "pigeon/pigeon.h"
#include "support/test_support.h"
#include "world/crow.h"

namespace {

constexpr double kTolerance = 1e-9;

class FlightReplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshProcess();
    fake.nowMs = 5000;
    ASSERT_EQ(StartUp(game), 0);
    frames.beforeFrame = [this] {
      fake.calls.clear();
      // The spawner's numbers, the same for every crow.
      while (fake.randoms.size() < 3) {
        fake.randoms.insert(fake.randoms.end(), std::begin(crowRandoms), std::end(crowRandoms));
      }
    };
  }

  // Space tapped on the title: the next frame is the flight's first.
  void StartFlight() {
    ASSERT_TRUE(frames.Step(16, {.space = true}));
    ASSERT_TRUE(frames.Step(16));
    ASSERT_EQ(gameContext.scene, ScenePlay);
  }

  // One play frame.
  void Frame(bool space) { ASSERT_TRUE(frames.Step(16, {.space = space})); }

  // A one-frame tap every 17 frames, for n frames: each tap starts a
  // 16-frame beat, and the frame after it glides.
  void Climb(int n) {
    for (int k = 0; k < n; k++) {
      Frame(k % 17 == 0);
      ASSERT_EQ(pigeon().mode, k % 17 == 16 ? Glide : Flap) << "climb frame " << k;
    }
  }

  bool Drawn(const std::string& text) const {
    const std::vector<std::string> texts = fake.Texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }

  int Crows() const {
    int n = 0;
    for (const auto& e : game.pigeon->entities.list) {
      n += dynamic_cast<const Crow*>(e.get()) != nullptr ? 1 : 0;
    }
    return n;
  }

  Pigeon& pigeon() { return *game.pigeon; }

  ScratchDir dir{"myupo_replay"};
  WorkingDir inDir{dir.path};
  Game game;
  FrameStepper frames{game};
  // r1 (height 0..480), r2 (climb 0..10), r3 (speed 0..25).
  int crowRandoms[3] = {0, 0, 0};
};

// Space held from the first frame of the flight.
TEST_F(FlightReplayTest, HoldingSpaceDivesIntoTheGround) {
  StartFlight();
  int groundFrame = -1;
  for (int k = 0; k < 200 && groundFrame < 0; k++) {
    Frame(true);
    if (k < 16) {
      ASSERT_EQ(pigeon().mode, Flap) << k;
    }
    if (k == 15) {
      // One beat: 16 steps lifted 1.5 less a sink of 0.01 .. 0.11 each
      // (0.81 in all), vx 2 + 16 * 0.003.
      EXPECT_GT(pigeon().y, 196.0);
      EXPECT_LT(pigeon().y, 197.76);
      EXPECT_NEAR(pigeon().vx, 2.048, kTolerance);
    }
    if (k >= 16 && pigeon().lives == 3) {
      ASSERT_EQ(pigeon().mode, Dive) << k;
      ASSERT_NEAR(pigeon().vx, 2.048, kTolerance) << "a dive keeps vx, frame " << k;
    }
    if (pigeon().lives <= 0) {
      groundFrame = k;
    }
  }
  // From y 196.81 the dive falls 0.05 (1 + 2 + ... ) + 0.05 n px in n steps:
  // past 420 (another 223.19 px) after 93 steps, at frame 15 + 93 = 108; a
  // step later if the beat's sink was at the low end.
  EXPECT_GE(groundFrame, 108);
  EXPECT_LE(groundFrame, 109);
  EXPECT_EQ(pigeon().lives, 0);
  EXPECT_GT(pigeon().y, 420.0);
  EXPECT_TRUE(pigeon().falling);
  EXPECT_EQ(Crows(), 0) << "x never reached the first spawn at 7 m";

  // The next frame the narrator speaks: the flight ended near the start.
  Frame(true);
  EXPECT_TRUE(Drawn("真面目にやってください。"));

  // The drop: vx loses 0.1 a frame whatever the keys, 2.048 -> 0.448 after
  // 16 frames, and stays there.
  for (int k = 1; k < 20; k++) {
    Frame(k % 2 == 0);
    ASSERT_EQ(pigeon().mode, Dive);
  }
  EXPECT_NEAR(pigeon().vx, 0.448, kTolerance);

  // The result screen comes in the first frame more than 1500 ms after the
  // crash: 94 frames of 16 ms (1504 ms), so 74 after these 20.
  for (int k = 20; k < 93; k++) {
    Frame(true);
    ASSERT_EQ(gameContext.scene, ScenePlay) << k;
  }
  Frame(true);
  EXPECT_EQ(gameContext.scene, SceneResult);
  // x: -360 + 32.408 (beat) + 93 * 2.048 (dive) = -137.13 at the crash, then
  // 2.048 - 0.1k for 16 frames (19.17) and 0.448 for 78 (34.94): about
  // -83, which is -1 m.
  EXPECT_GT(pigeon().x, -90.0);
  EXPECT_LT(pigeon().x, -75.0);
  EXPECT_EQ(gameContext.lastDistance, -1);
}

// No key at all for 600 frames. The crows come from behind 240 px above
// the bird (r1 0) and fly level (r2 0), so the sinking glider never meets
// one.
TEST_F(FlightReplayTest, LettingGoGlides) {
  StartFlight();
  int musicStarts = 0;
  for (int k = 0; k < 600; k++) {
    Frame(false);
    ASSERT_EQ(pigeon().mode, Glide) << k;
    for (const FakeCall& c : fake.Calls(Op::Play)) {
      musicStarts += c.handle == soundBank.soundBgm ? 1 : 0;
    }
  }
  // vx = 2 + 0.003 * 600; x = -360 + 1200 + 0.003 * 600 * 601 / 2.
  EXPECT_NEAR(pigeon().vx, 3.8, kTolerance);
  EXPECT_NEAR(pigeon().x, 1380.9, 1e-6);
  // A sink of 0.05 to 0.06 px a step.
  EXPECT_GT(pigeon().y, 220.0 + 0.05 * 600);
  EXPECT_LT(pigeon().y, 220.0 + 0.06 * 600 + 0.11);
  EXPECT_EQ(pigeon().lives, 3);
  // 1381 px is 27 m.
  EXPECT_TRUE(Drawn("27 m"));
  // The music started once, when the counter reached 0 m.
  EXPECT_EQ(musicStarts, 1);
  // The first crow comes when x / 50 reaches 1 + the shrinking interval,
  // near x 341 (frame 289); then one every 5.8 m or so (about 290 px): at
  // about 633, 920 and 1205 px, the next not before some 1490. All of them
  // faster than the bird: they start 400 px behind and are still on screen.
  EXPECT_EQ(Crows(), 4);
}

// A tap every 17 frames keeps the bird beating. The crows start 240 px
// below (r1 480) and fly level: the climbing bird never meets one.
TEST_F(FlightReplayTest, TappingClimbs) {
  crowRandoms[0] = 480;
  StartFlight();
  Climb(17 * 35);
  // 595 flap and glide steps: vx 2 + 0.003 * 595; x -360 + 1190 + 0.003 *
  // 595 * 596 / 2 = 1361.93. Each 17 frames lift 16 * 1.5 = 24 px, less a
  // sink of 0.05 to 0.06 a frame: y 220 - 840 + 29.75 .. 35.7.
  EXPECT_NEAR(pigeon().vx, 3.785, kTolerance);
  EXPECT_NEAR(pigeon().x, 1361.93, 1e-6);
  EXPECT_GT(pigeon().y, -590.25 - 0.11);
  EXPECT_LT(pigeon().y, -584.3 + 0.11);
  EXPECT_EQ(pigeon().lives, 3);
  // The camera follows the bird up.
  EXPECT_EQ(pigeon().camY, pigeon().y);
}

// Up first (20 taps), then Space held for 121 frames: a beat and a dive of
// 105 frames; then let go. The crows start 240 px above the bird and rise
// 1 px a frame (r2 10): the bird climbs at most 1.5, so it gains 0.5 a frame
// on them at most and never reaches one in 340 frames; diving and gliding it
// only falls away from them.
TEST_F(FlightReplayTest, DivingThenLettingGoTurnsTheFallIntoSpeed) {
  crowRandoms[1] = 10;
  StartFlight();
  Climb(17 * 20);
  EXPECT_NEAR(pigeon().vx, 2 + 0.003 * 340, kTolerance);
  for (int k = 0; k < 121; k++) {
    Frame(true);
    ASSERT_EQ(pigeon().mode, k < 16 ? Flap : Dive) << k;
  }
  Frame(false);  // the release frame still dives
  ASSERT_EQ(pigeon().mode, Dive);
  // The beat added 16 * 0.003; the dive nothing.
  const double vxAtRelease = pigeon().vx;
  EXPECT_NEAR(vxAtRelease, 2 + 0.003 * 356, kTolerance);
  // 106 dive steps of 0.05 reach 5, and stop there or a step past it.
  EXPECT_GE(pigeon().vy, 5.0 - kTolerance);
  EXPECT_LE(pigeon().vy, 5.05 + kTolerance);

  double fastest = 0.0;
  for (int k = 0; k < 200; k++) {
    Frame(false);
    ASSERT_EQ(pigeon().mode, Glide);
    fastest = std::max(fastest, pigeon().vx);
  }
  // While vy stays above 0.5 each glide step moves 0.1 of it into vx: 44 or
  // 45 steps from 5 or 5.05, so vx gains about 4.5; the drift (+0.003 up to
  // 4.5, -0.0009 above) adds less than 0.1 either way.
  EXPECT_GT(fastest, vxAtRelease + 4.4);
  EXPECT_LT(fastest, vxAtRelease + 4.6);
  // Some 120 px of that glide fall, from about 20 px above the start line
  // height: still well above the ground.
  EXPECT_LT(pigeon().y, 300.0);
  EXPECT_EQ(pigeon().lives, 3);
  EXPECT_GT(Crows(), 0);
}

}  // namespace
