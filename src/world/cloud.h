// A cloud ceiling: a white slab `thickness` px high whose lower edge is the
// tile row at `y`, with the same tile flipped upside down along its top.
#pragma once

#include "world/scenery.h"

class Cloud : public Scenery {
 public:
  Cloud(int picture, int tile, double originX, double originY, double parallax, double slab)
      : Scenery(picture, tile, originX, originY, parallax), thickness(slab) {}
  void Draw(double camX, double camY) override;

  double thickness;
};
