// The invisible ground line: a vulnerable pigeon below it loses three lives,
// which at full lives ends the flight. Drawn by the backdrop, not here.
#pragma once

#include <cstdint>

#include "world/entity.h"

class Ground : public Entity {
 public:
  explicit Ground(std::int32_t line) : lineY(line) {}
  bool IsAlive() const override { return true; }
  void Update(Pigeon& pigeon) override;
  void Draw(double camX, double camY) override;

  std::int32_t lineY;
};
