#include "world/backdrop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

#include "app/plat/platform.h"
#include "fake_platform.h"
#include "pigeon/pigeon.h"
#include "support/test_support.h"
#include "world/cloud.h"
#include "world/sky.h"

namespace {

class BackdropTest : public ::testing::Test {
 protected:
  void SetUp() override { FreshProcess(); }

  // Draws one layer alone and returns what it drew.
  static std::vector<FakeCall> DrawLayer(Scenery& layer, double camX, double camY) {
    fake.calls.clear();
    layer.Draw(camX, camY);
    return fake.calls;
  }

  static std::vector<FakeCall> Only(const std::vector<FakeCall>& calls, Op op) {
    std::vector<FakeCall> out;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(out), [&](const FakeCall& c) { return c.op == op; });
    return out;
  }
};

struct ExpectedLayer {
  const char* picture;
  int tileWidth;
  double x, y, depth;
};

TEST_F(BackdropTest, PigeonBuildsFourteenBackLayersAndTheGrassInFront) {
  Pigeon pigeon;
  ASSERT_EQ(pigeon.backLayers.size(), 14u);
  ASSERT_EQ(pigeon.frontLayers.size(), 1u);

  const ExpectedLayer table[] = {
      {"images/background/sky.png", 10, -320000.0, 0.0, 1000.0},
      {"images/background/cloud.png", 32, -100000.0, -8000.0, 14.0},
      {"images/background/cloud.png", 32, -100000.0, -8000.0, 10.0},
      {"images/background/cloud.png", 32, -100000.0, -8000.0, 8.0},
      {"images/background/cloud.png", 32, -100000.0, -8000.0, 6.0},
      {"images/background/cloud.png", 32, -100000.0, -8000.0, 4.0},
      {"images/background/cloud.png", 32, -100000.0, -8000.0, 2.0},
      {"images/background/cloud.png", 32, -100000.0, -8000.0, 1.0},
      {"images/background/mountain.png", 350, -20100.0, 220.0, 30.0},
      {"images/background/mountain2.png", 350, -20100.0, 220.0, 15.0},
      {"images/background/town2.png", 350, -20100.0, 1090.0, 9.0},
      {"images/background/town.png", 350, -20100.0, 1120.0, 8.0},
      {"images/background/tanbo2.png", 43, -1000.0, 545.0, 2.8},
      {"images/background/tanbo.png", 43, -1000.0, 415.0, 1.5},
      {"images/background/kusa.png", 10, -1000.0, 400.0, 1.0},
  };
  for (int i = 0; i < 15; i++) {
    SCOPED_TRACE(testing::Message() << "layer " << i + 1);
    const Scenery& layer = i < 14 ? *pigeon.backLayers[i] : *pigeon.frontLayers[0];
    const ExpectedLayer& s = table[i];
    EXPECT_EQ(fake.handlePaths[layer.image], s.picture);
    EXPECT_EQ(layer.tileWidth, s.tileWidth);
    EXPECT_EQ(layer.x, s.x);
    if (i > 0) {
      EXPECT_EQ(layer.y, s.y);
    }
    EXPECT_EQ(layer.depth, s.depth);
    const bool isSky = dynamic_cast<const Sky*>(&layer) != nullptr;
    const auto* cloud = dynamic_cast<const Cloud*>(&layer);
    EXPECT_EQ(isSky, i == 0);
    EXPECT_EQ(cloud != nullptr, i >= 1 && i <= 7);
    if (cloud != nullptr) {
      EXPECT_EQ(cloud->thickness, 1500.0);
    }
  }
}

