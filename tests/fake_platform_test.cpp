// The recording fake answers as the SDL platform does wherever a test could
// tell: sheet cuts by the picture's size, clamped colours, nothing drawn at
// alpha 0 or for an empty box, failed loads. What it shares with every
// platform is in contract/platform_contract.cpp; here is what only the fake
// has: its script and its record.
#include "fake_platform.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/test_support.h"

namespace {

class FakePlatformTest : public testing::Test {
 protected:
  void SetUp() override { FreshProcess(); }

  ScratchDir dir{"myupo_fake_test"};
};

TEST_F(FakePlatformTest, SheetCellsFollowAcrossAndThePictureSize) {
  fake.pictureSizes["sheet.png"] = {64, 64};
  struct Case {
    int across;
    Cell cells[4];  // w 0: no image for that cell
  };
  const Case cases[] = {
      {2, {{0, 0, 32, 32}, {32, 0, 32, 32}, {0, 32, 32, 32}, {32, 32, 32, 32}}},
      {4, {{0, 0, 32, 32}, {32, 0, 32, 32}, {}, {}}},
      {1, {{0, 0, 32, 32}, {0, 32, 32, 32}, {}, {}}},
  };
  for (const Case& c : cases) {
    int handles[4];
    ASSERT_EQ(PlatLoadFrames("sheet.png", 4, c.across, 4 / c.across, 32, 32, handles), 0);
    for (int i = 0; i < 4; i++) {
      if (c.cells[i].w == 0) {
        EXPECT_EQ(handles[i], -1) << c.across << " across, cell " << i;
      } else {
        ASSERT_GE(handles[i], 0) << c.across << " across, cell " << i;
        EXPECT_EQ(fake.cells[handles[i]], c.cells[i]) << c.across << " across, cell " << i;
      }
    }
  }
}

TEST_F(FakePlatformTest, CellsAtTheEdgeAreClipped) {
  fake.pictureSizes["odd.png"] = {40, 20};
  int handles[2];
  ASSERT_EQ(PlatLoadFrames("odd.png", 2, 2, 1, 32, 32, handles), 0);
  EXPECT_EQ(fake.cells[handles[0]], (Cell{0, 0, 32, 20}));
  EXPECT_EQ(fake.cells[handles[1]], (Cell{32, 0, 8, 20}));
}

TEST_F(FakePlatformTest, SizesComeFromPngHeaders) {
  ASSERT_TRUE(WritePng(dir.File("strip.png"), 96, 24, false, [](int, int) { return Rgba{}; }));
  const int whole = PlatLoadImage(dir.File("strip.png").c_str());
  ASSERT_GE(whole, 0);
  EXPECT_EQ(fake.cells[whole], (Cell{0, 0, 96, 24}));
  // The game's own pictures, by the paths the game uses, from any folder.
  const WorkingDir elsewhere(dir.path);
  const int test = PlatLoadImage("images/test.png");
  ASSERT_GE(test, 0);
  EXPECT_EQ(fake.cells[test], (Cell{0, 0, 64, 64}));
}

TEST_F(FakePlatformTest, MissingOrNonPngPicturesFail) {
  {
    std::ofstream junk(dir.File("junk.png"));
    junk << "not a picture, but long enough to hold a header";
  }
  fake.pictureSizes["listed.png"] = {32, 32};
  fake.missingPaths = {"listed.png"};
  for (const std::string& path : {dir.File("missing.png"), dir.File("junk.png"), std::string("listed.png")}) {
    EXPECT_EQ(PlatLoadImage(path.c_str()), -1) << path;
    int handles[2] = {7, 7};
    EXPECT_EQ(PlatLoadFrames(path.c_str(), 2, 2, 1, 16, 16, handles), -1) << path;
    EXPECT_EQ(handles[0], -1) << path;
    EXPECT_EQ(handles[1], -1) << path;
  }
  EXPECT_TRUE(fake.cells.empty());
}

TEST_F(FakePlatformTest, ColoursClampToTheChannelRange) {
  struct Case {
    int r, g, b;
    PlatColour expected;
  };
  const Case cases[] = {
      {255, 100, 0, 0xff6400}, {256, 0, 0, 0xff0000}, {-1, 0, 0, 0x000000},
      {0, 300, -20, 0x00ff00}, {0, 0, 511, 0x0000ff}, {-256, 1000, 128, 0x00ff80},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlatColor(c.r, c.g, c.b), c.expected) << c.r << "," << c.g << "," << c.b;
  }
}

TEST_F(FakePlatformTest, NothingIsDrawnAtAlphaZero) {
  fake.pictureSizes["a.png"] = {8, 8};
  const int image = PlatLoadImage("a.png");
  const int font = PlatCreateFont(20);
  const auto drawAll = [&] {
    PlatDrawBox(0, 0, 10, 10, 0xffffff, true);
    PlatDrawDot(1, 1, 0xffffff);
    PlatDrawImage(0, 0, image, true);
    PlatDrawImageRot(0, 0, 1.0, 0.0, image, true, false, false);
    PlatDrawText(0, 0, "a", 0xffffff, font);
    PlatDrawTextDefF(0, 0, 0xffffff, "%d", 1);
  };
  struct Case {
    PlatBlendMode mode;
    int alpha;
    std::size_t drawn;
  };
  const Case cases[] = {{BlendAlpha, 0, 0}, {BlendAlpha, -5, 0}, {BlendAlpha, 1, 6}, {BlendNone, 0, 6}};
  for (const Case& c : cases) {
    fake.calls.clear();
    PlatSetBlend(c.mode, c.alpha);
    drawAll();
    EXPECT_EQ(fake.calls.size() - fake.Count(Op::Blend), c.drawn) << c.mode << " " << c.alpha;
  }
}

