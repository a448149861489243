// The SDL platform, headless: offscreen video with the software renderer and
// the dummy audio driver. Pixel checks open a 640×480 window so the logical
// screen maps one to one onto the back buffer and every pixel is exact.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <SDL2/SDL_mixer.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/plat/extras.h"
#include "app/plat/platform.h"
#include "support/headless_sdl.h"
#include "support/png.h"
#include "support/scratch.h"

namespace {

// Drives the SDL platform layer headlessly and checks its images, boxes, dots, blending, rotated
// draws, text, sounds, volume curve, frame pacing and shutdown through the Plat functions, reading
// SDL and SDL_mixer state directly where the platform exposes none. Fixture tests start the
// platform at 640×480 with frame pacing off and blending reset to opaque, then end it with pacing
// back on; the init, colour, volume, pacing and restart tests start and end it themselves or need
// no window. Fixture images and sounds are written into a scratch directory on the fly, PNGs by
// WritePng and square-wave WAVs by WriteWav. Screen snapshots the back buffer through
// PlatReadScreen so probes compare exact pixels, and PlatGetCounters lets tests prove that caches
// avoid new textures and rasterisations.
constexpr int kW = 640;
constexpr int kH = 480;
constexpr PlatColour kBlue = 0x0000ff;
constexpr PlatColour kRed = 0xff0000;
constexpr PlatColour kWhite = 0xffffff;

// A mono 16-bit WAV of a quiet square wave.
void WriteWav(const std::string& path, int sampleRate, int samples) {
  std::ofstream out(path, std::ios::binary);
  // Writes the value little-endian, lowest byte first, as the RIFF format requires.
  const auto u32 = [&out](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      out.put(static_cast<char>(v >> (8 * i)));
    }
  };
  const auto u16 = [&out](std::uint16_t v) {
    out.put(static_cast<char>(v));
    out.put(static_cast<char>(v >> 8));
  };
  // Two bytes per sample for 16-bit mono, so 2205 samples give 4410 data bytes.
  const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples) * 2;
  out.write("RIFF", 4);
  // The RIFF size counts everything after this field: 4 bytes of "WAVE", the 24-byte fmt chunk
  // (8-byte header plus 16-byte body), the 8-byte data header and the samples, hence 36 plus the
  // data bytes.
  u32(36 + dataBytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(static_cast<std::uint32_t>(sampleRate));
  // Byte rate is the sample rate times the two-byte block, e.g. 22050 Hz gives 44100 bytes a
  // second.
  u32(static_cast<std::uint32_t>(sampleRate) * 2);
  // Block align of 2 bytes per frame, then 16 bits per sample.
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(dataBytes);
  for (int i = 0; i < samples; ++i) {
    // The level flips every 50 samples, so one period is 100 samples, about 220 Hz at 22050 Hz;
    // the unsigned cast keeps the two's-complement bit pattern of -2000.
    u16(static_cast<std::uint16_t>((i / 50) % 2 ? 2000 : -2000));
  }
}

// Six zero-padded hex digits, so failures print colours readably, e.g. a pure green prints as
// 00ff00.
std::string Hex(PlatColour c) {
  char text[16];
  std::snprintf(text, sizeof text, "%06x", c);
  return text;
}

// Snapshot of the whole screen taken once at construction; ok() reports whether the read-back
// worked, and tests assert it before probing any pixel.
class Screen {
 public:
  Screen() : pixels_(kW * kH) { ok_ = PlatReadScreen(pixels_.data()); }
  bool ok() const { return ok_; }
  // Row-major: pixel (x, y) sits at y·640 + x, with no bounds check.
  PlatColour At(int x, int y) const { return pixels_[y * kW + x]; }
  bool operator==(const Screen& other) const { return pixels_ == other.pixels_; }
  // Counts pixels that are not pure black in the half-open rectangle from (x1, y1) up to but not
  // including (x2, y2).
  int LitIn(int x1, int y1, int x2, int y2) const {
    int lit = 0;
    for (int y = y1; y < y2; ++y) {
      for (int x = x1; x < x2; ++x) {
        lit += At(x, y) != 0;
      }
    }
    return lit;
  }

 private:
  std::vector<std::uint32_t> pixels_;
  bool ok_ = false;
};

// Channel difference of at most `tolerance` in each of r, g, b.
bool Near(PlatColour a, PlatColour b, int tolerance) {
  // Shifts 0, 8 and 16 pick blue, green and red; bits above the 24 colour bits are never compared.
  // With tolerance 1, 0x80007f and 0x7f0080 pass.
  for (int shift = 0; shift <= 16; shift += 8) {
    const int ca = static_cast<int>((a >> shift) & 0xff);
    const int cb = static_cast<int>((b >> shift) & 0xff);
    if (std::abs(ca - cb) > tolerance) {
      return false;
    }
  }
  return true;
}

class SdlPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every fixture test gets a fresh 640×480 window, so handles and caches from an earlier test
    // never carry over.
    ASSERT_EQ(PlatInit(kW, kH, 16, 60, false, false), 0);
    // With pacing off, PlatFlip does not wait for a frame deadline, so tests that flip run at full
    // speed.
    PlatSetFramePacing(false);
    // Starts each test with opaque drawing; blend state otherwise persists across draws until
    // changed.
    PlatSetBlend(BlendNone, 255);
  }
  void TearDown() override {
    PlatSetFramePacing(true);
    PlatEnd();
  }
  // Fixture files for one test are written here through File().
  ScratchDir dir_{"myupo_sdl_test"};
};

TEST(SdlInitTest, FullScreenCoversTheDesktopWithoutAModeChange) {
  ASSERT_EQ(PlatInit(kW, kH, 16, 60, true, false), 0);
  SDL_Window* window = nullptr;
  // The test has no handle to the platform's window, so it scans SDL window IDs 1 to 63 and keeps
  // the first that exists.
  for (Uint32 id = 1; id < 64 && !window; ++id) {
    window = SDL_GetWindowFromID(id);
  }
  ASSERT_NE(window, nullptr);
  // SDL_WINDOW_FULLSCREEN_DESKTOP includes the plain fullscreen bit plus its own, so masking and
  // comparing against the whole value rejects an exclusive mode-changing full screen that sets
  // only one of them.
  EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP,
            static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP));
  EXPECT_STREQ(SDL_GetWindowTitle(window), "ミュポ");
  SDL_Renderer* renderer = SDL_GetRenderer(window);
  ASSERT_NE(renderer, nullptr);
  // The window is the display's size at its corner, so it fills the screen
  // even where no window manager honours the full-screen request.
  SDL_Rect display{};
  ASSERT_EQ(SDL_GetDisplayBounds(0, &display), 0);
  int x = -1;
  int y = -1;
  int w = 0;
  int h = 0;
  SDL_GetWindowPosition(window, &x, &y);
  SDL_GetWindowSize(window, &w, &h);
  EXPECT_EQ(x, display.x);
  EXPECT_EQ(y, display.y);
  EXPECT_EQ(w, display.w);
  EXPECT_EQ(h, display.h);
  // The cursor is hidden, and the two hints below ask for nearest-neighbour scaling and no
  // minimising when focus is lost.
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  EXPECT_STREQ(SDL_GetHint(SDL_HINT_RENDER_SCALE_QUALITY), "nearest");
  EXPECT_STREQ(SDL_GetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS), "0");
  PlatEnd();
  // PlatEnd shuts the video subsystem down entirely, not just the window.
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

