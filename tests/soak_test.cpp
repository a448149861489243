// An exhibition day through the real frame loop on the null platform, every
// picture loaded: random visitors at the keyboard, a display that now and
// then stalls, a clock that wraps its 31 bits once, and the game checked
// after every frame. Also the heap after a thousand flights against the
// heap after the first.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "app/game.h"
#include "app/state/game_context.h"
#include "null_platform.h"
#include "pigeon/pigeon.h"
#include "screens/ranking.h"
#include "support/asan.h"
#include "support/test_support.h"
#include "world/ground.h"
#include "world/wind.h"

namespace {

constexpr std::int64_t kClockPeriod = std::int64_t{1} << 31;

// MYUPO_SOAK_FRAMES frames, or a short day for the unit test run.
std::int64_t SoakFrames() {
  const char* text = std::getenv("MYUPO_SOAK_FRAMES");
  if (text != nullptr && *text != '\0') {
    const long long n = std::strtoll(text, nullptr, 10);
    if (n > 0) {
      return n;
    }
  }
  return 200000;
}

// Every picture of the game loaded, the backdrop's among them.
testing::AssertionResult AllPicturesLoaded(const Game& game) {
  if (nullPlatform.failedLoads != 0) {
    return testing::AssertionFailure() << nullPlatform.failedLoads << " picture(s) did not load";
  }
  for (const auto* layers : {&game.pigeon->backLayers, &game.pigeon->frontLayers}) {
    for (const auto& layer : *layers) {
      if (layer->image < 0) {
        return testing::AssertionFailure() << "a backdrop layer without its picture";
      }
    }
  }
  return testing::AssertionSuccess();
}

bool Sorted(const Ranking& r) {
  return std::is_sorted(std::begin(r.entries), std::end(r.entries), std::greater<std::int32_t>());
}

// The keyboard of the day: Space pressed in taps and long dives and let go
// for glides; Esc and D now and then. Deterministic for a seed.
struct Visitors {
  std::mt19937 rng;
  bool spaceDown = false;
  int spaceLeft = 0;
  int escLeft = 0;
  int dLeft = 0;

  explicit Visitors(std::uint32_t seed) : rng(seed) {}

  int Below(int n) { return static_cast<int>(rng() % static_cast<std::uint32_t>(n)); }

  // The keys of the next frame.
  FrameKeys Step() {
    if (spaceLeft <= 0) {
      spaceDown = !spaceDown;
      if (spaceDown) {
        // Mostly wing beats; a long hold dives.
        spaceLeft = Below(20) < 11 ? 1 + Below(6) : 9 + Below(110);
      } else {
        spaceLeft = Below(10) < 5 ? 1 + Below(10) : 11 + Below(140);
      }
    }
    spaceLeft--;
    if (escLeft > 0) {
      escLeft--;
    } else if (Below(5000) == 0) {
      escLeft = 1 + Below(3);
    }
    if (dLeft > 0) {
      dLeft--;
    } else if (Below(20000) == 0) {
      dLeft = 1 + Below(3);
    }
    return {.space = spaceDown, .esc = escLeft > 0, .d = dLeft > 0};
  }

