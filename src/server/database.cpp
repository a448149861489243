/*
 * Holds the server's database calls. Each goes through a Lease on the Store and a libpqxx
 * transaction or, for single statements and reads, a nontransaction whose statements commit one by
 * one. Lease.Done is reached only after every statement succeeded; a failing statement throws out
 * of the function before it. Flights are ranked by distance, then earlier arrival, among those
 * neither archived nor removed. Seeds are usable while unused, below kMostRefusalsASeed refusals
 * and unexpired, and KeepFlight marks one used in the same transaction that stores its flight.
 */
#include "server/database.h"

#include <chrono>
#include <cstring>
#include <pqxx/pqxx>

#include "server/migrations.h"
#include "server/names.h"
#include "server/seeds.h"
#include "server/store_lease.h"

Store::Store() = default;
Store::~Store() = default;

int Migrate(Store& store) {
  Lease lease(store);
  pqxx::work work(*lease);
  // The advisory lock holds until commit, so servers starting together apply the list one after
  // another, and a later one finds every name recorded and applies nothing. Each migration and its
  // record share this one transaction, so a failing script leaves none of the run applied; the
  // count returned is how many ran.
  work.exec_params("SELECT pg_advisory_xact_lock($1)", kMigrationLock);
  work.exec0(
      "CREATE TABLE IF NOT EXISTS schema_migrations (name text PRIMARY KEY, applied timestamptz NOT NULL DEFAULT "
      "now())");
  int applied = 0;
  for (const Migration& migration : Migrations()) {
    if (!work.exec_params("SELECT 1 FROM schema_migrations WHERE name = $1", migration.name).empty()) {
      continue;
    }
    work.exec(migration.sql);
    work.exec_params0("INSERT INTO schema_migrations (name) VALUES ($1)", migration.name);
    ++applied;
  }
  work.commit();
  lease.Done();
  return applied;
}

bool DatabaseAnswers(Store& store) {
  Lease lease(store);
  pqxx::nontransaction work(*lease);
  // exec1 insists on exactly one row, so an odd answer or a lost connection throws rather than
  // returning false.
  const bool answers = work.exec1("SELECT 1")[0].as<int>() == 1;
  lease.Done();
  return answers;
}

int CountRequest(Store& store, const std::string& address) {
  Lease lease(store);
  pqxx::work work(*lease);
  // Every request counts here: waiting for the count to reach the disk would
  // cost each one a flush of the log, and a count lost in a crash costs nothing.
  work.exec0("SET LOCAL synchronous_commit TO OFF");
  // A fixed window per address, the minute now falls in: two requests in one minute give 1 then 2,
  // and the first in the next minute starts again at 1. One row is kept per address, not one per
  // window.
  const int hits = work.exec_params1(
                           "INSERT INTO rate_limits AS r (address, window_start, hits) "
                           "VALUES ($1, date_trunc('minute', now()), 1) "
                           "ON CONFLICT (address) DO UPDATE SET "
                           "hits = CASE WHEN r.window_start = EXCLUDED.window_start THEN r.hits + 1 ELSE 1 END, "
                           "window_start = EXCLUDED.window_start RETURNING hits",
                           address)[0]
                       .as<int>();
  work.commit();
  lease.Done();
  return hits;
}

BoardMade MakeBoard(Store& store, const std::string& board) {
  Lease lease(store);
  pqxx::nontransaction work(*lease);
  const pqxx::result rows = work.exec_params("INSERT INTO boards (name) VALUES ($1) ON CONFLICT DO NOTHING", board);
  lease.Done();
  // With ON CONFLICT DO NOTHING an existing name inserts no row, so exactly one affected row means
  // the board is new.
  return rows.affected_rows() == 1 ? BoardNew : BoardExisted;
}

bool BoardExists(Store& store, const std::string& board) {
  Lease lease(store);
  pqxx::nontransaction work(*lease);
  const bool exists = !work.exec_params("SELECT 1 FROM boards WHERE name = $1", board).empty();
  lease.Done();
  return exists;
}

std::vector<std::string> BoardNames(Store& store) {
  Lease lease(store);
  pqxx::nontransaction work(*lease);
  // Byte order, whatever the database's locale, which may skip the hyphens.
  const pqxx::result rows = work.exec("SELECT name FROM boards ORDER BY name COLLATE \"C\"");
  std::vector<std::string> names;
  for (const auto& row : rows) {
    names.push_back(row[0].as<std::string>());
  }
  lease.Done();
  return names;
}

