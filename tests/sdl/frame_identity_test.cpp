// The game's frames keep their exact pixels whatever shortcuts the drawing
// takes: title, flight and result frames at a table of camera positions
// (low over the fields, in the cloud ceilings, far to the right, with crows
// and the red flash) are drawn on the real SDL platform and compared, by a
// 64-bit digest of the 640×480 screen, with tests/fixtures/frame_digests.txt,
// taken from the plain drawing (every tile drawn whole, blended, over a
// cleared screen). The scaled window (nearest-neighbour pixels, black bars)
// is checked against the screen itself, pixel for pixel.
//
// Texts are left out (fonts -1): their pixels depend on the faces installed.
// After a deliberate change of the pictures, rewrite the digests with
//   MYUPO_WRITE_FRAME_DIGESTS=1 build/debug/tests/myupo_sdl_tests --gtest_filter='FrameIdentity*'
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/game.h"
#include "app/plat/extras.h"
#include "app/plat/platform.h"
#include "app/state/game_context.h"
#include "app/state/keys.h"
#include "pigeon/pigeon.h"
#include "screens/ranking.h"
#include "screens/result_screen.h"
#include "screens/title_screen.h"
#include "support/headless_sdl.h"
#include "support/png.h"
#include "support/scratch.h"
#include "world/crow.h"

namespace {

constexpr int kW = 640;
constexpr int kH = 480;
const char* const kDigestFile = MYUPO_SOURCE_DIR "/tests/fixtures/frame_digests.txt";

std::uint64_t Digest(const std::vector<std::uint32_t>& pixels) {
  std::uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (std::uint32_t p : pixels) {
    for (int i = 0; i < 4; ++i) {
      h = (h ^ ((p >> (8 * i)) & 0xffu)) * 1099511628211ull;
    }
  }
  return h;
}

std::map<std::string, std::string> ReadDigests() {
  std::map<std::string, std::string> digests;
  std::ifstream in(kDigestFile);
  std::string name;
  std::string digest;
  while (in >> name >> digest) {
    digests[name] = digest;
  }
  return digests;
}

// Where the pigeon is and what else is on the field.
struct Shot {
  const char* name;
  Scene scene;
  double x;
  double y;
  int crows;
  bool flash;
};

// Low over the fields at the start and further on, near the ground, in each
// band of cloud ceilings, above them all, and far to the right where every
// layer's tiles start at another offset.
const Shot kShots[] = {
    {"title_start", SceneTitle, -360.0, 220.0, 0, false},
    {"title_far", SceneTitle, 31337.0, 220.0, 0, false},
    {"flight_start", ScenePlay, -360.0, 220.0, 0, false},
    {"flight_low", ScenePlay, 5000.0, 410.0, 0, false},
    {"flight_mid", ScenePlay, 12345.0, 60.0, 6, false},
    {"flight_flash", ScenePlay, 20000.0, 150.0, 3, true},
    {"flight_clouds_low", ScenePlay, 26000.0, -900.0, 4, false},
    {"flight_clouds_mid", ScenePlay, 40000.0, -3000.0, 0, false},
    {"flight_clouds_high", ScenePlay, 55555.0, -7900.0, 2, false},
    {"flight_above", ScenePlay, 70000.0, -12000.0, 0, false},
    {"flight_far", ScenePlay, 987654.0, 100.0, 5, false},
    {"result", SceneResult, 15000.0, 200.0, 4, false},
};

class FrameIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ranking = Ranking{};
    rankingPath_ = dir_.File("ranking.dat");
    ranking.path = rankingPath_.c_str();
    ASSERT_EQ(StartUp(game_), 0);
    PlatSetFramePacing(false);
    gameContext.fontSmall = -1;
    gameContext.fontLarge = -1;
    gameContext.debug = false;
    keySpace = KeyUp;
    keyEsc = KeyUp;
    keyD = KeyUp;
  }
  void TearDown() override {
    PlatSetFramePacing(true);
    ShutDown(game_);
  }

  void Place(const Shot& shot) {
    Pigeon& pigeon = *game_.pigeon;
    pigeon.Reset();
    pigeon.entities.lastSpawnAt = 1e9;
    for (int i = 0; i < shot.crows; ++i) {
      pigeon.entities.list.push_back(
          std::make_unique<Crow>(shot.x - 250.0 + i * 70.0, shot.y - 60.0 + i * 25.0, 4.5, 0.0));
    }
    pigeon.x = shot.x;
    pigeon.y = shot.y;
    pigeon.FollowCamera();
    gameContext.now = 100000;
    pigeon.flashTick = shot.flash ? gameContext.now - 40 : -1;
  }

  std::vector<std::uint32_t> Draw(const Shot& shot) {
    Place(shot);
    PlatClear();
    switch (shot.scene) {
      case SceneTitle:
        game_.pigeon->Draw();
        TitleScreen();
        break;
      case ScenePlay:
        game_.pigeon->Draw();
        break;
      default: {
        ResultState state;
        state.resultFresh = false;
        state.resultTick = PlatNowMs() - 10000;  // every caption out
        ResultScreen(state, *game_.pigeon);
        break;
      }
    }
    std::vector<std::uint32_t> pixels(kW * kH);
    EXPECT_TRUE(PlatReadScreen(pixels.data()));
    return pixels;
  }

  Game game_;
  ScratchDir dir_{"myupo_frame_identity"};
  std::string rankingPath_;
};

