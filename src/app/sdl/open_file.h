// Pictures, sounds and the face are read only from regular files: a pipe
// of that name would block the game before its first frame, a device would
// feed it without end.
#pragma once

#include <SDL.h>

#include <string>

namespace platsdl {

// The regular file at path, opened without waiting on anything, for SDL to
// read (closing the stream closes the file); nullptr for anything else.
SDL_RWops* OpenRegularFile(const std::string& path);
// Whether path (after links) is a regular file.
bool IsRegularFile(const std::string& path);

}  // namespace platsdl