// Sets or clears environment variables for one scope, then puts them back.
class ScopedEnv {
 public:
  // Records the old value and whether it existed at all, so the destructor can tell an empty
  // variable from an unset one; a null value unsets the variable.
  void Set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old ? old : "", old != nullptr});
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    // Restores in reverse order, so if one name was Set twice the value saved first, the one from
    // before the scope, is put back last and wins.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->existed) {
        setenv(it->name.c_str(), it->value.c_str(), 1);
      } else {
        unsetenv(it->name.c_str());
      }
    }
  }

 private:
  struct Saved {
    std::string name;
    std::string value;
    bool existed;
  };
  std::vector<Saved> saved_;
};

TEST(SdlInitTest, NoDisplayFailsWithOneLineNamingTheCause) {
  int init = 0;
  std::string err;
  {
    // With no driver override and neither an X11 nor a Wayland display named, SDL has no ordinary
    // screen to open; the variables come back at the end of this block, before any assertion.
    ScopedEnv env;
    env.Set("SDL_VIDEODRIVER", nullptr);
    env.Set("DISPLAY", nullptr);
    env.Set("WAYLAND_DISPLAY", nullptr);
    testing::internal::CaptureStderr();
    init = PlatInit(kW, kH, 16, 60, true, false);
    err = testing::internal::GetCapturedStderr();
  }
  // If init still succeeded, some other driver was found: an offscreen or dummy one fails the test
  // because the player would see nothing, and any other means the machine has a real display, so
  // the test is skipped.
  if (init == 0) {
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    PlatEnd();
    ASSERT_NE(driver, "offscreen") << "fell back to an invisible screen";
    ASSERT_NE(driver, "dummy") << "fell back to an invisible screen";
    GTEST_SKIP() << "this machine has a display without X11 or Wayland: " << driver;
  }
  // Only our own line: libraries may print theirs (ALSA, Wayland) too.
  const std::size_t ours = err.find("myupo: ");
  ASSERT_NE(ours, std::string::npos) << err;
  // Cuts from the prefix to the next newline; if there is none, find returns npos and substr
  // simply takes the rest of the text.
  const std::string line = err.substr(ours, err.find('\n', ours) - ours);
  EXPECT_NE(line.find("display"), std::string::npos) << line;
  // Searching again from just past the first prefix finds any second line of ours.
  EXPECT_EQ(err.find("myupo: ", ours + 1), std::string::npos) << "more than one line: " << err;
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  // The platform is left closed: nothing works, nothing crashes.
  EXPECT_EQ(PlatCreateFont(20), -1);
  PlatClear();
  PlatFlip();
  PlatEnd();
}

TEST(SdlInitTest, NoAudioDeviceMeansSilentNotFailed) {
  const ScratchDir dir("myupo_sdl_test");
  WriteWav(dir.File("a.wav"), 22050, 2205);
  int init = 0;
  {
    ScopedEnv env;
    // Naming an audio driver that does not exist makes the audio device fail to open while video
    // still starts.
    env.Set("SDL_AUDIODRIVER", "no_such_driver");
    init = PlatInit(kW, kH, 16, 60, false, false);
  }
  ASSERT_EQ(init, 0);
  const int sound = PlatLoadSound(dir.File("a.wav").c_str(), 3);
  // With no audio, loading yields -1, and every sound call below on -1 must do nothing.
  EXPECT_EQ(sound, -1);
  PlatPlaySound(sound, PlayLoop, true);
  PlatSetVolume(128, sound);
  PlatStopSound(sound);
  PlatEnd();
}

TEST_F(SdlPlatformTest, InvalidHandlesDrawAndPlayNothing) {
  const PlatCounters before = PlatGetCounters();
  // A spread of negative, zero, small and very large handles, none returned by a load in this
  // test.
  for (const int handle : {-1, -7, 0, 3, 9999}) {
    SCOPED_TRACE(handle);
    PlatDrawImage(10, 10, handle, true);
    PlatDrawImage(10, 10, handle, false);
    PlatDrawImageRot(50, 50, 2.0, 1.0, handle, true, true, true);
    PlatDrawText(10, 10, "ミュポ", kWhite, handle);
    PlatDrawTextF(10, 10, kWhite, handle, "%d", 42);
    EXPECT_EQ(PlatTextWidth("ミュポ", -1, handle), 0);
    EXPECT_EQ(PlatTextWidthF(handle, "%d", 42), 0);
    PlatPlaySound(handle, PlayLoop, true);
    PlatSetVolume(200, handle);
    PlatStopSound(handle);
  }
  // A null text with an invalid font must also draw nothing.
  PlatDrawText(10, 10, nullptr, kWhite, -1);
  const Screen screen;
  ASSERT_TRUE(screen.ok());
  EXPECT_EQ(screen.LitIn(0, 0, kW, kH), 0);
  EXPECT_EQ(Mix_Playing(-1), 0);
  // Unchanged counters show every call gave up before creating a texture or rasterising any text.
  EXPECT_EQ(PlatGetCounters().texturesCreated, before.texturesCreated);
  EXPECT_EQ(PlatGetCounters().textsRasterised, before.textsRasterised);
}

TEST_F(SdlPlatformTest, MissingOrBrokenFilesGiveInvalidHandles) {
  {
    // A file with a .png name but plain text inside, so the decoder fails rather than the open.
    std::ofstream junk(dir_.File("junk.png"));
    junk << "not a png";
  }
  for (const std::string& path : {dir_.File("missing.png"), dir_.File("junk.png")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(PlatLoadImage(path.c_str()), -1);
    // Prefilled with values other than -1, so the test proves a failed load writes -1 into every
    // slot it was given.
    int handles[4] = {5, 6, 7, 8};
    EXPECT_EQ(PlatLoadFrames(path.c_str(), 4, 2, 2, 8, 8, handles), -1);
    for (const int handle : handles) {
      EXPECT_EQ(handle, -1);
    }
    EXPECT_EQ(PlatLoadSound(path.c_str(), 3), -1);
  }
  // A null path fails like a missing file.
  EXPECT_EQ(PlatLoadImage(nullptr), -1);
  EXPECT_EQ(PlatLoadSound(dir_.File("missing.wav").c_str(), 3), -1);
}

TEST_F(SdlPlatformTest, FramesAreCutInReadingOrder) {
  // 3 across, 2 down, cells of 8×6; each cell its own colour.
  const PlatColour cellColour[6] = {0x102030, 0x405060, 0x708090, 0xa0b0c0, 0xd0e0f0, 0x30f010};
  // Maps a pixel to its cell in reading order, e.g. (17, 7) is row 7/6 = 1, column 17/8 = 2, so
  // cell 1·3 + 2 = 5.
  const auto cellAt = [](int x, int y) { return (y / 6) * 3 + x / 8; };
  WritePng(dir_.File("sheet.png"), 24, 12, true, [&](int x, int y) {
    const PlatColour c = cellColour[cellAt(x, y)];
    return Rgba{static_cast<Uint8>(c >> 16), static_cast<Uint8>(c >> 8), static_cast<Uint8>(c), 255};
  });
  // The first five slots start at -2 so each write shows; slot 5 is a sentinel beyond the count.
  int handles[6] = {-2, -2, -2, -2, -2, 12345};
  // The arguments read as count 5, 3 across, 2 down, cells 8×6, so only five of the six cells are
  // cut and the last one is left out.
  ASSERT_EQ(PlatLoadFrames(dir_.File("sheet.png").c_str(), 5, 3, 2, 8, 6, handles), 0);
  EXPECT_EQ(handles[5], 12345) << "wrote past count";
  // Five distinct values means every frame got its own handle.
  EXPECT_EQ(std::set<int>(handles, handles + 5).size(), 5u);
  for (int i = 0; i < 5; ++i) {
    ASSERT_GE(handles[i], 0);
    // Frames are drawn 20 pixels apart, more than their 8-pixel width, so none overlap.
    PlatDrawImage(20 + 20 * i, 40, handles[i], true);
  }
  const Screen screen;
  ASSERT_TRUE(screen.ok());
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const int x = 20 + 20 * i;
    // Frame i must show cell i's colour at its top-left and bottom-right corners, which holds only
    // if cells are cut left to right, then row by row: frame 3 is the first cell of the second
    // row. The probes after these check the frame is exactly 8×6.
    EXPECT_EQ(Hex(screen.At(x, 40)), Hex(cellColour[i]));
    EXPECT_EQ(Hex(screen.At(x + 7, 45)), Hex(cellColour[i]));
    EXPECT_EQ(screen.At(x + 8, 40), 0u) << "cell wider than 8";
    EXPECT_EQ(screen.At(x, 46), 0u) << "cell taller than 6";
    EXPECT_EQ(screen.At(x - 1, 40), 0u);
  }
}

