// Headless defaults for the SDL tests and benchmarks run bare: offscreen
// video, the software renderer drawing straight to memory, dummy audio.
// Whatever the caller's environment already says wins.
#pragma once

#include <stdlib.h>

inline const bool kHeadlessSdl = [] {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_RENDER_DRIVER", "software", 0);
  setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  return true;
}();
