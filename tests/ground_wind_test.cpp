#include <gtest/gtest.h>

#include <vector>

#include "app/state/game_context.h"
#include "app/state/sound_bank.h"
#include "fake_platform.h"
#include "pigeon/pigeon.h"
#include "support/test_support.h"
#include "world/ground.h"
#include "world/wind.h"

namespace {

const int kSheet[4] = {41, 42, 43, 44};

class GroundWindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshProcess();
    soundBank.soundDamage = 77;
  }
};

struct GroundCase {
  double y;
  int hurtTick;
  int livesBefore;
  int livesAfter;
};

TEST_F(GroundWindTest, GroundCostsThreeLivesBelowTheLineWhileVulnerable) {
  const GroundCase cases[] = {
      {420.0, -1, 3, 3},     {420.0001, -1, 3, 0},  {419.9999, -1, 3, 3}, {1000.0, -1, 3, 0},
      {420.0001, -1, 1, -2}, {420.0001, 500, 3, 3}, {-1e6, -1, 3, 3},     {420.5, -1, 2, -1},
  };
  for (const GroundCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "y " << c.y << " hurtTick " << c.hurtTick << " lives " << c.livesBefore);
    FreshProcess();
    soundBank.soundDamage = 77;
    Pigeon pigeon;
    pigeon.y = c.y;
    pigeon.hurtTick = c.hurtTick;
    pigeon.lives = c.livesBefore;
    gameContext.now = 9000;
    Ground ground(420);
    ground.Update(pigeon);
    const bool hit = c.livesAfter != c.livesBefore;
    EXPECT_EQ(pigeon.lives, c.livesAfter);
    EXPECT_EQ(pigeon.hurtTick, hit ? 9000 : c.hurtTick);
    EXPECT_EQ(pigeon.flashTick, hit ? 9000 : -1);
    EXPECT_EQ(fake.Calls(Op::Play).size(), hit ? 1u : 0u);
    EXPECT_EQ(pigeon.y, c.y);
    EXPECT_TRUE(ground.IsAlive());
  }
}

TEST_F(GroundWindTest, GroundFollowsItsOwnLineAndDrawsNothing) {
  Pigeon pigeon;
  Ground ground(-5);
  pigeon.y = -5.0;
  ground.Update(pigeon);
  EXPECT_EQ(pigeon.lives, 3);
  pigeon.y = -4.9;
  ground.Update(pigeon);
  EXPECT_EQ(pigeon.lives, 0);

  fake.calls.clear();
  for (double camY : {-8000.0, 220.0, 250.0, 5000.0}) {
    ground.Draw(0.0, camY);
  }
  EXPECT_TRUE(fake.calls.empty());
}

TEST_F(GroundWindTest, NewWindHasTheBandAndAnimatesTheSharedSheet) {
  const Wind wind(kSheet);
  EXPECT_EQ(wind.x, 0.0);
  EXPECT_EQ(wind.y, -7000.0);
  EXPECT_EQ(wind.height, 501500);
  EXPECT_EQ(std::vector<int>(wind.sheet, wind.sheet + 4), (std::vector<int>{41, 42, 43, 44}));
  EXPECT_EQ(wind.anim.count, 4);
  EXPECT_EQ(std::vector<int>(wind.anim.frames, wind.anim.frames + 4), (std::vector<int>{41, 42, 43, 44}));
  EXPECT_EQ(wind.anim.interval, 80);
  EXPECT_TRUE(wind.anim.loop);
  EXPECT_EQ(wind.anim.current, 0);
  EXPECT_TRUE(wind.IsAlive());
  // The wind loads nothing of its own.
  EXPECT_TRUE(fake.loads.empty());
}

struct BandCase {
  double pigeonX;
  double pigeonY;
  bool inBand;
};

TEST_F(GroundWindTest, WindBrakesOnlyStrictlyInsideTheBand) {
  const BandCase cases[] = {
      {0.0, -7000.0, false},     {0.0, -7000.0001, true}, {0.0, -508500.0, false},
      {0.0, -508499.9999, true}, {0.0, -250000.0, true},  {0.0, 220.0, false},
      {0.0, -600000.0, false},   {-1e9, -8000.0, true},   {1e9, -8000.0, true},
  };
  for (const BandCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "x " << c.pigeonX << " y " << c.pigeonY);
    Pigeon pigeon;
    pigeon.x = c.pigeonX;
    pigeon.y = c.pigeonY;
    pigeon.vx = 3.0;
    gameContext.frameMs = 16;
    Wind wind(kSheet);
    wind.Update(pigeon);
    EXPECT_NEAR(pigeon.vx, c.inBand ? 2.93 : 3.0, 1e-12);
    EXPECT_EQ(pigeon.y, c.pigeonY);
    EXPECT_EQ(pigeon.lives, 3);
    EXPECT_EQ(pigeon.hurtTick, -1);
  }
}

struct BrakeCase {
  int frameMs;
  double vxBefore;
  double vxAfter;
};

