// The game's performance targets on the real SDL platform, headless on the
// software renderer with the 60 Hz limiter off:
//   - a warm title, play and result frame creates no texture, rasterises no
//     text and allocates nothing on the heap (counters per frame);
//   - one more crow (update, ten trail dots, one sprite) against one bare
//     32×32 alpha sprite copy at the same spots, from 0 to 10,000 of each;
//   - a title frame with its texts against the same frame with no fonts;
//   - heap and resident memory after 1,000 flights against after the first.
// Run from the repository root so the real pictures, fonts and sounds load.
// bench/sdl/perf_targets.py runs these once and works out the ratios. The
// two long runs (a free flight, and the 1,000 flights twice: minutes in
// all) are there only with MYUPO_BENCH_LONG set, so a plain run of this
// binary stays short.
//
// Every malloc, calloc, realloc and aligned allocation of this binary goes
// through the counter below (operator new of libstdc++ calls malloc). It
// counts only while a benchmark asks for it, apart for the frame's own
// thread and for SDL's threads (audio), and keeps the call stacks of the
// first few frame-thread allocations so a warm frame that allocates says
// where.
#include <benchmark/benchmark.h>
#include <execinfo.h>
#include <malloc.h>
#include <pthread.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/game.h"
#include "app/plat/extras.h"
#include "app/plat/platform.h"
#include "app/state/game_context.h"
#include "app/state/keys.h"
#include "app/state/sound_bank.h"
#include "crowded_flight.h"
#include "pigeon/pigeon.h"
#include "screens/ranking.h"
#include "support/headless_sdl.h"
#include "support/heap_counter.h"
#include "world/crow.h"

namespace {

using crowded::HoldPigeon;
using crowded::NewFlightWithCrows;
using crowded::PlaceCrows;

struct Counts {
  long textures = 0;
  long texts = 0;
  long frameAllocations = 0;
  long otherAllocations = 0;
};

Counts StopCounting(const PlatCounters& before) {
  const HeapCount heap = StopHeapCount();
  const PlatCounters after = PlatGetCounters();
  return Counts{after.texturesCreated - before.texturesCreated, after.textsRasterised - before.textsRasterised,
                heap.thisThread, heap.otherThreads};
}

// Without this a zero could come from a counter that never counts.
bool CounterWorks() {
  StartHeapCount();
  void* block = std::malloc(24);
  benchmark::DoNotOptimize(block);
  std::free(block);
  auto* boxed = new int(1);
  benchmark::DoNotOptimize(boxed);
  delete boxed;
  return StopHeapCount().thisThread == 2;
}

std::string rankingPath;

void RemoveRanking() {
  std::remove(rankingPath.c_str());
  std::remove((rankingPath + ".tmp").c_str());
}

// The game's own start-up, once for the whole run, with the ranking kept in
// a scratch file.
Game* TheGame() {
  static Game* const game = []() -> Game* {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_RENDER_DRIVER", "software", 0);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    char pattern[] = "/tmp/myupo_perf_ranking_XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0) {
      return nullptr;
    }
    close(fd);
    rankingPath = pattern;
    std::atexit(RemoveRanking);
    ranking = Ranking{};
    ranking.path = rankingPath.c_str();
    static Game started;
    if (StartUp(started) != 0) {
      return nullptr;
    }
    std::atexit(PlatEnd);
    PlatSetFramePacing(false);
    return &started;
  }();
  return game;
}

// Held in place, crows drift right by some 5 px a frame: put back every 64
// frames they stay on screen.
constexpr int kReplaceEvery = 64;

// Where PlaceCrows puts crow i on screen with the camera on the held pigeon.
int CrowScreenX(int i) {
  return static_cast<int>(-300.0 + (i * 37) % 500 + 320.0 - 16.0);
}
int CrowScreenY(int i) {
  return static_cast<int>(20.0 + (i * 13) % 200 + 240.0 - 16.0);
}

// One pass of the game's own loop: events, then RunFrame.
void LoopFrame(Game& game) {
  PlatPump();
  if (gameContext.scene == ScenePlay) {
    HoldPigeon(*game.pigeon);
  }
  RunFrame(game);
}

