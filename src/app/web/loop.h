// The browser's frame loop: the page calls it once per display frame, and
// it runs the game frames then due, each with the game's clock stepped.
#pragma once

#include "app/game.h"
#include "app/web/pacing.h"

struct WebLoop {
  Game game;
  WebPacing pacing;
  int nowMs = 0;  // what PlatNowMs answers during a game frame
  bool over = false;
};

extern WebLoop* webLoop;  // the one loop; PlatNowMs reads its clock

// One display frame at nowMs (the page's clock).
void RunDisplayFrame(WebLoop& loop, double nowMs);
