/*
 * Loads each layer's picture through the platform and appends the layers to the lists the caller
 * passes. Calling it again loads every picture again and appends a second set.
 */
#include "world/backdrop.h"

#include "app/plat/platform.h"
#include "world/cloud.h"
#include "world/sky.h"

void BuildBackdrop(double camX, double camY, SceneryList& backLayers, SceneryList& frontLayers) {
  backLayers.push_back(
      std::make_unique<Sky>(PlatLoadImage("images/background/sky.png"), 10, camX - 320000.0, 0.0, 1000.0));
  // The seven ceilings, farthest first, share one picture.
  const int cloud = PlatLoadImage("images/background/cloud.png");
  // Each ceiling sits at a fixed world position and does not depend on the camera; only its depth
  // differs.
  for (double depth : {14.0, 10.0, 8.0, 6.0, 4.0, 2.0, 1.0}) {
    backLayers.push_back(std::make_unique<Cloud>(cloud, 32, -100000.0, -8000.0, depth, 1500.0));
  }
  struct Layer {
    const char* picture;
    int tileWidth;
    double x;
    double y;
    double depth;
  };
  // The mountains and towns are placed relative to the camera, while the rice fields keep a fixed
  // x and take only y from the camera.
  const Layer layers[] = {
      {"images/background/mountain.png", 350, camX - 20100.0, camY + 0.0, 30.0},
      {"images/background/mountain2.png", 350, camX - 20100.0, camY + 0.0, 15.0},
      {"images/background/town2.png", 350, camX - 20100.0, camY + 870.0, 9.0},
      {"images/background/town.png", 350, camX - 20100.0, camY + 900.0, 8.0},
      {"images/background/tanbo2.png", 43, -1000.0, camY + 325.0, 2.8},
      {"images/background/tanbo.png", 43, -1000.0, camY + 195.0, 1.5},
  };
  for (const Layer& layer : layers) {
    backLayers.push_back(
        std::make_unique<Scenery>(PlatLoadImage(layer.picture), layer.tileWidth, layer.x, layer.y, layer.depth));
  }
  frontLayers.push_back(
      std::make_unique<Scenery>(PlatLoadImage("images/background/kusa.png"), 10, -1000.0, camY + 180.0, 1.0));
}
