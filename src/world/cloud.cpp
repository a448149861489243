/*
 * Places the slab and tiles at parallax: the offset from the camera is divided by depth and then
 * centred on a 640 by 480 screen.
 */
#include "world/cloud.h"

#include "app/plat/platform.h"
#include "world/screen_math.h"

void Cloud::Draw(double camX, double camY) {
  // With depth 2 and x - camX = 100, sx is 50 + 320 = 370.
  const double k = 1.0 / depth;
  int sx = Trunc((x - camX) * k + 320.0);
  const int sy = Trunc((y - camY) * k + 240.0);
  const int topY = Trunc(((y - thickness) - camY) * k + 240.0);
  PlatDrawBox(-1, topY, 640, sy, PlatColor(255, 255, 255), true);
  sx = WrapStart(sx, tileWidth);
  const int n = 640 / tileWidth + 3;
  for (int i = 0; i < n; i++) {
    PlatDrawImage(sx + i * tileWidth, sy, image, true);
    PlatDrawImageRot(sx + i * tileWidth, topY, 1.0, 0.0, image, true, false, true);
  }
}
