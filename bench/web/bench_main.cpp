// The browser build's frame times (make web-bench, bench/web/run.js). The
// game's sources and its SDL platform, linked with this entry in place of
// the page's own, so the page can put the game where a benchmark wants it:
// the title, then a flight held in place with 20 crows on screen, each for a
// fixed number of display frames. Display frames come from the page's
// requestAnimationFrame and are paced into game frames as the game's page
// paces them; every display frame's callback is timed with the page's clock
// (emscripten_get_now, which is performance.now()). The figures go to
// Module.myupoBench for the runner to read; nothing is judged here.
#include <emscripten.h>

#include <cstdint>
#include <memory>

#include "app/game.h"
#include "app/plat/extras.h"
#include "app/plat/platform.h"
#include "app/state/game_context.h"
#include "app/state/keys.h"
#include "app/web/pacing.h"
#include "app/web/state.h"
#include "crowded_flight.h"
#include "pigeon/pigeon.h"
#include "world/crow.h"

namespace {

using crowded::HoldPigeon;
using crowded::NewFlightWithCrows;
using crowded::PlaceCrows;

// Two seconds to settle (every text drawn once, the trails full), then ten
// seconds timed, at 60 display frames a second.
constexpr int kWarmFrames = 120;
constexpr int kTimedFrames = 600;
constexpr int kCrows = 20;

// The crowded flight of the desktop benchmarks (crowded_flight.h). Crows
// drift right by about 0.3 px a millisecond of game time, and the page may
// run the game at 30 frames a second (slow displays follow real time): put
// back by the game's clock, every 250 ms (75 px), so none leaves the screen.
constexpr int kReplaceEveryMs = 250;

// Crows whose 32×32 picture lies wholly on the 640×480 screen, the camera
// on the held pigeon: the figure says how many were really drawn.
int CrowsOnScreen(const Pigeon& pigeon) {
  int n = 0;
  for (size_t i = 2; i < pigeon.entities.list.size(); ++i) {
    const auto& crow = static_cast<const Crow&>(*pigeon.entities.list[i]);
    const double x = crow.x - pigeon.x + 320.0 - 16.0;
    const double y = crow.y - pigeon.y + 240.0 - 16.0;
    if (x >= 0.0 && x <= 640.0 - 32.0 && y >= 0.0 && y <= 480.0 - 32.0) {
      ++n;
    }
  }
  return n;
}

enum BenchPhase { kTitle, kFlight, kDone };

struct Bench {
  Game game;
  WebPacing pacing;
  BenchPhase phase = kTitle;
  int frame = 0;       // display frames into the phase
  int placedAtMs = 0;  // the game's clock when the crows were last put back
  double lastStartMs = -1.0;
};

// clang-format off
EM_JS(void, BenchRecord, (int phase, int warm, double startMs, double callbackMs, int gameFrames, int crowsAlive,
                          int crowsOnScreen), {
  Module.myupoBench.frames.push({phase: ['title', 'flight'][phase], warm: warm !== 0, startMs: startMs,
                                 callbackMs: callbackMs, gameFrames: gameFrames, crowsAlive: crowsAlive,
                                 crowsOnScreen: crowsOnScreen});
});

EM_JS(void, BenchFinish, (int ok), {
  Module.myupoBench.failed = ok === 0;
  Module.myupoBench.done = true;
});
// clang-format on

void EnterPhase(Bench& bench, BenchPhase phase) {
  bench.phase = phase;
  bench.frame = 0;
  keySpace = KeyUp;
  keyEsc = KeyUp;
  keyD = KeyUp;
  gameContext.debug = false;
  gameContext.exhibition = 1;
  gameContext.retriesUsed = 0;
  if (phase == kTitle) {
    bench.game.pigeon->Reset();
    gameContext.scene = SceneTitle;
  } else if (phase == kFlight) {
    NewFlightWithCrows(*bench.game.pigeon, kCrows);
    bench.placedAtMs = web.nowMs;
    gameContext.scene = ScenePlay;
  }
}

// One game frame as the game's page runs it: events, then the frame.
bool GameFrame(Bench& bench) {
  web.nowMs = StepGameClock(bench.pacing);
  if (PlatPump() != 0) {
    return false;
  }
  if (bench.phase == kFlight) {
    HoldPigeon(*bench.game.pigeon);
  }
  return RunFrame(bench.game);
}

void OnDisplayFrame(void* data) {
  Bench& bench = *static_cast<Bench*>(data);
  Pigeon& pigeon = *bench.game.pigeon;
  if (bench.phase == kFlight && web.nowMs - bench.placedAtMs >= kReplaceEveryMs) {
    PlaceCrows(pigeon);  // before the clock starts: no part of a game frame
    bench.placedAtMs = web.nowMs;
  }
  const double startMs = emscripten_get_now();
  const int due = PaceDisplayFrame(bench.pacing, startMs);
  bool ok = true;
  for (int i = 0; i < due && ok; ++i) {
    ok = GameFrame(bench);
  }
  const double endMs = emscripten_get_now();
  const Scene expected = bench.phase == kTitle ? SceneTitle : ScenePlay;
  if (!ok || gameContext.scene != expected) {
    BenchFinish(0);
    emscripten_cancel_main_loop();
    return;
  }
  const int alive = static_cast<int>(pigeon.entities.list.size()) - 2;
  BenchRecord(bench.phase, bench.frame < kWarmFrames, startMs, endMs - startMs, due, bench.phase == kFlight ? alive : 0,
              bench.phase == kFlight ? CrowsOnScreen(pigeon) : 0);
  if (++bench.frame == kWarmFrames + kTimedFrames) {
    if (bench.phase == kTitle) {
      EnterPhase(bench, kFlight);
    } else {
      bench.phase = kDone;
      BenchFinish(1);
      emscripten_cancel_main_loop();
    }
  }
}

}  // namespace

int main() {
  Bench bench;
  if (StartUp(bench.game) != 0) {
    BenchFinish(0);
    return 1;
  }
  PlatSetFramePacing(false);
  EnterPhase(bench, kTitle);
  // main never returns from here: bench stays alive while the page runs.
  emscripten_set_main_loop_arg(OnDisplayFrame, &bench, 0, 1);
  return 0;
}
