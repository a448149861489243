// A steady frame's text drawing must not touch the heap: every allocation on
// this thread (malloc and its family, which operator new uses) is counted
// while a test asks for it.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <new>

#include "app/plat/extras.h"
#include "app/plat/platform.h"
#include "support/headless_sdl.h"
#include "support/heap_counter.h"

namespace {

long AllocationsDuring(const std::function<void()>& body) {
  return HeapAllocationsDuring(body).thisThread;
}

class SdlWarmTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HeapCounterAvailable()) {
      GTEST_SKIP() << "AddressSanitizer replaces malloc";
    }
    ASSERT_EQ(PlatInit(640, 480, 16, 60, false, false), 0);
    PlatSetFramePacing(false);
    font_ = PlatCreateFont(20);
    ASSERT_GE(font_, 0);
  }
  void TearDown() override {
    PlatSetFramePacing(true);
    PlatEnd();
  }
  int font_ = -1;
};

TEST_F(SdlWarmTextTest, CounterSeesAllocations) {
  // Without this the zero below could come from a counter that never counts.
  // Through a pointer the optimiser cannot see through: a new-expression
  // whose result goes unused may be left out of an optimised build.
  EXPECT_GE(AllocationsDuring([] {
              void* (*volatile allocate)(std::size_t) = static_cast<void* (*)(std::size_t)>(&::operator new);
              ::operator delete(allocate(sizeof(int)));
            }),
            1);
}

TEST_F(SdlWarmTextTest, WarmTextFrameAllocatesNothing) {
  const auto texts = [this] {
    PlatDrawText(10, 10, "ミュポ\nスペースで飛ぶ", 0xffffff, font_);
    PlatDrawTextF(10, 60, 0xffff00, font_, "距離 %d m", 1234);
    PlatDrawTextDefF(10, 100, 0xffffff, "%s", "デバッグ");
    // Longer than std::string's inline buffer, so a copy would show.
    PlatTextWidth("カラスを避けながら飛ぶ", -1, font_);
    PlatTextWidthF(font_, "飛距離ランキング %d 位", 10);
  };
  texts();
  PlatFlip();
  const long rastersWarm = PlatGetCounters().textsRasterised;
  // Clear and present stay outside the count: a GL driver (llvmpipe is C++)
  // allocates there on its own.
  long total = 0;
  for (int i = 0; i < 50; ++i) {
    PlatClear();
    total += AllocationsDuring(texts);
    PlatFlip();
  }
  EXPECT_EQ(total, 0);
  EXPECT_EQ(PlatGetCounters().textsRasterised, rastersWarm);
}

TEST_F(SdlWarmTextTest, ColdTextDoesAllocate) {
  // The other side of the check: a new text has to be stored.
  PlatDrawText(0, 0, "warm", 0xffffff, font_);
  EXPECT_GT(AllocationsDuring([this] { PlatDrawText(0, 0, "a text never drawn before", 0xffffff, font_); }), 0);
}

}  // namespace
