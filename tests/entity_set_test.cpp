#include "world/entity_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

#include "app/plat/platform.h"
#include "app/state/game_context.h"
#include "fake_platform.h"
#include "pigeon/pigeon.h"
#include "support/test_support.h"
#include "world/crow.h"
#include "world/ground.h"
#include "world/wind.h"

namespace {

// A stand-in entity that logs what is done to it. The padding makes it larger
// than Entity, so deleting it through a base without a virtual destructor
// would show under AddressSanitizer as well as in the log.
class Probe : public Entity {
 public:
  Probe(int probeId, bool probeAlive, std::vector<std::string>& eventLog)
      : id(probeId), alive(probeAlive), log(eventLog) {}
  ~Probe() override { log.push_back("~" + std::to_string(id)); }
  bool IsAlive() const override {
    asks++;
    return alive;
  }
  void Update(Pigeon&) override { log.push_back("U" + std::to_string(id)); }
  void Draw(double, double) override { log.push_back("D" + std::to_string(id)); }

  int id;
  bool alive;
  std::vector<std::string>& log;
  mutable int asks = 0;
  double padding[8] = {};
};

// A real crow that counts its destruction. Only a destruction of the whole
// object runs this destructor: one through a base without a virtual
// destructor, or a crow the set lets go of without destroying, leaves the
// count behind.
class CountedCrow : public Crow {
 public:
  CountedCrow(double crowX, int& destroyedCount) : Crow(crowX, 220.0, 5.0, 0.0), destroyed(destroyedCount) {}
  ~CountedCrow() override { destroyed++; }