// Puts the game in `scene` as the game itself gets there, then runs it warm:
// every text drawn once, the result's captions all out (2.1 s after it
// opens), the trails full.
bool EnterScene(Game& game, Scene scene) {
  keySpace = KeyUp;
  keyEsc = KeyUp;
  keyD = KeyUp;
  gameContext.debug = false;
  gameContext.exhibition = 1;
  gameContext.retriesUsed = 0;
  Pigeon& pigeon = *game.pigeon;
  switch (scene) {
    case SceneTitle:
      pigeon.Reset();
      break;
    case ScenePlay:
      NewFlightWithCrows(pigeon, 20);
      break;
    case SceneResult:
      NewFlightWithCrows(pigeon, 20);
      gameContext.lastDistance = 1234;
      game.result.resultFresh = true;
      break;
    default:
      return false;
  }
  gameContext.scene = scene;
  const int start = PlatNowMs();
  for (int frame = 0; frame < 120 || PlatNowMs() - start < (scene == SceneResult ? 2500 : 300); ++frame) {
    LoopFrame(game);
    if (frame % kReplaceEvery == 0) {
      PlaceCrows(pigeon);
    }
  }
  return gameContext.scene == scene;
}

// A steady frame of the title (0), play (1) or result (3) scene through the
// game's loop; counters per frame, all of them zero when the frame is warm.
void BM_PerfSteadyFrame(benchmark::State& state) {
  Game* game = TheGame();
  if (!game) {
    state.SkipWithError("StartUp failed");
    return;
  }
  if (!CounterWorks()) {
    state.SkipWithError("the allocation counter does not see allocations");
    return;
  }
  const auto scene = static_cast<Scene>(state.range(0));
  if (!EnterScene(*game, scene)) {
    state.SkipWithError("the scene did not hold");
    return;
  }
  const PlatCounters before = PlatGetCounters();
  std::int64_t frames = 0;
  StartHeapCount();
  for (auto _ : state) {
    LoopFrame(*game);
    if (++frames % kReplaceEvery == 0) {
      PauseHeapCount();
      state.PauseTiming();
      PlaceCrows(*game->pigeon);
      state.ResumeTiming();
      ResumeHeapCount();
    }
  }
  const Counts counts = StopCounting(before);
  if (gameContext.scene != scene) {
    state.SkipWithError("the scene changed during the run");
  }
  if (counts.frameAllocations > 0) {
    PrintFirstHeapAllocations(scene == SceneTitle ? "title" : scene == ScenePlay ? "play" : "result");
  }
  const auto perFrame = [](long n) {
    return benchmark::Counter(static_cast<double>(n), benchmark::Counter::kAvgIterations);
  };
  state.counters["textures_per_frame"] = perFrame(counts.textures);
  state.counters["texts_per_frame"] = perFrame(counts.texts);
  state.counters["allocs_per_frame"] = perFrame(counts.frameAllocations);
  state.counters["allocs_total"] = static_cast<double>(counts.frameAllocations);
  state.counters["other_thread_allocs_total"] = static_cast<double>(counts.otherAllocations);
}
BENCHMARK(BM_PerfSteadyFrame)->Arg(SceneTitle)->Arg(ScenePlay)->Arg(SceneResult)->Unit(benchmark::kMicrosecond);

// A free flight from the start to the ground, nobody at the keys: what a
// real play frame adds on the way (crows spawned, the distance caption
// changing every metre). Not a steady frame; for the report.
void BM_PerfFreeFlight(benchmark::State& state) {
  Game* game = TheGame();
  if (!game) {
    state.SkipWithError("StartUp failed");
    return;
  }
  long frames = 0;
  long flights = 0;
  Counts total;
  for (auto _ : state) {
    game->pigeon->Reset();
    gameContext.scene = ScenePlay;
    keySpace = KeyUp;
    const PlatCounters before = PlatGetCounters();
    StartHeapCount();
    for (int frame = 0; frame < 20000 && gameContext.scene == ScenePlay; ++frame) {
      PlatPump();
      RunFrame(*game);
      ++frames;
    }
    const Counts counts = StopCounting(before);
    total.textures += counts.textures;
    total.texts += counts.texts;
    total.frameAllocations += counts.frameAllocations;
    ++flights;
  }
  const auto perFrame = [frames](long n) { return static_cast<double>(n) / static_cast<double>(frames); };
  state.counters["frames_per_flight"] = static_cast<double>(frames) / static_cast<double>(flights);
  state.counters["textures_per_frame"] = perFrame(total.textures);
  state.counters["texts_per_frame"] = perFrame(total.texts);
  state.counters["allocs_per_frame"] = perFrame(total.frameAllocations);
}

