// The game's two data files, "__config.dat" and "__ranking.dat": the one
// place where the game touches files of its own, so a platform whose
// storage differs changes only this.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Reads the regular file at path, at most maxBytes of it, into out. False
// when it is missing, not a regular file, or cannot be read; out is then
// empty. Never waits on a pipe or a device.
bool PlatReadFile(const char* path, std::string& out, std::size_t maxBytes);

// Replaces the file at path with data so that a crash or a power cut leaves
// either the old file or the new one: written to a temporary file beside
// it, synced, renamed over it, and the folder synced. False when any step
// failed; the old file is then untouched.
bool PlatWriteFileAtomic(const char* path, std::string_view data);