// One probe of the transparency test: which fixture, whether it is drawn transparent, and which
// pixel of the one-row image is checked.
struct TransparencyCase {
  const char* name;
  bool alphaFile;
  bool transparent;
  int pixel;            // which pixel of the fixture
  PlatColour expected;  // kBlue: the background shows through
};

// The RGB fixture: black, then green-ish. The RGBA fixture: opaque black,
// fully transparent green, opaque red, half-transparent white.
const TransparencyCase kTransparencyCases[] = {
    {"rgb black keyed", false, true, 0, kBlue},
    {"rgb colour kept", false, true, 1, 0x0ac81e},
    {"rgb black drawn when opaque", false, false, 0, 0x000000},
    {"rgb colour drawn when opaque", false, false, 1, 0x0ac81e},
    {"rgba opaque black is not keyed", true, true, 0, 0x000000},
    {"rgba alpha 0 hidden", true, true, 1, kBlue},
    {"rgba opaque colour", true, true, 2, 0xc80a0a},
    {"rgba half alpha blends", true, true, 3, 0x8080ff},
    {"rgba opaque black when opaque", true, false, 0, 0x000000},
    {"rgba alpha ignored when opaque", true, false, 1, 0x00ff00},
    {"rgba half alpha ignored when opaque", true, false, 3, 0xffffff},
};

TEST_F(SdlPlatformTest, TransparencyComesFromAlphaOrElseBlackKey) {
  WritePng(dir_.File("rgb.png"), 2, 1, false, [](int x, int) {
    return x == 0 ? Rgba{0, 0, 0, 255} : Rgba{10, 200, 30, 255};
  });
  WritePng(dir_.File("rgba.png"), 4, 1, true, [](int x, int) {
    const Rgba pixels[4] = {{0, 0, 0, 255}, {0, 255, 0, 0}, {200, 10, 10, 255}, {255, 255, 255, 128}};
    return pixels[x];
  });
  // Guard the fixtures: the RGB file really has no alpha channel.
  SDL_Surface* rgb = IMG_Load(dir_.File("rgb.png").c_str());
  ASSERT_NE(rgb, nullptr);
  EXPECT_FALSE(SDL_ISPIXELFORMAT_ALPHA(rgb->format->format));
  SDL_FreeSurface(rgb);

  const int rgbImage = PlatLoadImage(dir_.File("rgb.png").c_str());
  const int rgbaImage = PlatLoadImage(dir_.File("rgba.png").c_str());
  ASSERT_GE(rgbImage, 0);
  ASSERT_GE(rgbaImage, 0);
  // A blue background, so any pixel the draw leaves alone reads as kBlue.
  PlatDrawBox(0, 0, kW, kH, kBlue, true);
  const int count = static_cast<int>(std::size(kTransparencyCases));
  for (int i = 0; i < count; ++i) {
    const TransparencyCase& c = kTransparencyCases[i];
    // Each case draws its image so the wanted pixel lands at (10 + 10i, 20).
    PlatDrawImage(10 + 10 * i - c.pixel, 20, c.alphaFile ? rgbaImage : rgbImage, c.transparent);
  }
  const Screen screen;
  ASSERT_TRUE(screen.ok());
  for (int i = 0; i < count; ++i) {
    const TransparencyCase& c = kTransparencyCases[i];
    // The software blender divides by 256, not 255: allow two steps.
    EXPECT_TRUE(Near(screen.At(10 + 10 * i, 20), c.expected, 2))
        << c.name << ": got " << Hex(screen.At(10 + 10 * i, 20)) << " want " << Hex(c.expected);
  }
}

TEST_F(SdlPlatformTest, SteadyImageDrawsCreateNoTextures) {
  // One grey 4×4 image serves every draw path in the frame below.
  WritePng(dir_.File("a.png"), 4, 4, false, [](int, int) { return Rgba{90, 90, 90, 255}; });
  const int image = PlatLoadImage(dir_.File("a.png").c_str());
  ASSERT_GE(image, 0);
  // One frame touches each image path: keyed, opaque, alpha-blended at 100 and rotated with a
  // mirror, then flips.
  const auto frame = [image] {
    PlatClear();
    PlatDrawImage(0, 0, image, true);
    PlatDrawImage(10, 0, image, false);
    PlatSetBlend(BlendAlpha, 100);
    PlatDrawImage(20, 0, image, false);
    PlatDrawImageRot(40, 40, 1.5, 0.3, image, false, true, false);
    PlatSetBlend(BlendNone, 255);
    PlatFlip();
  };
  frame();
  // The first frame may create textures as it warms up; the second, drawing the same things, must
  // create none.
  const PlatCounters warm = PlatGetCounters();
  frame();
  EXPECT_EQ(PlatGetCounters().texturesCreated, warm.texturesCreated);
}

// A pixel to check; coloured true expects the case's colour there, false expects black.
struct Probe {
  int x;
  int y;
  bool coloured;
};

// A box drawn from (x1, y1) to (x2, y2), where the far edges lie outside the box, with the pixels
// to check.
struct BoxCase {
  const char* name;
  int x1, y1, x2, y2;
  bool filled;
  std::vector<Probe> probes;
};

