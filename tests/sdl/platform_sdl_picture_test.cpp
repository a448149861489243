// The drawing shortcuts of the SDL platform leave the picture exactly as the
// plain SDL calls draw it: dots, however they are gathered up, match one-pixel
// boxes drawn in the same order, and mirrored unscaled, unturned images
// match plain copies of the mirrored picture. Screens are compared pixel for
// pixel over a busy background, at several blends and at the screen edges.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/plat/extras.h"
#include "app/plat/platform.h"
#include "support/headless_sdl.h"
#include "support/png.h"
#include "support/scratch.h"

namespace {

constexpr int kW = 640;
constexpr int kH = 480;

std::vector<std::uint32_t> ReadScreen() {
  std::vector<std::uint32_t> pixels(kW * kH);
  EXPECT_TRUE(PlatReadScreen(pixels.data()));
  return pixels;
}

// Where two screens first differ, for the failure message.
std::string FirstDifference(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) {
      char text[96];
      std::snprintf(text, sizeof text, "first difference at %zu,%zu: %06x vs %06x", i % kW, i / kW, a[i], b[i]);
      return text;
    }
  }
  return "no difference";
}

// Stripes of colour under a half-transparent box: every blend shows.
void BusyBackground() {
  PlatSetBlend(BlendNone, 255);
  for (int i = 0; i < 16; ++i) {
    PlatDrawBox(i * 40, 0, i * 40 + 40, kH, PlatColor(i * 16, 255 - i * 12, (i * 97) % 256), true);
  }
  PlatSetBlend(BlendAlpha, 100);
  PlatDrawBox(0, 200, kW, 300, PlatColor(250, 250, 10), true);
  PlatSetBlend(BlendNone, 255);
}

class SdlPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PlatInit(kW, kH, 16, 60, false, false), 0);
    PlatSetFramePacing(false);
    PlatSetBlend(BlendNone, 255);
  }
  void TearDown() override {
    PlatSetFramePacing(true);
    PlatEnd();
  }
  ScratchDir dir_{"myupo_picture_test"};
};

// One draw of the random sequence below.
struct Step {
  enum Kind { Dot, Blend, Box, Image } kind;
  int x, y;
  PlatColour colour;
  PlatBlendMode mode;
  int alpha;
};

std::vector<Step> RandomSteps(std::uint32_t seed, int count) {
  std::mt19937 rng(seed);
  const auto below = [&rng](int n) { return static_cast<int>(rng() % static_cast<std::uint32_t>(n)); };
  const PlatColour palette[] = {0x000000, 0xffffff, 0x12ab34, 0xff0080, 0x808080};
  const int alphas[] = {0, 1, 77, 128, 254, 255};
  std::vector<Step> steps;
  for (int i = 0; i < count; ++i) {
    const int r = below(100);
    Step s{};
    if (r < 80) {
      s.kind = Step::Dot;
      // Mostly a small patch, so dots land on each other; some anywhere,
      // off the screen's edges included.
      if (below(4) == 0) {
        s.x = below(kW + 20) - 10;
        s.y = below(kH + 20) - 10;
      } else {
        s.x = 300 + below(24);
        s.y = 220 + below(24);
      }
      s.colour = palette[below(5)];
    } else if (r < 90) {
      s.kind = Step::Blend;
      s.mode = below(3) == 0 ? BlendNone : BlendAlpha;
      s.alpha = alphas[below(6)];
    } else if (r < 95) {
      s.kind = Step::Box;
      s.x = 296 + below(28);
      s.y = 216 + below(28);
      s.colour = palette[below(5)];
    } else {
      s.kind = Step::Image;
      s.x = 290 + below(30);
      s.y = 210 + below(30);
    }
    steps.push_back(s);
  }
  return steps;
}

void Play(const std::vector<Step>& steps, int image, bool dotsAsBoxes) {
  for (const Step& s : steps) {
    switch (s.kind) {
      case Step::Dot:
        if (dotsAsBoxes) {
          PlatDrawBox(s.x, s.y, s.x + 1, s.y + 1, s.colour, true);
        } else {
          PlatDrawDot(s.x, s.y, s.colour);
        }
        break;
      case Step::Blend:
        PlatSetBlend(s.mode, s.alpha);
        break;
      case Step::Box:
        PlatDrawBox(s.x, s.y, s.x + 3, s.y + 2, s.colour, true);
        break;
      case Step::Image:
        PlatDrawImage(s.x, s.y, image, true);
        break;
    }
  }
  PlatSetBlend(BlendNone, 255);
}