// Frame times of several kinds of frame drawn in turn, in an order shuffled
// every round, so a change in the machine's load falls on every kind alike.
// Medians per kind, in µs of wall time and of this thread's CPU time.
class FrameSampler {
 public:
  explicit FrameSampler(int kinds) : wall_(kinds), cpu_(kinds), order_(kinds) {
    for (int i = 0; i < kinds; ++i) {
      order_[i] = i;
    }
  }
  const std::vector<int>& NextOrder() {
    std::shuffle(order_.begin(), order_.end(), rng_);
    return order_;
  }
  template <typename Frame>
  void Time(int kind, Frame frame) {
    const double cpu0 = ThreadCpuUs();
    const auto wall0 = std::chrono::steady_clock::now();
    frame();
    const auto wall1 = std::chrono::steady_clock::now();
    cpu_[kind].push_back(ThreadCpuUs() - cpu0);
    wall_[kind].push_back(std::chrono::duration<double, std::micro>(wall1 - wall0).count());
  }
  double WallUs(int kind) { return Median(wall_[kind]); }
  double CpuUs(int kind) { return Median(cpu_[kind]); }
  void Reserve(std::size_t frames) {
    for (std::size_t i = 0; i < wall_.size(); ++i) {
      wall_[i].reserve(frames);
      cpu_[i].reserve(frames);
    }
  }

 private:
  static double ThreadCpuUs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
  }
  static double Median(std::vector<double> v) {
    if (v.empty()) {
      return 0.0;
    }
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  }
  std::vector<std::vector<double>> wall_;
  std::vector<std::vector<double>> cpu_;
  std::vector<int> order_;
  std::mt19937 rng_{12345u};
};

constexpr int kCounts[] = {0, 1000, 2000, 5000, 10000};
constexpr int kCountKinds = 5;

