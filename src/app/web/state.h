// What the browser's own platform pieces share: the game's paced clock and
// the tune. One record, like the SDL platform's.
#pragma once

#include <SDL_mixer.h>

struct WebState {
  int nowMs = 0;              // what PlatNowMs answers during a game frame
  Mix_Music* tune = nullptr;  // loaded on the first PlatLoadSound of it
};

extern WebState web;
