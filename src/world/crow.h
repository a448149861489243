// The enemy: flies right at a constant speed with a slight upward drift,
// costs a vulnerable pigeon one life when both centre distances are below
// 14 px, leaves a trail of black dots and ends once it has left the screen
// sideways. Its frames are the shared crow frames of the game context.
#pragma once

#include <cstdint>

#include "pigeon/frame_anim.h"
#include "world/entity.h"

class Crow : public Entity {
 public:
  Crow(double x, double y, double vx, double vy);
  bool IsAlive() const override { return isAlive; }
  void Update(Pigeon& pigeon) override;
  void Draw(double camX, double camY) override;

  FrameAnim anim;
  bool isAlive = true;
  std::int32_t trailX[5];
  std::int32_t trailY[5];
  std::int32_t trailNext = 0;
  std::int32_t trailTick = -1;  // -1: no sample yet
  double x;
  double y;
  double vx;
  double vy;
};
