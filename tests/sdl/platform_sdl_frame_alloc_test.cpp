// A warm frame of the draws the play field makes (trails of dots, plain and
// mirrored images, boxes, the present) takes nothing from the heap, SDL's
// own allocations included: malloc and its family are counted here, on this
// thread, while a test asks. AddressSanitizer owns malloc in its builds, so
// there the check is skipped.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <string>

#include "app/plat/extras.h"
#include "app/plat/platform.h"
#include "support/headless_sdl.h"
#include "support/heap_counter.h"
#include "support/scratch.h"

namespace {

long HeapAllocationsIn(const std::function<void()>& body) {
  return HeapAllocationsDuring(body).thisThread;
}

class SdlFrameHeapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HeapCounterAvailable()) {
      GTEST_SKIP() << "AddressSanitizer replaces malloc";
    }
    ASSERT_EQ(PlatInit(640, 480, 16, 60, true, false), 0);
    PlatSetFramePacing(false);
  }
  void TearDown() override {
    PlatSetFramePacing(true);
    PlatEnd();
  }
  ScratchDir dir_{"myupo_frame_heap"};
};

TEST_F(SdlFrameHeapTest, CounterSeesSdlAllocations) {
  // Without this the zero below could come from a counter that never counts.
  const long seen = HeapAllocationsIn([] { SDL_FreeSurface(SDL_CreateRGBSurface(0, 4, 4, 32, 0, 0, 0, 0)); });
  EXPECT_GE(seen, 2);
}

TEST_F(SdlFrameHeapTest, WarmPlayFieldFrameAllocatesNothing) {
  SDL_Surface* sheet = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_RGBA32);
  ASSERT_NE(sheet, nullptr);
  SDL_FillRect(sheet, nullptr, SDL_MapRGBA(sheet->format, 200, 100, 50, 128));
  const std::string path = dir_.File("sheet.png");
  ASSERT_EQ(IMG_SavePNG(sheet, path.c_str()), 0);
  SDL_FreeSurface(sheet);
  int cells[4] = {-1, -1, -1, -1};
  ASSERT_EQ(PlatLoadFrames(path.c_str(), 4, 2, 2, 32, 32, cells), 0);
  const int whole = PlatLoadImage(path.c_str());
  ASSERT_GE(whole, 0);
  const auto frame = [&] {
    PlatClear();
    for (int i = 0; i < 10; ++i) {
      PlatDrawImageRot(i * 64, 100, 1.0, 0.0, whole, true, false, true);  // a cloud's underside
    }
    // The pigeon's trail: twenty dots in a row, more than SDL keeps on its
    // stack for one call.
    for (int i = 0; i < 20; ++i) {
      PlatDrawDot(100 + i * 3, 200 + i, 0xffffff);
    }
    PlatDrawImage(120, 200, cells[1], true);
    for (int crow = 0; crow < 50; ++crow) {
      for (int i = 0; i < 10; ++i) {
        PlatDrawDot(crow * 12 + i, 300 + i, 0x000000);
      }
      PlatDrawImage(crow * 12, 290, cells[crow % 4], true);
    }
    PlatSetBlend(BlendAlpha, 128);
    PlatDrawBox(0, 0, 640, 480, 0xff6464, true);
    PlatSetBlend(BlendNone, 255);
    PlatFlip();
  };
  for (int i = 0; i < 3; ++i) {
    frame();
  }
  const PlatCounters warm = PlatGetCounters();
  EXPECT_EQ(HeapAllocationsIn([&] {
              for (int i = 0; i < 20; ++i) {
                frame();
              }
            }),
            0);
  EXPECT_EQ(PlatGetCounters().texturesCreated, warm.texturesCreated);
}

}  // namespace
