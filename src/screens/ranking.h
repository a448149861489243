// The top-10 table of distances in whole metres, best first; equal values
// keep the order they entered in. Stored in "__ranking.dat", one "%d" line
// per place. Every change is written at once, through a temporary file
// renamed over the old one, so a crash or a power cut at the stand leaves
// the old table or the new one, never a broken file.
#pragma once

#include <cstdint>

struct Ranking {
  std::int32_t entries[10] = {};
  const char* path = "__ranking.dat";

  void Load();
  // Returns true when the whole table reached the disk. A failed save
  // changes nothing on disk and keeps the table in memory.
  bool Save() const;
  void Insert(std::int32_t distance);
  // Place 1..10 of the lowest entry equal to distance, or 0 when none is.
  int PlaceOf(std::int32_t distance) const;
  void Sort();
};

extern Ranking ranking;

// Registered with atexit: the table is written once more at normal exit.
void SaveRankingAtExit();
