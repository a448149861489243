#include "pigeon/pigeon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "app/state/game_context.h"
#include "app/state/keys.h"
#include "app/state/sound_bank.h"
#include "fake_platform.h"
#include "support/test_support.h"
#include "world/crow.h"
#include "world/ground.h"
#include "world/wind.h"

namespace {

class PigeonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshProcess();
    fake.nowMs = 10000;
    gameContext.now = 10000;
    gameContext.scene = ScenePlay;
    LoadSounds();
    pigeon = std::make_unique<Pigeon>();
    frames = FrameStepper(*pigeon, FrameWork::Update);
  }

  // One play frame with these keys down: the pigeon updates.
  void Frame(int ms = 16, FrameKeys keys = {}) { frames.Step(ms, keys); }

  void ExpectFreshFlight() {
    const Pigeon& p = *pigeon;
    EXPECT_EQ(p.x, -360.0);
    EXPECT_EQ(p.y, 220.0);
    EXPECT_EQ(p.vx, 2.0);
    EXPECT_EQ(p.vy, 0.0);
    EXPECT_EQ(p.mode, Glide);
    EXPECT_EQ(p.heldMs, 0);
    EXPECT_TRUE(p.visible);
    EXPECT_FALSE(p.falling);
    EXPECT_EQ(p.lives, 3);
    EXPECT_EQ(p.flashTick, -1);
    EXPECT_EQ(p.hurtTick, -1);
    EXPECT_EQ(p.camX, 0.0);
    EXPECT_EQ(p.camY, 220.0);
    EXPECT_FALSE(p.cameraFrozen);
    EXPECT_FALSE(p.gameOver);
    for (int i = 0; i < 10; i++) {
      EXPECT_EQ(p.trailX[i], -500) << i;
      EXPECT_EQ(p.trailY[i], -500) << i;
    }
    EXPECT_EQ(p.trailNext, 0);
    EXPECT_EQ(p.trailTick, -1);
    ASSERT_EQ(p.entities.Count(), 2);
    EXPECT_NE(dynamic_cast<Ground*>(p.entities.list[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<Wind*>(p.entities.list[1].get()), nullptr);
    EXPECT_EQ(p.entities.CrowSpawnInterval, 6.0);
    EXPECT_FALSE(p.narrator.active);
  }

  std::unique_ptr<Pigeon> pigeon;
  FrameStepper frames{[] {}};
};

TEST(PigeonDistanceTest, WholeMetresRoundedThenTruncated) {
  FreshProcess();
  Pigeon p;
  struct Case {
    double x;
    int metres;
  };
  const Case cases[] = {
      {0.0, 0},     {-49.4, 0},  {-49.5, -1}, {49.4, 0},    {49.5, 1},    {99.4, 1},    {99.5, 2},
      {-120.0, -2}, {-50.0, -1}, {-99.5, -2}, {-360.0, -7}, {2549.5, 51}, {2549.4, 50}, {-2549.5, -51},
  };
  for (const Case& c : cases) {
    p.x = c.x;
    EXPECT_EQ(p.Distance(), c.metres) << c.x;
  }
}

TEST_F(PigeonTest, ConstructionLoadsTheSheetAndStartsAFlight) {
  ASSERT_GE(fake.loads.size(), 6u);
  EXPECT_EQ(fake.loads[4], "Frames images/game/pigeon.png");  // after the four sounds
  EXPECT_EQ(fake.loads[5], "Frames images/game/wind.png");
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(fake.handlePaths[pigeon->sheet[i]], "images/game/pigeon.png#" + std::to_string(i));
  }
  const FrameAnim& beat = pigeon->flapAnim;
  EXPECT_EQ(beat.count, 4);
  EXPECT_EQ(beat.frames[0], pigeon->sheet[3]);
  EXPECT_EQ(beat.frames[1], pigeon->sheet[0]);
  EXPECT_EQ(beat.frames[2], pigeon->sheet[1]);
  EXPECT_EQ(beat.frames[3], pigeon->sheet[2]);
  EXPECT_EQ(beat.interval, 50);
  EXPECT_FALSE(beat.loop);
  EXPECT_EQ(pigeon->glideImage, pigeon->sheet[1]);
  EXPECT_EQ(pigeon->diveImage, pigeon->sheet[3]);
  EXPECT_EQ(pigeon->gameOverTick, 0);
  EXPECT_EQ(pigeon->narrator.startTick, 0);
  EXPECT_FALSE(pigeon->backLayers.empty());
  EXPECT_FALSE(pigeon->frontLayers.empty());
  ExpectFreshFlight();
}