TEST_F(FakePlatformTest, EmptyBoxesAreNotDrawn) {
  PlatDrawBox(10, 10, 10, 20, 0, true);
  PlatDrawBox(10, 10, 20, 10, 0, true);
  PlatDrawBox(20, 10, 10, 20, 0, false);
  EXPECT_EQ(fake.Count(Op::Box), 0u);
  PlatDrawBox(10, 10, 11, 11, 0, false);
  EXPECT_EQ(fake.Count(Op::Box), 1u);
}

TEST_F(FakePlatformTest, TypedHelpersPickTheirCalls) {
  PlatPlaySound(5, PlayOnce, true);
  PlatDrawText(0, 0, "one", 0, 1);
  PlatStopSound(5);
  PlatPlaySound(6, PlayLoop, true);
  PlatDrawText(0, 0, "two", 0, 1);
  PlatPlaySound(-1, PlayOnce, true);
  EXPECT_EQ(fake.SoundsPlayed(), (std::vector<int>{5, 6}));
  EXPECT_EQ(fake.Texts(), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(fake.Count(Op::Stop), 1u);
  EXPECT_EQ(fake.Calls(Op::Play).size(), 2u);
}

// Tests choose crow positions by scripting random numbers: each call takes
// the next one whatever it asks, and one no draw could give is clamped.
TEST_F(FakePlatformTest, ScriptedRandomsComeInTurnClampedToTheRange) {
  struct Case {
    int max;
    int scripted;
    int answer;
  };
  const Case cases[] = {{480, 240, 240}, {10, 10, 10}, {10, 11, 10}, {25, -3, 0}, {0, 7, 0}, {-5, 7, 0}, {480, 0, 0}};
  for (const Case& c : cases) {
    fake.randoms.push_back(c.scripted);
  }
  fake.randoms.push_back(123);
  for (const Case& c : cases) {
    EXPECT_EQ(PlatRandom(c.max), c.answer) << "max " << c.max << ", scripted " << c.scripted;
  }
  EXPECT_EQ(fake.randoms, (std::deque<int>{123}));
  EXPECT_EQ(fake.randomMaxes, (std::vector<int>{480, 10, 10, 25, 0, -5, 480}));
  fake.randoms.clear();
  EXPECT_EQ(PlatRandom(480), 0);  // the script ran out
}

// A test starts on a started fake. PlatEnd is recorded once and forgets what
// was loaded and set; a scripted failing start leaves the fake stopped.
TEST_F(FakePlatformTest, EndIsRecordedOnceAndForgetsLoadsAndSettings) {
  fake.pictureSizes["a.png"] = {8, 8};
  EXPECT_TRUE(fake.running);
  const int image = PlatLoadImage("a.png");
  ASSERT_EQ(image, kFakeFirstHandle);
  PlatSetTextEdge(true, 0x123456);
  PlatSetBlend(BlendAlpha, 128);
  PlatEnd();
  PlatEnd();
  EXPECT_FALSE(fake.running);
  EXPECT_TRUE(fake.ended);
  EXPECT_EQ(fake.Count(Op::End), 1u);
  EXPECT_TRUE(fake.cells.empty());
  EXPECT_TRUE(fake.handlePaths.empty());
  EXPECT_FALSE(fake.textEdge);
  EXPECT_EQ(fake.blend, BlendNone);
  EXPECT_EQ(fake.alpha, 255);
  EXPECT_EQ(fake.loads, (std::vector<std::string>{"Image a.png"}));  // none while stopped

  fake.initResult = 2;
  EXPECT_EQ(PlatInit(640, 480, 16, 60, true, false), 2);
  EXPECT_FALSE(fake.running);
  EXPECT_EQ(PlatLoadImage("a.png"), -1);
  fake.initResult = 0;
  EXPECT_EQ(PlatInit(640, 480, 16, 60, true, false), 0);
  EXPECT_EQ(PlatLoadImage("a.png"), kFakeFirstHandle);
}

// Sounds are found where the game's pictures are, by the paths the game
// uses, and fail where the real platform's would.
TEST_F(FakePlatformTest, SoundsLoadFromTheGamesFilesOrAListedPathFails) {
  const WorkingDir elsewhere(dir.path);
  struct Case {
    const char* path;
    bool loads;
  };
  fake.missingPaths = {"sounds/damage.wav"};
  const Case cases[] = {
      {"sounds/hint.wav", true}, {"sounds/damage.wav", false}, {"sounds/none.wav", false}, {"images/test.png", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(PlatLoadSound(c.path, 3) >= 0, c.loads) << c.path;
  }
  EXPECT_EQ(fake.loads.size(), std::size(cases));
}

}  // namespace
