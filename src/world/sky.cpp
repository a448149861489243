/*
 * Draws the sky row at screen y 0. At depth 1000 it shifts one pixel per 1000 px of camera x.
 */
#include "world/sky.h"

#include "app/plat/platform.h"
#include "world/screen_math.h"

void Sky::Draw(double camX, double) {
  const double k = 1.0 / depth;
  const int sx = WrapStart(Trunc(k * (x - camX) + 320.0), tileWidth);
  const int n = 640 / tileWidth + 3;
  for (int i = 0; i < n; i++) {
    PlatDrawImage(sx + i * tileWidth, 0, image, true);
  }
}
