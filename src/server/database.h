// The store: the one place the server speaks SQL, always with parameters.
// Every operation takes a connection from a small pool and gives it back;
// one that broke is dropped and the next operation opens a new one. The
// operations throw what libpqxx throws (a database that does not answer is
// pqxx::broken_connection); the HTTP layer turns that into a status.
#pragma once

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

// Records a seed handed out by board (made if new); expires is when it
// stops being accepted, as RFC 3339 UTC. Also clears seeds and request
// counts that ran out long ago.
void KeepSeed(Store& store, const std::string& board, std::uint64_t seed, std::string& expires);

struct RankedFlight {
  std::string id;  // 32 hex digits
  std::int32_t distance = 0;
  std::string at;  // arrival, RFC 3339 UTC
};
// The board's best n flights not archived, best first, equal distances in
// the order they arrived.
std::vector<RankedFlight> TopFlights(Store& store, const std::string& board, int n);

// The replay kept as flight id; false when there is none.
bool FindReplay(Store& store, const std::uint8_t (&id)[16], std::vector<std::uint8_t>& replay);

// Archives every flight of the board; returns how many.
long ArchiveBoard(Store& store, const std::string& board);

enum SeedState { SeedUsable, SeedUnknown, SeedUsed, SeedExpired };
SeedState CheckSeed(Store& store, const std::string& board, std::uint64_t seed);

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
// Keeps a verified flight and uses up its seed, in one transaction. A copy
// of a flight kept before (even one arriving at the same moment) is not
// kept again: KeptBefore with the first one's answer.
KeepOutcome KeepFlight(Store& store, const std::string& board, const std::uint8_t (&id)[16], std::uint64_t seed,
                       std::int32_t distance, const std::vector<std::uint8_t>& replay, FlightAnswer& answer);
