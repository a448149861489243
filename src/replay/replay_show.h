// A replay shown in the game's window as it was flown, sound included:
// `myupo --replay FILE`. Esc ends it; so does the window closing.
#pragma once

// Returns the process exit code: 0 when the flight was shown to its end or
// left with Esc, 1 when the file is no replay this game can fly or there is
// no display.
int ShowReplayFile(const char* path);
