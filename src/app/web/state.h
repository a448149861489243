// What the browser's own platform pieces share: the game's paced clock.
#pragma once

struct WebState {
  int nowMs = 0;  // what PlatNowMs answers during a game frame
};

extern WebState web;
