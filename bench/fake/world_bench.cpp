// The world's share of a play frame on the null platform: one
// Pigeon::Update plus Pigeon::Draw with 0 to 1,000 crows alive, and the
// headwind band drawn with and without skipping the rows that cannot show.
//
// The null platform records nothing, so the figures are the game's own
// work; calls_per_frame counts the draw calls it was handed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "app/state/game_context.h"
#include "app/state/keys.h"
#include "app/state/sound_bank.h"
#include "crowded_flight.h"
#include "null_platform.h"
#include "pigeon/pigeon.h"
#include "support/test_support.h"
#include "world/crow.h"
#include "world/wind.h"

namespace {

using crowded::HoldPigeon;
using crowded::PlaceCrows;

// The pigeon is held in place, so crows drift right by up to 6.8 px a frame:
// put back every 64 frames they never get near the right leaving limit.
constexpr int kReplaceEvery = 64;

void PlayFrame(benchmark::State& state, int crows) {
  FreshProcess();
  SetPlatformClock(1000);
  gameContext.now = 1000;
  gameContext.fontSmall = PlatCreateFont(20);
  gameContext.fontLarge = PlatCreateFont(70);
  PlatLoadFrames("images/game/crow.png", 4, 4, 1, 32, 32, gameContext.crowFrames);
  LoadSounds();
  gameContext.scene = ScenePlay;
  keySpace = KeyUp;
  keyEsc = KeyUp;
  keyD = KeyUp;
  auto pigeon = std::make_unique<Pigeon>();
  // No spawns: the crow count stays what the benchmark asks for.
  pigeon->entities.lastSpawnAt = 1e9;
  for (int i = 0; i < crows; i++) {
    pigeon->entities.list.push_back(std::make_unique<Crow>(0.0, 0.0, 4.3 + (i % 26) * 0.1, 0.0));
  }
  PlaceCrows(*pigeon);

  std::int64_t frames = 0;
  nullPlatform.draws = 0;
  for (auto _ : state) {
    AdvancePlayClock(16);
    HoldPigeon(*pigeon);
    pigeon->Update();
    pigeon->Draw();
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
  state.counters["calls_per_frame"] =
      benchmark::Counter(static_cast<double>(nullPlatform.draws) / static_cast<double>(frames > 0 ? frames : 1));
}
// Without crows: the ground, the wind, the backdrop and the pigeon alone.
void BM_WorldPlayFrameNoCrows(benchmark::State& state) {
  PlayFrame(state, 0);
}
BENCHMARK(BM_WorldPlayFrameNoCrows);

// The growth with the crow count should be linear.
void BM_WorldPlayFrame(benchmark::State& state) {
  PlayFrame(state, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_WorldPlayFrame)->Arg(10)->Arg(100)->Arg(1000)->Complexity(benchmark::oN);

// The band's lower edge at screen y 440: rows 0 to 6 of 7835 can show.
void WindBand(benchmark::State& state, bool cullRows) {
  FreshProcess();
  SetPlatformClock(1000);
  int sheet[4];
  PlatLoadFrames("images/game/wind.png", 4, 4, 1, 32, 32, sheet);
  Wind wind(sheet);
  std::int64_t frames = 0;
  for (auto _ : state) {
    wind.DrawRows(1000.0, -7200.0, cullRows);
    frames++;
  }
  state.counters["calls_per_frame"] =
      benchmark::Counter(static_cast<double>(nullPlatform.draws) / static_cast<double>(frames > 0 ? frames : 1));
}

void BM_WorldWindCulled(benchmark::State& state) {
  WindBand(state, true);
}
BENCHMARK(BM_WorldWindCulled);

void BM_WorldWindAllRows(benchmark::State& state) {
  WindBand(state, false);
}
BENCHMARK(BM_WorldWindAllRows);

}  // namespace
