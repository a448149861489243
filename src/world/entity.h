// Something in the play field that acts on the pigeon: the ground line, the
// headwind band, a crow. Created on the heap and owned by one EntitySet,
// which alone destroys it, through this interface.
#pragma once

struct Pigeon;

class Entity {
 public:
  virtual ~Entity() = default;
  virtual bool IsAlive() const = 0;
  virtual void Update(Pigeon& pigeon) = 0;
  virtual void Draw(double camX, double camY) = 0;
};
