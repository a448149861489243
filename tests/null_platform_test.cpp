// The null platform the soak and the benchmarks stand on: its clock, its
// random numbers and its picture sizes. What it shares with every platform
// is in contract/platform_contract.cpp.
#include "null_platform.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "support/test_support.h"

namespace {

class NullPlatformTest : public testing::Test {
 protected:
  void SetUp() override { FreshProcess(); }

  ScratchDir dir{"myupo_null_test"};
};

// Steps of 16, 17, 17 repeat, so six flips move the clock 100 ms.
TEST_F(NullPlatformTest, ClockMovesAtEachFrameLikeA60HzDisplay) {
  SetPlatformClock(1000);
  EXPECT_EQ(PlatNowMs(), 1000);
  EXPECT_EQ(PlatNowMs(), 1000);  // reads within a frame agree
  const int expected[] = {1016, 1033, 1050, 1066, 1083, 1100};
  for (int t : expected) {
    PlatFlip();
    EXPECT_EQ(PlatNowMs(), t);
  }
  EXPECT_EQ(nullPlatform.flips, 6);
}

TEST_F(NullPlatformTest, ClockWrapsAt31Bits) {
  SetPlatformClock(2147483647 - 10);
  PlatFlip();
  // 2147483637 plus the first step of 16 is 2147483653, which less 2^31 leaves 5.
  EXPECT_EQ(PlatNowMs(), 5);
  SetPlatformClock(-1);
  EXPECT_EQ(PlatNowMs(), 2147483647);
}

TEST_F(NullPlatformTest, RandomNumbersAreInRangeAndRepeatAfterAReset) {
  std::vector<int> first;
  std::set<int> seen;
  for (int i = 0; i < 2000; i++) {
    const int r = PlatRandom(10);
    ASSERT_GE(r, 0);
    ASSERT_LE(r, 10);
    first.push_back(r);
    seen.insert(r);
  }
  EXPECT_EQ(seen.size(), 11u);  // both ends included
  EXPECT_EQ(PlatRandom(0), 0);
  EXPECT_EQ(PlatRandom(-5), 0);
  // The calls with max 0 and -5 count too, and -5 is added to the sum.
  EXPECT_EQ(nullPlatform.randomCalls, 2002);
  EXPECT_EQ(nullPlatform.randomMaxSum, 2000 * 10 - 5);

  // After FreshProcess the same 2000 numbers are expected again.
  FreshProcess();
  std::vector<int> again;
  for (int i = 0; i < 2000; i++) {
    again.push_back(PlatRandom(10));
  }
  EXPECT_EQ(again, first);
}

TEST_F(NullPlatformTest, SheetsAreCutByThePicturesRealSize) {
  ASSERT_TRUE(WritePng(dir.File("sheet.png"), 64, 48, true, [](int, int) { return Rgba{}; }));
  struct Case {
    int across;
    int down;
    int valid;  // cells inside the 64x48 picture
  };
  // On the 64x48 sheet, 32x24 cells fit only at x 0 or 32 and y 0 or 24. With across 4, cells 2
  // and 3 land at x 64 and 96, off the sheet. With across 3, cell 2 is at x 64 and cell 3 at (0,
  // 24), so three fit.
  const Case cases[] = {{2, 2, 4}, {4, 1, 2}, {1, 4, 2}, {3, 2, 3}};
  for (const Case& c : cases) {
    int handles[4];
    ASSERT_EQ(PlatLoadFrames(dir.File("sheet.png").c_str(), 4, c.across, c.down, 32, 24, handles), 0);
    int valid = 0;
    for (int i = 0; i < 4; i++) {
      if (handles[i] >= 0) {
        valid++;
        const NullPlatform::Cell& cell = nullPlatform.images[handles[i]];
        EXPECT_EQ(cell.x, (i % c.across) * 32);
        EXPECT_EQ(cell.y, (i / c.across) * 24);
        // No fitting cell is clipped here, since 64 and 48 are multiples of 32 and 24.
        EXPECT_EQ(cell.w, 32);
        EXPECT_EQ(cell.h, 24);
      }
    }
    EXPECT_EQ(valid, c.valid) << c.across << "x" << c.down;
  }
  const int whole = PlatLoadImage(dir.File("sheet.png").c_str());
  ASSERT_GE(whole, 0);
  EXPECT_EQ(nullPlatform.images[whole].w, 64);
  EXPECT_EQ(nullPlatform.images[whole].h, 48);
  // Cells off the sheet leave -1 handles but do not count as failed loads.
  EXPECT_EQ(nullPlatform.failedLoads, 0);
}

TEST_F(NullPlatformTest, MissingOrNonPngPicturesFail) {
  {
    std::ofstream junk(dir.File("junk.png"));
    junk << "not a picture, but long enough to hold a header";
  }
  for (const std::string& path : {dir.File("missing.png"), dir.File("junk.png")}) {
    EXPECT_EQ(PlatLoadImage(path.c_str()), -1) << path;
    int handles[4] = {7, 7, 7, 7};
    EXPECT_EQ(PlatLoadFrames(path.c_str(), 4, 4, 1, 32, 32, handles), -1) << path;
    for (int h : handles) {
      EXPECT_EQ(h, -1) << path;
    }
  }
  // Two paths each fail once in PlatLoadImage and once in PlatLoadFrames, which makes 4.
  EXPECT_EQ(nullPlatform.failedLoads, 4);
}

TEST_F(NullPlatformTest, FindsTheGamesPicturesAndSoundsFromAnyWorkingFolder) {
  // Relative paths that are not found as given are looked up under dataRoot.
  const WorkingDir elsewhere(dir.path);
  int crows[4];
  ASSERT_EQ(PlatLoadFrames("images/game/crow.png", 4, 4, 1, 32, 32, crows), 0);
  for (int h : crows) {
    EXPECT_GE(h, 0);
  }
  const int sky = PlatLoadImage("images/background/sky.png");
  ASSERT_GE(sky, 0);
  EXPECT_EQ(nullPlatform.images[sky].w, 10);
  EXPECT_EQ(nullPlatform.images[sky].h, 480);
  // Sound handles count from 0 in load order; none.wav fails because neither it nor none.ogg is
  // found.
  EXPECT_EQ(PlatLoadSound("sounds/bgm.wav", 3), 0);
  EXPECT_EQ(PlatLoadSound("sounds/hint.wav", 3), 1);
  EXPECT_EQ(PlatLoadSound("sounds/none.wav", 3), -1);
}

}  // namespace
