// The game's clock in a page: stepped by the page's frame pacing before
// each game frame (in place of the desktop's sdl/clock.cpp).
#include "app/plat/platform.h"
#include "app/web/state.h"

WebState web;

int PlatNowMs() {
  return web.nowMs;
}