TEST_F(PigeonTest, MissingSheetLeavesInvalidHandles) {
  FreshProcess();
  fake.missingPaths = {"images/game/pigeon.png"};
  Pigeon p;
  EXPECT_EQ(p.glideImage, -1);
  EXPECT_EQ(p.diveImage, -1);
  EXPECT_EQ(p.flapAnim.CurrentImage(), -1);
  EXPECT_EQ(p.x, -360.0);
}

TEST_F(PigeonTest, ResetStartsANewFlightButKeepsTheBeatAndLayers) {
  for (int k = 0; k < 5; k++) {
    Frame(16, {.space = true});
  }
  ASSERT_EQ(pigeon->mode, Flap);
  pigeon->x = 4000.0;
  pigeon->y = -300.0;
  pigeon->vx = 7.0;
  pigeon->vy = 3.0;
  pigeon->lives = 1;
  pigeon->flashTick = 5;
  pigeon->hurtTick = 5;
  pigeon->visible = false;
  pigeon->falling = true;
  pigeon->cameraFrozen = true;
  pigeon->gameOver = true;
  pigeon->gameOverTick = 1234;
  pigeon->entities.list.push_back(std::make_unique<Crow>(0.0, 0.0, 5.0, 0.0));
  pigeon->entities.CrowSpawnInterval = 2.0;
  pigeon->narrator.Show("test", 5000, 0);
  const FrameAnim beat = pigeon->flapAnim;
  const size_t backCount = pigeon->backLayers.size();
  const Scenery* firstLayer = pigeon->backLayers[0].get();

  pigeon->Reset();
  ExpectFreshFlight();
  EXPECT_EQ(pigeon->gameOverTick, 1234);
  EXPECT_EQ(pigeon->flapAnim.current, beat.current);
  EXPECT_EQ(pigeon->flapAnim.lastSwitch, beat.lastSwitch);
  EXPECT_EQ(pigeon->flapAnim.finished, beat.finished);
  EXPECT_EQ(pigeon->backLayers.size(), backCount);
  EXPECT_EQ(pigeon->backLayers[0].get(), firstLayer);
}

TEST_F(PigeonTest, CameraRule) {
  struct Case {
    const char* name;
    double x;
    double y;
    bool frozen;
    double camX;
    double camY;
  };
  const Case cases[] = {
      {"low bird", 500.0, 300.0, false, 500.0, 250.0},    {"at the floor", 500.0, 250.0, false, 500.0, 250.0},
      {"high bird", 500.0, -900.0, false, 500.0, -900.0}, {"left of the start", -100.0, 100.0, false, 0.0, 100.0},
      {"at the start", 0.0, 100.0, false, 0.0, 100.0},    {"frozen left", -100.0, 300.0, true, -100.0, 123.0},
      {"frozen high", 800.0, -900.0, true, 800.0, 123.0},
  };
  for (const Case& c : cases) {
    pigeon->x = c.x;
    pigeon->y = c.y;
    pigeon->camY = 123.0;
    pigeon->cameraFrozen = c.frozen;
    pigeon->FollowCamera();
    EXPECT_EQ(pigeon->camX, c.camX) << c.name;
    EXPECT_EQ(pigeon->camY, c.camY) << c.name;
  }
}

TEST_F(PigeonTest, UpdateMovesTheCameraAfterTheFlightStep) {
  pigeon->x = 500.0;
  pigeon->y = 100.0;
  Frame();
  EXPECT_GT(pigeon->x, 500.0);
  EXPECT_EQ(pigeon->camX, pigeon->x);
  EXPECT_EQ(pigeon->camY, pigeon->y);
}