TEST_F(BackdropTest, CloudPictureIsLoadedOnceAndSharedByTheSevenCeilings) {
  Pigeon pigeon;
  EXPECT_EQ(std::count(fake.loads.begin(), fake.loads.end(), "Image images/background/cloud.png"), 1);
  for (int i = 2; i <= 7; i++) {
    EXPECT_EQ(pigeon.backLayers[i]->image, pigeon.backLayers[1]->image);
  }
  for (const char* picture : {"sky", "mountain", "mountain2", "town2", "town", "tanbo2", "tanbo", "kusa"}) {
    EXPECT_EQ(
        std::count(fake.loads.begin(), fake.loads.end(), std::string("Image images/background/") + picture + ".png"), 1)
        << picture;
  }
}

TEST_F(BackdropTest, FlightResetsLeaveTheLayersAlone) {
  Pigeon pigeon;
  std::vector<const Scenery*> before;
  for (const auto& layer : pigeon.backLayers) {
    before.push_back(layer.get());
  }
  const size_t loads = fake.loads.size();
  pigeon.x = 5000.0;
  pigeon.y = -300.0;
  pigeon.Reset();
  EXPECT_EQ(fake.loads.size(), loads);
  ASSERT_EQ(pigeon.backLayers.size(), before.size());
  for (size_t i = 0; i < before.size(); i++) {
    EXPECT_EQ(pigeon.backLayers[i].get(), before[i]);
  }
  EXPECT_EQ(pigeon.backLayers[8]->y, 220.0);
  EXPECT_EQ(pigeon.frontLayers[0]->y, 400.0);
}

struct StartCase {
  int layer;  // 1-based, 15 is the grass in front
  int startX;
  int startY;
  int tiles;
};

TEST_F(BackdropTest, EachLayerStartsWhereExpectedAtTheStartCamera) {
  const StartCase cases[] = {
      {1, 0, 0, 67},     {9, 0, 240, 4},     {10, -320, 240, 4}, {11, -163, 336, 4},
      {12, -92, 352, 4}, {13, -37, 356, 17}, {14, -2, 370, 17},  {15, 0, 420, 67},
  };
  Pigeon pigeon;
  for (const StartCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "layer " << c.layer);
    Scenery& layer = c.layer == 15 ? *pigeon.frontLayers[0] : *pigeon.backLayers[c.layer - 1];
    const std::vector<FakeCall> calls = DrawLayer(layer, 0.0, 220.0);
    ASSERT_EQ(calls.size(), static_cast<size_t>(c.tiles));
    for (int i = 0; i < c.tiles; i++) {
      EXPECT_EQ(calls[i].op, Op::Image);
      EXPECT_EQ(calls[i].x, c.startX + i * layer.tileWidth) << i;
      EXPECT_EQ(calls[i].y, c.startY) << i;
      EXPECT_EQ(calls[i].handle, layer.image);
      EXPECT_TRUE(calls[i].flag);
    }
  }
}

struct CloudCase {
  double depth;
  int sy;
  int topY;
  int startX;
};

TEST_F(BackdropTest, CloudsDrawTheSlabThenUprightAndFlippedTiles) {
  const CloudCase cases[] = {
      {14.0, -347, -454, -6},  {10.0, -582, -732, -16},  {8.0, -787, -975, -20}, {6.0, -1130, -1380, -26},
      {4.0, -1815, -2190, -8}, {2.0, -3870, -4620, -16}, {1.0, -7980, -9480, 0},
  };
  Pigeon pigeon;
  for (int k = 0; k < 7; k++) {
    const CloudCase& c = cases[k];
    SCOPED_TRACE(testing::Message() << "depth " << c.depth);
    Scenery& layer = *pigeon.backLayers[1 + k];
    ASSERT_EQ(layer.depth, c.depth);
    const std::vector<FakeCall> calls = DrawLayer(layer, 0.0, 220.0);
    ASSERT_EQ(calls.size(), 1u + 2u * 23u);
    const FakeCall& box = calls[0];
    EXPECT_EQ(box.op, Op::Box);
    EXPECT_EQ(box.x, -1);
    EXPECT_EQ(box.y, c.topY);
    EXPECT_EQ(box.x2, 640);
    EXPECT_EQ(box.y2, c.sy);
    EXPECT_EQ(box.colour, PlatColor(255, 255, 255));
    EXPECT_TRUE(box.flag);
    for (int i = 0; i < 23; i++) {
      const FakeCall& up = calls[1 + 2 * i];
      const FakeCall& flipped = calls[2 + 2 * i];
      EXPECT_EQ(up.op, Op::Image) << i;
      EXPECT_EQ(up.x, c.startX + 32 * i) << i;
      EXPECT_EQ(up.y, c.sy) << i;
      EXPECT_EQ(up.handle, layer.image);
      EXPECT_TRUE(up.flag);
      EXPECT_EQ(flipped.op, Op::ImageRot) << i;
      EXPECT_EQ(flipped.x, c.startX + 32 * i) << i;
      EXPECT_EQ(flipped.y, c.topY) << i;
      EXPECT_EQ(flipped.handle, layer.image);
      EXPECT_EQ(flipped.scale, 1.0);
      EXPECT_EQ(flipped.angle, 0.0);
      EXPECT_FALSE(flipped.mirrorX);
      EXPECT_TRUE(flipped.mirrorY);
      EXPECT_TRUE(flipped.flag);
    }
  }
}

