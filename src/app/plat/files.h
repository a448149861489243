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

// How an update went: whether the file now holds the new text, and, for a
// person, why not (or what was odd about a save that still happened).
struct PlatUpdateResult {
  bool saved = false;
  std::string why;
};

// What an update does to a file, and how far it may go.
struct PlatUpdate {
  std::size_t maxBytes = 0;  // of the old text, at most, are read
  // Whether a file reached through a link may be replaced, given what it
  // holds: a link can point anywhere, at a file that is not the game's.
  std::function<bool(std::string_view old)> linkedTextOk;
  std::function<std::string(std::string_view old)> change;  // the new text
  bool waitForOthers = true;                                // false: give up at once when another copy is saving
};

// Turns the file at path into change(its text) in one step that other
// copies of the game updating files in the same folder cannot interleave
// with: they take turns, so each one starts from the text the last one
// left. A missing file reads as empty text. A crash or a power cut leaves
// either the old file or the new one; the new one keeps the old one's mode
// and group.
// A change that leaves the text as it is writes nothing.
// A link at path is followed only when it, every link on the way and the
// regular file it leads to belong to the user the game runs as and
// linkedTextOk accepts that file's text; otherwise nothing is written. Not
// saved, with the file untouched, when any step failed, when the file is
// there but is not a regular file, or when another copy keeps its turn for
// longer than a short wait; the caller then tries again later.
PlatUpdateResult PlatUpdateFile(const char* path, const PlatUpdate& update);

// One line for whoever runs the game (stderr on a desktop, the console in a
// page), about its data files.
void PlatReport(const char* line);
