// The page's side of the platform's seams.
#include "app/sdl/seams.h"

namespace platsdl {

// The cut-down Japanese font the page preloads with the game's data (see
// scripts/web/make_face.py), and nothing else to search.
bool FindFace(const std::function<bool(const std::string& path, long index)>& accept) {
  return accept("fonts/myupo-text-gothic.ttf", 0);  // in the data folder
}

void EndFaceSearch() {}

// The browser's canvas is SDL's to draw on as it will.
void PrepareRenderer() {}

// A browser has no ALSA, and no dlopen without its linking support.
void QuietAudioLibrary() {}

// The picture is the page's to place and to take full screen
// (web/shell.html); the canvas stays the logical size, and the page's own
// Alt+Enter and F11 switch it.
bool HostOwnsFullScreen() {
  return true;
}

}  // namespace platsdl