// One more crow against one bare sprite. Every round draws a play frame as
// the game draws it (clear, Pigeon::Update, Pigeon::Draw, present) with 0,
// 1,000, 2,000, 5,000 and 10,000 crows alive, trails full; and a frame of
// bare copies of the crow's own 32×32 alpha frame at the spots of as many
// crows, between a clear and a present. Counters: the marginal µs of one
// crow and of one sprite at each count (wall, and cpu_ for CPU time).
void BM_PerfCrowVsSprite(benchmark::State& state) {
  Game* game = TheGame();
  if (!game || gameContext.crowFrames[0] < 0) {
    state.SkipWithError("StartUp failed");
    return;
  }
  Pigeon& pigeon = *game->pigeon;
  NewFlightWithCrows(pigeon, 0);
  gameContext.scene = ScenePlay;
  // One crow list per count, swapped into the pigeon for its frame.
  std::vector<std::unique_ptr<Entity>> lists[kCountKinds];
  std::int32_t clocks[kCountKinds] = {};
  for (int k = 0; k < kCountKinds; ++k) {
    NewFlightWithCrows(pigeon, kCounts[k]);
    lists[k].swap(pigeon.entities.list);
    clocks[k] = PlatNowMs();
  }
  const int image = gameContext.crowFrames[0];
  const auto crowFrame = [&](int k) {
    pigeon.entities.list.swap(lists[k]);
    PlatClear();
    gameContext.frameMs = 16;
    gameContext.now = clocks[k] += 16;
    HoldPigeon(pigeon);
    pigeon.Update();
    pigeon.Draw();
    PlatFlip();
    pigeon.entities.list.swap(lists[k]);
  };
  const auto spriteFrame = [&](int k) {
    PlatClear();
    for (int i = 0; i < kCounts[k]; ++i) {
      PlatDrawImage(CrowScreenX(i + 2), CrowScreenY(i + 2), image, true);
    }
    PlatFlip();
  };
  const auto placeAll = [&] {
    for (auto& list : lists) {
      pigeon.entities.list.swap(list);
      PlaceCrows(pigeon);
      pigeon.entities.list.swap(list);
    }
  };
  // Warm: trails full, every picture drawn once.
  for (int round = 0; round < 8; ++round) {
    for (int k = 0; k < kCountKinds; ++k) {
      crowFrame(k);
      spriteFrame(k);
    }
  }
  placeAll();
  FrameSampler sampler(2 * kCountKinds);
  sampler.Reserve(4096);
  for (auto _ : state) {
    for (const int kind : sampler.NextOrder()) {
      if (kind < kCountKinds) {
        sampler.Time(kind, [&] { crowFrame(kind); });
      } else {
        sampler.Time(kind, [&] { spriteFrame(kind - kCountKinds); });
      }
    }
    // Back to their spots every round: the sprites never move, and crows
    // drifting off the screen's edge would draw less.
    placeAll();
  }
  for (int k = 0; k < kCountKinds; ++k) {
    if (static_cast<int>(lists[k].size()) != kCounts[k] + 2) {
      state.SkipWithError("the crows did not last");
    }
  }
  for (int k = 1; k < kCountKinds; ++k) {
    const double n = kCounts[k];
    const std::string at = std::to_string(kCounts[k]);
    state.counters["crow_us_" + at] = (sampler.WallUs(k) - sampler.WallUs(0)) / n;
    state.counters["sprite_us_" + at] = (sampler.WallUs(kCountKinds + k) - sampler.WallUs(kCountKinds)) / n;
    state.counters["cpu_crow_us_" + at] = (sampler.CpuUs(k) - sampler.CpuUs(0)) / n;
    state.counters["cpu_sprite_us_" + at] = (sampler.CpuUs(kCountKinds + k) - sampler.CpuUs(kCountKinds)) / n;
  }
  state.counters["frame_us_0_crows"] = sampler.WallUs(0);
  state.counters["frame_us_0_sprites"] = sampler.WallUs(kCountKinds);
  NewFlightWithCrows(pigeon, 0);
}
BENCHMARK(BM_PerfCrowVsSprite)->Unit(benchmark::kMillisecond)->MinTime(6.0);

// A warm title frame through the game's loop with its texts and with both
// fonts -1, so every text call draws nothing and the rest stays; the two
// drawn in turn. Counters: medians in µs and their ratio.
void BM_PerfTitleTexts(benchmark::State& state) {
  Game* game = TheGame();
  if (!game) {
    state.SkipWithError("StartUp failed");
    return;
  }
  const int small = gameContext.fontSmall;
  const int large = gameContext.fontLarge;
  if (!EnterScene(*game, SceneTitle)) {
    state.SkipWithError("the title did not hold");
    return;
  }
  FrameSampler sampler(2);
  sampler.Reserve(8192);
  for (auto _ : state) {
    for (const int kind : sampler.NextOrder()) {
      gameContext.fontSmall = kind == 0 ? small : -1;
      gameContext.fontLarge = kind == 0 ? large : -1;
      sampler.Time(kind, [game] { LoopFrame(*game); });
    }
  }
  gameContext.fontSmall = small;
  gameContext.fontLarge = large;
  if (gameContext.scene != SceneTitle) {
    state.SkipWithError("the title did not hold");
  }
  state.counters["with_texts_us"] = sampler.WallUs(0);
  state.counters["without_texts_us"] = sampler.WallUs(1);
  state.counters["ratio"] = sampler.WallUs(0) / sampler.WallUs(1);
  state.counters["cpu_with_texts_us"] = sampler.CpuUs(0);
  state.counters["cpu_without_texts_us"] = sampler.CpuUs(1);
  state.counters["cpu_ratio"] = sampler.CpuUs(0) / sampler.CpuUs(1);
}
BENCHMARK(BM_PerfTitleTexts)->Unit(benchmark::kMillisecond)->MinTime(3.0);

