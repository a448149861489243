// A frame that asks for exactly the picture the window already shows is not
// drawn again, and any difference at all (a call, its text, the drawing
// state it starts from, a frame that does not clear first, a window that
// lost its pixels, a read of the screen) draws it. The window's pixels are
// checked against what the frame asked for either way.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/plat/extras.h"
#include "app/plat/platform.h"
#include "support/headless_sdl.h"

namespace {

constexpr int kW = 640;
constexpr int kH = 480;

SDL_Window* GameWindow() {
  for (Uint32 id = 1; id < 64; ++id) {
    if (SDL_Window* window = SDL_GetWindowFromID(id)) {
      return window;
    }
  }
  return nullptr;
}

// The window's pixel under a screen pixel, as 0xRRGGBB (the window is the
// screen's size, one to one).
std::uint32_t Shown(int x, int y) {
  SDL_Surface* shown = SDL_GetWindowSurface(GameWindow());
  if (!shown || shown->w != kW || shown->h != kH) {
    return 0xdeadbeef;
  }
  const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const Uint8*>(shown->pixels) + y * shown->pitch);
  return row[x] & 0xffffffu;
}

long LeftAsShown() {
  return PlatGetCounters().framesLeftAsShown;
}

class FrameRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PlatInit(kW, kH, 16, 60, false, false), 0);
    PlatSetFramePacing(false);
    PlatSetBlend(BlendNone, 255);
    ASSERT_NE(GameWindow(), nullptr);
  }
  void TearDown() override {
    PlatSetFramePacing(true);
    PlatEnd();
  }
};

// A cleared screen, a red box and a translucent blue box over it.
void Picture() {
  PlatClear();
  PlatDrawBox(10, 10, 50, 50, PlatColor(255, 0, 0), true);
  PlatSetBlend(BlendAlpha, 128);
  PlatDrawBox(30, 30, 70, 70, PlatColor(0, 0, 255), true);
  PlatSetBlend(BlendNone, 255);
}

TEST_F(FrameRecordTest, TheSamePictureAgainIsLeftAsShown) {
  PlatFlip();  // the set-up's blend call makes a frame of its own
  Picture();
  PlatFlip();
  const long before = LeftAsShown();
  for (int i = 0; i < 5; ++i) {
    Picture();
    PlatFlip();
  }
  EXPECT_EQ(LeftAsShown() - before, 5);
  // Twice a second it is drawn all the same: 30 in a row left, then one drawn.
  for (int i = 0; i < 25; ++i) {
    Picture();
    PlatFlip();
  }
  EXPECT_EQ(LeftAsShown() - before, 30);
  Picture();
  PlatFlip();
  EXPECT_EQ(LeftAsShown() - before, 30);
  Picture();
  PlatFlip();
  EXPECT_EQ(LeftAsShown() - before, 31);
  EXPECT_EQ(Shown(20, 20), 0xff0000u);
  EXPECT_EQ(Shown(40, 40), 0x7f0080u);
  EXPECT_EQ(Shown(60, 60), 0x000080u);
  EXPECT_EQ(Shown(100, 100), 0u);
}

struct Change {
  const char* name;
  std::function<void()> before;  // between the two frames, outside them
  std::function<void()> frame;   // the second frame
  std::uint32_t at40;            // the window at 40,40 afterwards
};