TEST_F(SdlPictureTest, DotsMatchOnePixelBoxesDrawnInTheSameOrder) {
  WritePng(dir_.File("spot.png"), 6, 6, true, [](int x, int y) {
    return Rgba{static_cast<Uint8>(40 * x), 200, static_cast<Uint8>(40 * y), static_cast<Uint8>(x * 50)};
  });
  const int image = PlatLoadImage(dir_.File("spot.png").c_str());
  ASSERT_GE(image, 0);
  BusyBackground();
  const auto background = ReadScreen();
  for (const std::uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    const std::vector<Step> steps = RandomSteps(seed, 4000);
    PlatClear();
    BusyBackground();
    Play(steps, image, true);
    const auto boxes = ReadScreen();
    PlatClear();
    BusyBackground();
    Play(steps, image, false);
    const auto dots = ReadScreen();
    EXPECT_TRUE(dots == boxes) << FirstDifference(dots, boxes);
    EXPECT_FALSE(dots == background) << "nothing was drawn";
  }
}

TEST_F(SdlPictureTest, DotsReachTheScreenBeforeEveryOtherUseOfIt) {
  // Read at once, across a present, and gone after a clear.
  PlatDrawDot(5, 6, 0xabcdef);
  EXPECT_EQ(ReadScreen()[6 * kW + 5], 0xabcdefu);
  PlatClear();
  PlatDrawDot(7, 8, 0x123456);
  PlatFlip();
  EXPECT_EQ(ReadScreen()[8 * kW + 7], 0x123456u);
  PlatDrawDot(9, 9, 0x654321);
  PlatClear();
  EXPECT_EQ(ReadScreen()[9 * kW + 9], 0u);
  // A dot under a box and a dot over it.
  PlatDrawDot(20, 20, 0xff0000);
  PlatDrawBox(18, 18, 23, 23, 0x00ff00, true);
  PlatDrawDot(21, 21, 0x0000ff);
  const auto screen = ReadScreen();
  EXPECT_EQ(screen[20 * kW + 20], 0x00ff00u);
  EXPECT_EQ(screen[21 * kW + 21], 0x0000ffu);
}

// A 32×64 picture with soft alpha, or without alpha and black keyed out;
// every pixel different so any misplaced row or column shows.
Rgba Pattern(int x, int y, bool alpha) {
  const Uint8 a = alpha ? static_cast<Uint8>((x * 8 + y * 3) % 256) : 255;
  if (!alpha && (x + y) % 7 == 0) {
    return Rgba{0, 0, 0, 255};
  }
  return Rgba{static_cast<Uint8>(x * 7 + 20), static_cast<Uint8>(y * 4), static_cast<Uint8>((x * y) % 256), a};
}

struct MirrorCase {
  bool mirrorX;
  bool mirrorY;
};

