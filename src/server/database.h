// The store: the one place the server speaks SQL, always with parameters.
// It keeps the boards the operator made, the seeds they hand out, the
// flights they keep (taken off and put back by the operator, archived a day
// at a time) and, for a week, the flights they refused as evidence; expired
// seeds, request counts and evidence go on the server's timer.
// Every operation takes a connection from a small pool and gives it back;
// one that broke is dropped and the next operation opens a new one. The
// operations throw what libpqxx throws (a database that does not answer is
// pqxx::broken_connection); the HTTP layer turns that into a status.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <pqxx/connection>
#include <semaphore>
#include <string>
#include <vector>

// At most this many connections at once, each server: a burst of requests
// waits for one rather than opening more than the database allows.
constexpr int kMostConnections = 16;

struct Store {
  std::string url;
  std::mutex mutex;  // guards idle
  std::vector<std::unique_ptr<pqxx::connection>> idle;
  std::counting_semaphore<kMostConnections> leases{kMostConnections};
  std::atomic<int> leased{0};  // connections taken now, for the metrics
  // A database that stops answering holds every connection: an operation
  // that waits this long for one fails as the database unavailable.
  int leaseWaitMs = 10000;
  Store();
  ~Store();
};

// The advisory lock a server holds while it migrates.
constexpr long long kMigrationLock = 0x6d79'7570'6f00'0001;

// Applies the migrations not yet recorded in schema_migrations, in order,
// in one transaction under an advisory lock, so servers starting together
// apply each once. Returns how many it applied.
int Migrate(Store& store);

// True while the database answers.
bool DatabaseAnswers(Store& store);

// The count of requests address made in the current minute, this one included.
int CountRequest(Store& store, const std::string& address);

enum BoardMade { BoardNew, BoardExisted };
// Makes board (a valid name: the table checks it) unless it exists.
BoardMade MakeBoard(Store& store, const std::string& board);
bool BoardExists(Store& store, const std::string& board);
// Every board's name, in byte order.
std::vector<std::string> BoardNames(Store& store);

struct BoardSummary {
  std::string name;
  std::string created;  // RFC 3339 UTC
  long current = 0;     // flights on the board now
  long archived = 0;    // archived and not removed
  long removed = 0;     // taken off by the operator, archived or not
  long liveSeeds = 0;   // handed out and still good for a flight
};
// Every board, by name.
std::vector<BoardSummary> ListBoards(Store& store);

// Records a seed handed out by board, which must exist; expires is when it
// stops being accepted, as RFC 3339 UTC.
void KeepSeed(Store& store, const std::string& board, std::uint64_t seed, std::string& expires);

struct RankedFlight {
  std::string id;  // 32 hex digits
  std::int32_t distance = 0;
  std::string at;  // arrival, RFC 3339 UTC
};
// The board's best n flights neither archived nor removed, best first, equal distances in
// the order they arrived.
std::vector<RankedFlight> TopFlights(Store& store, const std::string& board, int n);

// The replay kept as flight id; false when there is none.
bool FindReplay(Store& store, const std::uint8_t (&id)[16], std::vector<std::uint8_t>& replay);

// Archives every flight of the board; returns how many. Seeds handed out
// before stay good: their flights land on the board's new day.
long ArchiveBoard(Store& store, const std::string& board);

// A seed this many refused flights were sent on is used up.
constexpr int kMostRefusalsASeed = 3;
enum SeedState { SeedUsable, SeedUnknown, SeedUsed, SeedUsedUp, SeedExpired };
SeedState CheckSeed(Store& store, const std::string& board, std::uint64_t seed);
// Counts one refused flight sent on the seed; the count now, 0 when the
// board handed out no such seed.
int RefuseSeed(Store& store, const std::string& board, std::uint64_t seed);

struct Cleared {
  long seeds = 0;
  long rateLimits = 0;
  long refused = 0;
};
// Deletes the seeds past their expiry (used or not), request counts older
// than an hour and evidence older than a week; how many of each.
Cleared ClearExpired(Store& store);

// What the server answered when a flight was kept, for copies arriving later.
struct FlightAnswer {
  std::string board;  // where it is kept
  std::string id;
  std::int32_t distance = 0;
  std::int32_t place = 0;
};

enum KnownFlight { FlightNew, FlightSameInputs, FlightIdTaken };
// Whether a flight with the same inputs (answer filled) or the same id and
// other inputs is kept already.
KnownFlight FindFlight(Store& store, const std::uint8_t (&id)[16], const std::vector<std::uint8_t>& replay,
                       FlightAnswer& answer);

enum KeepOutcome { KeptNew, KeptBefore, KeepIdTaken, KeepSeedRefused };
// Keeps a verified flight and uses up its seed, in one transaction; its
// place counts the board's flights neither archived nor removed. A copy
// of a flight kept before (even one arriving at the same moment) is not
// kept again: KeptBefore with the first one's answer.
KeepOutcome KeepFlight(Store& store, const std::string& board, const std::uint8_t (&id)[16], std::uint64_t seed,
                       std::int32_t distance, const std::vector<std::uint8_t>& replay, FlightAnswer& answer);

enum MarkOutcome { Marked, NoSuchFlight };
// Takes flight id off its board (removed) or puts it back: it stays kept,
// its id taken. board is the flight's board, when it is found.
MarkOutcome MarkFlightRemoved(Store& store, const std::uint8_t (&id)[16], bool removed, std::string& board);

struct BoardFlight {
  std::string id;  // 32 hex digits
  std::int32_t distance = 0;
  std::string arrived;   // RFC 3339 UTC
  std::string archived;  // RFC 3339 UTC, empty when not
  std::string removed;   // RFC 3339 UTC, empty when not
};
// Every flight the board kept, in the order they arrived.
std::vector<BoardFlight> AllFlights(Store& store, const std::string& board);

// Evidence of refused flights: the last kMostRefusedKept of each board, with
// their replays while the newest of those fit in kMostRefusedBytes.
constexpr long kMostRefusedKept = 1000;
constexpr long kMostRefusedBytes = 10L * 1024 * 1024;
// Keeps a refused flight sent to board (which must exist) from address,
// refused with status and reason (its replay too, unless empty), and prunes
// the board's evidence to the limits, in one transaction. It reads the
// board's running totals and its oldest rows only: it runs for every
// refusal.
void KeepRefused(Store& store, const std::string& board, const std::string& address, int status,
                 const std::string& reason, const std::vector<std::uint8_t>& replay);

struct RefusedFlight {
  long number = 0;
  std::string at;  // RFC 3339 UTC
  std::string address;
  int status = 0;
  std::string reason;
  long bytes = 0;  // the size sent
  bool replayKept = false;
};
// The board's evidence, newest first.
std::vector<RefusedFlight> ListRefused(Store& store, const std::string& board);
// The replay of the board's refused flight number; false when it is not kept.
bool FindRefusedReplay(Store& store, const std::string& board, long number, std::vector<std::uint8_t>& replay);

// The connections leased now (at most kMostConnections).
int ConnectionsInUse(Store& store);
