// Every file the game reads is opened here: a regular file only, and
// without waiting on anything, since a pipe of that name would block the
// game and a device would feed it without end. Used by the data files and,
// for pictures, sounds and fonts, by the SDL platform on the desktop and in
// a page alike.
#pragma once

// A descriptor open for reading on the regular file at path, or -1 with
// errno set: ENOENT when nothing is there, EINVAL when something other than
// a regular file is. With noFollow a link at path is refused (ELOOP).
int OpenRegularForReading(const char* path, bool noFollow = false);
