#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/state/game_context.h"
#include "app/state/keys.h"
#include "app/state/sound_bank.h"
#include "fake_platform.h"
#include "pigeon/pigeon.h"
#include "support/test_support.h"
#include "world/crow.h"

namespace {

class PlayFieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshProcess();
    fake.nowMs = 10000;
    gameContext.now = 10000;
    gameContext.frameMs = 16;
    gameContext.fontSmall = PlatCreateFont(20);
    gameContext.fontLarge = PlatCreateFont(70);
    PlatLoadFrames("images/game/crow.png", 4, 4, 1, 32, 32, gameContext.crowFrames);
    LoadSounds();
    pigeon = std::make_unique<Pigeon>();
    white = PlatColor(255, 255, 255);
  }

  // Draws one frame at the given tick and returns its calls.
  std::vector<FakeCall> DrawAt(int now, int frameMs = 16) {
    gameContext.frameMs = frameMs;
    gameContext.now = now;
    fake.nowMs = now;
    fake.calls.clear();
    pigeon->Draw();
    return fake.calls;
  }

  std::string PathOf(const FakeCall& c) const {
    const auto it = fake.handlePaths.find(c.handle);
    return it == fake.handlePaths.end() ? "" : it->second;
  }

  bool IsSprite(const FakeCall& c) const {
    return c.op == Op::Image && PathOf(c).rfind("images/game/pigeon.png", 0) == 0;
  }

  std::vector<FakeCall> Sprites() const {
    std::vector<FakeCall> out;
    for (const FakeCall& c : fake.calls) {
      if (IsSprite(c)) {
        out.push_back(c);
      }
    }
    return out;
  }

  // Index of the first (or last) call matching pred; -1 when none.
  template <typename Pred>
  static int First(const std::vector<FakeCall>& calls, Pred pred) {
    for (size_t i = 0; i < calls.size(); i++) {
      if (pred(calls[i])) {
        return static_cast<int>(i);
      }
    }
    return -1;
  }
  template <typename Pred>
  static int Last(const std::vector<FakeCall>& calls, Pred pred) {
    for (size_t i = calls.size(); i-- > 0;) {
      if (pred(calls[i])) {
        return static_cast<int>(i);
      }
    }
    return -1;
  }

  static int TextIndex(const std::vector<FakeCall>& calls, const std::string& prefix) {
    return First(calls, [&](const FakeCall& c) { return c.op == Op::Text && c.text.rfind(prefix, 0) == 0; });
  }

  std::unique_ptr<Pigeon> pigeon;
  PlatColour white = 0;
};

TEST_F(PlayFieldTest, DrawOrder) {
  pigeon->x = 100.0;
  pigeon->y = 200.0;
  pigeon->FollowCamera();
  pigeon->entities.list.push_back(std::make_unique<Crow>(150.0, 180.0, 5.0, 0.0));
  pigeon->flashTick = 9990;
  pigeon->hurtTick = 9990;
  pigeon->narrator.Show("バナー", 5000, 0);
  gameContext.debug = true;
  const std::vector<FakeCall> calls = DrawAt(10000);

  const auto backImage = [&](const FakeCall& c) {
    const std::string p = PathOf(c);
    return (c.op == Op::Image || c.op == Op::ImageRot) && p.rfind("images/background/", 0) == 0 &&
           p != "images/background/kusa.png";
  };
  const auto frontImage = [&](const FakeCall& c) {
    return c.op == Op::Image && PathOf(c) == "images/background/kusa.png";
  };
  const auto trailDot = [&](const FakeCall& c) { return c.op == Op::Dot && c.colour == white; };
  const auto flashBox = [&](const FakeCall& c) {
    return c.op == Op::Box && c.colour == PlatColor(255, 100, 100) && c.x == 0 && c.y == 0 && c.x2 == 640 &&
           c.y2 == 480 && c.flag;
  };
  const auto crowCall = [&](const FakeCall& c) {
    return (c.op == Op::Image && PathOf(c).rfind("images/game/crow.png", 0) == 0) ||
           (c.op == Op::Dot && c.colour == PlatColor(0, 0, 0));
  };

  const int lastBack = Last(calls, backImage);
  const int firstDot = First(calls, trailDot);
  const int lastDot = Last(calls, trailDot);
  const int sprite = First(calls, [&](const FakeCall& c) { return IsSprite(c); });
  const int flash = First(calls, flashBox);
  const int firstCrow = First(calls, crowCall);
  const int lastCrow = Last(calls, crowCall);
  const int entitiesLine = TextIndex(calls, "Entities : 3");
  const int intervalLine = TextIndex(calls, "CrowSpawnInterval : ");
  const int firstFront = First(calls, frontImage);
  const int lastFront = Last(calls, frontImage);
  const int banner = TextIndex(calls, "バナー");
  const int distance = TextIndex(calls, "2 m");
  const int fps = TextIndex(calls, "FPS : ");
  const int pigeonLine = TextIndex(calls, "pigeon.y : ");

  const std::vector<int> order = {lastBack,  firstDot, lastDot,      sprite,       flash,
                                  firstCrow, lastCrow, entitiesLine, intervalLine, firstFront,
                                  lastFront, banner,   distance,     fps,          pigeonLine};
  for (size_t i = 0; i < order.size(); i++) {
    ASSERT_GE(order[i], 0) << "missing part " << i;
    if (i > 0) {
      EXPECT_LT(order[i - 1], order[i]) << "parts " << i - 1 << " and " << i;
    }
  }
  EXPECT_EQ(lastDot - firstDot + 1, 20);  // 10 slots, two dots each
  EXPECT_EQ(First(calls, backImage), 0);
  // The flash sits between its two blend switches, right after the sprite.
  EXPECT_EQ(calls[flash - 1].op, Op::Blend);
  EXPECT_EQ(calls[flash - 1].mode, BlendAlpha);
  EXPECT_EQ(calls[flash + 1].op, Op::Blend);
  EXPECT_EQ(calls[flash + 1].mode, BlendNone);
  EXPECT_EQ(calls[flash + 1].value, 0);
}

