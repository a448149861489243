// The browser's face: the cut-down Japanese font the page preloads with the
// game's data (see scripts/web/make_face.py), and nothing else to search.
#include "app/sdl/face.h"

#include "app/sdl/state.h"

namespace platsdl {

bool FindFace(const std::function<bool(const std::string& path, long index)>& accept) {
  return accept(DataPath("fonts/myupo-text-gothic.ttf"), 0);
}

void EndFaceSearch() {}

}  // namespace platsdl
