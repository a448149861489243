#include "world/backdrop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <ostream>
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

// What one layer draws for a camera: its upright tiles (the first one's
// corner, the step between them, how many), the slab and flipped tiles
// that only a cloud ceiling draws, and the picture it shows.
struct LayerView {
  std::string picture;
  int startX = 0;
  int y = 0;
  int step = 0;
  int tiles = 0;
  int slabs = 0;
  int flipped = 0;
  bool operator==(const LayerView&) const = default;
};

std::ostream& operator<<(std::ostream& os, const LayerView& v) {
  return os << "{" << v.picture << ", " << v.tiles << " tiles from (" << v.startX << ", " << v.y << ") every " << v.step
            << ", " << v.slabs << " slabs, " << v.flipped << " flipped}";
}

LayerView ViewOf(Scenery& layer, double camX, double camY) {
  fake.calls.clear();
  layer.Draw(camX, camY);
  LayerView view;
  std::vector<FakeCall> tiles;
  for (const FakeCall& c : fake.calls) {
    if (c.op == Op::Image) {
      EXPECT_TRUE(c.flag) << "drawn with transparency";
      tiles.push_back(c);
    }
    view.slabs += c.op == Op::Box ? 1 : 0;
    view.flipped += c.op == Op::ImageRot ? 1 : 0;
  }
  view.tiles = static_cast<int>(tiles.size());
  if (!tiles.empty()) {
    view.picture = fake.handlePaths[tiles[0].handle];
    view.startX = tiles[0].x;
    view.y = tiles[0].y;
    view.step = tiles.size() > 1 ? tiles[1].x - tiles[0].x : 0;
    for (size_t i = 1; i < tiles.size(); i++) {
      EXPECT_EQ(tiles[i].x - tiles[i - 1].x, view.step) << view.picture;
      EXPECT_EQ(tiles[i].y, view.y) << view.picture;
      EXPECT_EQ(tiles[i].handle, tiles[0].handle) << view.picture;
    }
  }
  return view;
}

