// Where the game's pictures and sounds are, whatever the working folder:
// beside the executable (a build tree), in the installed data folder
// (/usr/games/myupo reads /usr/share/games/myupo), or else the working
// folder itself, as before.
#include <sys/stat.h>

#include "app/sdl/state.h"

namespace platsdl {
namespace {

bool HasPictures(const std::string& root) {
  struct stat info {};
  return stat((root + "images").c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string FindDataRoot() {
  char* base = SDL_GetBasePath();
  if (!base) {
    return "";
  }
  const std::string beside = base;
  SDL_free(base);
  for (const std::string& root : {beside, beside + "../share/games/myupo/"}) {
    if (HasPictures(root)) {
      return root;
    }
  }
  return "";
}

std::string DataPath(const char* path) {
  if (plat.dataRoot.empty() || path[0] == '/') {
    return path;
  }
  return plat.dataRoot + path;
}

}  // namespace platsdl
