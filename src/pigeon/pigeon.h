// The player and the owner of the play field: the flight state, the trail,
// the camera, and what the field holds (the narrator, the entities of the
// current flight and the backdrop layers). One Pigeon lives for the whole
// run; Reset starts a new flight.
#pragma once

#include <cstdint>

#include "pigeon/frame_anim.h"
#include "screens/narrator.h"
#include "world/backdrop.h"
#include "world/entity_set.h"

enum FlightMode : std::int32_t {
  Flap = 0,
  Glide = 1,
  Dive = 2,
};

struct Pigeon {
  int sheet[4] = {-1, -1, -1, -1};
  FrameAnim flapAnim;
  int glideImage = -1;
  int diveImage = -1;
  FlightMode mode = Glide;
  std::int32_t heldMs = 0;
  std::int32_t lives = 3;
  std::int32_t flashTick = -1;
  std::int32_t hurtTick = -1;
  bool visible = true;
  bool falling = false;
  double x = -360.0;
  double y = 220.0;
  double vx = 2.0;
  double vy = 0.0;
  std::int32_t trailX[10] = {};
  std::int32_t trailY[10] = {};
  std::int32_t trailNext = 0;
  std::int32_t trailTick = -1;  // -1: no sample yet this flight
  double camX = 0.0;
  double camY = 220.0;
  bool cameraFrozen = false;
  Narrator narrator;
  EntitySet entities;
  SceneryList backLayers;
  SceneryList frontLayers;
  bool gameOver = false;
  std::int32_t gameOverTick = 0;

  Pigeon();
  ~Pigeon();
  Pigeon(const Pigeon&) = delete;
  Pigeon& operator=(const Pigeon&) = delete;

  void Reset();
  void Update();
  void Draw();
  void FlightStep();
  void Hurt(std::int32_t amount);
  std::int32_t Distance() const;
  void FollowCamera();
};

// Kept from one Draw to the next for the debug overlay's FPS figure.
struct FpsCounter {
  std::int32_t fpsTick = -1;  // -1: no figure yet
  std::int32_t fps = 0;
  bool operator==(const FpsCounter&) const = default;
};

extern FpsCounter fpsCounter;