TEST_F(PigeonTest, TrailSamplesEveryFourth16MsFrame) {
  Frame();  // no sample yet (trailTick -1): the first update always samples
  EXPECT_EQ(pigeon->trailNext, 1);
  EXPECT_EQ(pigeon->trailTick, gameContext.now);
  // Truncated toward zero, not rounded down: x is about -357.997 here.
  ASSERT_NE(pigeon->x, std::trunc(pigeon->x));
  EXPECT_EQ(pigeon->trailX[0], static_cast<int>(std::trunc(pigeon->x)));
  EXPECT_EQ(pigeon->trailX[0], -357);
  EXPECT_EQ(pigeon->trailY[0], static_cast<int>(std::trunc(pigeon->y)));
  EXPECT_EQ(pigeon->trailX[1], -500);

  int expectedSlot = 1;
  for (int k = 1; k <= 44; k++) {
    Frame();
    if (k % 4 == 0) {
      const int slot = expectedSlot % 10;
      EXPECT_EQ(pigeon->trailX[slot], static_cast<int>(std::trunc(pigeon->x))) << k;
      EXPECT_EQ(pigeon->trailY[slot], static_cast<int>(std::trunc(pigeon->y))) << k;
      expectedSlot++;
    }
    ASSERT_EQ(pigeon->trailNext, expectedSlot % 10) << "frame " << k;
  }
  EXPECT_EQ(expectedSlot, 12);  // wrapped round once
}

// A crow (1), the ground (3) and the upper-sky penalty (5000) all take
// lives through Hurt while the bird is vulnerable; a bird hit at any tick,
// tick 0 too, takes nothing more until that wears off.
TEST_F(PigeonTest, HurtTakesLivesOnceWhileVulnerable) {
  struct Case {
    int hurtTick;  // before the hit; -1: vulnerable
    int amount;
    int lives;
  };
  const Case cases[] = {{-1, 1, 2}, {-1, 3, 0}, {-1, 5000, -4997}, {0, 1, 3}, {12000, 3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "hurtTick " << c.hurtTick << " amount " << c.amount);
    SetUp();
    pigeon->hurtTick = c.hurtTick;
    gameContext.now = 12345;
    fake.calls.clear();
    pigeon->Hurt(c.amount);
    const bool hit = c.hurtTick < 0;
    EXPECT_EQ(pigeon->lives, c.lives);
    EXPECT_EQ(pigeon->flashTick, hit ? 12345 : -1);
    EXPECT_EQ(pigeon->hurtTick, hit ? 12345 : c.hurtTick);
    const auto plays = fake.Calls(Op::Play);
    ASSERT_EQ(plays.size(), hit ? 1u : 0u);
    if (hit) {
      EXPECT_EQ(plays[0].handle, soundBank.soundDamage);
      EXPECT_EQ(plays[0].mode, PlayOnce);
      EXPECT_TRUE(plays[0].flag);
    }

    // A second hit within the invulnerable time changes nothing.
    gameContext.now = 12400;
    pigeon->Hurt(1);
    EXPECT_EQ(pigeon->lives, c.lives);
    EXPECT_EQ(pigeon->flashTick, hit ? 12345 : -1);
    EXPECT_EQ(pigeon->hurtTick, hit ? 12345 : c.hurtTick);
    EXPECT_EQ(fake.Calls(Op::Play).size(), hit ? 1u : 0u);
  }
}

class PigeonEndTest : public PigeonTest {
 protected:
  // Flies a few frames, then puts the bird under the ground line so the
  // ground takes its lives in the next update. Returns that frame's tick.
  int CrashIntoTheGround() {
    pigeon->x = 1000.0;
    pigeon->vx = 6.0;
    Frame();
    Frame();
    pigeon->y = 430.0;
    Frame();
    return gameContext.now;
  }
};

TEST_F(PigeonEndTest, LivesRunOutThenResultAfterMoreThan1500Ms) {
  const int crashAt = CrashIntoTheGround();
  EXPECT_EQ(pigeon->lives, 0);
  EXPECT_TRUE(pigeon->gameOver);
  EXPECT_TRUE(pigeon->cameraFrozen);
  EXPECT_TRUE(pigeon->falling);
  EXPECT_EQ(pigeon->gameOverTick, crashAt);
  EXPECT_EQ(gameContext.scene, ScenePlay);
  const int distanceAtCrash = pigeon->Distance();
  const double camY = pigeon->camY;

  // 93 frames of 16 ms and one of 12 ms: exactly 1500 ms after the crash.
  for (int k = 0; k < 93; k++) {
    Frame(16);
    ASSERT_EQ(pigeon->mode, Dive);
  }
  Frame(12);
  ASSERT_EQ(gameContext.now - crashAt, 1500);
  EXPECT_EQ(gameContext.scene, ScenePlay);
  EXPECT_EQ(pigeon->camY, camY);
  EXPECT_GT(pigeon->y, 600.0);  // dropped out of the frozen view

  gameContext.lastDistance = -99;
  Frame(1);
  EXPECT_EQ(gameContext.scene, SceneResult);
  EXPECT_EQ(gameContext.lastDistance, pigeon->Distance());
  EXPECT_GT(gameContext.lastDistance, distanceAtCrash);  // the drift counts
  EXPECT_EQ(pigeon->lives, 0);
}