std::vector<BoardSummary> ListBoards(Store& store) {
  Lease lease(store);
  pqxx::nontransaction work(*lease);
  // One row per board, boards without flights or seeds included through the left joins, their
  // counts made 0 by coalesce. Current flights are neither archived nor removed, and archived ones
  // are archived but not removed. The removed count takes every removed flight, archived or not,
  // and live seeds are unused, under the refusal limit and unexpired. Fields are filled in the
  // select's column order.
  const pqxx::result rows = work.exec_params(
      "SELECT b.name, " + Utc("b.created") +
          ", coalesce(f.current, 0), coalesce(f.archived, 0), coalesce(f.removed, 0), coalesce(s.live, 0) "
          "FROM boards b "
          "LEFT JOIN (SELECT board, count(*) FILTER (WHERE archived IS NULL AND removed IS NULL) AS current, "
          "count(*) FILTER (WHERE archived IS NOT NULL AND removed IS NULL) AS archived, "
          "count(removed) AS removed FROM flights GROUP BY board) f ON f.board = b.name "
          "LEFT JOIN (SELECT board, count(*) AS live FROM seeds "
          "WHERE used IS NULL AND refusals < $1 AND expires > now() GROUP BY board) s ON s.board = b.name "
          "ORDER BY b.name COLLATE \"C\"",
      kMostRefusalsASeed);
  std::vector<BoardSummary> boards;
  for (const auto& row : rows) {
    boards.push_back({row[0].as<std::string>(), row[1].as<std::string>(), row[2].as<long>(), row[3].as<long>(),
                      row[4].as<long>(), row[5].as<long>()});
  }
  lease.Done();
  return boards;
}

void KeepSeed(Store& store, const std::string& board, std::uint64_t seed, std::string& expires) {
  Lease lease(store);
  pqxx::work work(*lease);
  // Sets expires to the seed's end of life, kSeedLifetimeSeconds after the database's now, in the
  // form Utc gives.
  expires = work.exec_params1(
                    "INSERT INTO seeds (board, seed, expires) VALUES ($1, $2, now() + $3 * interval '1 second') "
                    "RETURNING " +
                        Utc("expires"),
                    board, SeedBits(seed), kSeedLifetimeSeconds)[0]
                .as<std::string>();
  work.commit();
  lease.Done();
}

std::vector<RankedFlight> TopFlights(Store& store, const std::string& board, int n) {
  Lease lease(store);
  pqxx::nontransaction work(*lease);
  // Ties go to the earlier arrival, the same order KeepFlight counts a new flight's place in; n
  // caps the rows.
  const pqxx::result rows =
      work.exec_params("SELECT encode(id, 'hex'), distance, " + Utc("arrived") +
                           " FROM flights WHERE board = $1 AND archived IS NULL AND removed IS NULL "
                           "ORDER BY distance DESC, arrival LIMIT $2",
                       board, n);
  std::vector<RankedFlight> top;
  for (const auto& row : rows) {
    top.push_back({row[0].as<std::string>(), row[1].as<std::int32_t>(), row[2].as<std::string>()});
  }
  lease.Done();
  return top;
}

bool FindReplay(Store& store, const std::uint8_t (&id)[16], std::vector<std::uint8_t>& replay) {
  Lease lease(store);
  pqxx::nontransaction work(*lease);
  // By id alone, so archived and removed flights still give their replay; with no row, replay is
  // left as it was and false is returned.
  const pqxx::result rows = work.exec_params("SELECT replay FROM flights WHERE id = $1", Bytes(id, 16));
  if (!rows.empty()) {
    const pqxx::binarystring bytes(rows[0][0]);
    replay.assign(bytes.data(), bytes.data() + bytes.size());
  }
  lease.Done();
  return !rows.empty();
}

long ArchiveBoard(Store& store, const std::string& board) {
  Lease lease(store);
  pqxx::work work(*lease);
  // Only flights not yet archived get the time, so an earlier archive keeps its own, and removed
  // flights are archived too. Returns how many changed, 0 for an unknown board.
  const pqxx::result rows =
      work.exec_params("UPDATE flights SET archived = now() WHERE board = $1 AND archived IS NULL", board);
  work.commit();
  lease.Done();
  return static_cast<long>(rows.affected_rows());
}

SeedState CheckSeed(Store& store, const std::string& board, std::uint64_t seed) {
  Lease lease(store);
  pqxx::nontransaction work(*lease);
  const pqxx::result rows = work.exec_params(
      "SELECT used IS NOT NULL, refusals >= $3, expires <= now() FROM seeds WHERE board = $1 AND seed = $2", board,
      SeedBits(seed), kMostRefusalsASeed);
  // Checked in order: a used seed reports SeedUsed even if it has also expired or run out of
  // refusals, and one both out of refusals and expired reports SeedUsedUp.
  SeedState state = SeedUsable;
  if (rows.empty()) {
    state = SeedUnknown;
  } else if (rows[0][0].as<bool>()) {
    state = SeedUsed;
  } else if (rows[0][1].as<bool>()) {
    state = SeedUsedUp;
  } else if (rows[0][2].as<bool>()) {
    state = SeedExpired;
  }
  lease.Done();
  return state;
}

