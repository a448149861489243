// The browser's entry: the ranking, start-up, then the page drives frames
// through requestAnimationFrame. main never returns: its locals stay alive
// while the page runs (emscripten leaves main's stack as it is).
#include <emscripten.h>
#include <emscripten/html5.h>

#include "app/plat/extras.h"
#include "app/plat/platform.h"
#include "app/web/loop.h"
#include "app/web/state.h"
#include "screens/ranking.h"

void RunDisplayFrame(WebLoop& loop, double nowMs) {
  const int due = PaceDisplayFrame(loop.pacing, nowMs);
  for (int i = 0; i < due && !loop.over; ++i) {
    web.nowMs = StepGameClock(loop.pacing);
    if (PlatPump() != 0) {
      // The page is going away (SDL's quit on unload).
      ShutDown(loop.game);
      loop.over = true;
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
  if (StartUp(loop.game) != 0) {
    return 1;
  }
  // The page's display frames pace the game; PlatFlip must not wait.
  PlatSetFramePacing(false);
  emscripten_set_visibilitychange_callback(&loop, EM_FALSE, OnVisibility);
  emscripten_set_main_loop_arg(OnDisplayFrame, &loop, 0, 1);
  return 0;
}
