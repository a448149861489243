// The sky: scrolls sideways very slowly and never vertically; always drawn
// from the top of the screen.
#pragma once

#include "world/scenery.h"

class Sky : public Scenery {
 public:
  using Scenery::Scenery;
  void Draw(double camX, double camY) override;
};