  int& destroyed;
};

int CountLoads(const std::string& load) {
  return static_cast<int>(std::count(fake.loads.begin(), fake.loads.end(), load));
}

class EntitySetTest : public ::testing::Test {
 protected:
  void SetUp() override { FreshProcess(); }
};

TEST_F(EntitySetTest, ResetStartsWithGroundThenWind) {
  Pigeon pigeon;
  EntitySet& set = pigeon.entities;
  ASSERT_EQ(set.list.size(), 2u);
  const auto* ground = dynamic_cast<const Ground*>(set.list[0].get());
  ASSERT_NE(ground, nullptr);
  EXPECT_EQ(ground->lineY, 420);
  EXPECT_NE(dynamic_cast<const Wind*>(set.list[1].get()), nullptr);
  EXPECT_EQ(set.lastSpawnAt, 1.0);
  EXPECT_EQ(set.CrowSpawnInterval, 6.0);
  EXPECT_EQ(set.Count(), 2);

  // A flight reset throws away the old flight's entities and bookkeeping.
  std::vector<std::string> log;
  set.list.push_back(std::make_unique<Probe>(1, true, log));
  set.list.push_back(std::make_unique<Probe>(2, true, log));
  set.lastSpawnAt = 40.0;
  set.CrowSpawnInterval = 2.5;
  const Entity* oldWind = set.list[1].get();
  set.Reset();
  EXPECT_EQ(log, (std::vector<std::string>{"~1", "~2"}));
  ASSERT_EQ(set.list.size(), 2u);
  EXPECT_NE(dynamic_cast<const Ground*>(set.list[0].get()), nullptr);
  EXPECT_NE(dynamic_cast<const Wind*>(set.list[1].get()), nullptr);
  EXPECT_NE(set.list[1].get(), oldWind);
  EXPECT_EQ(set.lastSpawnAt, 1.0);
  EXPECT_EQ(set.CrowSpawnInterval, 6.0);
}

TEST_F(EntitySetTest, WindSheetIsLoadedOnceAndSharedByEveryFlight) {
  Pigeon pigeon;
  EXPECT_EQ(CountLoads("Frames images/game/wind.png"), 1);
  const auto* first = dynamic_cast<const Wind*>(pigeon.entities.list[1].get());
  ASSERT_NE(first, nullptr);
  const std::vector<int> sheet(first->sheet, first->sheet + 4);
  for (int h : sheet) {
    EXPECT_EQ(fake.handlePaths[h].rfind("images/game/wind.png#", 0), 0u) << h;
  }

  pigeon.Reset();
  pigeon.Reset();
  EXPECT_EQ(CountLoads("Frames images/game/wind.png"), 1);
  const auto* later = dynamic_cast<const Wind*>(pigeon.entities.list[1].get());
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(std::vector<int>(later->sheet, later->sheet + 4), sheet);
  EXPECT_EQ(std::vector<int>(later->anim.frames, later->anim.frames + later->anim.count), sheet);
}

TEST_F(EntitySetTest, MissingWindSheetLeavesInvalidHandles) {
  fake.missingPaths = {"images/game/wind.png"};
  Pigeon pigeon;
  const auto* wind = dynamic_cast<const Wind*>(pigeon.entities.list[1].get());
  ASSERT_NE(wind, nullptr);
  for (int h : wind->sheet) {
    EXPECT_EQ(h, -1);
  }
  pigeon.Reset();
  EXPECT_EQ(CountLoads("Frames images/game/wind.png"), 1);
}

TEST_F(EntitySetTest, RemoveDeadKeepsTheLivingInOrderAndDestroysTheDead) {
  std::vector<std::string> log;
  EntitySet set;
  const bool alive[] = {true, false, true, false, true};
  std::vector<const Probe*> probes;
  for (int i = 0; i < 5; i++) {
    auto probe = std::make_unique<Probe>(i + 1, alive[i], log);
    probes.push_back(probe.get());
    set.list.push_back(std::move(probe));
  }
  const int asksBefore[] = {probes[0]->asks, probes[2]->asks, probes[4]->asks};
  set.RemoveDead();
  EXPECT_EQ(log, (std::vector<std::string>{"~2", "~4"}));
  ASSERT_EQ(set.list.size(), 3u);
  EXPECT_EQ(set.list[0].get(), probes[0]);
  EXPECT_EQ(set.list[1].get(), probes[2]);
  EXPECT_EQ(set.list[2].get(), probes[4]);
  EXPECT_EQ(probes[0]->asks - asksBefore[0], 1);
  EXPECT_EQ(probes[2]->asks - asksBefore[1], 1);
  EXPECT_EQ(probes[4]->asks - asksBefore[2], 1);

  Pigeon pigeon;
  set.UpdateAll(pigeon);
  set.DrawAll(0.0, 0.0);
  EXPECT_EQ(log, (std::vector<std::string>{"~2", "~4", "U1", "U3", "U5", "D1", "D3", "D5"}));

  log.clear();
  set.RemoveDead();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(set.list.size(), 3u);
}

TEST_F(EntitySetTest, DestroyingTheSetDestroysEveryEntityThroughTheInterface) {
  static_assert(std::has_virtual_destructor_v<Entity>);
  std::vector<std::string> log;
  {
    EntitySet set;
    for (int i = 1; i <= 3; i++) {
      set.list.push_back(std::make_unique<Probe>(i, true, log));
    }
  }
  EXPECT_EQ(log, (std::vector<std::string>{"~1", "~2", "~3"}));
}

// Crows leave the set in three ways, and each destroys the whole crow:
// once it has flown off the screen, at a flight's reset, and with the set.
TEST_F(EntitySetTest, EveryWayOutDestroysTheWholeCrow) {
  int destroyed = 0;
  {
    EntitySet set;
    set.Reset();
    // With the camera at (0, 220) a crow at x 0 is on screen (sprite corner
    // at 304); one at x 5000 has its corner at 5304, past 1140: its first
    // draw ends it.
    set.list.push_back(std::make_unique<CountedCrow>(0.0, destroyed));
    set.list.push_back(std::make_unique<CountedCrow>(5000.0, destroyed));
    set.DrawAll(0.0, 220.0);
    set.RemoveDead();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(set.Count(), 3);

    set.list.push_back(std::make_unique<CountedCrow>(10.0, destroyed));
    set.Reset();
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(set.Count(), 2);

    set.list.push_back(std::make_unique<CountedCrow>(20.0, destroyed));
  }
  EXPECT_EQ(destroyed, 4);
}

// Pigeon at x 400 (d = 8.0 m) is past the fresh threshold of 7.0 m.
struct SpawnCase {
  const char* name;
  double pigeonVx;
  int r1, r2, r3;
  double crowX, crowY, crowVx, crowVy;
};

TEST_F(EntitySetTest, SpawnedCrowTakesItsValuesFromTheThreeRandomNumbers) {
  const SpawnCase cases[] = {
      {"slowest crow, faster than the pigeon: behind", 2.0, 0, 0, 0, 0.0, -20.0, 4.3, 0.0},
      {"fastest crow, slower than the pigeon: ahead", 7.0, 480, 10, 25, 800.0, 460.0, 6.8, -1.0},
      {"same speed as the pigeon: ahead", 5.5, 240, 5, 12, 800.0, 220.0, 5.5, -0.5},
      {"a hair faster than the pigeon: behind", 5.4999, 240, 5, 12, 0.0, 220.0, 5.5, -0.5},
      {"middle values", 0.0, 123, 3, 24, 0.0, 103.0, 6.7, -0.3},
      {"slow crow, slower than the pigeon: ahead", 4.31, 1, 9, 0, 800.0, -19.0, 4.3, -0.9},
  };
  for (const SpawnCase& c : cases) {
    SCOPED_TRACE(c.name);
    FreshProcess();
    Pigeon pigeon;
    pigeon.x = 400.0;
    pigeon.y = 220.0;
    pigeon.vx = c.pigeonVx;
    gameContext.frameMs = 16;
    fake.randoms = {c.r1, c.r2, c.r3};
    EntitySet& set = pigeon.entities;
    set.SpawnCrows(pigeon);
    EXPECT_EQ(fake.randomMaxes, (std::vector<int>{480, 10, 25}));
    ASSERT_EQ(set.list.size(), 3u);
    const auto* crow = dynamic_cast<const Crow*>(set.list[2].get());
    ASSERT_NE(crow, nullptr);
    EXPECT_DOUBLE_EQ(crow->x, c.crowX);
    EXPECT_DOUBLE_EQ(crow->y, c.crowY);
    EXPECT_NEAR(crow->vx, c.crowVx, 1e-12);
    EXPECT_NEAR(crow->vy, c.crowVy, 1e-12);
    EXPECT_TRUE(crow->isAlive);
    EXPECT_EQ(set.lastSpawnAt, 8.0);
  }
}

struct ThresholdCase {
  const char* name;
  double lastSpawnAt;
  double interval;
  int frameMs;
  double pigeonX;
  bool spawns;
};

TEST_F(EntitySetTest, SpawnsWhenTheDistanceReachesLastSpawnPlusInterval) {
  const ThresholdCase cases[] = {
      {"exactly at the threshold", 3.0, 2.0, 0, 250.0, true},
      {"just short of it", 3.0, 2.0, 0, 249.99, false},
      {"far past it: still one crow", 3.0, 2.0, 0, 5000.0, true},
      {"fresh flight: 7.0 m", 1.0, 6.0, 16, 350.0, true},
      {"fresh flight: just under 7.0 m", 1.0, 6.0, 16, 349.999, false},
      // The interval shrinks only after the test: 4.9997 m is short of 5.0
      // although the shrunk interval would have let it through.
      {"the test uses the interval before this frame's shrink", 3.0, 2.0, 16, 249.985, false},
      {"start of a flight", 1.0, 6.0, 16, -360.0, false},
  };
  for (const ThresholdCase& c : cases) {
    SCOPED_TRACE(c.name);
    FreshProcess();
    Pigeon pigeon;
    pigeon.x = c.pigeonX;
    gameContext.frameMs = c.frameMs;
    EntitySet& set = pigeon.entities;
    set.lastSpawnAt = c.lastSpawnAt;
    set.CrowSpawnInterval = c.interval;
    set.SpawnCrows(pigeon);
    EXPECT_EQ(set.list.size(), c.spawns ? 3u : 2u);
    EXPECT_EQ(fake.randomMaxes.size(), c.spawns ? 3u : 0u);
    // The spawn moves the mark to the current distance, not to the threshold.
    EXPECT_EQ(set.lastSpawnAt, c.spawns ? c.pigeonX / 50.0 : c.lastSpawnAt);
  }
}

struct IntervalCase {
  int frameMs;
  double before;
  double after;
};

TEST_F(EntitySetTest, IntervalShrinksByWholeSixteenMillisecondSteps) {
  const IntervalCase cases[] = {
      {0, 6.0, 6.0},        {15, 6.0, 6.0},    {16, 6.0, 5.9994}, {31, 6.0, 5.9994}, {32, 6.0, 5.9988},
      {47, 6.0, 5.9988},    {48, 6.0, 5.9982}, {16, 1.0003, 1.0}, {16, 1.0006, 1.0}, {16, 1.0, 1.0},
      {15, 1.0003, 1.0003}, {16000, 1.5, 1.0}, {1600, 2.0, 1.94},
  };
  for (const bool spawning : {false, true}) {
    for (const IntervalCase& c : cases) {
      SCOPED_TRACE(testing::Message() << "frameMs " << c.frameMs << " from " << c.before << " spawning " << spawning);
      FreshProcess();
      Pigeon pigeon;
      pigeon.x = spawning ? 1000.0 : -360.0;
      gameContext.frameMs = c.frameMs;
      pigeon.entities.CrowSpawnInterval = c.before;
      pigeon.entities.SpawnCrows(pigeon);
      EXPECT_EQ(pigeon.entities.list.size(), spawning ? 3u : 2u);
      EXPECT_NEAR(pigeon.entities.CrowSpawnInterval, c.after, 1e-12);
      EXPECT_GE(pigeon.entities.CrowSpawnInterval, 1.0);
    }
  }
  // The floor is exact, not merely close.
  FreshProcess();
  Pigeon pigeon;
  gameContext.frameMs = 16;
  pigeon.entities.CrowSpawnInterval = 1.0003;
  pigeon.entities.SpawnCrows(pigeon);
  EXPECT_EQ(pigeon.entities.CrowSpawnInterval, 1.0);
}

TEST_F(EntitySetTest, IntervalReachesItsFloorAfterAbout8334FramesAtSixtyFramesPerSecond) {
  Pigeon pigeon;
  pigeon.x = -360.0;
  EntitySet& set = pigeon.entities;
  FrameStepper frames([&] { set.SpawnCrows(pigeon); });
  // Every frame of 16 or 17 ms takes 0.0006: 8333 of them take 4.9998.
  const int frameTimes[] = {17, 17, 16};
  for (int frame = 0; frame < 8333; frame++) {
    frames.Step(frameTimes[frame % 3]);
  }
  EXPECT_GT(set.CrowSpawnInterval, 1.0);
  EXPECT_NEAR(set.CrowSpawnInterval, 1.0002, 1e-9);
  frames.Step(16);
  EXPECT_EQ(set.CrowSpawnInterval, 1.0);
  EXPECT_EQ(set.list.size(), 2u);
}

TEST_F(EntitySetTest, AtMostOneCrowPerFrameHoweverFarTheDistanceJumps) {
  Pigeon pigeon;
  EntitySet& set = pigeon.entities;
  FrameStepper frames([&] { set.SpawnCrows(pigeon); });
  // 1000 px a frame is 20 m, several intervals at once: still one crow.
  for (int frame = 0; frame < 20; frame++) {
    pigeon.x = -360.0 + 1000.0 * frame;
    frames.Step(16);
    EXPECT_EQ(set.list.size(), 2u + frame) << "frame " << frame;
    if (frame > 0) {
      EXPECT_EQ(set.lastSpawnAt, pigeon.x / 50.0);
    }
  }
  EXPECT_EQ(fake.randomMaxes.size(), 3u * 19u);
}

TEST_F(EntitySetTest, PlayFrameRemovesTheDeadThenSpawnsAndUpdatesTheNewCrow) {
  Pigeon pigeon;
  std::vector<std::string> log;
  pigeon.entities.list.push_back(std::make_unique<Probe>(7, false, log));
  gameContext.scene = ScenePlay;
  fake.nowMs = 984;
  pigeon.x = 400.0;
  fake.randoms = {240, 0, 12};
  FrameStepper(pigeon, FrameWork::Update).Step(16);

  // The dead entity left before anything was updated.
  EXPECT_EQ(log, (std::vector<std::string>{"~7"}));
  ASSERT_EQ(pigeon.entities.list.size(), 3u);
  const auto* crow = dynamic_cast<const Crow*>(pigeon.entities.list[2].get());
  ASSERT_NE(crow, nullptr);
  // Spawned behind the slower pigeon and already moved and sampled in the
  // same frame.
  EXPECT_DOUBLE_EQ(crow->x, pigeon.x - 400.0 + 5.5);
  EXPECT_EQ(crow->trailTick, 1000);
  EXPECT_EQ(crow->trailNext, 1);
  EXPECT_EQ(pigeon.entities.lastSpawnAt, pigeon.x / 50.0);
}

}  // namespace
