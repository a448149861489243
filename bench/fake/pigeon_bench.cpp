// The cost of one play frame of the pigeon alone: Pigeon::Update followed by
// Pigeon::Draw, on the recording fake platform (so every draw call also
// costs one recorded FakeCall). No frame loop, no key sampling, no sound
// pushes.
//
// The pigeon flies a scripted course: 16 ms frames, a two-frame Space tap
// every 40 frames, crows spawned from a fixed sequence of random numbers.
// When a flight ends, 1.5 s after the last life (or after a minute of game
// time), the pigeon is reset with the timer paused, so the measured frames
// are all flying or falling.
//
// The fake's call log is cleared whenever it passes 64k entries (about 90
// frames of some 700 calls each). The clear runs inside the timed loop, so
// its cost, one destructor per recorded call, is part of the figure; the
// log's storage, kept by clear(), never grows again after the first flush.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "app/game_context.h"
#include "app/keys.h"
#include "app/sound_bank.h"
#include "fake_platform.h"
#include "pigeon/pigeon.h"

namespace {

constexpr size_t kFlushAt = 1 << 16;
constexpr int kFramesPerFlight = 3600;

// Fills the random queue with spawn triples (height 0..480, climb 0..10,
// speed 0..25) from a fixed linear congruential sequence.
void QueueSpawnRandoms(std::uint32_t& seed) {
  fake.randoms.clear();
  const int maxes[3] = {480, 10, 25};
  for (int i = 0; i < 3000; i++) {
    seed = seed * 1664525u + 1013904223u;
    fake.randoms.push_back(static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(maxes[i % 3] + 1)));
  }
}

void BM_PigeonPlayFrame(benchmark::State& state) {
  FakeReset();
  fake.nowMs = 1000;
  gameContext.now = 1000;
  gameContext.fontSmall = PlatCreateFont(20);
  gameContext.fontLarge = PlatCreateFont(70);
  PlatLoadFrames("images/game/crow.png", 4, 4, 1, 32, 32, gameContext.crowFrames);
  LoadSounds();
  gameContext.scene = ScenePlay;
  std::uint32_t seed = 12345;
  QueueSpawnRandoms(seed);
  Pigeon pigeon;
  keyEsc = KeyUp;
  keyD = KeyUp;

  std::int64_t frames = 0;
  std::int64_t recorded = 0;
  int flightFrame = 0;
  for (auto _ : state) {
    gameContext.frameMs = 16;
    gameContext.now += 16;
    fake.nowMs = gameContext.now;
    keySpace = UpdateKeyPhase(keySpace, flightFrame % 40 < 2);
    const size_t before = fake.calls.size();
    pigeon.Update();
    pigeon.Draw();
    recorded += static_cast<std::int64_t>(fake.calls.size() - before);
    frames++;
    flightFrame++;
    if (fake.calls.size() > kFlushAt) {
      fake.calls.clear();
    }
    if (gameContext.scene != ScenePlay || flightFrame >= kFramesPerFlight) {
      state.PauseTiming();
      pigeon.Reset();
      gameContext.scene = ScenePlay;
      QueueSpawnRandoms(seed);
      flightFrame = 0;
      state.ResumeTiming();
    }
  }
  state.counters["calls/frame"] = frames > 0 ? static_cast<double>(recorded) / static_cast<double>(frames) : 0.0;
}
BENCHMARK(BM_PigeonPlayFrame);

}  // namespace