TEST_F(SdlPlatformTest, BoxesExcludeTheirFarEdges) {
  // The filled box covers x 10 to 29 and y 20 to 24. The outline lights only its ring at x 100 and
  // 109 and y 100 and 107, leaving the inside black. A zero-width box draws nothing, and a
  // reversed box, with x2 below x1, draws nothing rather than being swapped.
  const std::vector<BoxCase> cases = {
      {"filled",
       10,
       20,
       30,
       25,
       true,
       {{10, 20, true}, {29, 24, true}, {30, 20, false}, {10, 25, false}, {9, 20, false}, {10, 19, false}}},
      {"outline",
       100,
       100,
       110,
       108,
       false,
       {{100, 100, true},
        {109, 100, true},
        {100, 107, true},
        {109, 107, true},
        {105, 100, true},
        {101, 101, false},
        {108, 106, false},
        {110, 100, false},
        {100, 108, false}}},
      {"whole screen", 0, 0, kW, kH, true, {{0, 0, true}, {639, 479, true}, {639, 0, true}, {0, 479, true}}},
      {"zero width", 200, 200, 200, 210, true, {{200, 200, false}, {199, 200, false}}},
      {"reversed", 300, 300, 290, 310, true, {{295, 305, false}, {290, 300, false}}},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared before each case, so one box never shows through in the next.
    PlatClear();
    PlatDrawBox(c.x1, c.y1, c.x2, c.y2, kRed, c.filled);
    const Screen screen;
    ASSERT_TRUE(screen.ok());
    for (const Probe& p : c.probes) {
      EXPECT_EQ(screen.At(p.x, p.y), p.coloured ? kRed : 0u) << "at " << p.x << "," << p.y;
    }
  }
}

TEST_F(SdlPlatformTest, DotLightsExactlyOnePixel) {
  PlatDrawDot(3, 4, 0x123456);
  const Screen screen;
  ASSERT_TRUE(screen.ok());
  EXPECT_EQ(screen.At(3, 4), 0x123456u);
  // A whole-screen count of 1 proves no neighbour was lit as well.
  EXPECT_EQ(screen.LitIn(0, 0, kW, kH), 1);
}

TEST_F(SdlPlatformTest, ClearBlacksOutEverything) {
  PlatDrawBox(0, 0, kW, kH, kWhite, true);
  PlatClear();
  const Screen screen;
  ASSERT_TRUE(screen.ok());
  EXPECT_EQ(screen.LitIn(0, 0, kW, kH), 0);
}

// One blend setting and the colour expected where red is drawn over blue.
struct BlendCase {
  const char* name;
  PlatBlendMode mode;
  int alpha;
  PlatColour expected;  // red drawn over blue
};

TEST_F(SdlPlatformTest, BlendAppliesToBoxesDotsAndImagesUntilChanged) {
  WritePng(dir_.File("red.png"), 2, 2, false, [](int x, int) {
    return x == 0 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 0, 255};
  });
  const int image = PlatLoadImage(dir_.File("red.png").c_str());
  ASSERT_GE(image, 0);
  // At alpha 128 red falls to about half, 0x80, and blue keeps about half, 0x7f. Alpha is clamped
  // to 0 to 255, so 300 draws full red and -20 leaves the blue untouched; BlendNone ignores alpha
  // entirely.
  const BlendCase cases[] = {
      {"alpha 128", BlendAlpha, 128, 0x80007f},      {"none ignores alpha", BlendNone, 128, kRed},
      {"alpha clamped high", BlendAlpha, 300, kRed}, {"alpha clamped low", BlendAlpha, -20, kBlue},
      {"alpha 255", BlendAlpha, 255, kRed},
  };
  for (const BlendCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case repaints an opaque blue background first, since blend state lasts until it is
    // changed.
    PlatSetBlend(BlendNone, 255);
    PlatDrawBox(0, 0, kW, kH, kBlue, true);
    PlatSetBlend(c.mode, c.alpha);
    PlatDrawBox(10, 10, 20, 20, kRed, true);
    PlatDrawDot(30, 10, kRed);
    // The image's left column is red, so its top-left pixel tests the image path both keyed and
    // opaque.
    PlatDrawImage(40, 10, image, true);
    PlatDrawImage(50, 10, image, false);
    const Screen screen;
    ASSERT_TRUE(screen.ok());
    EXPECT_TRUE(Near(screen.At(15, 15), c.expected, 1)) << "box " << Hex(screen.At(15, 15));
    EXPECT_TRUE(Near(screen.At(30, 10), c.expected, 1)) << "dot " << Hex(screen.At(30, 10));
    EXPECT_TRUE(Near(screen.At(40, 10), c.expected, 1)) << "image " << Hex(screen.At(40, 10));
    EXPECT_TRUE(Near(screen.At(50, 10), c.expected, 1)) << "opaque image " << Hex(screen.At(50, 10));
  }
  // Keyed black is drawn by an opaque draw, so at alpha 128 it darkens.
  PlatSetBlend(BlendNone, 255);
  PlatDrawBox(0, 0, kW, kH, kBlue, true);
  PlatSetBlend(BlendAlpha, 128);
  PlatDrawImage(50, 10, image, false);
  PlatDrawImage(60, 10, image, true);
  const Screen screen;
  ASSERT_TRUE(screen.ok());
  // Pixel (51, 10) is the image's black column, drawn by the opaque draw at alpha 128, so half the
  // blue remains, 0x00007f; the keyed draw skips its black, so (61, 10) stays exactly blue.
  EXPECT_TRUE(Near(screen.At(51, 10), 0x00007f, 1)) << Hex(screen.At(51, 10));
  EXPECT_EQ(screen.At(61, 10), kBlue);
}