// The layers as the player sees them, back to front, from three cameras:
// A, the start (0, 220); B, 2520 px higher (0, -2300); C, 2520 px to the
// right (2520, 220). A layer at depth d moves 2520 / d px between A and B
// (a whole number for every depth), and its start x at C is
// trunc((x - 2520) / d + 320), wrapped by whole tiles into -(tile - 1)..0.
// The sky never moves vertically; the clouds draw a slab and a flipped
// copy of every tile.
TEST_F(BackdropTest, EveryLayerShowsItsPictureWhereTheCameraPutsIt) {
  struct Layer {
    const char* picture;
    int step;
    int tiles;
    bool cloud;
    int startXAtA, yAtA;
    int yAtB;
    int startXAtC;
  };
  const Layer layers[] = {
      // Sky, x -320000, depth 1000: -320 + 320 = 0 at A; -322.52 + 320 at C.
      {"sky", 10, 67, false, 0, 0, 0, -2},
      // Clouds, x -100000, edge at y -8000, depth 14, 10, 8, 6, 4, 2, 1.
      // At B the edge is trunc(-5700 / d + 240): -407.1 + 240 -> -167 for 14.
      // At C: -102520 / 14 + 320 = -7002.9 -> -7002, wrapped by 32 -> -26.
      {"cloud", 32, 23, true, -6, -347, -167, -26},
      {"cloud", 32, 23, true, -16, -582, -330, -12},    // -570 + 240; -10252 + 320 -> -9932 -> -12
      {"cloud", 32, 23, true, -20, -787, -472, -15},    // -712.5 + 240; -12815 + 320 -> -12495 -> -15
      {"cloud", 32, 23, true, -26, -1130, -710, -30},   // -950 + 240; -17086.7 + 320 -> -16766 -> -30
      {"cloud", 32, 23, true, -8, -1815, -1185, -30},   // -1425 + 240; -25630 + 320 -> -25310 -> -30
      {"cloud", 32, 23, true, -16, -3870, -2610, -28},  // -2850 + 240; -51260 + 320 -> -50940 -> -28
      {"cloud", 32, 23, true, 0, -7980, -5460, -24},    // -5700 + 240; -102200 -> -24
      // Mountains, x -20100, y 220; depth 30 and 15. B: 240 + 84, 240 + 168.
      // C: -22620 / 30 + 320 = -434 -> -84; -22620 / 15 + 320 = -1188 -> -138.
      {"mountain", 350, 4, false, 0, 240, 324, -84},
      {"mountain2", 350, 4, false, -320, 240, 408, -138},
      // Towns, x -20100, y 1090 and 1120; depth 9 and 8. A: 870 / 9 = 96.7
      // and 900 / 8 = 112.5; B: 3390 / 9 = 376.7 and 3420 / 8 = 427.5.
      // C: -2513.3 + 320 -> -2193 -> -93; -2827.5 + 320 -> -2507 -> -57.
      {"town2", 350, 4, false, -163, 336, 616, -93},
      {"town", 350, 4, false, -92, 352, 667, -57},
      // Rice fields, x -1000, y 545 and 415; depth 2.8 and 1.5, tiles of
      // 43. A: 325 / 2.8 = 116.1, 195 / 1.5 = 130; B: 2845 / 2.8 = 1016.1,
      // 2715 / 1.5 = 1810. C: -3520 / 2.8 + 320 -> -937 -> -34;
      // -3520 / 1.5 + 320 -> -2026 -> -5.
      {"tanbo2", 43, 17, false, -37, 356, 1256, -34},
      {"tanbo", 43, 17, false, -2, 370, 2050, -5},
      // The grass in front, x -1000, y 400, depth 1: A 180 + 240; B 2700 + 240;
      // C -3520 + 320 = -3200, a whole number of its 10 px tiles.
      {"kusa", 10, 67, false, 0, 420, 2940, 0},
  };
  Pigeon pigeon;
  ASSERT_EQ(pigeon.backLayers.size(), 14u);
  ASSERT_EQ(pigeon.frontLayers.size(), 1u);
  for (size_t i = 0; i < std::size(layers); i++) {
    const Layer& l = layers[i];
    SCOPED_TRACE(testing::Message() << "layer " << i + 1 << ", " << l.picture);
    Scenery& layer = i < 14 ? *pigeon.backLayers[i] : *pigeon.frontLayers[0];
    const LayerView a = ViewOf(layer, 0.0, 220.0);
    EXPECT_EQ(a.picture, std::string("images/background/") + l.picture + ".png");
    EXPECT_EQ(a.step, l.step);
    EXPECT_EQ(a.tiles, l.tiles);
    EXPECT_EQ(a.slabs, l.cloud ? 1 : 0);
    EXPECT_EQ(a.flipped, l.cloud ? l.tiles : 0);
    EXPECT_EQ(a.startX, l.startXAtA);
    EXPECT_EQ(a.y, l.yAtA);
    const LayerView b = ViewOf(layer, 0.0, -2300.0);
    EXPECT_EQ(b.startX, l.startXAtA);
    EXPECT_EQ(b.y, l.yAtB);
    const LayerView c = ViewOf(layer, 2520.0, 220.0);
    EXPECT_EQ(c.startX, l.startXAtC);
    EXPECT_EQ(c.y, l.yAtA);
    EXPECT_EQ(c.tiles, l.tiles);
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

// The layers are built once, from the camera at the start; a flight reset
// with the bird far away neither rebuilds nor moves them.
TEST_F(BackdropTest, FlightResetsLeaveTheLayersAlone) {
  Pigeon pigeon;
  const auto views = [&pigeon] {
    std::vector<LayerView> out;
    for (auto& layer : pigeon.backLayers) {
      out.push_back(ViewOf(*layer, 0.0, 220.0));
    }
    out.push_back(ViewOf(*pigeon.frontLayers[0], 0.0, 220.0));
    return out;
  };
  std::vector<const Scenery*> before;
  for (const auto& layer : pigeon.backLayers) {
    before.push_back(layer.get());
  }
  const std::vector<LayerView> seenBefore = views();
  const size_t loads = fake.loads.size();
  pigeon.x = 5000.0;
  pigeon.y = -300.0;
  pigeon.FollowCamera();
  pigeon.Reset();
  EXPECT_EQ(fake.loads.size(), loads);
  ASSERT_EQ(pigeon.backLayers.size(), before.size());
  for (size_t i = 0; i < before.size(); i++) {
    EXPECT_EQ(pigeon.backLayers[i].get(), before[i]);
  }
  EXPECT_EQ(views(), seenBefore);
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