TEST_F(BackdropTest, AtTheCloudHeightEveryCeilingHasItsEdgeMidScreen) {
  Pigeon pigeon;
  const int topYs[] = {132, 90, 52, -10, -135, -510, -1260};
  for (int k = 0; k < 7; k++) {
    SCOPED_TRACE(testing::Message() << "cloud " << k);
    const std::vector<FakeCall> calls = DrawLayer(*pigeon.backLayers[1 + k], 12345.0, -8000.0);
    const auto images = Only(calls, Op::Image);
    ASSERT_EQ(images.size(), 23u);
    for (const FakeCall& c : images) {
      EXPECT_EQ(c.y, 240);
    }
    EXPECT_EQ(calls.at(0).y, topYs[k]);
    EXPECT_EQ(calls.at(0).y2, 240);
  }
}

TEST_F(BackdropTest, TileCountsOfAWholeBackdropFrame) {
  Pigeon pigeon;
  fake.calls.clear();
  for (auto& layer : pigeon.backLayers) {
    layer->Draw(pigeon.camX, pigeon.camY);
  }
  for (auto& layer : pigeon.frontLayers) {
    layer->Draw(pigeon.camX, pigeon.camY);
  }
  // 67 sky + 7 × 23 cloud + 4 × 4 mountains and towns + 2 × 17 fields + 67 grass.
  EXPECT_EQ(fake.Calls(Op::Image).size(), 67u + 7u * 23u + 16u + 34u + 67u);
  EXPECT_EQ(fake.Calls(Op::ImageRot).size(), 7u * 23u);
  EXPECT_EQ(fake.Calls(Op::Box).size(), 7u);
}

struct WrapCase {
  double x;
  int startX;
};

TEST_F(BackdropTest, NegativeStartWrapsByWholeTilesPositiveStaysPut) {
  // Depth 1 and camX 0: the unwrapped start is x + 320.
  const WrapCase cases[] = {
      {-321.0, -1}, {-670.0, 0}, {-671.0, -1},          {-669.0, -349}, {-320.0, 0},
      {-320.5, 0},  {30.0, 350}, {-1020.0, -350 + 350}, {-1021.0, -1},
  };
  for (const WrapCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "x " << c.x);
    Scenery layer(500, 350, c.x, 0.0, 1.0);
    const std::vector<FakeCall> calls = DrawLayer(layer, 0.0, 240.0);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].x, c.startX);
    EXPECT_EQ(calls[3].x, c.startX + 3 * 350);
    EXPECT_EQ(calls[0].y, 0);
  }
}

