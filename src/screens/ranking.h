// The top-10 table of distances in whole metres, best first; equal values
// keep the order they entered in. Stored in "__ranking.dat", one "%d" line
// per place. Every change is written at once, through a temporary file
// renamed over the old one, so a crash or a power cut at the stand leaves
// the old table or the new one, never a broken file. Two copies of the game
// may share the file: each save merges this copy's new entries into the
// table on disk, so neither copy's flights are lost.
#pragma once

#include <cstdint>

struct Ranking {
  std::int32_t entries[10] = {};
  // The distances this copy entered since its last successful save, best
  // first: what a save adds to the table on disk, each exactly once. Only
  // the ten best of them could ever enter a table of ten.
  std::int32_t unsaved[10] = {};
  int unsavedCount = 0;
  const char* path = "__ranking.dat";

  void Load();
  // Adds the unsaved entries to the table on disk and takes the result as
  // the table. Returns true when it reached the disk. A failed save changes
  // nothing on disk and keeps the table and its unsaved entries in memory
  // for the next save.
  bool Save();
  void Insert(std::int32_t distance);
  // Place 1..10 of the lowest entry equal to distance, or 0 when none is.
  int PlaceOf(std::int32_t distance) const;
  void Sort();
  // The same table, unsaved entries and file (by its name).
  bool operator==(const Ranking& other) const;
};

extern Ranking ranking;

// Registered with atexit: the table is written once more at normal exit.
void SaveRankingAtExit();
