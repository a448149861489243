// Where the platform finds its Japanese face. The desktop asks fontconfig;
// a build without it (the browser) reads a face shipped with the game.
#pragma once

#include <functional>
#include <string>

namespace platsdl {

// Offers candidate faces (file, index in the file) best first until accept
// takes one. Returns whether one was taken.
bool FindFace(const std::function<bool(const std::string& path, long index)>& accept);
// Releases what the search holds.
void EndFaceSearch();

}  // namespace platsdl