  // A 60 Hz display, with the odd same-millisecond frame and the odd stall.
  int FrameMs() {
    const int r = Below(10000);
    if (r < 10) {
      return 0;
    }
    if (r < 60) {
      return 33 + Below(70);
    }
    if (r < 65) {
      return 200 + Below(1800);
    }
    return Below(3) == 0 ? 16 : 17;
  }
};

// Everything that must hold after any frame that did not end the run.
testing::AssertionResult FrameInvariants(const Game& game, bool intervalMayExceedStart) {
  // Quit is set by Esc on the title; the next frame ends the run.
  const Scene scene = gameContext.scene;
  if (scene != SceneTitle && scene != ScenePlay && scene != SceneResult && scene != SceneQuit) {
    return testing::AssertionFailure() << "scene " << scene;
  }
  if (!game.pigeon) {
    return testing::AssertionFailure() << "no pigeon";
  }
  const Pigeon& p = *game.pigeon;
  if (p.lives > 3) {
    return testing::AssertionFailure() << "lives " << p.lives;
  }
  const auto& list = p.entities.list;
  if (list.size() < 2 || dynamic_cast<const Ground*>(list[0].get()) == nullptr ||
      dynamic_cast<const Wind*>(list[1].get()) == nullptr) {
    return testing::AssertionFailure() << "entity list does not start with the Ground then the Wind";
  }
  for (size_t i = 2; i < list.size(); i++) {
    if (dynamic_cast<const Ground*>(list[i].get()) != nullptr || dynamic_cast<const Wind*>(list[i].get()) != nullptr) {
      return testing::AssertionFailure() << "a second Ground or Wind at " << i;
    }
  }
  const double interval = p.entities.CrowSpawnInterval;
  if (!(interval >= 1.0) || (!intervalMayExceedStart && interval > 6.0)) {
    return testing::AssertionFailure() << "CrowSpawnInterval " << interval;
  }
  if (!Sorted(ranking)) {
    return testing::AssertionFailure() << "ranking not best first";
  }
  if (gameContext.exhibition == 1 && gameContext.retriesUsed > std::max(gameContext.retriesAllowed, 0)) {
    return testing::AssertionFailure() << "retries used " << gameContext.retriesUsed << " of "
                                       << gameContext.retriesAllowed;
  }
  // The spawner asks for its three numbers together: 480, 10 and 25.
  const long calls = nullPlatform.randomCalls;
  if (calls % 3 != 0 || nullPlatform.randomMaxSum != calls / 3 * (480 + 10 + 25)) {
    return testing::AssertionFailure() << "random numbers asked outside the spawner's triple";
  }
  return testing::AssertionSuccess();
}

class SoakTest : public testing::Test {
 protected:
  void SetUp() override {
    FreshProcess();
    ranking.path = rankingPath.c_str();
  }
  void TearDown() override { ranking = Ranking{}; }

