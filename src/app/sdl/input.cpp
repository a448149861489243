// Input and time: the window's events, the three keys, the wrapping
// millisecond clock and the random numbers.
#include "app/sdl/state.h"

using namespace platsdl;

int PlatPump() {
  if (!plat.running) {
    return 1;  // no window: nothing left to run
  }
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_QUIT) {
      plat.quitSeen = true;
    }
  }
  return plat.quitSeen ? 1 : 0;
}

int PlatKeyDown(int scanCode) {
  if (!plat.running) {
    return 0;
  }
  SDL_Scancode key = SDL_SCANCODE_UNKNOWN;
  switch (scanCode) {
    case ScanSpace:
      key = SDL_SCANCODE_SPACE;
      break;
    case ScanEsc:
      key = SDL_SCANCODE_ESCAPE;
      break;
    case ScanD:
      key = SDL_SCANCODE_D;
      break;
    default:
      return 0;
  }
  return SDL_GetKeyboardState(nullptr)[key] ? 1 : 0;
}

int PlatNowMs() {
  return static_cast<int>(SDL_GetTicks64() & 0x7fffffffu);
}

int PlatRandom(int max) {
  if (max <= 0) {
    return 0;
  }
  return std::uniform_int_distribution<int>(0, max)(plat.rng);
}
