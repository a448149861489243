// A platform with nothing under it, for the long soak and the benchmarks:
// a counting clock, deterministic random numbers, keys a test sets, and no
// drawing and no record of calls, so a day of frames costs only the game.
// Pictures load with their real sizes read from the PNG headers, and a
// missing or non-PNG file fails as it does on the real platform.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/plat/platform.h"

struct NullPlatform {
  // The clock moves on at each presented frame, 16, 17, 17 ms in turn: a
  // 60 Hz display. Reads within a frame all see the same time, as on a fast
  // machine, so the time a frame spans never depends on how often the game
  // reads the clock. Wraps at 31 bits like the real one.
  std::int64_t nowMs = 0;
  int flipPhase = 0;
  bool keys[128] = {};
  std::uint64_t randomState = 0x9e3779b97f4a7c15u;
  std::string pictureRoot = MYUPO_SOURCE_DIR;
  struct Cell {
    int x, y, w, h;
  };
  std::vector<Cell> images;  // by handle: the part of its picture each shows
  long flips = 0;
  long draws = 0;        // draw calls that would have shown something
  long failedLoads = 0;  // pictures that did not load
  long randomCalls = 0;
  long long randomMaxSum = 0;  // the maxes asked, summed
  bool ended = false;
};

extern NullPlatform nullPlatform;
