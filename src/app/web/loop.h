// The browser's frame loop: the page calls it once per display frame, and
// it runs the game frames then due, each with the game's clock stepped.
#pragma once

#include "app/game.h"
#include "app/web/pacing.h"

struct WebLoop {
  Game game;
  WebPacing pacing;
  bool over = false;
};

// One display frame at nowMs (the page's clock).
void RunDisplayFrame(WebLoop& loop, double nowMs);
