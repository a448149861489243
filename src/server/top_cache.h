// Each server keeps the boards' best flights it read last, so a thousand
// reads a second cost the database two queries a second, and a read is
// answered by the HTTP thread without waiting for anything.
// Rows are fresh for kTopFresh; for kTopGrace more they are still answered
// while one read reads them again; past that a read waits for new rows,
// unless the last read failed (the database is away): then the last rows
// are answered, marked stale, until the database answers again.
// A flight this server keeps or takes off, or a board it archives, is read
// again at once; one kept by another server behind the same balancer is
// seen within kTopFresh + kTopGrace.
// A long poll waits here for the board's rows to change: each version is a
// digest of the rows, the same in every server.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/database.h"

constexpr std::chrono::milliseconds kTopFresh{500};
constexpr std::chrono::milliseconds kTopGrace{250};
constexpr std::chrono::seconds kLongestTopWait{25};
// Boards remembered at once: past this, boards whose rows went stale and
// that nobody waits on are forgotten first.
constexpr std::size_t kMostCachedBoards = 1024;

using TopRows = std::shared_ptr<const std::vector<RankedFlight>>;
using Clock = std::chrono::steady_clock;

struct TopView {
  TopRows rows;         // null: nothing to answer with yet
  std::string version;  // the rows' digest
  bool stale = false;   // the rows' last reading failed
};

// Called with the board's rows when they change or the wait is over.
using TopWake = std::function<void(const TopView&)>;

struct TopCache {
  struct Waiter {
    std::string version;
    Clock::time_point until;
    TopWake wake;
  };
  struct Entry {
    TopView view;
    Clock::time_point read;  // when the rows' reading began
    bool rereading = false;
    bool forgotten = false;  // changed here since read: read again before answering
    bool failed = false;
    std::vector<Waiter> waiters;
  };
  std::mutex mutex;  // guards the rest
  std::unordered_map<std::string, Entry> boards;
  // Moves on with every forgotten board: rows read before a forget are not
  // kept after it, whichever finished first.
  std::uint64_t generation = 0;
};

struct TopLook {
  TopView view;
  bool answer = false;     // answer with view now
  bool readAgain = false;  // the caller reads the rows (then KeepTop or TopReadFailed)
  std::uint64_t generation = 0;
};
TopLook LookTop(TopCache& cache, const std::string& board, Clock::time_point now);

// The digest of rows, 16 hex digits.
std::string TopVersion(const std::vector<RankedFlight>& rows);

// Keeps rows read from `read` (unless the board was forgotten since the
// generation was given) and returns the waits their change ends.
std::vector<std::pair<TopWake, TopView>> KeepTop(TopCache& cache, const std::string& board, TopRows rows,
                                                 Clock::time_point read, std::uint64_t generation);
// A reading failed: the rows kept are stale from now on. The view to
// answer; the first failure also ends the waits on the board, so the big
// screens learn that the rows may be out of date.
TopView TopReadFailed(TopCache& cache, const std::string& board, std::vector<std::pair<TopWake, TopView>>& woken);
// The board changed here: its rows are read again on the next look.
void ForgetTop(TopCache& cache, const std::string& board);

// Waits for the board's version to differ from version, until `until`;
// false (nothing kept) when it differs already.
bool WaitForTop(TopCache& cache, const std::string& board, const std::string& version, Clock::time_point until,
                TopWake wake);
// The waits that are over at now, with the rows to answer.
std::vector<std::pair<TopWake, TopView>> EndedTopWaits(TopCache& cache, Clock::time_point now);
// Boards someone waits on whose rows should be read again now (marked as
// being read), with their generations.
std::vector<std::pair<std::string, std::uint64_t>> WaitedTopsToRead(TopCache& cache, Clock::time_point now);
// Every wait ends now (the server stops): nothing is answered.
void DropTopWaits(TopCache& cache);
