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
    frames = FrameStepper(*pigeon, FrameWork::Draw);
    frames.beforeFrame = [] { fake.calls.clear(); };
  }

  // Draws one frame at the given tick and returns its calls.
  std::vector<FakeCall> DrawAt(int now) {
    frames.StepTo(now);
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
  FrameStepper frames{[] {}};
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
  // Slot i holds (900 + 10i, 90 + i). First dot: x (896 + 10i) - 1000.5 + 320
  // = 215.5 + 10i, y (88 + i) - 100.25 + 240 = 227.75 + i; second dot:
  // x 217.5 + 10i, y (93 + i) - 100.25 + 240 = 232.75 + i; all truncated.
  for (int i = 0; i < 9; i++) {
    EXPECT_EQ(dots[2 * i].x, 215 + 10 * i) << i;
    EXPECT_EQ(dots[2 * i].y, 227 + i) << i;
    EXPECT_EQ(dots[2 * i + 1].x, 217 + 10 * i) << i;
    EXPECT_EQ(dots[2 * i + 1].y, 232 + i) << i;
  }
  // Slot 9 at (-500, -500): -504 - 1000.5 + 320 = -1184.5 and
  // -502 - 100.25 + 240 = -362.25 go toward zero; so do -1182.5 and -357.25.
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
    int sheetCell;  // 0-based cell of images/game/pigeon.png drawn
    int sx;
    int sy;
  };
  // The wing beat shows its frames in the order cells 4, 1, 2, 3; it is
  // set to its second frame below, cell 1 (index 0). Gliding shows cell 2,
  // diving cell 4. The corner is trunc(x - camX + 320) - 16.
  const Case cases[] = {
      {"title idle: -360 + 320 - 16", -360.0, 220.0, 0.0, 220.0, Glide, 1, -56, 224},
      {"truncated toward zero: -40.5 -> -40", -360.5, 220.0, 0.0, 220.0, Glide, 1, -56, 224},
      {"16 after truncating: 10.7 - 320 + 320 -> 10, 39.4 -> 39", 10.7, -200.6, 320.0, 0.0, Dive, 3, -6, 23},
      {"centred: 320.25 -> 320, 240.75 -> 240", 500.25, 100.75, 500.0, 100.0, Flap, 0, 304, 224},
  };
  for (const Case& c : cases) {
    pigeon->x = c.x;
    pigeon->y = c.y;
    pigeon->camX = c.camX;
    pigeon->camY = c.camY;
    pigeon->mode = c.mode;
    pigeon->flapAnim.current = 1;
    pigeon->visible = true;
    DrawAt(10000);
    const std::vector<FakeCall> sprites = Sprites();
    ASSERT_EQ(sprites.size(), 1u) << c.name;
    EXPECT_EQ(sprites[0].x, c.sx) << c.name;
    EXPECT_EQ(sprites[0].y, c.sy) << c.name;
    EXPECT_TRUE(sprites[0].flag) << c.name;
    EXPECT_EQ(PathOf(sprites[0]), "images/game/pigeon.png#" + std::to_string(c.sheetCell)) << c.name;
  }
}

