// The top-10 table of distances in whole metres, best first; equal values
// keep the order they entered in. Stored in "__ranking.dat", one "%d" line
// per place. Every change is written at once, through a temporary file
// renamed over the old one, so a crash or a power cut at the stand leaves
// the old table or the new one, never a broken file. Two copies of the game
// may share the file: each save merges this copy's new entries into the
// table on disk, so neither copy's flights are lost. A save that fails is
// tried again every few seconds while anything is unsaved, and every
// failure is reported once, with its reason.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct PlatUpdateResult;

struct Ranking {
  std::int32_t entries[10] = {};
  // The distances this copy entered since its last successful save, best
  // first: what a save adds to the table on disk, each exactly once. Only
  // the ten best of them could ever enter a table of ten.
  std::int32_t unsaved[10] = {};
  int unsavedCount = 0;
  const char* path = "__ranking.dat";
  std::int32_t retryTick = -1;  // when a save failed last, -1: none has
  std::string problem;          // what the last save reported, "" nothing
  bool failing = false;         // the last save did not reach the disk

  void Load();
  // Adds the unsaved entries to the table on disk and takes the result as
  // the table. Returns true when it reached the disk. A failed save changes
  // nothing on disk and keeps the table and its unsaved entries in memory
  // for the next save. waitForOthers: whether to wait while another copy
  // saves (a retry does not).
  bool Save(bool waitForOthers = true);
  // Once a frame: while entries are unsaved after a failed save, another
  // try every kRetryMs.
  void RetrySave(std::int32_t now);
  // A flight's distance: kept for the table on disk whenever it could
  // enter it (the file may have been emptied since it was read), and saved.
  void Insert(std::int32_t distance);
  // Place 1..10 of the lowest entry equal to distance, or 0 when none is.
  int PlaceOf(std::int32_t distance) const;
  void Sort();
  // The same table, unsaved entries, file (by its name) and saving state.
  bool operator==(const Ranking& other) const;

  static constexpr std::int32_t kRetryMs = 3000;

 private:
  void Report(const PlatUpdateResult& result);
};

// Whether text holds what a ranking file holds: numbers, one a line, and
// nothing else (blank lines, a byte-order mark and any line ends aside).
bool ReadsAsRanking(std::string_view text);

extern Ranking ranking;

// Registered with atexit: the table is written once more at normal exit.
void SaveRankingAtExit();
