/*
 * Opens a path as an SDL stream only through the regular-file opener, and separately tests whether
 * a path is a regular file.
 */
#include "app/sdl/open_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "app/posix/open_regular.h"

namespace platsdl {

SDL_RWops* OpenRegularFile(const std::string& path) {
  const int fd = OpenRegularForReading(path.c_str());
  if (fd < 0) {
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, "rb");
  // If fdopen fails, the descriptor is still unowned, so it is closed here.
  if (!file) {
    ::close(fd);
    return nullptr;
  }
  // With SDL_TRUE, the stream closes the FILE when it is closed. If no stream is made, the FILE is
  // closed here instead.
  SDL_RWops* stream = SDL_RWFromFP(file, SDL_TRUE);
  if (!stream) {
    std::fclose(file);
  }
  return stream;
}

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace platsdl