TEST_F(SdlPictureTest, MirroredImagesMatchPlainCopiesOfTheMirroredPicture) {
  constexpr int kPw = 32;
  constexpr int kPh = 64;
  const MirrorCase mirrors[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  struct Blend {
    PlatBlendMode mode;
    int alpha;
  };
  const Blend blends[] = {{BlendNone, 255}, {BlendAlpha, 255}, {BlendAlpha, 150}, {BlendAlpha, 9}};
  // Centres: inside, and cut by each edge of the screen.
  const int centres[][2] = {{100, 100}, {5, 20}, {320, -10}, {636, 240}, {300, 470}, {-40, 100}};
  for (const bool alpha : {true, false}) {
    // Whole pictures and cells of a sheet: the second cell of a 2×2 sheet.
    for (const bool sheet : {false, true}) {
      for (const MirrorCase& m : mirrors) {
        const std::string tag = std::string(alpha ? "alpha" : "keyed") + (sheet ? "_sheet" : "_whole") +
                                (m.mirrorX ? "_x" : "") + (m.mirrorY ? "_y" : "");
        SCOPED_TRACE(tag);
        const auto source = [&](int x, int y) { return Pattern(x % kPw, y % kPh, alpha); };
        const std::string original = dir_.File(tag + ".png");
        const std::string mirrored = dir_.File(tag + "_mirrored.png");
        const int sw = sheet ? 2 * kPw : kPw;
        const int sh = sheet ? 2 * kPh : kPh;
        // In a sheet the cells differ: the second is the pattern turned
        // upside down by colour, so a cut from the wrong cell shows.
        const auto sheetPixel = [&](int x, int y) {
          Rgba p = source(x, y);
          if (x >= kPw && y < kPh) {
            p.g = static_cast<Uint8>(255 - p.g);
          }
          return p;
        };
        WritePng(original, sw, sh, alpha, sheetPixel);
        // The reference: the drawn cell alone, mirrored.
        WritePng(mirrored, kPw, kPh, alpha, [&](int x, int y) {
          const int cx = m.mirrorX ? kPw - 1 - x : x;
          const int cy = m.mirrorY ? kPh - 1 - y : y;
          return sheetPixel(cx + (sheet ? kPw : 0), cy);
        });
        int cells[4] = {-1, -1, -1, -1};
        int image = -1;
        if (sheet) {
          ASSERT_EQ(PlatLoadFrames(original.c_str(), 4, 2, 2, kPw, kPh, cells), 0);
          image = cells[1];
        } else {
          image = PlatLoadImage(original.c_str());
        }
        const int reference = PlatLoadImage(mirrored.c_str());
        ASSERT_GE(image, 0);
        ASSERT_GE(reference, 0);
        PlatClear();
        BusyBackground();
        const auto background = ReadScreen();
        for (const Blend& b : blends) {
          for (const auto& c : centres) {
            SCOPED_TRACE(testing::Message() << "blend " << b.mode << "/" << b.alpha << " at " << c[0] << "," << c[1]);
            PlatClear();
            BusyBackground();
            PlatSetBlend(b.mode, b.alpha);
            PlatDrawImageRot(c[0], c[1], 1.0, 0.0, image, true, m.mirrorX, m.mirrorY);
            PlatSetBlend(BlendNone, 255);
            const auto drawn = ReadScreen();
            PlatClear();
            BusyBackground();
            PlatSetBlend(b.mode, b.alpha);
            PlatDrawImage(c[0] - kPw / 2, c[1] - kPh / 2, reference, true);
            PlatSetBlend(BlendNone, 255);
            const auto expected = ReadScreen();
            ASSERT_TRUE(drawn == expected) << FirstDifference(drawn, expected);
            const bool onScreen = c[0] + kPw / 2 > 0;
            EXPECT_EQ(drawn != background, onScreen) << "the image did not show";
          }
        }
      }
    }
  }
}

// Translucent boxes keep SDL's own sums: a 256×256 picture holds every
// value of every channel in each row, row y gets a box at alpha y, and the
// screen matches SDL's software renderer filling the same rows of a copy.
TEST_F(SdlPictureTest, TranslucentBoxesMatchSdlsBlendForEveryAlphaAndChannelValue) {
  constexpr int kSide = 256;
  const auto under = [](int x, int y) {
    return Rgba{static_cast<Uint8>(x), static_cast<Uint8>(255 - x), static_cast<Uint8>((x * 97 + y) % 256), 255};
  };
  WritePng(dir_.File("every_value.png"), kSide, kSide, false, under);
  const int image = PlatLoadImage(dir_.File("every_value.png").c_str());
  ASSERT_GE(image, 0);
  SDL_Surface* reference = SDL_CreateRGBSurfaceWithFormat(0, kSide, kSide, 32, SDL_PIXELFORMAT_ARGB8888);
  ASSERT_NE(reference, nullptr);
  SDL_Renderer* sdl = SDL_CreateSoftwareRenderer(reference);
  ASSERT_NE(sdl, nullptr);
  SDL_SetRenderDrawBlendMode(sdl, SDL_BLENDMODE_BLEND);
  for (const PlatColour colour :
       {PlatColor(100, 100, 120), PlatColor(255, 200, 2), PlatColor(0, 0, 0), PlatColor(255, 255, 255)}) {
    SCOPED_TRACE(testing::Message() << std::hex << colour);
    PlatClear();
    PlatSetBlend(BlendNone, 255);
    PlatDrawImage(0, 0, image, false);
    for (int y = 0; y < kSide; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(static_cast<Uint8*>(reference->pixels) + y * reference->pitch);
      for (int x = 0; x < kSide; ++x) {
        const Rgba p = under(x, y);
        row[x] = 0xff000000u | p.r << 16 | p.g << 8 | p.b;
      }
      PlatSetBlend(BlendAlpha, y);
      PlatDrawBox(0, y, kSide, y + 1, colour, true);
      SDL_SetRenderDrawColor(sdl, (colour >> 16) & 0xff, (colour >> 8) & 0xff, colour & 0xff, static_cast<Uint8>(y));
      const SDL_Rect line{0, y, kSide, 1};
      SDL_RenderFillRect(sdl, &line);
    }
    SDL_RenderFlush(sdl);
    PlatSetBlend(BlendNone, 255);
    const auto screen = ReadScreen();
    int wrong = 0;
    for (int y = 0; y < kSide; ++y) {
      const auto* row =
          reinterpret_cast<const std::uint32_t*>(static_cast<Uint8*>(reference->pixels) + y * reference->pitch);
      for (int x = 0; x < kSide; ++x) {
        if ((screen[y * kW + x] & 0xffffffu) != (row[x] & 0xffffffu) && ++wrong <= 3) {
          ADD_FAILURE() << "alpha " << y << " over " << std::hex << row[x] << ": " << screen[y * kW + x];
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
  SDL_DestroyRenderer(sdl);
  SDL_FreeSurface(reference);
}

}  // namespace