TEST_F(FrameIdentityTest, FramesMatchThePlainDrawing) {
  const bool write = getenv("MYUPO_WRITE_FRAME_DIGESTS") != nullptr;
  const std::map<std::string, std::string> expected = ReadDigests();
  if (!write) {
    ASSERT_EQ(expected.size(), std::size(kShots)) << "missing or short " << kDigestFile;
  }
  std::ostringstream written;
  for (const Shot& shot : kShots) {
    // Twice: the second frame is drawn over the first, as the game's are.
    Draw(shot);
    const std::vector<std::uint32_t> pixels = Draw(shot);
    char digest[17];
    std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(Digest(pixels)));
    written << shot.name << ' ' << digest << '\n';
    if (write) {
      continue;
    }
    const auto found = expected.find(shot.name);
    ASSERT_NE(found, expected.end()) << shot.name;
    if (found->second != digest) {
      // Kept for a look after the test: outside its scratch folder.
      const char* tmp = getenv("TMPDIR");
      const std::string png = std::string(tmp ? tmp : "/tmp") + "/myupo_frame_identity_" + shot.name + ".png";
      WritePng(png, kW, kH, false, [&](int x, int y) {
        const std::uint32_t p = pixels[y * kW + x];
        return Rgba{static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8), static_cast<std::uint8_t>(p),
                    255};
      });
      ADD_FAILURE() << shot.name << " drew " << digest << ", the plain drawing " << found->second
                    << " (the frame: " << png << ")";
    }
  }
  if (write) {
    std::ofstream(kDigestFile) << written.str();
    GTEST_SKIP() << "wrote " << kDigestFile;
  }
}

// Tiles drawn partly off the screen's top, bottom and sides leave the same
// pixels as ever: the camera swept a screen's height through the layers.
TEST_F(FrameIdentityTest, SweepMatchesThePlainDrawing) {
  const bool write = getenv("MYUPO_WRITE_FRAME_DIGESTS") != nullptr;
  std::uint64_t all = 0;
  for (int step = 0; step < 48; ++step) {
    const Shot shot{"sweep", ScenePlay, 3000.0 + step * 211.0, 250.0 - step * 10.0 - (step % 7) * 170.0, 0, false};
    all = all * 31 + Digest(Draw(shot));
  }
  char digest[17];
  std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(all));
  const std::string file = MYUPO_SOURCE_DIR "/tests/fixtures/frame_sweep_digest.txt";
  if (write) {
    std::ofstream(file) << digest << '\n';
    GTEST_SKIP() << "wrote " << file;
  }
  std::ifstream in(file);
  std::string expected;
  ASSERT_TRUE(in >> expected) << "missing " << file;
  EXPECT_EQ(expected, digest);
}

SDL_Window* GameWindow() {
  for (Uint32 id = 1; id < 64; ++id) {
    if (SDL_Window* window = SDL_GetWindowFromID(id)) {
      return window;
    }
  }
  return nullptr;
}

// The window shows the screen scaled by whole pixels (nearest neighbour)
// inside black bars, frame after frame and after the window changes size.
TEST_F(FrameIdentityTest, WindowShowsTheScreenScaledInBlackBars) {
  SDL_Window* window = GameWindow();
  ASSERT_NE(window, nullptr);
  // The game starts full screen on the display's own mode; a window sized
  // by hand shows the other scales.
  SDL_SetWindowFullscreen(window, 0);
  struct Size {
    int w;
    int h;
  };
  // Whole scales only: a fractional one's rounding is SDL's own.
  const Size sizes[] = {{640, 480}, {1920, 1080}, {1280, 1024}, {700, 480}, {1920, 1440}, {640, 480}};
  int frame = 0;
  for (const Size& size : sizes) {
    SDL_SetWindowSize(window, size.w, size.h);
    SDL_PumpEvents();
    for (int repeat = 0; repeat < 3; ++repeat, ++frame) {
      const Shot shot{"window", ScenePlay, 4000.0 + frame * 97.0, 200.0 - frame * 300.0, 2, frame % 2 == 1};
      const std::vector<std::uint32_t> screen = Draw(shot);
      PlatFlip();
      SDL_Surface* shown = SDL_GetWindowSurface(window);
      ASSERT_NE(shown, nullptr);
      ASSERT_EQ(shown->w, size.w);
      ASSERT_EQ(shown->h, size.h);
      ASSERT_EQ(shown->format->BytesPerPixel, 4);
      const PlatRect fit = PlatFitScreen(size.w, size.h, kW, kH);
      const int scale = fit.w / kW;
      ASSERT_EQ(fit.w, kW * scale);
      ASSERT_EQ(fit.h, kH * scale);
      SDL_LockSurface(shown);
      long wrong = 0;
      std::string first;
      for (int y = 0; y < size.h; ++y) {
        const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(shown->pixels) + y * shown->pitch);
        for (int x = 0; x < size.w; ++x) {
          const bool inside = x >= fit.x && x < fit.x + fit.w && y >= fit.y && y < fit.y + fit.h;
          const std::uint32_t want = inside ? screen[((y - fit.y) / scale) * kW + (x - fit.x) / scale] : 0;
          Uint8 r = 0;
          Uint8 g = 0;
          Uint8 b = 0;
          SDL_GetRGB(row[x], shown->format, &r, &g, &b);
          const std::uint32_t got = static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 | b;
          if (got != want && wrong++ == 0) {
            char text[96];
            std::snprintf(text, sizeof text, "at %d,%d: %06x, wanted %06x", x, y, got, want);
            first = text;
          }
        }
      }
      SDL_UnlockSurface(shown);
      EXPECT_EQ(wrong, 0) << size.w << "x" << size.h << " frame " << repeat << ": " << wrong << " pixels wrong, first "
                          << first;
    }
  }
}

}  // namespace
