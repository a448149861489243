// The browser's entry: the ranking, start-up, then the page drives frames
// through requestAnimationFrame. main never returns: its locals stay alive
// while the page runs (emscripten leaves main's stack as it is).
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <memory>

#include "app/plat/extras.h"
#include "app/plat/files.h"
#include "app/plat/platform.h"
#include "app/state/settings.h"
#include "app/web/board.h"
#include "app/web/loop.h"
#include "app/web/state.h"
#include "replay/flight_tape.h"
#include "replay/kept_replays.h"
#include "replay/replay_shelf.h"
#include "replay/title_demo.h"
#include "screens/ranking.h"

void RunDisplayFrame(WebLoop& loop, double nowMs) {
  const int due = PaceDisplayFrame(loop.pacing, nowMs);
  for (int i = 0; i < due && !loop.over; ++i) {
    web.nowMs = StepGameClock(loop.pacing);
    if (PlatPump() != 0) {
      // The page is going away (SDL's quit on unload).
      ShutDown(loop.game);
      loop.over = true;
    } else if (loop.game.beforeFrame && loop.game.beforeFrame(loop.game)) {
      // The frame was a demo's.
    } else if (!RunFrame(loop.game)) {
      // Esc on the title quits on the desktop; a page has nowhere to quit
      // to, so the game starts afresh in it.
      loop.over = StartAfresh(loop.game) != 0;
      PlatSetFramePacing(false);
    }
  }
  if (loop.over) {
    SaveRankingAtExit();
    emscripten_cancel_main_loop();
  }
}

namespace {

// The page keeps its replays in one stored file, within a budget the
// browser's storage (a few MB a site) can spare beside the ranking.
constexpr const char* kShelf = "__replays.dat";
constexpr std::uint64_t kShelfBytes = 1u << 20;

struct ReplayToShelve {
  std::vector<std::uint8_t> bytes;
  std::int32_t distance = 0;
};

// After the frame that ended the flight, not on its path.
void ShelveLater(void* pending) {
  const std::unique_ptr<ReplayToShelve> replay(static_cast<ReplayToShelve*>(pending));
  PlatUpdate update;
  update.maxBytes = kShelfBytes * 2;
  update.change = [&replay](std::string_view old) {
    const std::int64_t time =
        std::max<std::int64_t>(static_cast<std::int64_t>(emscripten_date_now()), LastShelfTime(old) + 1);
    return ShelveReplay(old, KeptReplayName(time, replay->distance, replay->bytes), replay->bytes, kShelfBytes);
  };
  const PlatUpdateResult result = PlatUpdateFile(kShelf, update);
  if (!result.saved) {
    PlatReport(("a flight's replay was not kept: " + result.why).c_str());
  }
}

std::vector<std::uint8_t> BestShelved() {
  std::string shelf;
  PlatReadFile(kShelf, shelf, kShelfBytes * 2);
  return BestOnShelf(shelf);
}

void OnDisplayFrame(void* loop) {
  RunDisplayFrame(*static_cast<WebLoop*>(loop), emscripten_get_now());
}

EM_BOOL OnVisibility(int /*type*/, const EmscriptenVisibilityChangeEvent* event, void* loop) {
  SetPageHidden(static_cast<WebLoop*>(loop)->pacing, event->hidden != 0);
  return EM_FALSE;
}

}  // namespace

int main() {
  ranking.Load();
  WebLoop loop;
  // Every flight that reaches the result screen is kept; an idle title
  // shows the longest (the third line of __config.dat).
  loop.game.recorder = std::make_unique<FlightRecorder>();
  loop.game.keepFlight = [](std::vector<std::uint8_t>&& replay) {
    emscripten_async_call(ShelveLater, new ReplayToShelve{std::move(replay), gameContext.lastDistance}, 0);
  };
  TitleDemo demo;
  demo.bestReplay = BestShelved;
  loop.game.beforeFrame = [&demo](Game& game) { return demo.Frame(game); };
  // A shared board (the fourth line of the host's __config.dat): its seeds,
  // its ten best on the title, and every flight on one of its seeds sent.
  WebBoard board;
  StartWebBoard(board, ReadBoardAddress());
  if (!board.address.empty()) {
    PlatSeedSupply([&board](std::uint64_t& seed) { return TakeWebBoardSeed(board, seed); });
    loop.game.sharedTop = [&board](SharedTop& top) {
      if (board.topKnown) {
        top = board.top;
      }
      return board.topKnown;
    };
    loop.game.keepFlight = [&board](std::vector<std::uint8_t>&& replay) {
      WebBoardFlightEnded(board, replay);
      emscripten_async_call(ShelveLater, new ReplayToShelve{std::move(replay), gameContext.lastDistance}, 0);
    };
  }
  if (StartUp(loop.game) != 0) {
    return 1;
  }
  // The page's display frames pace the game; PlatFlip must not wait.
  PlatSetFramePacing(false);
  emscripten_set_visibilitychange_callback(&loop, EM_FALSE, OnVisibility);
  emscripten_set_main_loop_arg(OnDisplayFrame, &loop, 0, 1);
  return 0;
}