  // The ranking file of one test, away from the working directory.
  ScratchDir scratch{"myupo_soak"};
  std::string rankingPath = scratch.File("ranking.dat");
};

TEST_F(SoakTest, ExhibitionDay) {
  const std::int64_t frames = SoakFrames();
  Visitors visitors(20240601u);
  // The clock's 31 bits run out a third of the way into the day.
  std::int64_t clock = kClockPeriod - 1 - frames / 3 * 50 / 3;
  if (clock < 0) {
    clock = 0;
  }
  SetPlatformClock(static_cast<int>(clock));

  ranking.Load();
  auto game = std::make_unique<Game>();
  ASSERT_EQ(StartUp(*game), 0);
  ASSERT_TRUE(AllPicturesLoaded(*game));
  FrameStepper stepper(*game);

  std::int64_t flights = 0;
  std::int64_t results = 0;
  std::int64_t restarts = 0;
  std::int64_t wraps = 0;
  int wrapScene = -1;
  size_t maxCrows = 0;
  std::int64_t sceneFrames[6] = {};
  long flips = nullPlatform.flips;
  bool intervalMayExceedStart = false;
  Scene previous = gameContext.scene;
  std::int32_t previousNow = gameContext.now;

  for (std::int64_t frame = 0; frame < frames; frame++) {
    const int ms = visitors.FrameMs();
    clock = (clock + ms) % kClockPeriod;
    // The visitors' display sets the pace, not the null platform's own.
    const bool running = stepper.StepTo(static_cast<int>(clock), visitors.Step());
    // The clock read backwards: it wrapped. The frame is an ordinary one.
    if (gameContext.now < previousNow) {
      wraps++;
      wrapScene = previous;
      EXPECT_GE(gameContext.frameMs, 0) << "frame " << frame;
      EXPECT_LE(gameContext.frameMs, 100) << "frame " << frame;
    }
    previousNow = gameContext.now;

    if (previous == SceneQuit) {
      ASSERT_FALSE(running) << "frame " << frame;
    }
    if (!running) {
      // Esc on the title: the stand's launcher starts a new process, which
      // reads back the ranking the last one wrote.
      ASSERT_EQ(gameContext.scene, SceneQuit) << "frame " << frame;
      ASSERT_TRUE(nullPlatform.ended);
      Ranking before = ranking;
      FreshProcess();
      SetPlatformClock(static_cast<int>(clock));
      ranking.path = rankingPath.c_str();
      ranking.Load();
      ASSERT_TRUE(std::equal(std::begin(before.entries), std::end(before.entries), std::begin(ranking.entries)))
          << "the ranking file lost a change, frame " << frame;
      game = std::make_unique<Game>();
      ASSERT_EQ(StartUp(*game), 0);
      ASSERT_TRUE(AllPicturesLoaded(*game));
      stepper = FrameStepper(*game);
      flips = nullPlatform.flips;
      restarts++;
      previous = gameContext.scene;
      intervalMayExceedStart = false;
      continue;
    }

    ASSERT_EQ(nullPlatform.flips, flips + 1) << "frame " << frame;
    flips = nullPlatform.flips;
    ASSERT_TRUE(FrameInvariants(*game, intervalMayExceedStart)) << "frame " << frame;

    const Scene scene = gameContext.scene;
    sceneFrames[scene]++;
    if (scene == ScenePlay && previous != ScenePlay) {
      flights++;
    }
    if (scene == SceneResult && previous != SceneResult) {
      results++;
    }
    if (scene == ScenePlay) {
      maxCrows = std::max(maxCrows, game->pigeon->entities.list.size() - 2);
    }
    if (scene == SceneTitle || (scene == ScenePlay && previous != ScenePlay)) {
      intervalMayExceedStart = false;
    }
    previous = scene;
    nullPlatform.randomCalls = 0;
    nullPlatform.randomMaxSum = 0;
  }

  std::printf("soak: %lld frames, %lld flights, %lld results, %lld restarts, max %zu crows alive, best %d m\n",
              static_cast<long long>(frames), static_cast<long long>(flights), static_cast<long long>(results),
              static_cast<long long>(restarts), maxCrows, ranking.entries[0]);
  std::printf("soak: frames ending in title %lld, play %lld, result %lld\n",
              static_cast<long long>(sceneFrames[SceneTitle]), static_cast<long long>(sceneFrames[ScenePlay]),
              static_cast<long long>(sceneFrames[SceneResult]));
  std::printf("soak: clock wrapped %lld time(s), in scene %d\n", static_cast<long long>(wraps), wrapScene);
  RecordProperty("flights", std::to_string(flights));
  RecordProperty("results", std::to_string(results));
  RecordProperty("maxCrows", std::to_string(maxCrows));

  // A flight takes some 670 frames of play, result screen and title: the
  // short day sees several hundred.
  EXPECT_GE(flights, frames / 1000);
  EXPECT_GE(results, flights / 3);
  EXPECT_GE(maxCrows, 3u);
  EXPECT_GT(ranking.entries[0], 0);
  EXPECT_EQ(wraps, 1);
}

// Heap in use after the first flight and after the thousandth, each ended by
// diving into the ground with Space held, in free play. Every flight builds
// a new ground and wind, so anything a flight fails to free piles up here.
TEST_F(SoakTest, ThousandFlightsKeepTheHeapFlat) {
#ifdef MYUPO_ASAN
  GTEST_SKIP() << "AddressSanitizer keeps freed blocks in quarantine and mallinfo2 does not see its heap";
#else
  constexpr int kFlights = 1000;
  SetPlatformClock(1000);
  Game game;
  ASSERT_EQ(StartUp(game), 0);
  gameContext.exhibition = 0;
  FrameStepper frames(game);

  int flights = 0;
  size_t heapAfterFirst = 0;
  size_t heapAfterLast = 0;
  int resultFrames = 0;
  Scene previous = gameContext.scene;
  for (int frame = 0; flights < kFlights && frame < kFlights * 1000; frame++) {
    bool space = false;
    switch (gameContext.scene) {
      case SceneTitle:
        space = frame % 2 == 0;
        break;
      case ScenePlay:
        space = true;
        break;
      default:
        // Let go, wait out the result's prompt delay, then one tap: retry.
        resultFrames++;
        space = resultFrames == 150;
        break;
    }
    // The null platform's own 60 Hz pace.
    ASSERT_TRUE(frames.StepAtOwnPace({.space = space}));
    if (gameContext.scene == SceneResult && previous != SceneResult) {
      flights++;
      resultFrames = 0;
      ASSERT_LT(gameContext.lastDistance, 20) << "flight " << flights << " did not end in the ground at once";
      // Small blocks in the arena plus the large ones malloc maps apart.
      const struct mallinfo2 info = mallinfo2();
      const size_t inUse = info.uordblks + info.hblkhd;
      if (flights == 1) {
        heapAfterFirst = inUse;
      }
      if (flights == kFlights) {
        heapAfterLast = inUse;
      }
    }
    previous = gameContext.scene;
  }
  ASSERT_EQ(flights, kFlights);
  std::printf("heap in use: %zu bytes after flight 1, %zu after flight %d\n", heapAfterFirst, heapAfterLast, kFlights);
  // Even one lost crow-sized block per flight would add some 100 KB.
  EXPECT_LT(heapAfterLast, heapAfterFirst + 64 * 1024);
#endif
}

// The clock's wrap two seconds into a flight, in each way of flying, is an
// ordinary frame: 16 or 17 ms long, the bird moving no further than in the
// frames around it, the spawner's interval unchanged.
TEST_F(SoakTest, ClockWrapMidFlightInEachFlightMode) {
  struct Style {
    const char* name;
    bool (*spaceDown)(int frame);
  };
  const Style styles[] = {
      {"glide", [](int) { return false; }},
      {"wing beats", [](int frame) { return frame % 8 < 2; }},
      {"dive", [](int frame) { return frame > 100; }},
      {"glide after a dive", [](int frame) { return frame >= 50 && frame < 110; }},
  };
  for (const Style& style : styles) {
    FreshProcess();
    ranking.path = rankingPath.c_str();
    std::int64_t clock = kClockPeriod - 1 - 2000;
    SetPlatformClock(static_cast<int>(clock));
    Game game;
    ASSERT_EQ(StartUp(game), 0);
    FrameStepper frames(game);
    // Space tapped on the title, in two frames of the same millisecond.
    ASSERT_TRUE(frames.StepTo(static_cast<int>(clock), {.space = true}));
    ASSERT_TRUE(frames.StepTo(static_cast<int>(clock)));
    ASSERT_EQ(gameContext.scene, ScenePlay) << style.name;

    int wraps = 0;
    double largestStep = 0;
    double wrapStep = -1;
    for (int frame = 0; frame < 240 && gameContext.scene == ScenePlay; frame++) {
      clock = (clock + 16 + frame % 3 / 2) % kClockPeriod;
      const std::int32_t before = gameContext.now;
      const double x = game.pigeon->x;
      const double y = game.pigeon->y;
      ASSERT_TRUE(frames.StepTo(static_cast<int>(clock), {.space = style.spaceDown(frame)})) << style.name;
      const double step = std::hypot(game.pigeon->x - x, game.pigeon->y - y);
      if (gameContext.now < before) {
        wraps++;
        wrapStep = step;
        EXPECT_GE(gameContext.frameMs, 16) << style.name;
        EXPECT_LE(gameContext.frameMs, 17) << style.name;
      } else {
        largestStep = std::max(largestStep, step);
      }
      ASSERT_TRUE(FrameInvariants(game, false)) << style.name << " frame " << frame;
      nullPlatform.randomCalls = 0;
      nullPlatform.randomMaxSum = 0;
    }
    EXPECT_EQ(wraps, 1) << style.name;
    EXPECT_GE(wrapStep, 0) << style.name;
    EXPECT_LE(wrapStep, largestStep + 1) << style.name;
  }
}

}  // namespace
