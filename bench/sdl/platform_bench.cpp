// Costs of the SDL platform itself, headless on the software renderer at the
// game's own full-screen setup, with the 60 Hz limiter off so the work is
// what gets timed. Later benchmarks compare their sprites against
// BM_Sprite32Alpha and their frames against BM_EmptyFrame.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "app/plat/extras.h"
#include "app/plat/platform.h"
#include "app/state/keys.h"
#include "app/state/sound_bank.h"

namespace {

std::string fixtureDir;

void RemoveFixtures() {
  if (!fixtureDir.empty()) {
    for (const char* name : {"sprite.png", "sound.wav"}) {
      std::remove((fixtureDir + "/" + name).c_str());
    }
    rmdir(fixtureDir.c_str());
  }
}

bool WriteFixtures() {
  char pattern[] = "/tmp/myupo_bench_XXXXXX";
  if (!mkdtemp(pattern)) {
    return false;
  }
  fixtureDir = pattern;
  // A 32×32 sprite with a real alpha edge: opaque disc, transparent corners.
  SDL_Surface* sprite = SDL_CreateRGBSurfaceWithFormat(0, 32, 32, 32, SDL_PIXELFORMAT_RGBA32);
  if (!sprite) {
    return false;
  }
  for (int y = 0; y < 32; ++y) {
    auto* row = static_cast<Uint8*>(sprite->pixels) + y * sprite->pitch;
    for (int x = 0; x < 32; ++x) {
      const int dx = x - 16;
      const int dy = y - 16;
      const bool inside = dx * dx + dy * dy < 15 * 15;
      Uint8* p = row + x * 4;
      p[0] = static_cast<Uint8>(x * 8);
      p[1] = static_cast<Uint8>(y * 8);
      p[2] = 200;
      p[3] = inside ? 255 : 0;
    }
  }
  const bool saved = IMG_SavePNG(sprite, (fixtureDir + "/sprite.png").c_str()) == 0;
  SDL_FreeSurface(sprite);
  // 0.2 s of 16-bit mono silence.
  std::ofstream wav(fixtureDir + "/sound.wav", std::ios::binary);
  const auto u32 = [&wav](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      wav.put(static_cast<char>(v >> (8 * i)));
    }
  };
  const auto u16 = [&wav](std::uint16_t v) {
    wav.put(static_cast<char>(v));
    wav.put(static_cast<char>(v >> 8));
  };
  const std::uint32_t samples = 4410;
  wav.write("RIFF", 4);
  u32(36 + samples * 2);
  wav.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(22050);
  u32(44100);
  u16(2);
  u16(16);
  wav.write("data", 4);
  u32(samples * 2);
  for (std::uint32_t i = 0; i < samples; ++i) {
    u16(0);
  }
  return saved && wav.good();
}

// One platform for the whole run, opened on first use and closed at exit.
bool Platform() {
  static const bool ready = [] {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_RENDER_DRIVER", "software", 0);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (!WriteFixtures() || PlatInit(640, 480, 16, 60, true, false) != 0) {
      return false;
    }
    std::atexit(RemoveFixtures);
    std::atexit(PlatEnd);
    PlatSetFramePacing(false);
    const std::string wav = fixtureDir + "/sound.wav";
    soundBank.soundBgm = PlatLoadSound(wav.c_str(), 3);
    soundBank.soundDamage = PlatLoadSound(wav.c_str(), 3);
    soundBank.soundEnter = PlatLoadSound(wav.c_str(), 3);
    soundBank.soundHint = PlatLoadSound(wav.c_str(), 3);
    soundBank.musicFadingIn = true;
    return true;
  }();
  return ready;
}

int Font() {
  static const int font = PlatCreateFont(20);
  return font;
}

// Fifteen lines like the title and result screens show.
const char* const kLines[15] = {
    "カラスを避けながら、できるだけ遠く",
    "へ飛ぶゲーム。目指せランクイン。",
    "ミュポの操作方法:",
    "1:Space連打 …羽ばたく",
    "2:Space離す …滑空",
    "3:Space長押し…急降下",
    "※急降下→滑空で加速",
    "飛距離ランキング",
    "1位 :        0 m",
    "2位 :        0 m",
    "3位 :        0 m",
    "飛距離 1234 m",
    "ランクイン!",
    "press space to start",
    "もう一度飛ぶ?",
};

void BM_EmptyFrame(benchmark::State& state) {
  if (!Platform()) {
    state.SkipWithError("PlatInit failed");
    return;
  }
  for (auto _ : state) {
    PlatPump();
    PlatClear();
    UpdateKeyPhases();
    PushVolumes();
    StepMusicFade();
    benchmark::DoNotOptimize(PlatNowMs());
    PlatFlip();
  }
}
BENCHMARK(BM_EmptyFrame);

void DrawLines(int font, long salt) {
  for (int i = 0; i < 15; ++i) {
    if (salt < 0) {
      PlatDrawText(20, 10 + 30 * i, kLines[i], 0xffffff, font);
    } else {
      PlatDrawTextF(20, 10 + 30 * i, 0xffffff, font, "%s %ld", kLines[i], salt);
    }
  }
}

// Every frame draws 15 texts never seen before: 15 rasterisations a frame.
void BM_Texts15Cold(benchmark::State& state) {
  const int font = Platform() ? Font() : -1;
  if (font < 0) {
    state.SkipWithError("no font");
    return;
  }
  static long salt = 0;  // unique across repetitions too
  const long before = PlatGetCounters().textsRasterised;
  for (auto _ : state) {
    PlatClear();
    DrawLines(font, salt++);
    PlatFlip();
  }
  state.counters["rasters_per_frame"] = benchmark::Counter(
      static_cast<double>(PlatGetCounters().textsRasterised - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Texts15Cold);

// The same 15 texts every frame: all from the cache.
void BM_Texts15Warm(benchmark::State& state) {
  const int font = Platform() ? Font() : -1;
  if (font < 0) {
    state.SkipWithError("no font");
    return;
  }
  DrawLines(font, -1);
  const long before = PlatGetCounters().textsRasterised;
  for (auto _ : state) {
    PlatClear();
    DrawLines(font, -1);
    PlatFlip();
  }
  state.counters["rasters_per_frame"] = benchmark::Counter(
      static_cast<double>(PlatGetCounters().textsRasterised - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Texts15Warm);

// 100 alpha-blended copies of one 32×32 sprite per frame, clear and present
// included (see BM_EmptyFrame); items are sprites.
void BM_Sprite32Alpha(benchmark::State& state) {
  static int sprite = -1;
  if (Platform() && sprite < 0) {
    sprite = PlatLoadImage((fixtureDir + "/sprite.png").c_str());
  }
  if (sprite < 0) {
    state.SkipWithError("no sprite");
    return;
  }
  constexpr int kSprites = 100;
  for (auto _ : state) {
    PlatClear();
    for (int i = 0; i < kSprites; ++i) {
      PlatDrawImage((i * 37) % 608, (i * 53) % 448, sprite, true);
    }
    PlatFlip();
  }
  state.SetItemsProcessed(state.iterations() * kSprites);
}
BENCHMARK(BM_Sprite32Alpha);

}  // namespace
