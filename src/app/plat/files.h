// The game's two data files, "__config.dat" and "__ranking.dat": the one
// place where the game touches files of its own, so a platform whose
// storage differs changes only this.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// Reads the regular file at path, at most maxBytes of it, into out. False
// when it is missing, not a regular file, or cannot be read; out is then
// empty. Never waits on a pipe or a device.
bool PlatReadFile(const char* path, std::string& out, std::size_t maxBytes);

// Turns the file at path into change(its text) in one step that other
// copies of the game updating the same file cannot interleave with: their
// updates wait for each other, so each one starts from the text the last
// one left. A missing file reads as empty text (at most maxBytes of it are
// read). A crash or a power cut leaves either the old file or the new one.
// A link at path is followed: the file it points to is updated and the link
// stays. False, with the file untouched, when any step failed, when the
// file is there but is not a regular file, or when another copy holds it
// for longer than a short wait; the caller then tries again later.
bool PlatUpdateFile(const char* path, std::size_t maxBytes,
                    const std::function<std::string(std::string_view old)>& change);
