// Drawing of the play field, back to front: the back layers, the trail and
// the sprite, the red damage flash, the entities, the front layer, the
// banner, the distance and the debug overlay.
#include "app/plat/platform.h"
#include "app/state/game_context.h"
#include "app/state/ticks.h"
#include "pigeon/pigeon.h"
#include "screens/centred_text.h"
#include "world/screen_math.h"

FpsCounter fpsCounter;

void Pigeon::Draw() {
  for (auto& layer : backLayers) {
    layer->Draw(camX, camY);
  }

  const PlatColour white = PlatColor(255, 255, 255);
  // The offsets are added in double: exact for every sample, and no
  // overflow next to a sample that saturated at the int range.
  for (int i = 0; i < 10; i++) {
    const double tx = trailX[i];
    const double ty = trailY[i];
    PlatDrawDot(Trunc((tx - 4.0) - camX + 320.0), Trunc((ty - 2.0) - camY + 240.0), white);
    PlatDrawDot(Trunc((tx - 2.0) - camX + 320.0), Trunc((ty + 3.0) - camY + 240.0), white);
  }

  if (visible) {
    int image = glideImage;
    if (mode == Flap) {
      image = flapAnim.CurrentImage();
    } else if (mode == Dive) {
      image = diveImage;
    }
    PlatDrawImage(Trunc(x - camX + 320.0) - 16, Trunc(y - camY + 240.0) - 16, image, true);
  }

  if (flashTick >= 0) {
    const std::int32_t e = TicksSince(gameContext.now, flashTick);
    if (e > 127) {
      flashTick = -1;
    }
    const std::int32_t alpha = 128 - e;
    PlatSetBlend(BlendAlpha, alpha < 0 ? 0 : (alpha > 128 ? 128 : alpha));
    PlatDrawBox(0, 0, 640, 480, PlatColor(255, 100, 100), true);
    PlatSetBlend(BlendNone, 0);
  }

  visible = hurtTick < 0 ? true : !visible;

  entities.DrawAll(camX, camY);

  // The texts over the field get a dark edge: white alone vanishes on the
  // clouds and the pale sky near the horizon.
  PlatSetTextEdge(true, kTextEdge);
  if (gameContext.debug) {
    PlatDrawTextDefF(0, 20, white, "Entities : %d", entities.Count());
    PlatDrawTextDefF(0, 40, white, "CrowSpawnInterval : %f", entities.CrowSpawnInterval);
  }

  for (auto& layer : frontLayers) {
    layer->Draw(camX, camY);
  }

  narrator.DrawBanner();

  const std::int32_t d = Distance();
  if (d >= 0) {
    const int w = PlatTextWidthF(gameContext.fontSmall, "%d m", d);
    PlatDrawTextF(320 - w / 2, 20, white, gameContext.fontSmall, "%d m", d);
  }

  if (gameContext.debug) {
    // A frame of 0 ms has no rate to show: the last figure stays.
    if ((fpsCounter.fpsTick < 0 || TicksSince(gameContext.now, fpsCounter.fpsTick) > 200) && gameContext.frameMs > 0) {
      fpsCounter.fpsTick = gameContext.now;
      fpsCounter.fps = static_cast<std::int32_t>(1000.0 / static_cast<double>(gameContext.frameMs));
    }
    PlatDrawTextDefF(0, 0, white, "FPS : %d", fpsCounter.fps);
    PlatDrawTextDefF(0, 60, white, "pigeon.y : %f \npigeon.vx : %f", y, vx);
  }
  PlatSetTextEdge(false, 0);
}