// The red veil: alpha 128 - e, e ms after the hit, drawn while e <= 127
// and ended by the first frame after that, which draws it at alpha 0 (and
// at alpha 0 nothing shows). Tick 0 is a hit like any other, and the fade
// runs on across the clock's wrap.
TEST_F(PlayFieldTest, FlashFadesAndEnds) {
  struct Case {
    const char* name;
    int flashTick;
    int drawnAt;
    int alpha;  // -1: no veil at all, no blending
    bool ends;
  };
  const Case cases[] = {
      {"no hit", -1, 30000, -1, false},
      {"the hit frame", 20000, 20000, 128, false},
      {"1 ms on", 20000, 20001, 127, false},
      {"100 ms on", 20000, 20100, 28, false},
      {"127 ms on: the last visible step", 20000, 20127, 1, false},
      {"128 ms on: drawn at 0 and ended", 20000, 20128, 0, true},
      {"long after", 20000, 20300, 0, true},
      {"a hit at tick 0, 50 ms on", 0, 50, 78, false},
      {"10 ms before the wrap", 2147483638, 2147483638, 128, false},
      {"at the last tick", 2147483638, 2147483647, 119, false},
      {"at the wrap: 10 ms on", 2147483638, 0, 118, false},
      {"16 ms on", 2147483638, 6, 112, false},
      {"127 ms on across the wrap", 2147483638, 117, 1, false},
      {"128 ms on across the wrap", 2147483638, 118, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pigeon->flashTick = c.flashTick;
    DrawAt(c.drawnAt);
    int veils = 0;
    for (const FakeCall& b : fake.Calls(Op::Box)) {
      veils += b.colour == PlatColor(255, 100, 100) ? 1 : 0;
    }
    // At alpha 0 the veil does not show.
    EXPECT_EQ(veils, c.alpha > 0 ? 1 : 0);
    const std::vector<FakeCall> blends = fake.Calls(Op::Blend);
    if (c.alpha < 0) {
      EXPECT_TRUE(blends.empty());
    } else {
      ASSERT_GE(blends.size(), 2u);
      EXPECT_EQ(blends[0].mode, BlendAlpha);
      EXPECT_EQ(blends[0].value, c.alpha);
      EXPECT_EQ(blends[1].mode, BlendNone);
    }
    EXPECT_EQ(pigeon->flashTick, c.ends ? -1 : c.flashTick);
  }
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
    int textX;         // 320 - w / 2, w = 10 px a byte
  };
  const Case cases[] = {
      {-360.0, nullptr, 0}, {-49.6, nullptr, 0},        {-49.5, nullptr, 0},
      {-49.49, "0 m", 305}, {0.0, "0 m", 305},          {49.5, "1 m", 305},
      {620.0, "12 m", 300}, {617249.0, "12344 m", 285}, {617250.0, "12345 m", 285},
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
    EXPECT_EQ(counters[0].text, c.text);
    EXPECT_EQ(counters[0].x, c.textX) << c.x;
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
  frames.Step(16);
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

// The figure is 1000 / frameMs, truncated, and changes only in a frame
// more than 200 ms after it last changed.
TEST_F(PlayFieldTest, FpsFigure) {
  gameContext.debug = true;
  struct Run {
    int ms;             // frame time
    int count;          // frames of it
    const char* shown;  // after the last of them
  };
  const Run runs[] = {
      {0, 1, "FPS : 0"},                           // no rate in a frame of 0 ms: the figure stays 0
      {16, 1, "FPS : 62"},                         // the first figure comes at once: 62.5
      {17, 11, "FPS : 62"},                        // 187 ms since
      {17, 1, "FPS : 58"},                         // 204 ms: 58.8
      {20, 10, "FPS : 58"},                        // 200 ms is not more than 200
      {20, 1, "FPS : 50"},  {3, 66, "FPS : 50"},   // 198 ms
      {3, 1, "FPS : 333"},                         // 201 ms
      {1000, 1, "FPS : 1"}, {3000, 1, "FPS : 0"},  // a third of a frame a second
  };
  for (const Run& r : runs) {
    SCOPED_TRACE(testing::Message() << r.count << " frames of " << r.ms << " ms");
    frames.Steps(r.count, r.ms);
    EXPECT_GE(TextIndex(fake.calls, r.shown), 0) << "wants " << r.shown;
  }
}

// The loop never hands the drawing a frame of 0 ms or less while a new
// figure is due; should it, the last figure stays instead of a division
// by 0 or a negative rate.
TEST_F(PlayFieldTest, FpsKeepsItsFigureWithoutAFrameTime) {
  gameContext.debug = true;
  for (int frameMs : {0, -5}) {
    fpsCounter = FpsCounter{10000, 50};
    gameContext.now = 10300;
    gameContext.frameMs = frameMs;
    fake.calls.clear();
    pigeon->Draw();
    EXPECT_GE(TextIndex(fake.calls, "FPS : 50"), 0) << frameMs;
    EXPECT_EQ(fpsCounter.fpsTick, 10000) << frameMs;
  }
}

}  // namespace