TEST_F(GroundWindTest, BrakeIsSevenHundredthsPerWholeSixteenMilliseconds) {
  const BrakeCase cases[] = {
      {16, 3.0, 2.93},  {32, 3.0, 2.86},  {15, 3.0, 3.0},
      {31, 3.0, 2.93},  {48, 3.0, 2.79},  {0, 3.0, 3.0},
      {16, 1.2, 1.2},   {16, 1.25, 1.18}, {16, 1.2000001, 1.1300001},
      {32, 1.25, 1.11}, {16, 0.5, 0.5},   {16, -1.0, -1.0},
      {160, 10.0, 9.3},
  };
  for (const BrakeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "frameMs " << c.frameMs << " vx " << c.vxBefore);
    Pigeon pigeon;
    pigeon.y = -8000.0;
    pigeon.vx = c.vxBefore;
    gameContext.frameMs = c.frameMs;
    Wind wind(kSheet);
    wind.Update(pigeon);
    EXPECT_NEAR(pigeon.vx, c.vxAfter, 1e-12);
  }
  // 1.2 is the limit itself: left exactly alone.
  Pigeon pigeon;
  pigeon.y = -8000.0;
  pigeon.vx = 1.2;
  gameContext.frameMs = 16;
  Wind wind(kSheet);
  wind.Update(pigeon);
  EXPECT_EQ(pigeon.vx, 1.2);
}

struct Tile {
  int x, y, handle;
  bool operator==(const Tile&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Tile& t) {
  return os << "(" << t.x << ", " << t.y << " #" << t.handle << ")";
}

std::vector<Tile> Tiles(const std::vector<FakeCall>& calls) {
  std::vector<Tile> out;
  for (const FakeCall& c : calls) {
    if (c.op == Op::Image) {
      out.push_back({c.x, c.y, c.handle});
    }
  }
  return out;
}

// Tiles of 32×32 px that can put a pixel on the 640×480 screen.
std::vector<Tile> Visible(const std::vector<Tile>& tiles) {
  std::vector<Tile> out;
  for (const Tile& t : tiles) {
    if (t.x >= -31 && t.x <= 639 && t.y >= -31 && t.y <= 479) {
      out.push_back(t);
    }
  }
  return out;
}

std::vector<Tile> Rows(const std::vector<int>& startXs, int firstY, int handle) {
  std::vector<Tile> out;
  for (size_t r = 0; r < startXs.size(); r++) {
    for (int j = 0; j < 13; j++) {
      out.push_back({startXs[r] + 64 * j, firstY - 64 * static_cast<int>(r), handle});
    }
  }
  return out;
}

std::vector<Tile> DrawWind(Wind& wind, double camX, double camY, bool cull) {
  fake.calls.clear();
  wind.DrawRows(camX, camY, cull);
  return Tiles(fake.calls);
}

// The rows of marks the player sees, with camX 1000. The band's lower edge
// is at screen y sy0 = -7000 - camY + 240; row i lies at sy0 - 32 - 64i and
// starts at x trunc(0 - 1000 + 320) + 32i = -680 + 32i, a negative start
// wrapped by 64 into -63..0. Drawn culled, only the rows that can show are
// there; drawn in full, all 7835 rows are, and the picture is the same.
TEST_F(GroundWindTest, VisibleRowsOfTheBand) {
  struct Case {
    const char* name;
    double camY;
    int firstRow;
    std::vector<int> rowStartXs;
    int firstY;
  };
  const Case cases[] = {
      // sy0 240: rows 0..3 at y 208, 144, 80, 16; -680 -> -40, -648 -> -8, ...
      {"lower edge mid-screen", -7000.0, 0, {-40, -8, -40, -8}, 208},
      // sy0 1640: row 18 at 1640 - 32 - 1152 = 456 down to row 25 at 8;
      // rows 22..25 start at 24, 56, 88, 120: not negative, not wrapped.
      {"high above the edge", -8400.0, 18, {-40, -8, -40, -8, 24, 56, 88, 120}, 456},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.nowMs = 1000;
    Wind wind(kSheet);
    const std::vector<Tile> expected = Rows(c.rowStartXs, c.firstY, 41);

    fake.calls.clear();
    wind.Draw(1000.0, c.camY);
    EXPECT_EQ(Tiles(fake.calls), expected);
    for (const FakeCall& call : fake.calls) {
      EXPECT_TRUE(call.flag) << "drawn with transparency";
    }

    const std::vector<Tile> all = DrawWind(wind, 1000.0, c.camY, false);
    ASSERT_EQ(all.size(), 7835u * 13u);
    const auto first = all.begin() + c.firstRow * 13;
    EXPECT_EQ(std::vector<Tile>(first, first + static_cast<long>(expected.size())), expected);
    EXPECT_EQ(Visible(all), Visible(expected));
  }
}

TEST_F(GroundWindTest, BandJustAboveTheScreenDrawsNothingAtMinus32) {
  fake.nowMs = 1000;
  Wind wind(kSheet);
  // sy0 = trunc(-6760 - camY): -32 draws nothing even when asked for every row.
  EXPECT_TRUE(DrawWind(wind, 0.0, -6728.0, false).empty());
  EXPECT_TRUE(DrawWind(wind, 0.0, -6728.0, true).empty());
  EXPECT_TRUE(DrawWind(wind, 0.0, 220.0, false).empty());
  // sy0 -31 (and -31.5 truncated toward zero): every row is visited, none shows.
  for (double camY : {-6729.0, -6728.5}) {
    const std::vector<Tile> all = DrawWind(wind, 0.0, camY, false);
    EXPECT_EQ(all.size(), 7835u * 13u) << camY;
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all[0].y, -63) << camY;
    EXPECT_TRUE(Visible(all).empty());
    EXPECT_TRUE(DrawWind(wind, 0.0, camY, true).empty()) << camY;
  }
}

