// One whole flight replayed through the real frame loop from fixed inputs:
// the keys of every frame, the frame times and the random numbers. The
// figures it must reach were taken from the game as it plays; any change to
// the flight model, the order of the update steps, the crows, the narrator
// or the ending moves them. To take them again after a deliberate change of
// the game's feel, run with MYUPO_REPLAY_RECORD=1 and copy what it prints.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/game.h"
#include "app/state/game_context.h"
#include "fake_platform.h"
#include "pigeon/pigeon.h"
#include "support/test_support.h"

namespace {

// Space down or up for a number of frames, in turn from the first frame on
// the title: a tap starts the flight, then climbing beats, glides, dives
// and a last long dive into the ground.
struct KeySpan {
  int frames;
  bool space;
};
constexpr KeySpan kKeys[] = {
    {3, false},   {2, true},    {20, false},                                       // start
    {2, true},    {6, false},   {2, true},   {6, false},   {2, true}, {6, false},  // beats
    {2, true},    {6, false},   {2, true},   {6, false},   {2, true}, {6, false},  //
    {2, true},    {6, false},   {2, true},   {6, false},   {2, true}, {6, false},  //
    {60, true},   {90, false},                                                     // dive, glide
    {2, true},    {8, false},   {2, true},   {8, false},   {2, true}, {8, false},  // beats
    {2, true},    {8, false},   {2, true},   {8, false},   {2, true}, {8, false},  //
    {45, true},   {120, false}, {30, true},  {200, false},                         // dive, long glide
    {2, true},    {5, false},   {2, true},   {5, false},   {2, true}, {5, false},  // beats
    {2, true},    {5, false},   {2, true},   {5, false},   {2, true}, {5, false},  //
    {80, true},   {150, false},                                                    // dive, glide
    {2000, true},                                                                  // into the ground
};

// The display's pace: mostly 60 Hz, a late frame, a frame of the same
// millisecond.
constexpr int kFrameMs[] = {16, 17, 17, 16, 17, 17, 16, 17, 33, 16, 17, 17, 0, 17};

// The spawner's numbers in turn: height 0..480, climb 0..10, speed 0..25.
constexpr int kRandoms[] = {240, 5, 12, 100, 0, 25, 470, 10, 3, 300, 7, 20, 10, 2, 0, 200, 9, 14};

struct Checkpoint {
  int frame;
  double x;
  double y;
  double vx;
  double vy;
  int lives;
  int entities;
};

// Taken from the game (see the head of the file).
constexpr int kResultFrame = 1150;
constexpr int kFinalDistance = 112;
constexpr Checkpoint kCheckpoints[] = {
    {0, -360, 220, 2, 0, 3, 2},
    {250, 388.36469921875249, 179.83000000000004, 4.4021250000000212, 0.053749999999999964, 3, 3},
    {500, 1730.9448425781384, 157.84613281250049, 5.3923312500000558, 1.0193750000000008, 3, 7},
    {750, 3210.1028382812838, 102.15882812500105, 4.7017312500001065, 0.10812500000000061, 3, 12},
    {1000, 4887.846016015691, 280.66527343750067, 7.1904125000001411, 0.74812499999999926, 3, 15},
};

bool Space(int frame) {
  for (const KeySpan& span : kKeys) {
    if (frame < span.frames) {
      return span.space;
    }
    frame -= span.frames;
  }
  return true;
}

TEST(FlightReplay, AWholeFlightReachesTheRecordedFigures) {
  FreshProcess();
  const ScratchDir dir("myupo_replay");
  const WorkingDir inDir(dir.path);
  fake.nowMs = 5000;
  Game game;
  ASSERT_EQ(StartUp(game), 0);

  const bool record = std::getenv("MYUPO_REPLAY_RECORD") != nullptr;
  size_t nextRandom = 0;
  size_t nextCheckpoint = 0;
  int resultFrame = -1;
  for (int frame = 0; frame < 20000 && resultFrame < 0; frame++) {
    while (fake.randoms.size() < 3) {
      fake.randoms.push_back(kRandoms[nextRandom++ % std::size(kRandoms)]);
    }
    fake.calls.clear();
    ASSERT_TRUE(LoopFrame(game, kFrameMs[frame % std::size(kFrameMs)], {.space = Space(frame)}));
    if (gameContext.scene == SceneResult) {
      resultFrame = frame;
    }
    const Pigeon& p = *game.pigeon;
    if (record && frame % 250 == 0) {
      std::printf("    {%d, %.17g, %.17g, %.17g, %.17g, %d, %d},\n", frame, p.x, p.y, p.vx, p.vy, p.lives,
                  p.entities.Count());
    }
    if (!record && nextCheckpoint < std::size(kCheckpoints) && kCheckpoints[nextCheckpoint].frame == frame) {
      const Checkpoint& c = kCheckpoints[nextCheckpoint++];
      EXPECT_DOUBLE_EQ(p.x, c.x) << "frame " << frame;
      EXPECT_DOUBLE_EQ(p.y, c.y) << "frame " << frame;
      EXPECT_DOUBLE_EQ(p.vx, c.vx) << "frame " << frame;
      EXPECT_DOUBLE_EQ(p.vy, c.vy) << "frame " << frame;
      EXPECT_EQ(p.lives, c.lives) << "frame " << frame;
      EXPECT_EQ(p.entities.Count(), c.entities) << "frame " << frame;
    }
  }
  if (record) {
    std::printf("constexpr int kResultFrame = %d;\nconstexpr int kFinalDistance = %d;\n", resultFrame,
                gameContext.lastDistance);
    GTEST_SKIP() << "figures recorded, nothing checked";
  }
  EXPECT_EQ(nextCheckpoint, std::size(kCheckpoints));
  EXPECT_EQ(resultFrame, kResultFrame);
  EXPECT_EQ(gameContext.lastDistance, kFinalDistance);
}

}  // namespace
