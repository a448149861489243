// The text cache is bounded by the pixels it holds as well as by its count:
// the title's texts, the most any screen shows, stay cached, while a stream
// of new texts (the distance counter, one per metre) cannot hold more than
// about three quarters of a megabyte of pictures.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/plat/extras.h"
#include "app/plat/platform.h"
#include "support/headless_sdl.h"

namespace {

class SdlTextCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PlatInit(640, 480, 16, 60, false, false), 0);
    PlatSetFramePacing(false);
    small_ = PlatCreateFont(20);
    large_ = PlatCreateFont(70);
    ASSERT_GE(small_, 0) << "no Japanese face found";
    ASSERT_GE(large_, 0);
  }
  void TearDown() override {
    PlatSetFramePacing(true);
    PlatEnd();
  }
  long Rasters() const { return PlatGetCounters().textsRasterised; }
  int small_ = -1;
  int large_ = -1;
};

// What the title shows, line by line: more text than any other screen.
void DrawTitleTexts(int small, int large) {
  PlatDrawText(320, 20, "ミュポ", 0xffc802, large);
  PlatDrawText(320, 20, "ミュポ", 0xffffff, large);
  PlatDrawText(200, 390, "press space to start", 0xffffff, small);
  PlatDrawTextF(420, 140, 0xffffff, small, "飛距離ランキング");
  for (int i = 1; i <= 10; ++i) {
    PlatDrawTextF(420, 140 + 20 * i, 0xffffff, small, "%2d位 : %8d m", i, 12345 - i);
  }
  PlatDrawText(20, 160, " カラスを避けながら、できるだけ遠く\n へ飛ぶゲーム。目指せランクイン。", 0xffffff, small);
  PlatDrawText(20, 160,
               "\n\n\nミュポの操作方法:\n 1:Space連打　…羽ばたく\n 2:Space離す　…滑空\n 3:Space長押し…急降下 \n "
               "※急降下→滑空で加速",
               0xffff64, small);
}

TEST_F(SdlTextCacheTest, TheTitlesTextsStayCached) {
  DrawTitleTexts(small_, large_);
  const long warm = Rasters();
  DrawTitleTexts(small_, large_);
  EXPECT_EQ(Rasters(), warm);
}

TEST_F(SdlTextCacheTest, ManyLargeTextsAreBoundByTheirPixels) {
  // Some 450×70 pixels each: thirty are far fewer entries than the count
  // bound allows but nearly four megabytes of pictures.
  for (int i = 0; i < 30; ++i) {
    PlatDrawTextF(0, 0, 0xffffff, large_, "大きな文字%02d", i);
  }
  const auto rastersFor = [this](int i) {
    const long before = Rasters();
    PlatDrawTextF(0, 0, 0xffffff, large_, "大きな文字%02d", i);
    return Rasters() - before;
  };
  EXPECT_EQ(rastersFor(29), 0) << "the latest text was dropped";
  EXPECT_EQ(rastersFor(28), 0);
  EXPECT_EQ(rastersFor(0), 1) << "the cache holds far more than its share of text";
}

}  // namespace
