// The cost of one play frame of the pigeon alone: Pigeon::Update followed by
// Pigeon::Draw, on the null platform, which records nothing: the figure is
// the game's own work. No frame loop, no key sampling, no sound pushes.
//
// The pigeon flies a scripted course: 16 ms frames, a two-frame Space tap
// every 40 frames, crows spawned from the null platform's fixed sequence of
// random numbers.
// When a flight ends, 1.5 s after the last life (or after a minute of game
// time), the pigeon is reset with the timer paused, so the measured frames
// are all flying or falling.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "app/state/game_context.h"
#include "app/state/keys.h"
#include "app/state/sound_bank.h"
#include "null_platform.h"
#include "pigeon/pigeon.h"
#include "support/test_support.h"

namespace {

constexpr int kFramesPerFlight = 3600;

void BM_PigeonPlayFrame(benchmark::State& state) {
  FreshProcess();
  SetPlatformClock(1000);
  gameContext.now = 1000;
  gameContext.fontSmall = PlatCreateFont(20);
  gameContext.fontLarge = PlatCreateFont(70);
  PlatLoadFrames("images/game/crow.png", 4, 4, 1, 32, 32, gameContext.crowFrames);
  LoadSounds();
  gameContext.scene = ScenePlay;
  Pigeon pigeon;
  keyEsc = KeyUp;
  keyD = KeyUp;

  std::int64_t frames = 0;
  int flightFrame = 0;
  for (auto _ : state) {
    AdvancePlayClock(16);
    keySpace = UpdateKeyPhase(keySpace, flightFrame % 40 < 2);
    pigeon.Update();
    pigeon.Draw();
    frames++;
    flightFrame++;
    if (gameContext.scene != ScenePlay || flightFrame >= kFramesPerFlight) {
      state.PauseTiming();
      pigeon.Reset();
      gameContext.scene = ScenePlay;
      flightFrame = 0;
      state.ResumeTiming();
    }
  }
  state.counters["calls/frame"] =
      frames > 0 ? static_cast<double>(nullPlatform.draws) / static_cast<double>(frames) : 0.0;
}
BENCHMARK(BM_PigeonPlayFrame);

}  // namespace
