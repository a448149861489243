// Each server keeps the boards' best flights it read last for half a
// second, so a thousand reads a second cost the database two queries a
// second, not a thousand, and a read waits for nothing but its own thread.
// When the rows go stale, one read reads them again while the others are
// answered with the rows it replaces for a little longer (kTopGrace), so
// no burst of reads waits on the database at once. A flight this server
// keeps or a board it archives is seen at once; one kept by another server
// behind the same balancer within kTopFresh + kTopGrace.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/database.h"

constexpr std::chrono::milliseconds kTopFresh{500};
constexpr std::chrono::milliseconds kTopGrace{250};
// Boards remembered at once: past this, boards whose rows went stale are
// forgotten first, and a board that finds no room is read each time.
constexpr std::size_t kMostCachedBoards = 1024;

using TopRows = std::shared_ptr<const std::vector<RankedFlight>>;

struct TopCache {
  struct Entry {
    TopRows rows;
    std::chrono::steady_clock::time_point read;
    bool rereading = false;  // a read since the rows went stale is reading them again
  };
  std::mutex mutex;  // guards the rest
  std::unordered_map<std::string, Entry> boards;
  // Moves on with every forgotten board: rows read before a forget are not
  // kept after it, whichever finished first.
  std::uint64_t generation = 0;
};

// The board's rows to answer with at now; null when the caller is to read
// them (and give them to KeepTop with generation).
TopRows FreshTop(TopCache& cache, const std::string& board, std::chrono::steady_clock::time_point now,
                 std::uint64_t& generation);
// Keeps rows read at `read` unless a board was forgotten since FreshTop gave generation.
void KeepTop(TopCache& cache, const std::string& board, TopRows rows, std::chrono::steady_clock::time_point read,
             std::uint64_t generation);
// The board changed: its rows are read again next time.
void ForgetTop(TopCache& cache, const std::string& board);