TEST_F(SdlPlatformTest, RotatedImagesAreCentredTurnedClockwiseAndMirrored) {
  // 8×4: left half red, right half green, bottom-right quarter white.
  WritePng(dir_.File("rot.png"), 8, 4, true, [](int x, int y) {
    if (x < 4) {
      return Rgba{255, 0, 0, 255};
    }
    return y < 2 ? Rgba{0, 255, 0, 255} : Rgba{255, 255, 255, 255};
  });
  const int image = PlatLoadImage(dir_.File("rot.png").c_str());
  ASSERT_GE(image, 0);
  struct Case {
    const char* name;
    double scale;
    double angle;
    bool mirrorX, mirrorY;
    std::vector<std::pair<Probe, PlatColour>> probes;
  };
  // Angles are in radians: a quarter turn is π/2.
  const double quarter = std::numbers::pi / 2;
  // Centred on (100, 100), the plain 8×4 image covers x 96 to 103 and y 98 to 101; at scale 2 it
  // covers x 92 to 107 and y 96 to 103. A quarter turn makes it 4×8 over x 98 to 101 and y 96 to
  // 103. Mirroring x swaps the red and green halves; mirroring y swaps green and white; a half
  // turn takes the white bottom-right corner to the top left.
  const std::vector<Case> cases = {
      {"plain",
       1.0,
       0.0,
       false,
       false,
       {{{96, 98, true}, kRed},
        {{103, 98, true}, 0x00ff00},
        {{103, 101, true}, kWhite},
        {{95, 98, false}, 0},
        {{104, 98, false}, 0},
        {{96, 97, false}, 0},
        {{96, 102, false}, 0}}},
      {"mirror x",
       1.0,
       0.0,
       true,
       false,
       {{{96, 98, true}, 0x00ff00}, {{96, 101, true}, kWhite}, {{103, 98, true}, kRed}}},
      {"mirror y", 1.0, 0.0, false, true, {{{103, 98, true}, kWhite}, {{103, 101, true}, 0x00ff00}}},
      {"half turn", 1.0, 2 * quarter, false, false, {{{97, 99, true}, kWhite}, {{102, 100, true}, kRed}}},
      {"scaled",
       2.0,
       0.0,
       false,
       false,
       {{{92, 96, true}, kRed},
        {{107, 103, true}, kWhite},
        {{91, 96, false}, 0},
        {{108, 103, false}, 0},
        {{92, 95, false}, 0},
        {{107, 104, false}, 0}}},
      // A quarter turn clockwise brings the left (red) half to the top.
      {"quarter turn",
       1.0,
       quarter,
       false,
       false,
       {{{99, 97, true}, kRed}, {{100, 102, true}, 0x00ff00}, {{98, 102, true}, kWhite}, {{96, 100, false}, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlatClear();
    // Drawn transparent, centred at (100, 100), with the case's scale, angle and mirrors.
    PlatDrawImageRot(100, 100, c.scale, c.angle, image, true, c.mirrorX, c.mirrorY);
    const Screen screen;
    ASSERT_TRUE(screen.ok());
    for (const auto& [probe, colour] : c.probes) {
      EXPECT_EQ(Hex(screen.At(probe.x, probe.y)), Hex(probe.coloured ? colour : 0))
          << "at " << probe.x << "," << probe.y;
    }
  }
}

class SdlTextTest : public SdlPlatformTest {
 protected:
  void SetUp() override {
    SdlPlatformTest::SetUp();
    // Every text test needs a 20-pixel font with Japanese glyphs; without one each test stops
    // here.
    font_ = PlatCreateFont(20);
    ASSERT_GE(font_, 0) << "no Japanese face found";
  }
  int font_ = -1;
};

TEST_F(SdlTextTest, FontSizesOutsideRangeGiveNoFont) {
  // A size of zero or below gives no font.
  EXPECT_EQ(PlatCreateFont(0), -1);
  EXPECT_EQ(PlatCreateFont(-3), -1);
  // Another size gets its own handle, not the existing font's.
  EXPECT_NE(PlatCreateFont(16), font_);
}

// IPAGothic is monospaced: kana take the full pixel size, Latin half of it.
// A proportional or fallback face gives other widths.
TEST_F(SdlTextTest, WidthsMatchIPAGothicMetrics) {
  struct Case {
    const char* text;
    int length;
    int expected;
  };
  // Each kana is three bytes in UTF-8, so length 3 covers ミ only and gives 20; -1 measures up to
  // the terminating NUL; length 0 and the empty text give 0; each Latin letter is 10.
  const Case cases[] = {
      {"ミュポ", -1, 60}, {"ミュポ", 3, 20},  // the bytes of ミ only
      {"ミュポ", 0, 0},   {"AB", -1, 20},    {"", -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(c.length));
    EXPECT_EQ(PlatTextWidth(c.text, c.length, font_), c.expected);
    // Again from the width cache.
    EXPECT_EQ(PlatTextWidth(c.text, c.length, font_), c.expected);
  }
  // "123点" is three Latin digits at 10 plus one kanji at 20, so 50.
  EXPECT_EQ(PlatTextWidthF(font_, "%d点", 123), 50);
  // Widths are remembered per font, not per text alone.
  const int small = PlatCreateFont(16);
  ASSERT_GE(small, 0);
  // At 16 pixels the three kana are 3·16 = 48, showing the cached 60 of the 20-pixel font is not
  // reused.
  EXPECT_EQ(PlatTextWidth("ミュポ", -1, small), 48);
  EXPECT_EQ(PlatTextWidth("ミュポ", -1, font_), 60);
}

TEST_F(SdlTextTest, TextShowsAndEachRenderingIsRasterisedOnce) {
  const PlatCounters start = PlatGetCounters();
  PlatDrawText(10, 10, "ミュポ", kWhite, font_);
  const Screen screen;
  ASSERT_TRUE(screen.ok());
  // Three kana at 20 pixels fit within 60×30 from (10, 10); nothing may be lit below y 40 or right
  // of x 70.
  EXPECT_GT(screen.LitIn(10, 10, 70, 40), 20);
  EXPECT_EQ(screen.LitIn(0, 40, kW, kH), 0);
  EXPECT_EQ(screen.LitIn(70, 0, kW, kH), 0);
  EXPECT_EQ(PlatGetCounters().textsRasterised, start.textsRasterised + 1);
  EXPECT_EQ(PlatGetCounters().texturesCreated, start.texturesCreated + 1);

  struct Step {
    const char* name;
    std::function<void()> draw;
    long newRasters;
  };
  // Same size as font_ but a separate handle, to show texts are cached per handle.
  const int otherFont = PlatCreateFont(20);
  ASSERT_GE(otherFont, 0);
  // The cache key is the final bytes, the colour and the font handle: the same format result hits,
  // while another colour, another font or a prefix misses.
  const Step steps[] = {
      {"same text again", [&] { PlatDrawText(100, 10, "ミュポ", kWhite, font_); }, 0},
      {"another colour", [&] { PlatDrawText(100, 10, "ミュポ", kRed, font_); }, 1},
      {"another font", [&] { PlatDrawText(100, 10, "ミュポ", kWhite, otherFont); }, 1},
      {"formatted to the same bytes", [&] { PlatDrawTextF(100, 10, kWhite, font_, "%s", "ミュポ"); }, 0},
      {"a prefix is another text", [&] { PlatDrawText(100, 10, "ミュ", kWhite, font_); }, 1},
      {"formatted new text", [&] { PlatDrawTextF(100, 10, kWhite, font_, "%d", 7); }, 1},
      {"formatted again", [&] { PlatDrawTextF(100, 10, kWhite, font_, "%d", 7); }, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const PlatCounters before = PlatGetCounters();
    step.draw();
    // Each new rasterisation creates exactly one texture, and a cache hit creates none.
    EXPECT_EQ(PlatGetCounters().textsRasterised - before.textsRasterised, step.newRasters);
    EXPECT_EQ(PlatGetCounters().texturesCreated - before.texturesCreated, step.newRasters);
  }
}

TEST_F(SdlTextTest, NewlineStartsTheNextLineOneLineSkipDownAtTheSameX) {
  PlatDrawText(30, 10, "ミ\nポ", kWhite, font_);
  const Screen twoLines;
  ASSERT_TRUE(twoLines.ok());
  PlatClear();
  // IPAGothic at 20 px has a 20 px line skip.
  PlatDrawText(30, 10, "ミ", kWhite, font_);
  PlatDrawText(30, 30, "ポ", kWhite, font_);
  const Screen separate;
  ASSERT_TRUE(separate.ok());
  // Guards that the second line really drew, so the comparison below is not two blank screens.
  EXPECT_GT(separate.LitIn(30, 30, 50, 50), 10);
  // The newline draw must match, pixel for pixel, ミ at y 10 and ポ at y 30.
  EXPECT_TRUE(twoLines == separate);
}

TEST_F(SdlTextTest, DefaultFontDrawsFormattedText) {
  // The default font needs no handle, and its formatted text is cached like any other.
  PlatDrawTextDefF(5, 5, kWhite, "得点 %d", 120);
  const Screen screen;
  ASSERT_TRUE(screen.ok());
  EXPECT_GT(screen.LitIn(5, 5, 100, 30), 10);
  const PlatCounters warm = PlatGetCounters();
  PlatDrawTextDefF(5, 5, kWhite, "得点 %d", 120);
  EXPECT_EQ(PlatGetCounters().textsRasterised, warm.textsRasterised);
}

TEST_F(SdlTextTest, TextCacheDropsTheLeastRecentlyUsedPastItsBound) {
  const PlatCounters start = PlatGetCounters();
  // Keep touching the first text while 600 others pass through: a
  // least-recently-used cache keeps it, a first-in-first-out one would not.
  PlatDrawText(0, 0, "keep", kWhite, font_);
  // 600 new texts pass through, each followed by another draw of "keep".
  for (int i = 1; i <= 600; ++i) {
    PlatDrawTextF(0, 0, kWhite, font_, "t%d", i);
    PlatDrawText(0, 0, "keep", kWhite, font_);
  }
  // 601 is "keep" once plus the 600 others: "keep" was never rasterised again.
  EXPECT_EQ(PlatGetCounters().textsRasterised - start.textsRasterised, 601);
  const auto rastersFor = [this](const char* text) {
    const long before = PlatGetCounters().textsRasterised;
    PlatDrawText(0, 0, text, kWhite, font_);
    return PlatGetCounters().textsRasterised - before;
  };
  // "t1" is checked last, so rasterising it again cannot push out the other two before they are
  // checked; it is gone only if the bound is below the 601 distinct texts drawn.
  EXPECT_EQ(rastersFor("t600"), 0);
  EXPECT_EQ(rastersFor("keep"), 0);
  EXPECT_EQ(rastersFor("t1"), 1) << "the cache is unbounded";
}

TEST_F(SdlPlatformTest, RandomCoversBothEndsAndNothingElse) {
  for (const int max : {0, 1, 2, 7, 100}) {
    SCOPED_TRACE(max);
    // One slot per possible result, 0 to max; the range asserts stop the test before any index
    // outside it.
    std::vector<int> seen(max + 1);
    for (int i = 0; i < 20000; ++i) {
      const int r = PlatRandom(max);
      ASSERT_GE(r, 0);
      ASSERT_LE(r, max);
      ++seen[r];
    }
    for (int v = 0; v <= max; ++v) {
      EXPECT_GT(seen[v], 0) << "never drew " << v;
    }
  }
  // A negative max gives 0.
  EXPECT_EQ(PlatRandom(-5), 0);
}

TEST_F(SdlPlatformTest, NowMsIsNonNegativeAndDoesNotRunBackwards) {
  // Over 1000 reads the clock must stay non-negative and never go backwards.
  int previous = PlatNowMs();
  for (int i = 0; i < 1000; ++i) {
    const int now = PlatNowMs();
    ASSERT_GE(now, 0);
    ASSERT_GE(now, previous);
    previous = now;
  }
}

TEST(SdlColourTest, PacksAndClampsChannels) {
  struct Case {
    int r, g, b;
    PlatColour expected;
  };
  // Red is packed highest and each channel is clamped to 0 to 255, so (300, -1, 128) packs to
  // ff0080.
  const Case cases[] = {
      {1, 2, 3, 0x010203}, {255, 0, 0, 0xff0000}, {0, 0, 255, 0x0000ff}, {300, -1, 128, 0xff0080}, {0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(PlatColor(c.r, c.g, c.b)), Hex(c.expected)) << c.r << "," << c.g << "," << c.b;
  }
}

class SdlSoundTest : public SdlPlatformTest {
 protected:
  void SetUp() override {
    SdlPlatformTest::SetUp();
    // Ten seconds: long enough to be still playing whenever the test looks.
    WriteWav(dir_.File("long.wav"), 22050, 22050 * 10);
    WriteWav(dir_.File("short.wav"), 22050, 220);
  }
  // Counts mixer channels whose volume equals the given value; passing -1 to Mix_Volume or
  // Mix_AllocateChannels only queries.
  static int ChannelsAtVolume(int volume) {
    int count = 0;
    for (int ch = 0; ch < Mix_AllocateChannels(-1); ++ch) {
      count += Mix_Volume(ch, -1) == volume;
    }
    return count;
  }
};

TEST_F(SdlSoundTest, EachSoundPlaysOnItsOwnVoicesInTurn) {
  // The last argument is the number of voices: a gets three, b two, so at least five channels must
  // exist.
  const int a = PlatLoadSound(dir_.File("long.wav").c_str(), 3);
  const int b = PlatLoadSound(dir_.File("long.wav").c_str(), 2);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_NE(a, b);
  EXPECT_GE(Mix_AllocateChannels(-1), 5);
  // Each play takes the sound's next voice, so one, two, then three channels are playing.
  for (int expected = 1; expected <= 3; ++expected) {
    PlatPlaySound(a, PlayOnce, true);
    EXPECT_EQ(Mix_Playing(-1), expected);
  }
  PlatPlaySound(a, PlayOnce, true);  // back to its first voice, cut and restarted
  EXPECT_EQ(Mix_Playing(-1), 3);
  PlatPlaySound(b, PlayLoop, true);
  EXPECT_EQ(Mix_Playing(-1), 4);
  // Stopping a sound silences all its voices, leaving only b's.
  PlatStopSound(a);
  EXPECT_EQ(Mix_Playing(-1), 1);
  PlatStopSound(b);
  EXPECT_EQ(Mix_Playing(-1), 0);
}

TEST_F(SdlSoundTest, LoopKeepsPlayingAfterAOncePlayHasEnded) {
  // Two sounds of one voice each, from the same short file.
  const int once = PlatLoadSound(dir_.File("short.wav").c_str(), 1);
  const int loop = PlatLoadSound(dir_.File("short.wav").c_str(), 1);
  ASSERT_GE(once, 0);
  ASSERT_GE(loop, 0);
  PlatPlaySound(once, PlayOnce, true);
  PlatPlaySound(loop, PlayLoop, true);
  // 10 ms of sound: wait (boundedly) for the single play to end.
  for (int i = 0; i < 300 && Mix_Playing(-1) == 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(Mix_Playing(-1), 1) << "the single play never ended";
  PlatStopSound(loop);
  EXPECT_EQ(Mix_Playing(-1), 0);
}

TEST_F(SdlSoundTest, VolumeAppliesToAllTheSoundsVoicesNowAndOnLaterPlays) {
  const int a = PlatLoadSound(dir_.File("long.wav").c_str(), 3);
  const int b = PlatLoadSound(dir_.File("long.wav").c_str(), 3);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  // PlatMixVolume(128) is 23, so a's three voices drop to 23 at once, before any play, while b's
  // three stay at MIX_MAX_VOLUME.
  PlatSetVolume(128, a);
  EXPECT_EQ(ChannelsAtVolume(23), 3);
  EXPECT_EQ(ChannelsAtVolume(MIX_MAX_VOLUME), 3);
  PlatPlaySound(a, PlayLoop, true);
  PlatPlaySound(b, PlayLoop, true);
  // Playing keeps the volume set earlier rather than resetting it.
  EXPECT_EQ(ChannelsAtVolume(23), 3);
  PlatSetVolume(0, a);
  PlatSetVolume(255, b);
  // 0 maps to silence and 255 to MIX_MAX_VOLUME, one sound's voices each.
  EXPECT_EQ(ChannelsAtVolume(0), 3);
  EXPECT_EQ(ChannelsAtVolume(MIX_MAX_VOLUME), 3);
  PlatStopSound(a);
  PlatStopSound(b);
}

TEST(SdlVolumeTest, FollowsTheFiftyLogCurve) {
  struct Case {
    int volume;
    int mix;
  };
  // round(128 · 10^(50·log10(v/255) / 20)), floored at -100 dB.
  const Case cases[] = {
      {-5, 0}, {0, 0}, {1, 0}, {27, 0}, {28, 1}, {128, 23}, {200, 70}, {254, 127}, {255, 128}, {400, 128},
  };
  // Worked example: for 128, 50·log10(128/255) is about -15 dB, 10^(-15/20) is about 0.179, and
  // 128 times that rounds to 23; 27 gives about 0.47 and rounds to 0, while 28 gives about 0.51
  // and rounds to 1. Inputs outside 0 to 255 are clamped.
  for (const Case& c : cases) {
    EXPECT_EQ(PlatMixVolume(c.volume), c.mix) << c.volume;
  }
  std::set<int> levels;
  for (int v = 0; v <= 255; ++v) {
    if (v > 0) {
      // Each step up in volume never makes the sound quieter.
      EXPECT_GE(PlatMixVolume(v), PlatMixVolume(v - 1)) << v;
    }
    levels.insert(PlatMixVolume(v));
  }
  EXPECT_EQ(levels.size(), 124u);  // silence and 123 audible steps
}

TEST_F(SdlPlatformTest, PumpReportsQuitAndKeepsReportingIt) {
  EXPECT_EQ(PlatPump(), 0);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  // A quit event pushed straight into SDL's queue, as closing the window would.
  ASSERT_EQ(SDL_PushEvent(&quit), 1);
  EXPECT_NE(PlatPump(), 0);
  // Quit stays reported on later pumps, not just once.
  EXPECT_NE(PlatPump(), 0);
  PlatEnd();
  // A restart clears the quit state.
  ASSERT_EQ(PlatInit(kW, kH, 16, 60, false, false), 0);
  EXPECT_EQ(PlatPump(), 0) << "a new window starts open";
}

TEST_F(SdlPlatformTest, OnlyTheThreeGameKeysAreRead) {
  // Nothing is pressed on a headless display; codes outside the game's three
  // must read up without touching the keyboard array out of range.
  for (const int scan : {ScanSpace, ScanEsc, ScanD, 0, 2, 56, 58, 255, 100000, -1}) {
    EXPECT_EQ(PlatKeyDown(scan), 0) << scan;
  }
}

TEST_F(SdlPlatformTest, EndTwiceIsSafeAndAfterwardsNothingHappens) {
  WritePng(dir_.File("a.png"), 2, 2, false, [](int, int) { return Rgba{1, 2, 3, 255}; });
  WriteWav(dir_.File("a.wav"), 22050, 2205);
  const int image = PlatLoadImage(dir_.File("a.png").c_str());
  const int font = PlatCreateFont(20);
  ASSERT_GE(image, 0);
  ASSERT_GE(font, 0);
  // A second PlatEnd after the first must do nothing.
  PlatEnd();
  PlatEnd();
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  // After the end, loads fail and old handles name nothing; every draw below does nothing.
  EXPECT_EQ(PlatLoadImage(dir_.File("a.png").c_str()), -1);
  EXPECT_EQ(PlatLoadSound(dir_.File("a.wav").c_str(), 3), -1);
  EXPECT_EQ(PlatCreateFont(20), -1);
  EXPECT_EQ(PlatTextWidth("ミ", -1, font), 0);
  PlatClear();
  PlatDrawImage(0, 0, image, true);
  PlatDrawText(0, 0, "ミ", kWhite, font);
  PlatDrawTextDefF(0, 0, kWhite, "%d", 1);
  PlatDrawBox(0, 0, 10, 10, kRed, true);
  PlatDrawDot(0, 0, kRed);
  PlatFlip();
  // Pump reports quit once the platform is closed, so a game loop would stop.
  EXPECT_NE(PlatPump(), 0);
  std::vector<std::uint32_t> pixels(kW * kH);
  EXPECT_FALSE(PlatReadScreen(pixels.data()));
}

TEST(SdlPacingTest, DeadlinesAdvanceByWholePeriodsAndResyncAfterAStall) {
  struct Case {
    const char* name;
    long long now, deadline, period, expected;
  };
  // Deadlines advance by one period from the old deadline while now is late by up to three
  // periods; the cases put the cut between now 64 and 65, that is 48 ns past the old deadline of
  // 16, after which the schedule restarts from now.
  const Case cases[] = {
      {"on time", 10, 16, 16, 32},
      {"slightly late keeps the schedule", 40, 16, 16, 32},
      {"two frames late still catches up", 64, 16, 16, 32},
      {"a stall restarts from now", 65, 16, 16, 65},
      {"long stall", 5000, 16, 16, 5000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlatNextDeadlineNs(c.now, c.deadline, c.period), c.expected) << c.name;
  }
}

TEST(SdlPacingTest, VsyncIsTrustedOnlyWhenItHoldsNearSixtyHertz) {
  struct Case {
    int displayHz;
    double presentMs;
    bool usable;
  };
  // Only a reported 59 to 61 Hz with presents near 16.7 ms passes; an unknown rate of 0, faster or
  // slower displays, presents that return at once (0.05 ms) and presents that take two refreshes
  // (33.3 ms) all fail.
  const Case cases[] = {
      {60, 16.7, true},  {59, 16.9, true},  {61, 16.4, true},  {0, 16.7, false},  {144, 6.9, false},
      {120, 8.3, false}, {60, 0.05, false}, {60, 33.3, false}, {75, 13.3, false}, {50, 20.0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlatVsyncUsable(c.displayHz, c.presentMs, 60), c.usable)
        << c.displayHz << " Hz, " << c.presentMs << " ms";
  }
}

}  // namespace

// PlatEnd forgets everything: handles, cached texts, counters, blend and
// pacing, so a second start behaves as the first.
TEST(SdlRestartTest, PlatEndForgetsEveryHandleCacheAndSetting) {
  const ScratchDir dir("myupo_sdl_test");
  WritePng(dir.File("a.png"), 4, 4, false, [](int, int) { return Rgba{200, 10, 10, 255}; });
  ASSERT_EQ(PlatInit(kW, kH, 16, 60, false, false), 0);
  PlatSetFramePacing(false);
  const int image = PlatLoadImage(dir.File("a.png").c_str());
  const int font = PlatCreateFont(20);
  ASSERT_GE(image, 0);
  PlatDrawText(0, 0, "ミュポ", PlatColor(255, 255, 255), font);
  // Alpha 0 would make every later draw invisible if the setting survived the restart.
  PlatSetBlend(BlendAlpha, 0);
  EXPECT_GT(PlatGetCounters().texturesCreated, 0);
  PlatEnd();

  // Counters are zeroed by PlatEnd itself, before any new start.
  EXPECT_EQ(PlatGetCounters().texturesCreated, 0);
  EXPECT_EQ(PlatGetCounters().textsRasterised, 0);
  ASSERT_EQ(PlatInit(kW, kH, 16, 60, false, false), 0);
  PlatSetFramePacing(false);
  // The old image handle names nothing now; blending is off again.
  PlatDrawImage(0, 0, image, false);
  {
    const Screen screen;
    ASSERT_TRUE(screen.ok());
    EXPECT_EQ(screen.LitIn(0, 0, kW, kH), 0);
  }
  // The text is rasterised afresh: the cache went with the old renderer.
  const long rastersBefore = PlatGetCounters().textsRasterised;
  // A new font handle, since the old one died with the restart.
  const int newFont = PlatCreateFont(20);
  PlatDrawText(0, 0, "ミュポ", PlatColor(255, 255, 255), newFont);
  EXPECT_EQ(PlatGetCounters().textsRasterised, rastersBefore + 1);
  {
    const Screen screen;
    ASSERT_TRUE(screen.ok());
    // Lit pixels show the alpha-0 blend was not carried over.
    EXPECT_GT(screen.LitIn(0, 0, 100, 30), 0);  // drawn at full alpha
  }
  PlatSetFramePacing(true);
  PlatEnd();
}

// The tune is streamed, not decoded whole, with the same meaning for every
// sound operation: looping, restarting, stopping, volume.
TEST_F(SdlSoundTest, ALongSoundIsStreamedAndObeysTheSameOperations) {
  // Thirteen seconds at 44100 Hz is 573300 samples, over a megabyte of data.
  WriteWav(dir_.File("tune.wav"), 44100, 44100 * 13);  // past the streaming size
  const int channelsBefore = Mix_AllocateChannels(-1);
  const int tune = PlatLoadSound(dir_.File("tune.wav").c_str(), 3);
  ASSERT_GE(tune, 0);
  // A streamed sound takes no mixer channels; it plays as SDL_mixer music.
  EXPECT_EQ(Mix_AllocateChannels(-1), channelsBefore);  // no voices of its own
  PlatSetVolume(150, tune);
  PlatPlaySound(tune, PlayLoop, true);
  EXPECT_EQ(Mix_PlayingMusic(), 1);
  EXPECT_EQ(Mix_Playing(-1), 0);
  // Music volume follows the same curve as voices.
  EXPECT_EQ(Mix_VolumeMusic(-1), PlatMixVolume(150));
  PlatSetVolume(25, tune);
  EXPECT_EQ(Mix_VolumeMusic(-1), PlatMixVolume(25));
  PlatStopSound(tune);
  EXPECT_EQ(Mix_PlayingMusic(), 0);
  PlatPlaySound(tune, PlayLoop, true);  // from its start again
  EXPECT_EQ(Mix_PlayingMusic(), 1);
  // Stopping and replaying keeps the volume set before the stop.
  EXPECT_EQ(Mix_VolumeMusic(-1), PlatMixVolume(25));

  // The mixer streams one music at a time: a second long sound is decoded.
  const int second = PlatLoadSound(dir_.File("tune.wav").c_str(), 2);
  ASSERT_GE(second, 0);
  // The second long sound is decoded like a short one and gets its two voices.
  EXPECT_EQ(Mix_AllocateChannels(-1), channelsBefore + 2);
  PlatPlaySound(second, PlayOnce, true);
  EXPECT_EQ(Mix_Playing(-1), 1);
  EXPECT_EQ(Mix_PlayingMusic(), 1);  // both at once
  // Stopping the streamed tune leaves the decoded copy's voice playing.
  PlatStopSound(tune);
  EXPECT_EQ(Mix_Playing(-1), 1);
}

// A sound kept as Ogg Vorbis in place of its WAV (the browser's data) loads
// by the WAV's name and is streamed however short it is; a file of neither
// name is still no sound.
TEST_F(SdlSoundTest, AnOggInPlaceOfTheWavIsStreamed) {
  std::filesystem::copy_file(MYUPO_SOURCE_DIR "/tests/fixtures/tone.ogg", dir_.File("tone.ogg"));
  const int channelsBefore = Mix_AllocateChannels(-1);
  // Only tone.ogg exists, yet the load by the .wav name finds it.
  const int tune = PlatLoadSound(dir_.File("tone.wav").c_str(), 3);
  ASSERT_GE(tune, 0);
  EXPECT_EQ(Mix_AllocateChannels(-1), channelsBefore);  // streamed: no voices of its own
  PlatSetVolume(150, tune);
  PlatPlaySound(tune, PlayLoop, true);
  EXPECT_EQ(Mix_PlayingMusic(), 1);
  EXPECT_EQ(Mix_VolumeMusic(-1), PlatMixVolume(150));
  PlatStopSound(tune);
  EXPECT_EQ(Mix_PlayingMusic(), 0);
  // With neither a .wav nor an .ogg of that name there is no sound.
  EXPECT_EQ(PlatLoadSound(dir_.File("missing.wav").c_str(), 1), -1);
  // The WAV wins when both are there.
  const int decoded = PlatLoadSound(dir_.File("short.wav").c_str(), 1);
  EXPECT_GE(decoded, 0);
  // short.wav is decoded, so it adds its one voice as a channel.
  EXPECT_EQ(Mix_AllocateChannels(-1), channelsBefore + 1);
}

// An outlined text keeps its fill where the plain text has it and gains a
// dark ring at most one pixel outside it; its width is measured the same.
TEST_F(SdlPlatformTest, AnOutlineRingsTheTextWithoutMovingIt) {
  const int font = PlatCreateFont(20);
  ASSERT_GE(font, 0);
  const PlatColour grey = PlatColor(128, 128, 128);
  // Draws on a grey background with the outline switched on only for this one draw, then off
  // again, so later draws and measurements are plain.
  const auto drawn = [&](bool edged) {
    PlatClear();
    PlatDrawBox(0, 0, kW, kH, grey, true);
    PlatSetTextEdge(edged, PlatColor(0, 0, 0));
    PlatDrawText(100, 100, "12 m ミュポ", kWhite, font);
    PlatSetTextEdge(false, 0);
    return Screen();
  };
  const int plainWidth = PlatTextWidth("12 m ミュポ", -1, font);
  const Screen plain = drawn(false);
  const Screen edged = drawn(true);
  ASSERT_TRUE(plain.ok());
  ASSERT_TRUE(edged.ok());
  // Width is measured with the outline on, to compare with the plain width.
  PlatSetTextEdge(true, 0);
  EXPECT_EQ(PlatTextWidth("12 m ミュポ", -1, font), plainWidth);
  PlatSetTextEdge(false, 0);

  // Bounding box of every pixel the plain text changed from grey.
  int x0 = kW, y0 = kH, x1 = -1, y1 = -1;  // the plain text's box
  int fill = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      if (plain.At(x, y) != grey) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
      if (plain.At(x, y) == kWhite) {
        ++fill;
        // Every pixel filled white in the plain text must still be white when outlined.
        EXPECT_EQ(edged.At(x, y), kWhite) << x << "," << y;
      }
    }
  }
  ASSERT_GT(fill, 20);
  int dark = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      if (edged.At(x, y) != grey) {
        // Anything the outlined text changes must lie within one pixel of the plain text's box.
        EXPECT_TRUE(x >= x0 - 1 && x <= x1 + 1 && y >= y0 - 1 && y <= y1 + 1) << x << "," << y;
      }
      // Counts pixels within 30 of black in each channel, the outline's colour.
      dark += Near(edged.At(x, y), 0, 30);
    }
  }
  EXPECT_GT(dark, fill);  // a ring is longer than the strokes are wide
}
