// The platform clock wraps its 31 bits every 24.8 days, and a process can
// stall for seconds. Each test puts one of the game's timers or its frame
// time across the wrap (or through a stall) and checks that the game goes
// on as it would on any other day.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "app/game.h"
#include "app/state/game_context.h"
#include "app/state/keys.h"
#include "app/state/sound_bank.h"
#include "fake_platform.h"
#include "pigeon/frame_anim.h"
#include "pigeon/pigeon.h"
#include "support/test_support.h"
#include "world/crow.h"
#include "wrap_support.h"

namespace {

class ClockWrapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshProcess();
    frames.beforeFrame = [] {
      fake.calls.clear();
      fake.randomMaxes.clear();
    };
  }

  // Starts the game at `tick` and taps Space on the title: flying.
  void StartFlight(int tick) {
    fake.nowMs = tick;
    LeaveOutBackdropPictures();
    ASSERT_EQ(StartUp(game), 0);
    TapSpace();
    ASSERT_EQ(gameContext.scene, ScenePlay);
  }

  // One frame ms after the previous one; the clock wraps as the platform's does.
  bool Frame(int ms, bool space = false) { return frames.Step(ms, {.space = space}); }

  // A Space tap, two frames.
  void TapSpace() {
    Frame(16, true);
    Frame(16);
  }

  // 16 ms frames until the clock reads `tick` or just past it.
  void FlyUntil(int tick, bool space = false) {
    for (int i = 0; i < 100000 && clock() != tick; i++) {
      const std::int64_t left = (tick - static_cast<std::int64_t>(clock()) + kClockPeriod) % kClockPeriod;
      Frame(left < 16 ? static_cast<int>(left) : 16, space);
    }
  }

  int clock() const { return fake.nowMs; }

  bool TextShown(const std::string& prefix) const {
    for (const std::string& t : fake.Texts()) {
      if (t.rfind(prefix, 0) == 0) {
        return true;
      }
    }
    return false;
  }

  Pigeon& pigeon() { return *game.pigeon; }

  Game game;
  FrameStepper frames{game};
};

TEST_F(ClockWrapTest, HitJustBeforeTheWrapWearsOffAndTheGroundStillEndsTheFlight) {
  StartFlight(BeforeWrap(3000));
  FlyUntil(BeforeWrap(1000));
  pigeon().Hurt(1);
  ASSERT_EQ(pigeon().hurtTick, BeforeWrap(1000));
  // 2 s of invulnerability; the wrap comes halfway.
  FlyUntil(990);
  EXPECT_GE(pigeon().hurtTick, 0);
  FlyUntil(1010);
  EXPECT_EQ(pigeon().hurtTick, -1);
  EXPECT_EQ(pigeon().lives, 2);
  // A dive into the ground ends it.
  for (int i = 0; i < 3000 && gameContext.scene == ScenePlay; i++) {
    Frame(16, true);
  }
  EXPECT_EQ(gameContext.scene, SceneResult);
  EXPECT_LE(pigeon().lives, 0);
}

TEST_F(ClockWrapTest, ResultEnteredJustBeforeTheWrapRunsItsWholeTimeline) {
  StartFlight(BeforeWrap(3200));
  gameContext.exhibition = 0;
  pigeon().lives = 0;
  for (int i = 0; i < 200 && gameContext.scene == ScenePlay; i++) {
    Frame(16);
  }
  ASSERT_EQ(gameContext.scene, SceneResult);
  // Entered some 1.6 s before the wrap: the lines come 0.7, 1.4 and 2.1 s in.
  ASSERT_GT(clock(), BeforeWrap(1700));
  bool distance = false;
  bool verdict = false;
  bool prompt = false;
  for (int i = 0; i < 200 && !prompt; i++) {
    Frame(16);
    distance = distance || TextShown("飛距離");
    verdict = verdict || TextShown("残念") || TextShown("おめでとう") || TextShown("…");
    prompt = TextShown("Space : リトライ");
  }
  EXPECT_TRUE(distance);
  EXPECT_TRUE(verdict);
  ASSERT_TRUE(prompt) << "the prompt never came";
  EXPECT_LT(clock(), 1000);
  TapSpace();
  EXPECT_EQ(gameContext.scene, ScenePlay);
}

TEST_F(ClockWrapTest, BannerShownJustBeforeTheWrapGoesAndLetsTheNextHintIn) {
  StartFlight(BeforeWrap(2000));
  FlyUntil(BeforeWrap(500));
  // The first hint's head has run; its follow-up waits for a quiet banner.
  pigeon().narrator.Show("[Hint] Space長押しで降下", 1000, 0);
  pigeon().narrator.steps[0] = true;
  FlyUntil(499);
  EXPECT_TRUE(pigeon().narrator.active);
  EXPECT_TRUE(TextShown("[Hint] Space長押しで降下"));
  FlyUntil(532);
  EXPECT_TRUE(pigeon().narrator.steps[1]);
  EXPECT_TRUE(TextShown("降下すると、勢いで加速します。"));
}

