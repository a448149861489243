// The world's share of a play frame on the real SDL platform, headless on the
// software renderer with the 60 Hz limiter off: Pigeon::Update plus
// Pigeon::Draw and the present, with 0 to 10,000 crows alive, and the
// headwind band drawn with and without skipping the rows that cannot show.
// Run from the repository root so the real pictures load.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "app/plat/extras.h"
#include "app/plat/platform.h"
#include "app/state/game_context.h"
#include "app/state/keys.h"
#include "app/state/sound_bank.h"
#include "crowded_flight.h"
#include "pigeon/pigeon.h"
#include "world/crow.h"
#include "world/wind.h"

namespace {

using crowded::HoldPigeon;
using crowded::PlaceCrows;

// The pigeon is held in place, so crows drift right by up to 6.8 px a frame:
// put back every 64 frames they never get near the right leaving limit.
constexpr int kReplaceEvery = 64;

// The game's own start-up, minus the settings file, once for the whole run.
bool World() {
  static const bool ready = [] {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_RENDER_DRIVER", "software", 0);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (PlatInit(640, 480, 16, 60, true, false) != 0) {
      return false;
    }
    std::atexit(PlatEnd);
    PlatSetFramePacing(false);
    gameContext.fontSmall = PlatCreateFont(20);
    gameContext.fontLarge = PlatCreateFont(70);
    PlatLoadFrames("images/game/crow.png", 4, 4, 1, 32, 32, gameContext.crowFrames);
    LoadSounds();
    return true;
  }();
  return ready;
}

void PlayFrame(benchmark::State& state, int crows) {
  if (!World()) {
    state.SkipWithError("PlatInit failed");
    return;
  }
  gameContext.scene = ScenePlay;
  gameContext.now = PlatNowMs();
  keySpace = KeyUp;
  keyEsc = KeyUp;
  keyD = KeyUp;
  auto pigeon = std::make_unique<Pigeon>();
  pigeon->entities.lastSpawnAt = 1e9;
  for (int i = 0; i < crows; i++) {
    pigeon->entities.list.push_back(std::make_unique<Crow>(0.0, 0.0, 4.3 + (i % 26) * 0.1, 0.0));
  }
  PlaceCrows(*pigeon);

  std::int64_t frames = 0;
  for (auto _ : state) {
    PlatClear();
    gameContext.frameMs = 16;
    gameContext.now += 16;
    HoldPigeon(*pigeon);
    pigeon->Update();
    pigeon->Draw();
    PlatFlip();
    if (++frames % kReplaceEvery == 0) {
      state.PauseTiming();
      PlaceCrows(*pigeon);
      state.ResumeTiming();
    }
  }
  if (pigeon->entities.Count() != crows + 2 || gameContext.scene != ScenePlay) {
    state.SkipWithError("the crows or the flight did not last");
  }
  if (crows > 0) {
    state.SetComplexityN(crows);
  }
}
// Without crows: the ground, the wind, the backdrop and the pigeon alone.
void BM_WorldSdlPlayFrameNoCrows(benchmark::State& state) {
  PlayFrame(state, 0);
}
BENCHMARK(BM_WorldSdlPlayFrameNoCrows)->Unit(benchmark::kMicrosecond);

// The growth with the crow count should be linear.
void BM_WorldSdlPlayFrame(benchmark::State& state) {
  PlayFrame(state, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_WorldSdlPlayFrame)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);

// The band's lower edge at screen y 440: rows 0 to 6 of 7835 can show.
void WindBand(benchmark::State& state, bool cullRows) {
  if (!World()) {
    state.SkipWithError("PlatInit failed");
    return;
  }
  int sheet[4];
  PlatLoadFrames("images/game/wind.png", 4, 4, 1, 32, 32, sheet);
  Wind wind(sheet);
  for (auto _ : state) {
    PlatClear();
    wind.DrawRows(1000.0, -7200.0, cullRows);
    PlatFlip();
  }
}

void BM_WorldSdlWindCulled(benchmark::State& state) {
  WindBand(state, true);
}
BENCHMARK(BM_WorldSdlWindCulled)->Unit(benchmark::kMicrosecond);

void BM_WorldSdlWindAllRows(benchmark::State& state) {
  WindBand(state, false);
}
BENCHMARK(BM_WorldSdlWindAllRows)->Unit(benchmark::kMicrosecond);

}  // namespace