int RefuseSeed(Store& store, const std::string& board, std::uint64_t seed) {
  Lease lease(store);
  pqxx::nontransaction work(*lease);
  const pqxx::result rows =
      work.exec_params("UPDATE seeds SET refusals = refusals + 1 WHERE board = $1 AND seed = $2 RETURNING refusals",
                       board, SeedBits(seed));
  lease.Done();
  // The count after this refusal, or 0 when the board has no such seed.
  return rows.empty() ? 0 : rows[0][0].as<int>();
}

namespace {

// Deletes the evidence older than a week and takes it off its boards'
// totals; how many it deleted.
long ClearOldEvidence(pqxx::work& work) {
  // Without old rows, nothing is locked or written.
  if (work.exec("SELECT 1 FROM refused_flights WHERE at < now() - interval '7 days' LIMIT 1").empty()) {
    return 0;
  }
  // Every board's totals first, in one order, then the rows: a refusal
  // being kept holds its board's totals and then that board's oldest rows.
  work.exec("SELECT 1 FROM refused_totals ORDER BY board FOR UPDATE");
  // Each board's kept total drops by all its deleted rows, but its replay bytes drop only by the
  // rows that still had a replay. Returns the rows deleted across all boards.
  return work
      .exec1(
          "WITH gone AS (DELETE FROM refused_flights WHERE at < now() - interval '7 days' "
          "RETURNING board, bytes, replay IS NOT NULL AS kept), "
          "sums AS (SELECT board, count(*) AS rows, coalesce(sum(bytes) FILTER (WHERE kept), 0) AS bytes "
          "FROM gone GROUP BY board), "
          "changed AS (UPDATE refused_totals t SET kept = t.kept - sums.rows, replay_bytes = t.replay_bytes - "
          "sums.bytes FROM sums WHERE t.board = sums.board) "
          "SELECT coalesce(sum(rows), 0) FROM sums")[0]
      .as<long>();
}

}  // namespace

Cleared ClearExpired(Store& store) {
  Lease lease(store);
  Cleared cleared;
  {
    // Each on its own: nothing ties one to another.
    pqxx::nontransaction work(*lease);
    // Expired seeds go whether used or not. A rate window an hour old can add to no count, since
    // CountRequest restarts any window but the current minute.
    cleared.seeds = static_cast<long>(work.exec("DELETE FROM seeds WHERE expires <= now()").affected_rows());
    cleared.rateLimits = static_cast<long>(
        work.exec("DELETE FROM rate_limits WHERE window_start < now() - interval '1 hour'").affected_rows());
  }
  {
    // Runs as its own transaction on the same lease after the nontransaction above has closed, as
    // a libpqxx connection holds one transaction at a time.
    pqxx::work work(*lease);
    cleared.refused = ClearOldEvidence(work);
    work.commit();
  }
  lease.Done();
  return cleared;
}

namespace {

// Looks for a flight with the same inputs digest or the same id, and the ordering prefers a
// same-inputs match. No row gives FlightNew, and an id match with other inputs gives
// FlightIdTaken. A same-inputs match fills answer from that row, whose id may differ from the one
// asked for; otherwise answer is untouched.
KnownFlight FindFlightIn(pqxx::transaction_base& work, const std::uint8_t (&id)[16],
                         const std::vector<std::uint8_t>& replay, FlightAnswer& answer) {
  // One statement, so a copy kept meanwhile is seen by both halves or neither.
  const pqxx::result rows = work.exec_params(
      "SELECT inputs_digest = replay_inputs_digest($1) AS same, board, encode(id, 'hex'), distance, place "
      "FROM flights WHERE inputs_digest = replay_inputs_digest($1) OR id = $2 ORDER BY same DESC LIMIT 1",
      Bytes(replay.data(), replay.size()), Bytes(id, 16));
  if (rows.empty()) {
    return FlightNew;
  }
  if (!rows[0][0].as<bool>()) {
    return FlightIdTaken;
  }
  answer = {rows[0][1].as<std::string>(), rows[0][2].as<std::string>(), rows[0][3].as<std::int32_t>(),
            rows[0][4].as<std::int32_t>()};
  return FlightSameInputs;
}

}  // namespace