TEST_F(ClockWrapTest, TheWrapFrameIsAnOrdinaryFrame) {
  StartFlight(BeforeWrap(1000));
  FlyUntil(BeforeWrap(8));
  const double interval = pigeon().entities.CrowSpawnInterval;
  const double x = pigeon().x;
  const double y = pigeon().y;
  Frame(16);
  ASSERT_EQ(clock(), 8);
  EXPECT_EQ(gameContext.frameMs, 16);
  EXPECT_LE(pigeon().entities.CrowSpawnInterval, interval);
  EXPECT_GE(pigeon().entities.CrowSpawnInterval, interval - 0.0006);
  EXPECT_LT(std::fabs(pigeon().x - x), 10.0);
  EXPECT_LT(std::fabs(pigeon().y - y), 10.0);
  EXPECT_EQ(pigeon().lives, 3);
}

TEST_F(ClockWrapTest, WrapDuringTheFallStillReachesTheResult) {
  StartFlight(BeforeWrap(1500));
  FlyUntil(BeforeWrap(700));
  pigeon().lives = 0;
  const int fell = frames.StepUntil([] { return gameContext.scene != ScenePlay; }, 1000);
  EXPECT_EQ(gameContext.scene, SceneResult);
  // 1.5 s of falling: 94 or 95 frames of 16 ms.
  EXPECT_LE(fell, 96);
}

// Every interval timer across the wrap: stamped 20 ms before it, looked at
// 40 ms after it, so 60 ms have passed.
TEST_F(ClockWrapTest, IntervalTimersRunOnAcrossTheWrap) {
  struct Case {
    const char* name;
    std::function<bool()> fires;
  };
  const int stamp = BeforeWrap(20);
  const int later = 40;
  gameContext.crowFrames[0] = 7;
  const Case cases[] = {
      {"music fade step",
       [&] {
         soundBank.musicFadingIn = true;
         soundBank.volumes[SoundBgm] = 25;
         soundBank.fadeTick = stamp;
         fake.nowMs = later;
         StepMusicFade();
         return soundBank.volumes[SoundBgm] == 26 && soundBank.fadeTick == later;
       }},
      {"pigeon trail sample",
       [&] {
         Pigeon p;
         p.trailTick = stamp;
         gameContext.now = later;
         fake.nowMs = later;
         p.Update();
         return p.trailTick == later && p.trailNext == 1;
       }},
      {"crow trail sample",
       [&] {
         Pigeon p;
         Crow crow(0.0, 0.0, 5.0, 0.0);
         crow.trailTick = stamp;
         gameContext.now = later;
         crow.Update(p);
         return crow.trailTick == later && crow.trailNext == 1;
       }},
      {"animation frame",
       [&] {
         FrameAnim anim;
         anim.Add(1);
         anim.Add(2);
         anim.interval = 50;
         anim.lastSwitch = stamp;
         fake.nowMs = later;
         anim.Advance();
         return anim.current == 1 && anim.lastSwitch == later;
       }},
      {"debug frame rate figure",
       [&] {
         Pigeon p;
         gameContext.debug = true;
         fpsCounter.fpsTick = BeforeWrap(180);
         gameContext.now = later;
         gameContext.frameMs = 16;
         fake.nowMs = later;
         p.Draw();
         return fpsCounter.fpsTick == later && fpsCounter.fps == 62;
       }},
  };
  for (const Case& c : cases) {
    FreshProcess();
    gameContext.crowFrames[0] = 7;
    EXPECT_TRUE(c.fires()) << c.name;
  }
}

// A flight that starts in the clock's upper half (12.4 days after start-up
// and on): what a new flight begins with must not read as a tick far ahead.
TEST_F(ClockWrapTest, FreshFlightLateInTheClocksRangeStartsItsTimersAtOnce) {
  StartFlight(BeforeWrap(100000));
  Frame(16);
  // The first update has taken a trail sample, and no banner is up.
  EXPECT_EQ(pigeon().trailNext, 1);
  EXPECT_GT(pigeon().trailX[0], -362);
  EXPECT_FALSE(pigeon().narrator.active);
  // The music fades step every frame.
  soundBank.musicFadingOut = false;
  soundBank.musicFadingIn = true;
  const int before = soundBank.volumes[SoundBgm];
  Frame(16);
  EXPECT_EQ(soundBank.volumes[SoundBgm], before + 1);
}

TEST_F(ClockWrapTest, FiveSecondStallDoesNotThrowTheBird) {
  StartFlight(100000);
  FlyUntil(100480);
  const double x = pigeon().x;
  const double vx = pigeon().vx;
  pigeon().narrator.Show("バナー", 4000, 0);
  Frame(5000);
  // The rules saw a short frame: the bird moved a few steps, not 300.
  EXPECT_GT(gameContext.frameMs, 0);
  EXPECT_LE(gameContext.frameMs, 100);
  EXPECT_LT(pigeon().x - x, vx * 100 / 16 + 1.0);
  EXPECT_LT(pigeon().y, 300.0);
  EXPECT_EQ(pigeon().lives, 3);
  EXPECT_EQ(gameContext.scene, ScenePlay);
  // The banner's clock is real time: its 4 s are over.
  EXPECT_FALSE(pigeon().narrator.active);
  // Normal frames after it are their own length.
  Frame(17);
  EXPECT_EQ(gameContext.frameMs, 17);
}

}  // namespace
