/*
 * Draws one backdrop layer as a row of tiles placed by the camera offset divided by depth.
 */
#include "world/scenery.h"

#include "app/plat/platform.h"
#include "world/screen_math.h"

void Scenery::Draw(double camX, double camY) {
  const double k = 1.0 / depth;
  const int sx = WrapStart(Trunc((x - camX) * k + 320.0), tileWidth);
  const int sy = Trunc((y - camY) * k + 240.0);
  // 640 / tileWidth + 3 tiles cover the screen from a start up to a tile left of it: 23 for 32 px
  // tiles.
  const int n = 640 / tileWidth + 3;
  for (int i = 0; i < n; i++) {
    PlatDrawImage(sx + i * tileWidth, sy, image, true);
  }
}