TEST_F(PlayFieldTest, TrailDotsAtTheirOffsets) {
  pigeon->x = 1000.0;
  pigeon->y = 100.0;
  pigeon->FollowCamera();
  // Slot 9 keeps its reset value: off screen to the left, where truncation
  // toward zero and rounding down differ.
  for (int i = 0; i < 9; i++) {
    pigeon->trailX[i] = 900 + 10 * i;
    pigeon->trailY[i] = 90 + i;
  }
  pigeon->camX = 1000.5;  // the offsets go on the integer sample, then the camera
  pigeon->camY = 100.25;
  DrawAt(10000);
  std::vector<FakeCall> dots;
  for (const FakeCall& c : fake.Calls(Op::Dot)) {
    if (c.colour == white) {
      dots.push_back(c);
    }
  }
  ASSERT_EQ(dots.size(), 20u);
  for (int i = 0; i < 10; i++) {
    const double tx = pigeon->trailX[i];
    const double ty = pigeon->trailY[i];
    EXPECT_EQ(dots[2 * i].x, static_cast<int>(tx - 4 - 1000.5 + 320)) << i;
    EXPECT_EQ(dots[2 * i].y, static_cast<int>(ty - 2 - 100.25 + 240)) << i;
    EXPECT_EQ(dots[2 * i + 1].x, static_cast<int>(tx - 2 - 1000.5 + 320)) << i;
    EXPECT_EQ(dots[2 * i + 1].y, static_cast<int>(ty + 3 - 100.25 + 240)) << i;
  }
  EXPECT_EQ(dots[0].x, 215);  // 896 - 1000.5 + 320
  EXPECT_EQ(dots[0].y, 227);  // 88 - 100.25 + 240
  EXPECT_EQ(dots[18].x, -1184);
  EXPECT_EQ(dots[18].y, -362);
  EXPECT_EQ(dots[19].x, -1182);
  EXPECT_EQ(dots[19].y, -357);
}

TEST_F(PlayFieldTest, SpritePositionAndImage) {
  struct Case {
    const char* name;
    double x;
    double y;
    double camX;
    double camY;
    FlightMode mode;
    int sx;
    int sy;
  };
  const Case cases[] = {
      {"title idle", -360.0, 220.0, 0.0, 220.0, Glide, -56, 224},
      {"truncated toward zero", -360.5, 220.0, 0.0, 220.0, Glide, -56, 224},
      {"16 after truncating", 10.7, -200.6, 320.0, 0.0, Dive, -6, 23},
      {"centred", 500.25, 100.75, 500.0, 100.0, Flap, 304, 224},
  };
  for (const Case& c : cases) {
    pigeon->x = c.x;
    pigeon->y = c.y;
    pigeon->camX = c.camX;
    pigeon->camY = c.camY;
    pigeon->mode = c.mode;
    pigeon->visible = true;
    DrawAt(10000);
    const std::vector<FakeCall> sprites = Sprites();
    ASSERT_EQ(sprites.size(), 1u) << c.name;
    EXPECT_EQ(sprites[0].x, c.sx) << c.name;
    EXPECT_EQ(sprites[0].y, c.sy) << c.name;
    EXPECT_TRUE(sprites[0].flag) << c.name;
    const int image =
        c.mode == Flap ? pigeon->flapAnim.CurrentImage() : (c.mode == Glide ? pigeon->sheet[1] : pigeon->sheet[3]);
    EXPECT_EQ(sprites[0].handle, image) << c.name;
  }
}

