/*
 * Takes three lives from a pigeon below lineY while its hurtTick is negative.
 */
#include "world/ground.h"

#include "pigeon/pigeon.h"

void Ground::Update(Pigeon& pigeon) {
  if (pigeon.y > static_cast<double>(lineY) && pigeon.hurtTick < 0) {
    pigeon.Hurt(3);
  }
}

void Ground::Draw(double, double) {}
