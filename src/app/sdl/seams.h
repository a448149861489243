// What differs between the SDL platform on a desktop and in a page: each
// build links one file of its own behind every seam here (the desktop's in
// src/app/sdl/, the page's in src/app/web/).
#pragma once

#include <functional>
#include <string>

namespace platsdl {

// Offers candidate faces (file, index in the file) best first until accept
// takes one. Returns whether one was taken. The desktop asks fontconfig; a
// page reads the face shipped with the game.
bool FindFace(const std::function<bool(const std::string& path, long index)>& accept);
// Releases what the search holds.
void EndFaceSearch();

// Keeps the sound library's own complaints off stderr where it has any.
void QuietAudioLibrary();

// Sets SDL's renderer hints before the display opens: a desktop without a
// GPU gets SDL's software renderer and no OpenGL at all.
void PrepareRenderer();

// Whether full screen is the host's to give (a page's canvas keeps the
// logical size and the page places it) rather than the game's window's.
bool HostOwnsFullScreen();

}  // namespace platsdl