TEST_F(PlayFieldTest, FlashFadesAndEnds) {
  struct Case {
    int elapsed;
    int alpha;
    bool ends;
  };
  const Case cases[] = {{0, 128, false}, {1, 127, false}, {100, 28, false},
                        {127, 1, false}, {128, 0, true},  {300, 0, true}};
  for (const Case& c : cases) {
    pigeon->flashTick = 20000;
    DrawAt(20000 + c.elapsed);
    const std::vector<FakeCall> boxes = fake.Calls(Op::Box);
    const std::vector<FakeCall> blends = fake.Calls(Op::Blend);
    int flashes = 0;
    for (const FakeCall& b : boxes) {
      if (b.colour == PlatColor(255, 100, 100)) {
        flashes++;
      }
    }
    // The frame that ends it sets alpha 0, and at alpha 0 nothing shows.
    EXPECT_EQ(flashes, c.alpha > 0 ? 1 : 0) << c.elapsed;
    ASSERT_GE(blends.size(), 2u);
    EXPECT_EQ(blends[0].mode, BlendAlpha);
    EXPECT_EQ(blends[0].value, c.alpha) << c.elapsed;
    EXPECT_EQ(pigeon->flashTick, c.ends ? -1 : 20000) << c.elapsed;
  }
  pigeon->flashTick = -1;
  DrawAt(30000);
  EXPECT_TRUE(fake.Calls(Op::Box).empty() || fake.Calls(Op::Box)[0].colour != PlatColor(255, 100, 100));
}

TEST_F(PlayFieldTest, NoFlashWithoutAHit) {
  pigeon->flashTick = -1;
  DrawAt(50);
  for (const FakeCall& b : fake.Calls(Op::Box)) {
    EXPECT_NE(b.colour, PlatColor(255, 100, 100));
  }
  // Tick 0 is a hit like any other (the millisecond the clock wraps to).
  pigeon->flashTick = 0;
  DrawAt(50);
  int flashes = 0;
  for (const FakeCall& b : fake.Calls(Op::Box)) {
    flashes += b.colour == PlatColor(255, 100, 100) ? 1 : 0;
  }
  EXPECT_EQ(flashes, 1);
  ASSERT_FALSE(fake.Calls(Op::Blend).empty());
  EXPECT_EQ(fake.Calls(Op::Blend)[0].value, 78);
}

TEST_F(PlayFieldTest, HitBlinksTheSpriteAndFlashFollowsTheClock) {
  pigeon->x = 100.0;
  pigeon->FollowCamera();
  gameContext.now = 40000;
  pigeon->Hurt(1);
  // Frame k is the hit frame; 16 ms frames after it.
  const bool drawn[] = {true, false, true, false, true, false, true, false, true};
  for (int k = 0; k < 9; k++) {
    DrawAt(40000 + 16 * k);
    EXPECT_EQ(Sprites().size(), drawn[k] ? 1u : 0u) << "frame " << k;
  }
  // The frame 128 ms after the hit is the first past 127: it ends the flash.
  EXPECT_EQ(pigeon->flashTick, -1);

  // Invulnerability over while hidden: the next frame is not drawn, the one
  // after is, and every later one too.
  ASSERT_FALSE(pigeon->visible);
  pigeon->hurtTick = -1;
  DrawAt(41000);
  EXPECT_TRUE(Sprites().empty());
  for (int k = 1; k <= 3; k++) {
    DrawAt(41000 + 16 * k);
    EXPECT_EQ(Sprites().size(), 1u) << k;
  }
}

TEST_F(PlayFieldTest, DistanceCounter) {
  struct Case {
    double x;
    const char* text;  // nullptr: nothing drawn
  };
  const Case cases[] = {
      {-360.0, nullptr}, {-49.6, nullptr}, {-49.5, nullptr},      {-49.49, "0 m"},       {0.0, "0 m"},
      {49.5, "1 m"},     {620.0, "12 m"},  {617249.0, "12344 m"}, {617250.0, "12345 m"},
  };
  for (const Case& c : cases) {
    pigeon->x = c.x;
    DrawAt(10000);
    std::vector<FakeCall> counters;
    for (const FakeCall& t : fake.Calls(Op::Text)) {
      if (t.text.size() >= 2 && t.text.compare(t.text.size() - 2, 2, " m") == 0) {
        counters.push_back(t);
      }
    }
    if (c.text == nullptr) {
      EXPECT_TRUE(counters.empty()) << c.x;
      continue;
    }
    ASSERT_EQ(counters.size(), 1u) << c.x;
    const std::string text = c.text;
    const int w = static_cast<int>(text.size()) * fake.textWidthPerByte;
    EXPECT_EQ(counters[0].text, text);
    EXPECT_EQ(counters[0].x, 320 - w / 2) << c.x;
    EXPECT_EQ(counters[0].y, 20);
    EXPECT_EQ(counters[0].handle, gameContext.fontSmall);
    EXPECT_EQ(counters[0].colour, white);
  }
}

