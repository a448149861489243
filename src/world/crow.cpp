/*
 * A crow moves by its velocity scaled to the frame time, and hurts the pigeon on contact while the
 * pigeon can be hurt. It keeps its last five positions in a ring for the trail. Draw also ends the
 * crow's life once it is far off screen sideways.
 */
#include "world/crow.h"

#include <cmath>

#include "app/plat/platform.h"
#include "app/state/game_context.h"
#include "app/state/ticks.h"
#include "pigeon/pigeon.h"
#include "world/screen_math.h"

Crow::Crow(double startX, double startY, double startVx, double startVy)
    : x(startX), y(startY), vx(startVx), vy(startVy) {
  for (int i = 0; i < 4; i++) {
    anim.Add(gameContext.crowFrames[i]);
  }
  anim.interval = 50;
  anim.loop = true;
  for (int i = 0; i < 5; i++) {
    trailX[i] = -500;
    trailY[i] = -500;
  }
}

void Crow::Update(Pigeon& pigeon) {
  // A 16 ms frame gives a step of 1.0, so the velocity is in pixels per 16 ms.
  const double step = static_cast<double>(gameContext.frameMs) * 0.0625;
  y += step * vy;
  x += step * vx;
  // Both axis distances must be under 14, and hurtTick < 0 keeps one contact from costing several
  // lives.
  if (std::fabs(x - pigeon.x) < 14.0 && std::fabs(y - pigeon.y) < 14.0 && pigeon.hurtTick < 0) {
    pigeon.Hurt(1);
  }
  // A sample is taken at most once per 50 ticks, and trailNext overwrites the oldest of the five.
  if (trailTick < 0 || TicksSince(gameContext.now, trailTick) > 50) {
    trailX[trailNext] = Trunc(x);
    trailY[trailNext] = Trunc(y);
    trailNext = (trailNext + 1) % 5;
    trailTick = gameContext.now;
  }
}

void Crow::Draw(double camX, double camY) {
  const int sx = Trunc(x - camX + 320.0 - 16.0);
  const int sy = Trunc(y - camY + 240.0 - 16.0);
  const PlatColour black = PlatColor(0, 0, 0);
  // The dot offsets are added in double: exact for every sample, and no
  // overflow next to a sample that saturated at the int range.
  for (int i = 0; i < 5; i++) {
    const double tx = trailX[i];
    const double ty = trailY[i];
    PlatDrawDot(Trunc((tx - 4.0) - camX + 320.0), Trunc((ty - 2.0) - camY + 240.0), black);
    PlatDrawDot(Trunc((tx - 2.0) - camX + 320.0), Trunc((ty + 3.0) - camY + 240.0), black);
  }
  anim.Advance();
  PlatDrawImage(sx, sy, anim.CurrentImage(), true);
  // A crow is marked dead only while it is being drawn, once its left edge leaves -100 to 1140.
  if (sx < -100 || sx > 1140) {
    isAlive = false;
  }
}