TEST_F(FrameRecordTest, AnyDifferenceDrawsTheFrame) {
  const Change changes[] = {
      {"another colour", [] {},
       [] {
         PlatClear();
         PlatDrawBox(10, 10, 50, 50, PlatColor(0, 255, 0), true);
         PlatSetBlend(BlendAlpha, 128);
         PlatDrawBox(30, 30, 70, 70, PlatColor(0, 0, 255), true);
         PlatSetBlend(BlendNone, 255);
       },
       0x007f80u},
      {"another alpha", [] {},
       [] {
         PlatClear();
         PlatDrawBox(10, 10, 50, 50, PlatColor(255, 0, 0), true);
         PlatSetBlend(BlendAlpha, 255);
         PlatDrawBox(30, 30, 70, 70, PlatColor(0, 0, 255), true);
         PlatSetBlend(BlendNone, 255);
       },
       0x0000ffu},
      {"one call more", [] {},
       [] {
         Picture();
         PlatDrawDot(40, 40, PlatColor(1, 2, 3));
       },
       0x010203u},
      {"a blend set between frames", [] { PlatSetBlend(BlendAlpha, 0); },
       [] {
         PlatClear();
         PlatDrawBox(10, 10, 50, 50, PlatColor(255, 0, 0), true);
         PlatSetBlend(BlendAlpha, 128);
         PlatDrawBox(30, 30, 70, 70, PlatColor(0, 0, 255), true);
         PlatSetBlend(BlendNone, 255);
       },
       0x7f0080u},
      {"the window uncovered",
       [] {
         SDL_Event exposed{};
         exposed.type = SDL_WINDOWEVENT;
         exposed.window.event = SDL_WINDOWEVENT_EXPOSED;
         exposed.window.windowID = SDL_GetWindowID(GameWindow());
         SDL_PushEvent(&exposed);
         PlatPump();
       },
       Picture, 0x7f0080u},
      {"the screen read", [] {},
       [] {
         Picture();
         std::vector<std::uint32_t> pixels(kW * kH);
         PlatReadScreen(pixels.data());
       },
       0x7f0080u},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    Picture();
    PlatFlip();
    Picture();
    PlatFlip();  // left as shown: the window holds the picture
    // Something only a drawn frame would clear from the window.
    SDL_Surface* shown = SDL_GetWindowSurface(GameWindow());
    ASSERT_NE(shown, nullptr);
    const SDL_Rect spot{40, 40, 1, 1};
    SDL_FillRect(shown, &spot, 0x00123456u);
    c.before();
    const long before = LeftAsShown();
    c.frame();
    PlatFlip();
    EXPECT_EQ(LeftAsShown(), before);
    EXPECT_EQ(Shown(40, 40), c.at40);
  }
}

// Without a clear first, a frame builds on the last one's pixels: the same
// translucent box drawn again darkens what it covers every frame.
TEST_F(FrameRecordTest, AFrameThatDoesNotClearIsAlwaysDrawn) {
  Picture();
  PlatFlip();
  const auto veil = [] {
    PlatSetBlend(BlendAlpha, 128);
    PlatDrawBox(0, 0, 100, 100, PlatColor(0, 0, 0), true);
    PlatSetBlend(BlendNone, 255);
  };
  veil();
  PlatFlip();
  const std::uint32_t once = Shown(20, 20);
  const long before = LeftAsShown();
  veil();
  PlatFlip();
  EXPECT_EQ(LeftAsShown(), before);
  EXPECT_EQ(once, 0x7f0000u);
  EXPECT_EQ(Shown(20, 20), 0x3f0000u);
}

// The same calls can start from another state: a frame that ends by
// setting a blend draws its first box through that blend the next time.
TEST_F(FrameRecordTest, TheStateAFrameStartsFromIsPartOfIt) {
  const auto frame = [] {
    PlatClear();
    PlatDrawBox(10, 10, 50, 50, PlatColor(255, 0, 0), true);
    PlatSetBlend(BlendAlpha, 128);
  };
  PlatFlip();
  frame();
  PlatFlip();
  EXPECT_EQ(Shown(20, 20), 0xff0000u);
  const long before = LeftAsShown();
  frame();
  PlatFlip();
  EXPECT_EQ(LeftAsShown(), before);
  EXPECT_EQ(Shown(20, 20), 0x800000u);
  frame();
  PlatFlip();
  EXPECT_EQ(LeftAsShown(), before + 1);
  EXPECT_EQ(Shown(20, 20), 0x800000u);
}

}  // namespace