TEST_F(PlayFieldTest, DistanceCounterCentresOddWidths) {
  fake.textWidthPerByte = 7;  // "12 m" is 28 wide, "123 m" 35: half truncated
  pigeon->x = 6150.0;
  DrawAt(10000);
  const int i = TextIndex(fake.calls, "123 m");
  ASSERT_GE(i, 0);
  EXPECT_EQ(fake.calls[i].x, 320 - 17);
}

TEST_F(PlayFieldTest, DebugLinesAfterReset) {
  gameContext.debug = true;
  pigeon->Reset();
  DrawAt(10000);
  const struct {
    const char* text;
    int y;
  } lines[] = {
      {"Entities : 2", 20},
      {"CrowSpawnInterval : 6.000000", 40},
      {"FPS : 62", 0},
      {"pigeon.y : 220.000000 \npigeon.vx : 2.000000", 60},
  };
  for (const auto& line : lines) {
    const int i = TextIndex(fake.calls, line.text);
    ASSERT_GE(i, 0) << line.text;
    EXPECT_EQ(fake.calls[i].text, line.text);
    EXPECT_EQ(fake.calls[i].x, 0) << line.text;
    EXPECT_EQ(fake.calls[i].y, line.y) << line.text;
    EXPECT_EQ(fake.calls[i].colour, white) << line.text;
  }
}

TEST_F(PlayFieldTest, NoDebugLinesWhenOff) {
  gameContext.debug = false;
  DrawAt(10000);
  for (const std::string& t : fake.Texts()) {
    EXPECT_EQ(t.find(" : "), std::string::npos) << t;
  }
}

TEST_F(PlayFieldTest, FpsFigure) {
  gameContext.debug = true;
  struct Step {
    int now;
    int frameMs;
    const char* shown;
  };
  // The figure changes only when more than 200 ms have passed since it last
  // changed; a 0 ms or negative frame keeps the last figure.
  const Step steps[] = {
      {10000, 16, "FPS : 62"},  {10100, 17, "FPS : 62"}, {10200, 17, "FPS : 62"}, {10201, 17, "FPS : 58"},
      {10300, 20, "FPS : 58"},  {10500, 20, "FPS : 50"}, {10800, 0, "FPS : 50"},  {10900, -5, "FPS : 50"},
      {11000, 16, "FPS : 62"},  {11100, 3, "FPS : 62"},  {11300, 3, "FPS : 333"}, {11600, 1000, "FPS : 1"},
      {11900, 3000, "FPS : 0"},
  };
  for (const Step& s : steps) {
    DrawAt(s.now, s.frameMs);
    EXPECT_GE(TextIndex(fake.calls, s.shown), 0) << s.now << " wants " << s.shown;
  }
}

TEST_F(PlayFieldTest, FpsStartsAtZeroWithAZeroFirstFrame) {
  gameContext.debug = true;
  DrawAt(10000, 0);
  EXPECT_GE(TextIndex(fake.calls, "FPS : 0"), 0);
}

}  // namespace

// A hit 10 ms before the 31-bit clock wraps fades on across the wrap as on
// any other day, and ends 128 ms after the hit.
TEST_F(PlayFieldTest, FlashFadesOnAcrossTheClockWrap) {
  struct Case {
    int now;
    int alpha;
    bool ends;
  };
  const Case cases[] = {{2147483638, 128, false}, {2147483647, 119, false}, {0, 118, false},
                        {6, 112, false},          {117, 1, false},          {118, 0, true}};
  for (const Case& c : cases) {
    pigeon->flashTick = 2147483638;
    DrawAt(c.now);
    const std::vector<FakeCall> blends = fake.Calls(Op::Blend);
    ASSERT_GE(blends.size(), 2u) << c.now;
    EXPECT_EQ(blends[0].mode, BlendAlpha) << c.now;
    EXPECT_EQ(blends[0].value, c.alpha) << c.now;
    EXPECT_EQ(pigeon->flashTick, c.ends ? -1 : 2147483638) << c.now;
  }
}
