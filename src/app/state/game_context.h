// Game-wide state shared by every screen: the scene, the frame clock, the
// fonts and crow frames loaded at start-up, the last flight's distance and
// the exhibition allowance. One instance, `gameContext`.
#pragma once

#include <cstdint>

enum Scene : std::int32_t {
  SceneTitle = 0,
  ScenePlay = 1,
  SceneResult = 3,
  SceneAnimTest = 4,
  SceneQuit = 5,
};

struct GameContext {
  Scene scene = SceneTitle;
  std::int32_t now = 0;
  std::int32_t frameMs = 0;  // since the previous frame, at most kMaxFrameMs (app/state/ticks.h)
  int fontSmall = 0;
  int fontLarge = 0;
  int crowFrames[4] = {0, 0, 0, 0};
  std::int32_t lastDistance = 0;
  std::int32_t exhibition = 0;
  std::int32_t retriesAllowed = 2;
  std::int32_t retriesUsed = 0;
  bool debug = false;
  // Seconds an untouched title waits before it shows the best kept flight;
  // 0: never (__config.dat's third line).
  std::int32_t demoAfterSeconds = 0;
  // Keys down when a demo ended: they count as up until released, so the
  // press that ended it starts nothing.
  bool keysHeldOver = false;
  bool operator==(const GameContext&) const = default;
};

extern GameContext gameContext;

// The result screen's own state, kept by the entry routine across frames.
struct ResultState {
  bool resultFresh = true;
  std::int32_t resultTick = 0;
};
