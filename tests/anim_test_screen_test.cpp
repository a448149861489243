// The animation test screen through the real frame loop: the sheet loaded
// once, the two animations, and the dark box flashed for exactly one frame
// each time the non-looping animation finishes.
#include "screens/anim_test_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/game.h"
#include "app/plat/platform.h"
#include "app/state/game_context.h"
#include "fake_platform.h"
#include "support/test_support.h"

namespace {

struct Drawn {
  int one = -1;  // sheet frame (0-based) drawn at (40, 40)
  int two = -1;  // sheet frame drawn at (40, 80)
  bool darkBox = false;
  int otherCalls = 0;  // anything else drawn or blended in the frame
};

class AnimTestScreenTest : public testing::Test {
 protected:
  void SetUp() override {
    FreshProcess();
    ASSERT_EQ(StartUp(game), 0);
    gameContext.scene = SceneAnimTest;
    frames.beforeFrame = [] { fake.calls.clear(); };
  }

  // Sheet frame index of an image handle cut from images/test.png.
  static int SheetFrame(int handle) {
    const auto it = fake.handlePaths.find(handle);
    if (it == fake.handlePaths.end() || it->second.rfind("images/test.png#", 0) != 0) {
      return -100;
    }
    return std::stoi(it->second.substr(std::string("images/test.png#").size()));
  }

  Drawn Frame(int t, bool space = false, bool esc = false, bool d = false) {
    EXPECT_TRUE(frames.StepTo(t, {.space = space, .esc = esc, .d = d}));
    Drawn out;
    for (const FakeCall& c : fake.calls) {
      if (c.op == Op::Image && c.x == 40 && c.y == 40 && c.flag) {
        out.one = SheetFrame(c.handle);
      } else if (c.op == Op::Image && c.x == 40 && c.y == 80 && c.flag) {
        out.two = SheetFrame(c.handle);
      } else if (c.op == Op::Box && c.x == 320 && c.y == 0 && c.x2 == 640 && c.y2 == 320 &&
                 c.colour == PlatColor(20, 20, 20) && c.flag) {
        out.darkBox = true;
      } else if (c.op != Op::Clear && c.op != Op::Flip && c.op != Op::Volume) {
        out.otherCalls++;
      }
    }
    return out;
  }

  int SheetLoads() const {
    return static_cast<int>(std::count(fake.loads.begin(), fake.loads.end(), "Frames images/test.png"));
  }

  Game game;
  FrameStepper frames{game};
};

// Frames of 100 ms from tick 1000: animation one shows sheet frames 0..3 for
// 500 ms each, finishes on the frame 500 ms into its last one (still showing
// frame 3) and starts again on the next frame, a cycle of 2100 ms. Keys
// change nothing on this screen: with none, or with Space, Esc and D all
// pressed and released in turn, the picture is the same.
TEST_F(AnimTestScreenTest, AnimationsOverTimeWhateverTheKeys) {
  for (const bool keys : {false, true}) {
    SCOPED_TRACE(keys ? "Space, Esc and D pressed and released" : "no key");
    SetUp();
    for (int t = 1000, i = 0; t <= 13000; t += 100, i++) {
      SCOPED_TRACE(t);
      const bool down = keys && (i / 3) % 2 == 1;
      const Drawn d = Frame(t, down, down, down);
      ASSERT_EQ(gameContext.scene, SceneAnimTest);
      const int cycle = (t - 1000) % 2100;
      EXPECT_EQ(d.one, std::min(cycle / 500, 3));
      EXPECT_EQ(d.darkBox, cycle == 2000);
      EXPECT_EQ(d.two, ((t - 1000) / 200) % 3);
      EXPECT_EQ(d.otherCalls, 0);
    }
    EXPECT_EQ(SheetLoads(), 1);
  }
}

TEST_F(AnimTestScreenTest, DarkBoxFlashesForSingleFrames) {
  std::optional<Drawn> previous;
  int boxes = 0;
  for (int t = 1000; t <= 11000; t += 16) {
    const Drawn d = Frame(t);
    if (d.darkBox) {
      boxes++;
      EXPECT_EQ(d.one, 3) << "the finishing frame still shows the last image, at " << t;
      ASSERT_TRUE(previous.has_value());
      EXPECT_FALSE(previous->darkBox) << "two dark frames in a row at " << t;
    }
    if (previous.has_value() && previous->darkBox) {
      EXPECT_EQ(d.one, 0) << "the frame after a finish starts again, at " << t;
    }
    previous = d;
  }
  // Each cycle is four 512 ms frames plus the restart frame: 4 finishes
  // between 1000 and 11000.
  EXPECT_EQ(boxes, 4);
  EXPECT_EQ(SheetLoads(), 1);
}

TEST_F(AnimTestScreenTest, MissingSheetIsLoadedOnceAndDrawsNothingButTheBox) {
  fake.missingPaths.push_back("images/test.png");
  int boxes = 0;
  for (int t = 1000; t <= 6000; t += 100) {
    const Drawn d = Frame(t);
    EXPECT_EQ(d.one, -1);
    EXPECT_EQ(d.two, -1);
    boxes += d.darkBox ? 1 : 0;
  }
  EXPECT_EQ(SheetLoads(), 1);
  EXPECT_EQ(boxes, 2);
}

}  // namespace
