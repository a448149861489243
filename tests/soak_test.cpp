// An exhibition day through the real frame loop on the fake platform: random
// visitors at the keyboard, a display that now and then stalls, a clock that
// wraps its 31 bits once, and the game checked after every frame. Also the
// heap after a thousand flights against the heap after the first.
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
#include "app/game_context.h"
#include "fake_platform.h"
#include "pigeon/pigeon.h"
#include "screens/ranking.h"
#include "world/ground.h"
#include "world/wind.h"

#if defined(__SANITIZE_ADDRESS__)
#define MYUPO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MYUPO_ASAN 1
#endif
#endif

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

// The ranking file of one test, away from the working directory.
std::string ScratchRankingPath(const char* tag) {
  return testing::TempDir() + "myupo_" + tag + "_" + std::to_string(::getpid()) + ".dat";
}

void RemoveRanking(const std::string& path) {
  std::remove(path.c_str());
  std::remove((path + ".lock").c_str());
}

// The backdrop's pictures are left out: the fake records every tile, and a
// day of frames would be spent copying those records. The layers still
// compute every tile position; only the drawing of an invalid handle is
// skipped, as it is for any missing picture.
void LeaveOutBackdropPictures() {
  for (const char* name : {"sky", "cloud", "mountain", "mountain2", "town", "town2", "tanbo", "tanbo2", "kusa"}) {
    fake.missingPaths.push_back(std::string("images/background/") + name + ".png");
  }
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

  void Step() {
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
    fake.keys[ScanSpace] = spaceDown;
    fake.keys[ScanEsc] = escLeft > 0;
    fake.keys[ScanD] = dLeft > 0;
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

  // The spawner's three numbers in their ranges: 0..480, 0..10, 0..25.
  void TopUpRandoms() {
    while (fake.randoms.size() < 3) {
      fake.randoms.push_back(Below(481));
      fake.randoms.push_back(Below(11));
      fake.randoms.push_back(Below(26));
    }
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
  std::vector<int>& maxes = fake.randomMaxes;
  for (size_t i = 0; i < maxes.size(); i++) {
    static constexpr int kOrder[3] = {480, 10, 25};
    if (maxes.size() % 3 != 0 || maxes[i] != kOrder[i % 3]) {
      return testing::AssertionFailure() << "random numbers asked out of the spawner's order";
    }
  }
  return testing::AssertionSuccess();
}

class SoakTest : public testing::Test {
 protected:
  void SetUp() override {
    FakeReset();
    LeaveOutBackdropPictures();
    rankingPath = ScratchRankingPath("soak_ranking");
    RemoveRanking(rankingPath);
    ranking.path = rankingPath.c_str();
  }
  void TearDown() override {
    RemoveRanking(rankingPath);
    ranking = Ranking{};
  }

  std::string rankingPath;
};

TEST_F(SoakTest, ExhibitionDay) {
  const std::int64_t frames = SoakFrames();
  Visitors visitors(20240601u);
  // The clock's 31 bits run out a third of the way into the day.
  std::int64_t clock = kClockPeriod - 1 - frames / 3 * 50 / 3;
  if (clock < 0) {
    clock = 0;
  }
  fake.nowMs = static_cast<int>(clock);

  ranking.Load();
  auto game = std::make_unique<Game>();
  ASSERT_EQ(StartUp(*game), 0);

  std::int64_t flights = 0;
  std::int64_t results = 0;
  std::int64_t restarts = 0;
  std::int64_t wraps = 0;
  int wrapScene = -1;
  size_t maxCrows = 0;
  std::int64_t sceneFrames[6] = {};
  int flips = fake.flips;
  bool intervalMayExceedStart = false;
  Scene previous = gameContext.scene;
  std::int32_t previousNow = gameContext.now;

  for (std::int64_t frame = 0; frame < frames; frame++) {
    const int ms = visitors.FrameMs();
    clock = (clock + ms) % kClockPeriod;
    fake.nowMs = static_cast<int>(clock);
    // Now and then each clock read takes a millisecond, away from the wrap
    // so the fake's clock stays inside its 31 bits.
    fake.msPerRead = clock < kClockPeriod - 4096 && visitors.Below(16) == 0 ? 1 : 0;
    visitors.Step();
    visitors.TopUpRandoms();

    const bool running = RunFrame(*game);
    clock = fake.nowMs;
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
      ASSERT_TRUE(fake.ended);
      Ranking before = ranking;
      const int now = fake.nowMs;
      FakeReset();
      LeaveOutBackdropPictures();
      fake.nowMs = now;
      ranking.path = rankingPath.c_str();
      ranking.Load();
      ASSERT_TRUE(std::equal(std::begin(before.entries), std::end(before.entries), std::begin(ranking.entries)))
          << "the ranking file lost a change, frame " << frame;
      game = std::make_unique<Game>();
      ASSERT_EQ(StartUp(*game), 0);
      flips = fake.flips;
      restarts++;
      previous = gameContext.scene;
      intervalMayExceedStart = false;
      continue;
    }

    ASSERT_EQ(fake.flips, flips + 1) << "frame " << frame;
    flips = fake.flips;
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
    fake.calls.clear();
    fake.randomMaxes.clear();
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
  fake.nowMs = 1000;
  Game game;
  ASSERT_EQ(StartUp(game), 0);
  gameContext.exhibition = 0;

  int flights = 0;
  size_t heapAfterFirst = 0;
  size_t heapAfterLast = 0;
  int resultFrames = 0;
  Scene previous = gameContext.scene;
  for (int frame = 0; flights < kFlights && frame < kFlights * 1000; frame++) {
    fake.nowMs += 16 + frame % 3 / 2;
    switch (gameContext.scene) {
      case SceneTitle:
        fake.keys[ScanSpace] = !fake.keys[ScanSpace];
        break;
      case ScenePlay:
        fake.keys[ScanSpace] = true;
        break;
      default:
        // Let go, wait out the result's prompt delay, then one tap: retry.
        resultFrames++;
        fake.keys[ScanSpace] = resultFrames == 150;
        break;
    }
    ASSERT_TRUE(RunFrame(game));
    fake.calls.clear();
    fake.randomMaxes.clear();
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
    FakeReset();
    LeaveOutBackdropPictures();
    ranking.path = rankingPath.c_str();
    std::int64_t clock = kClockPeriod - 1 - 2000;
    fake.nowMs = static_cast<int>(clock);
    Game game;
    ASSERT_EQ(StartUp(game), 0);
    // Space tapped on the title.
    fake.keys[ScanSpace] = true;
    ASSERT_TRUE(RunFrame(game));
    fake.keys[ScanSpace] = false;
    ASSERT_TRUE(RunFrame(game));
    ASSERT_EQ(gameContext.scene, ScenePlay) << style.name;

    int wraps = 0;
    double largestStep = 0;
    double wrapStep = -1;
    for (int frame = 0; frame < 240 && gameContext.scene == ScenePlay; frame++) {
      clock = (clock + 16 + frame % 3 / 2) % kClockPeriod;
      fake.nowMs = static_cast<int>(clock);
      fake.keys[ScanSpace] = style.spaceDown(frame);
      fake.randoms = {240, 5, 12};
      const std::int32_t before = gameContext.now;
      const double x = game.pigeon->x;
      const double y = game.pigeon->y;
      ASSERT_TRUE(RunFrame(game)) << style.name;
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
      fake.calls.clear();
      fake.randomMaxes.clear();
    }
    EXPECT_EQ(wraps, 1) << style.name;
    EXPECT_GE(wrapStep, 0) << style.name;
    EXPECT_LE(wrapStep, largestStep + 1) << style.name;
  }
}

}  // namespace
