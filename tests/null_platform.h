// A platform with nothing under it, for the long soak and the benchmarks:
// a counting clock, deterministic random numbers, keys a test sets, nothing
// drawn or played and no call recorded, so a day of frames costs only the
// game. It keeps a few counts a soak or a benchmark reports: frames
// presented, draws that would have shown something, pictures that failed
// to load, random numbers asked for.
// Where a test could notice, it answers as the SDL platform does: nothing
// loads, draws or counts unless the platform is started (between a
// PlatInit and its PlatEnd), PlatEnd forgets every handle and setting so the
// next start hands out the same handles again, pictures load with their
// real sizes read from the PNG headers (a missing or non-PNG file fails),
// sounds load only from a WAV or Ogg file that is there, and widths are
// measured on the whole text (10 pixels a byte) with a font it made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/plat/platform.h"
#include "app/state/flight_random.h"

// A fresh NullPlatform is a process that has not started the platform yet;
// ResetPlatform gives one already started, as the game has it after PlatInit.
struct NullPlatform {
  // The clock moves on at each presented frame, 16, 17, 17 ms in turn: a
  // 60 Hz display. Reads within a frame all see the same time, as on a fast
  // machine, so the time a frame spans never depends on how often the game
  // reads the clock. Wraps at 31 bits like the real one.
  std::int64_t nowMs = 0;
  int flipPhase = 0;
  bool keys[128] = {};
  // The game's generator, as on the real platforms; PlatSeed hands out
  // seeds from a count of its own, the same ones in every run.
  FlightRandom random = SeedFlightRandom(0);
  std::uint64_t seedState = 0x9e3779b97f4a7c15u;
  // Where relative picture and sound paths are looked up when they are not
  // found as given.
  std::string dataRoot = MYUPO_SOURCE_DIR;
  struct Cell {
    int x, y, w, h;
  };
  std::vector<Cell> images;  // by handle: the part of its picture each shows
  int fonts = 0;             // fonts made, handles 0..fonts-1
  int sounds = 0;            // sounds loaded, handles 0..sounds-1
  PlatBlendMode blend = BlendNone;
  int alpha = 255;
  bool running = false;  // between a PlatInit and PlatEnd
  long flips = 0;
  long draws = 0;        // draws that would have shown something
  long failedLoads = 0;  // pictures that did not load
  long randomCalls = 0;
  long long randomMaxSum = 0;  // the maxes asked, summed
  bool ended = false;          // PlatEnd was called while started
};

extern NullPlatform nullPlatform;
