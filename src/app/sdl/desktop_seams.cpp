// The desktop's side of the platform's seams (the face search has a file of
// its own, face_fontconfig.cpp).
#include <SDL.h>
#include <dlfcn.h>

#include "app/sdl/renderer_choice.h"
#include "app/sdl/seams.h"

namespace platsdl {
namespace {

extern "C" void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

// The ALSA library prints its own complaints on stderr when there is no
// sound card, several lines a start. SDL loads it at run time, so the
// handler is set through the same library, if it is there at all.
void QuietAudioLibrary() {
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!alsa) {
    return;
  }
  using SetHandler = int (*)(Handler);
  if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) {
    set(IgnoreAlsaError);
  }
  // Kept open: the handler must outlive SDL's own use of the library.
}

// Hints, not settings: the player's own SDL environment variables still win.
void PrepareRenderer() {
  if (ChooseRenderer(ReadRendererFacts()) == RendererChoice::Software) {
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    // Without it SDL's X11 window presents through OpenGL all the same.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
}

// Full screen fills the display the window is on.
bool HostOwnsFullScreen() {
  return false;
}

}  // namespace platsdl