KnownFlight FindFlight(Store& store, const std::uint8_t (&id)[16], const std::vector<std::uint8_t>& replay,
                       FlightAnswer& answer) {
  Lease lease(store);
  pqxx::nontransaction work(*lease);
  const KnownFlight known = FindFlightIn(work, id, replay, answer);
  lease.Done();
  return known;
}

KeepOutcome KeepFlight(Store& store, const std::string& board, const std::uint8_t (&id)[16], std::uint64_t seed,
                       std::int32_t distance, const std::vector<std::uint8_t>& replay, FlightAnswer& answer) {
  Lease lease(store);
  KeepOutcome outcome = KeepIdTaken;
  bool conflict = false;
  {
    pqxx::work work(*lease);
    // A copy arriving at the same moment waits here for the first to commit
    // (or give up), then finds it.
    const pqxx::result inserted = work.exec_params(
        "INSERT INTO flights (id, board, seed, distance, replay) VALUES ($1, $2, $3, $4, $5) "
        "ON CONFLICT DO NOTHING RETURNING arrival",
        Bytes(id, 16), board, SeedBits(seed), distance, Bytes(replay.data(), replay.size()));
    // An empty RETURNING means a conflicting row was already there; this transaction ends
    // uncommitted and the lookup runs after it.
    if (inserted.empty()) {
      conflict = true;
    } else if (work.exec_params("UPDATE seeds SET used = now() WHERE board = $1 AND seed = $2 AND used IS NULL "
                                "AND refusals < $3 AND expires > now()",
                                board, SeedBits(seed), kMostRefusalsASeed)
                   .affected_rows() != 1) {
      // The seed was not usable. This transaction is never committed, so leaving the block rolls
      // back the flight inserted above.
      outcome = KeepSeedRefused;
    } else {
      const std::int64_t arrival = inserted[0][0].as<std::int64_t>();
      // One plus the current flights ahead: longer ones, and equal ones that arrived earlier. With
      // 500, 300 and an earlier 300 on the board, a new 300 counts 2 ahead and takes place 3.
      const std::int32_t place = work.exec_params1(
                                         "SELECT count(*) + 1 FROM flights WHERE board = $1 AND archived IS NULL "
                                         "AND removed IS NULL AND (distance > $2 OR (distance = $2 AND arrival < $3))",
                                         board, distance, arrival)[0]
                                     .as<std::int32_t>();
      // The arrival returned by the insert picks out the new row.
      work.exec_params0("UPDATE flights SET place = $1 WHERE arrival = $2", place, arrival);
      work.commit();
      answer = {board, Hex(id, 16), distance, place};
      outcome = KeptNew;
    }
  }
  // Looked up outside the ended transaction: the same inputs give KeptBefore with the stored
  // flight's answer, anything else KeepIdTaken.
  if (conflict) {
    pqxx::nontransaction work(*lease);
    outcome = FindFlightIn(work, id, replay, answer) == FlightSameInputs ? KeptBefore : KeepIdTaken;
  }
  lease.Done();
  return outcome;
}

MarkOutcome MarkFlightRemoved(Store& store, const std::uint8_t (&id)[16], bool removed, std::string& board) {
  Lease lease(store);
  pqxx::nontransaction work(*lease);
  // Marked twice, a flight keeps the time it was first taken off.
  const pqxx::result rows = work.exec_params(
      "UPDATE flights SET removed = CASE WHEN $2 THEN coalesce(removed, now()) END WHERE id = $1 RETURNING board",
      Bytes(id, 16), removed);
  if (!rows.empty()) {
    board = rows[0][0].as<std::string>();
  }
  lease.Done();
  return rows.empty() ? NoSuchFlight : Marked;
}

std::vector<BoardFlight> AllFlights(Store& store, const std::string& board) {
  Lease lease(store);
  pqxx::nontransaction work(*lease);
  // Every flight of the board, archived and removed ones too, oldest arrival first, with empty
  // strings for times not set.
  const pqxx::result rows =
      work.exec_params("SELECT encode(id, 'hex'), distance, " + Utc("arrived") + ", coalesce(" + Utc("archived") +
                           ", ''), coalesce(" + Utc("removed") + ", '') FROM flights WHERE board = $1 ORDER BY arrival",
                       board);
  std::vector<BoardFlight> flights;
  for (const auto& row : rows) {
    flights.push_back({row[0].as<std::string>(), row[1].as<std::int32_t>(), row[2].as<std::string>(),
                       row[3].as<std::string>(), row[4].as<std::string>()});
  }
  lease.Done();
  return flights;
}

int ConnectionsInUse(Store& store) {
  // A single read of the counter; it may change as soon as it is read.
  return store.leased.load();
}