TEST_F(GroundWindTest, CulledRowsGiveTheSamePictureAsEveryRow) {
  struct Camera {
    double x, y;
  };
  std::vector<Camera> cameras;
  // Both screen edges against the band's lower edge, the middle of the band,
  // both screen edges against its top, and beyond. The rows drift right as
  // they go up, so high rows only come on screen with the camera far right:
  // besides two plain camera x values, one puts the middle row of the
  // screen's height near x 440 (rows below it wrapped, rows above not), and
  // one lies far enough right to wrap every row.
  for (double camY : {-6729.0, -6791.0, -6792.0, -7000.5, -7264.0, -8401.7, -100000.0, -508137.0, -508500.0, -508647.0,
                      -508648.0, -1e12}) {
    const double middleRow = (-7000.0 - camY) / 64.0;
    for (double camX : {0.0, 1234.5, 32.0 * middleRow - 119.5, 1e6 + 0.25}) {
      cameras.push_back({camX, camY});
    }
  }
  cameras.push_back({1e12, -7000.0});
  cameras.push_back({1e12, -508500.0});
  fake.nowMs = 1000;
  Wind wind(kSheet);
  int withTiles = 0;
  for (const Camera& cam : cameras) {
    SCOPED_TRACE(testing::Message() << "camX " << cam.x << " camY " << cam.y);
    const std::vector<Tile> culled = DrawWind(wind, cam.x, cam.y, true);
    const std::vector<Tile> all = DrawWind(wind, cam.x, cam.y, false);
    EXPECT_EQ(Visible(culled), Visible(all));
    // Culling skips whole rows only, and only rows that cannot show.
    EXPECT_EQ(culled.size() % 13, 0u);
    for (const Tile& t : culled) {
      EXPECT_GE(t.y, -31);
      EXPECT_LE(t.y, 479);
    }
    withTiles += Visible(all).empty() ? 0 : 1;
  }
  // Most of these cameras do see marks: the comparison is not between
  // empty pictures.
  EXPECT_GE(withTiles, 25);
}

TEST_F(GroundWindTest, BandTopEndsAtRow7834) {
  fake.nowMs = 1000;
  Wind wind(kSheet);
  // camY -508400: sy0 501640; row 7834 at y 501640 - 32 - 64 * 7834 = 232.
  const std::vector<Tile> culled = DrawWind(wind, 0.0, -508400.0, true);
  ASSERT_FALSE(culled.empty());
  EXPECT_EQ(culled.back().y, 232);
  // Row 7834 starts at trunc(320) + 32 * 7834 wrapped: 251008 is not negative, so it stays.
  EXPECT_EQ(culled.back().x, 251008 + 64 * 12);
}

TEST_F(GroundWindTest, WindMarksAnimateInEveryDrawEvenWithTheBandOffScreen) {
  fake.nowMs = 1000;
  Wind wind(kSheet);
  std::vector<int> shown;
  FrameStepper draws([&] { wind.DrawRows(0.0, -7000.0, true); });
  draws.beforeFrame = [] { fake.calls.clear(); };
  for (int i = 0; i < 12; i++) {
    draws.Step(i == 0 ? 0 : 16);
    shown.push_back(Tiles(fake.calls).at(0).handle);
  }
  EXPECT_EQ(shown, (std::vector<int>{41, 41, 41, 41, 41, 42, 42, 42, 42, 42, 43, 43}));

  Wind hidden(kSheet);
  fake.nowMs = 2000;
  hidden.Draw(0.0, 220.0);
  EXPECT_EQ(hidden.anim.lastSwitch, 2000);
  fake.nowMs = 2080;
  hidden.Draw(0.0, 220.0);
  EXPECT_EQ(hidden.anim.current, 1);
}

TEST_F(GroundWindTest, FlightWindSharesTheSheetLoadedByTheSet) {
  Pigeon pigeon;
  auto* wind = dynamic_cast<Wind*>(pigeon.entities.list.at(1).get());
  ASSERT_NE(wind, nullptr);
  fake.nowMs = 1000;
  fake.calls.clear();
  wind->Draw(1000.0, -7000.0);
  const std::vector<Tile> tiles = Tiles(fake.calls);
  ASSERT_EQ(tiles.size(), 52u);
  EXPECT_EQ(fake.handlePaths[tiles[0].handle], "images/game/wind.png#0");
}

}  // namespace