TEST_F(PigeonEndTest, GameOverTickIsAFreshClockRead) {
  pigeon->lives = 0;
  gameContext.frameMs = 16;
  gameContext.now = 20000;
  fake.nowMs = 20007;
  pigeon->Update();
  EXPECT_EQ(pigeon->gameOverTick, 20007);
  pigeon->lives = -3;  // a second update does not stamp again
  fake.nowMs = 20100;
  pigeon->Update();
  EXPECT_EQ(pigeon->gameOverTick, 20007);
}

// Esc is pressed in one frame and released in the next; the release ends
// the flight on the title with a fresh pigeon, whenever it comes.
TEST_F(PigeonEndTest, EscReleasedReturnsToTheTitle) {
  struct Case {
    const char* name;
    bool crash;      // the ground takes the lives first
    int pressAfter;  // ms after the crash of the frame that presses Esc
    int releaseMs;   // length of the frame that releases it
    bool resultDue;  // more than 1500 ms since the crash in the release frame
  };
  const Case cases[] = {
      {"during the flight", false, 0, 16, false},
      {"while falling", true, 16, 16, false},
      // The result timer and the Esc check both fire; Esc comes last.
      {"in the frame the result is due", true, 1500, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    int crashAt = 0;
    int distanceAtCrash = 0;
    if (c.crash) {
      crashAt = CrashIntoTheGround();
      distanceAtCrash = pigeon->Distance();
      while (gameContext.now - crashAt + 16 < c.pressAfter) {
        Frame(16);
      }
      Frame(c.pressAfter - (gameContext.now - crashAt), {.esc = true});
      ASSERT_EQ(gameContext.now - crashAt, c.pressAfter);
    } else {
      pigeon->x = 700.0;
      Frame(16, {.esc = true});
    }
    EXPECT_EQ(gameContext.scene, ScenePlay);
    gameContext.lastDistance = -99;
    Frame(c.releaseMs);
    EXPECT_EQ(gameContext.scene, SceneTitle);
    if (c.resultDue) {
      EXPECT_GE(gameContext.lastDistance, distanceAtCrash);
    } else {
      EXPECT_EQ(gameContext.lastDistance, -99);
    }
    ExpectFreshFlight();
    for (int k = 0; k < 120; k++) {
      Frame();
    }
    EXPECT_EQ(gameContext.scene, SceneTitle) << "no late switch to the result";
  }
}

}  // namespace

// The narrator runs before the entities in an update: a life lost to the
// ground in one update is announced, with its chime, in the next.
TEST_F(PigeonEndTest, TheNarratorHearsOfAHitOnTheNextUpdate) {
  pigeon->x = 1000.0;
  pigeon->vx = 6.0;
  Frame();
  Frame();
  ASSERT_FALSE(pigeon->narrator.active);
  pigeon->y = 430.0;
  frames.beforeFrame = [] { fake.calls.clear(); };
  Frame();
  ASSERT_EQ(pigeon->lives, 0);
  EXPECT_FALSE(pigeon->narrator.active);
  EXPECT_EQ(pigeon->narrator.lastLives, 3);
  EXPECT_EQ(fake.SoundsPlayed(), std::vector<int>{soundBank.soundDamage});

  Frame();
  EXPECT_TRUE(pigeon->narrator.active);
  EXPECT_STREQ(pigeon->narrator.text, "真面目にやってください。");  // within 20 m of the start
  EXPECT_EQ(pigeon->narrator.lastLives, 0);
  EXPECT_EQ(fake.SoundsPlayed(), std::vector<int>{soundBank.soundHint});
}
