// The game's clock on the desktop: SDL's milliseconds since start-up. A
// page paces the game by its display frames instead and has a clock of its
// own (src/app/web/main.cpp) in place of this file.
#include "app/sdl/state.h"

int PlatNowMs() {
  return static_cast<int>(SDL_GetTicks64() & 0x7fffffffu);
}