TEST_F(BackdropTest, LayerOriginOnScreenLeavesTheLeftUncovered) {
  Pigeon pigeon;
  const std::vector<FakeCall> calls = DrawLayer(*pigeon.backLayers[12], -360.0, 220.0);
  ASSERT_EQ(calls.size(), 17u);
  for (int i = 0; i < 17; i++) {
    EXPECT_EQ(calls[i].x, 91 + 43 * i);
    EXPECT_EQ(calls[i].y, 356);
  }
}

TEST_F(BackdropTest, SkyScrollsAPixelPerThousandAndNeverVertically) {
  Pigeon pigeon;
  Scenery& sky = *pigeon.backLayers[0];
  const WrapCase sideways[] = {{0.0, 0}, {999.0, 0}, {1000.0, -1}, {5000.0, -5}, {10000.0, 0}, {12345.0, -2}};
  for (const WrapCase& c : sideways) {
    for (const double camY : {220.0, 250.0, -8000.0, -1e9, 1e9}) {
      SCOPED_TRACE(testing::Message() << "camX " << c.x << " camY " << camY);
      const std::vector<FakeCall> calls = DrawLayer(sky, c.x, camY);
      ASSERT_EQ(calls.size(), 67u);
      EXPECT_EQ(calls[0].x, c.startX);
      for (const FakeCall& call : calls) {
        EXPECT_EQ(call.y, 0);
      }
    }
  }
}

TEST_F(BackdropTest, FarCamerasSaturateAndStillDrawEveryTile) {
  Pigeon pigeon;
  for (const double camX : {0.0, 1e12}) {
    for (const double camY : {220.0, -1e12, 1e12}) {
      SCOPED_TRACE(testing::Message() << "camX " << camX << " camY " << camY);
      fake.calls.clear();
      for (auto& layer : pigeon.backLayers) {
        layer->Draw(camX, camY);
      }
      pigeon.frontLayers[0]->Draw(camX, camY);
      EXPECT_EQ(fake.Calls(Op::Image).size(), 345u);
      for (const FakeCall& c : fake.Calls(Op::Image)) {
        // Wrapped starts never lie more than a tile left of the screen.
        EXPECT_GT(c.x, -350);
      }
    }
  }
  // Far up, the grass lies at the bottom end of the int range.
  const std::vector<FakeCall> grass = DrawLayer(*pigeon.frontLayers[0], 0.0, -1e12);
  EXPECT_EQ(grass.at(0).y, 2147483647);
}

namespace counting {
int destroyed = 0;
}

class CountedLayer : public Scenery {
 public:
  using Scenery::Scenery;
  ~CountedLayer() override { counting::destroyed++; }
  double padding[8] = {};
};

TEST_F(BackdropTest, LayersAreDestroyedWholeThroughTheSceneryInterface) {
  static_assert(std::has_virtual_destructor_v<Scenery>);
  counting::destroyed = 0;
  {
    SceneryList list;
    list.push_back(std::make_unique<CountedLayer>(1, 10, 0.0, 0.0, 1.0));
    list.push_back(std::make_unique<Cloud>(2, 32, 0.0, 0.0, 1.0, 1500.0));
    list.push_back(std::make_unique<Sky>(3, 10, 0.0, 0.0, 1000.0));
    list.push_back(std::make_unique<CountedLayer>(4, 10, 0.0, 0.0, 1.0));
  }
  EXPECT_EQ(counting::destroyed, 2);
}

}  // namespace

namespace {

// Tiles meet without gaps or overlaps: every layer repeats its picture at
// the picture's own width, read from the picture itself.
TEST_F(BackdropTest, EveryLayerTilesByItsPicturesWidth) {
  Pigeon pigeon;
  std::vector<const Scenery*> layers;
  for (const auto& layer : pigeon.backLayers) {
    layers.push_back(layer.get());
  }
  layers.push_back(pigeon.frontLayers.at(0).get());
  for (const Scenery* layer : layers) {
    ASSERT_GE(layer->image, 0);
    EXPECT_EQ(layer->tileWidth, fake.cells[layer->image].w) << fake.handlePaths[layer->image];
  }
}

}  // namespace
