// The refused flights a board keeps as evidence for its operator: the last
// kMostRefusedKept, their replays within kMostRefusedBytes, oldest dropped
// first.
#include <pqxx/pqxx>

#include "server/database.h"
#include "server/store_lease.h"

namespace {

// Drops the board's oldest replays kept until excess bytes are freed; how
// many it freed. They are the oldest in a row, so one bound names them all.
long long DropOldestReplays(pqxx::work& work, const std::string& board, long long excess) {
  long long freed = 0;
  while (freed < excess) {
    const pqxx::result oldest = work.exec_params(
        "SELECT number, bytes FROM refused_flights WHERE board = $1 AND replay IS NOT NULL ORDER BY number LIMIT 64",
        board);
    if (oldest.empty()) {
      break;
    }
    long last = 0;
    for (std::size_t i = 0; i < oldest.size() && freed < excess; ++i) {
      last = oldest[i][0].as<long>();
      freed += oldest[i][1].as<long long>();
    }
    work.exec_params0(
        "UPDATE refused_flights SET replay = NULL WHERE board = $1 AND replay IS NOT NULL AND number <= $2", board,
        last);
  }
  return freed;
}

// Brings the board's evidence, kept rows and replayBytes in all, back
// within the limits, oldest first, and its totals with it.
void PruneRefused(pqxx::work& work, const std::string& board, long kept, long long replayBytes) {
  if (kept <= kMostRefusedKept && replayBytes <= kMostRefusedBytes) {
    return;
  }
  if (kept > kMostRefusedKept) {
    const pqxx::row gone = work.exec_params1(
        "WITH gone AS (DELETE FROM refused_flights WHERE board = $1 AND number <= (SELECT number FROM "
        "refused_flights WHERE board = $1 ORDER BY number OFFSET $2 - 1 LIMIT 1) "
        "RETURNING bytes, replay IS NOT NULL AS kept) "
        "SELECT count(*), coalesce(sum(bytes) FILTER (WHERE kept), 0) FROM gone",
        board, kept - kMostRefusedKept);
    kept -= gone[0].as<long>();
    replayBytes -= gone[1].as<long long>();
  }
  if (replayBytes > kMostRefusedBytes) {
    replayBytes -= DropOldestReplays(work, board, replayBytes - kMostRefusedBytes);
  }
  work.exec_params0("UPDATE refused_totals SET kept = $2, replay_bytes = $3 WHERE board = $1", board, kept,
                    replayBytes);
}

}  // namespace

void KeepRefused(Store& store, const std::string& board, const std::string& address, int status,
                 const std::string& reason, const std::vector<std::uint8_t>& replay) {
  Lease lease(store);
  pqxx::work work(*lease);
  // The board's totals row is taken first and held to the end: one
  // board's evidence changes in one transaction at a time, so two refusals
  // at once cannot both take the room left.
  const auto size = static_cast<std::int64_t>(replay.size());
  const pqxx::row totals = work.exec_params1(
      "INSERT INTO refused_totals AS t (board, kept, replay_bytes) VALUES ($1, 1, $2) ON CONFLICT (board) "
      "DO UPDATE SET kept = t.kept + 1, replay_bytes = t.replay_bytes + $2 RETURNING kept, replay_bytes",
      board, size);
  work.exec_params0(
      "INSERT INTO refused_flights (board, address, status, reason, bytes, replay) VALUES ($1, $2, $3, $4, $5, "
      "NULLIF($6, ''::bytea))",
      board, address, status, reason, size, Bytes(replay.data(), replay.size()));
  PruneRefused(work, board, totals[0].as<long>(), totals[1].as<long long>());
  work.commit();
  lease.Done();
}

std::vector<RefusedFlight> ListRefused(Store& store, const std::string& board) {
  Lease lease(store);
  pqxx::nontransaction work(*lease);
  const pqxx::result rows = work.exec_params("SELECT number, " + Utc("at") +
                                                 ", address, status, reason, bytes, replay IS NOT NULL "
                                                 "FROM refused_flights WHERE board = $1 ORDER BY number DESC",
                                             board);
  std::vector<RefusedFlight> refused;
  for (const auto& row : rows) {
    refused.push_back({row[0].as<long>(), row[1].as<std::string>(), row[2].as<std::string>(), row[3].as<int>(),
                       row[4].as<std::string>(), row[5].as<long>(), row[6].as<bool>()});
  }
  lease.Done();
  return refused;
}

bool FindRefusedReplay(Store& store, const std::string& board, long number, std::vector<std::uint8_t>& replay) {
  Lease lease(store);
  pqxx::nontransaction work(*lease);
  const pqxx::result rows = work.exec_params(
      "SELECT replay FROM refused_flights WHERE board = $1 AND number = $2 AND replay IS NOT NULL", board, number);
  if (!rows.empty()) {
    const pqxx::binarystring bytes(rows[0][0]);
    replay.assign(bytes.data(), bytes.data() + bytes.size());
  }
  lease.Done();
  return !rows.empty();
}