long ResidentKb() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) {
    return -1;
  }
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, status)) {
    if (std::strncmp(line, "VmRSS:", 6) == 0) {
      kb = std::strtol(line + 6, nullptr, 10);
      break;
    }
  }
  std::fclose(status);
  return kb;
}

// Small blocks in the arena plus the large ones malloc maps apart.
long HeapInUseKb() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<long>((info.uordblks + info.hblkhd) / 1024);
}

// One scripted flight in free play: a few frames flying on (a crow spawned
// each frame), then into the ground, the result screen with all its
// captions, and a retry. With `distinct` every flight ends at another
// distance, so the distance captions are new texts every time.
bool ScriptedFlight(Game& game, int flight, bool distinct) {
  Pigeon& pigeon = *game.pigeon;
  gameContext.scene = ScenePlay;
  const double metres = distinct ? 100.0 + flight : 100.0;
  for (int frame = 0; frame < 8; ++frame) {
    pigeon.x = metres * 50.0 * (frame + 1) / 8;
    pigeon.y = 200.0;
    PlatPump();
    RunFrame(game);
  }
  pigeon.y = 430.0;  // below the ground line: it takes all three lives
  for (int frame = 0; frame < 100 && gameContext.scene == ScenePlay; ++frame) {
    // The game waits 1.5 s of real time after the last life: skip the wait.
    if (pigeon.gameOver) {
      pigeon.gameOverTick -= 1600;
    }
    PlatPump();
    RunFrame(game);
  }
  if (gameContext.scene != SceneResult) {
    return false;
  }
  for (int frame = 0; frame < 3; ++frame) {
    PlatPump();
    RunFrame(game);
    // The captions come out over 2.1 s of real time: all of them now.
    game.result.resultTick -= 2200;
  }
  pigeon.Reset();
  game.result.resultFresh = true;
  gameContext.scene = ScenePlay;
  return true;
}

// Resident set and heap in use after flight 1 and after flight 1,000; the
// growth should stay within 1 MB. Arg: 0 every flight the same distance, 1
// a new distance each flight.
void BM_PerfThousandFlightsMemory(benchmark::State& state) {
  Game* game = TheGame();
  if (!game) {
    state.SkipWithError("StartUp failed");
    return;
  }
  const bool distinct = state.range(0) != 0;
  gameContext.exhibition = 0;
  game->pigeon->Reset();
  game->result.resultFresh = true;
  // The growth between checkpoints shows whether memory settles (a bounded
  // cache filling up) or keeps climbing (a leak).
  constexpr int kCheckpoints[] = {1, 10, 100, 250, 500, 750, 1000};
  bool ok = true;
  for (auto _ : state) {
    int next = 0;
    for (int flight = 1; flight <= 1000 && ok; ++flight) {
      ok = ScriptedFlight(*game, flight, distinct);
      if (flight == kCheckpoints[next]) {
        const std::string after = std::to_string(flight);
        state.counters["rss_kb_after_" + after] = static_cast<double>(ResidentKb());
        state.counters["heap_kb_after_" + after] = static_cast<double>(HeapInUseKb());
        ++next;
      }
    }
  }
  gameContext.exhibition = 1;
  if (!ok) {
    state.SkipWithError("a flight did not reach the result screen");
    return;
  }
  state.counters["rss_growth_kb"] = state.counters["rss_kb_after_1000"] - state.counters["rss_kb_after_1"];
  state.counters["heap_growth_kb"] = state.counters["heap_kb_after_1000"] - state.counters["heap_kb_after_1"];
}
const bool kLongRunsRegistered = [] {
  if (std::getenv("MYUPO_BENCH_LONG") == nullptr) {
    return false;
  }
  benchmark::RegisterBenchmark("BM_PerfFreeFlight", BM_PerfFreeFlight)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->Repetitions(1);
  benchmark::RegisterBenchmark("BM_PerfThousandFlightsMemory", BM_PerfThousandFlightsMemory)
      ->Arg(0)
      ->Arg(1)
      ->Iterations(1)
      ->Repetitions(1)
      ->Unit(benchmark::kSecond);
  return true;
}();

}  // namespace
