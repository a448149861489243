// The store on a real PostgreSQL of the test's own: one cluster for the
// whole binary, migrated once; each test keeps to boards of its own. The
// upgrade of an older schema runs in a database of its own in the cluster.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <pqxx/pqxx>
#include <thread>

#include "server/database.h"
#include "server/migrations.h"
#include "server/ranking_fixture.h"

namespace {

// Shared by every test in the binary. It is made in StoreEnvironment::SetUp and deleted in
// TearDown, and the default arguments of Sql and Count read it at each call, so neither may run
// before the environment is set up.
TestCluster* cluster = nullptr;

// Runs once around all tests. It starts the cluster and migrates its database before any StoreTest
// opens a connection.
class StoreEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    cluster = new TestCluster();
    std::string why;
    ASSERT_TRUE(cluster->Make(why)) << why;
    Store store;
    store.url = cluster->Url();
    // Migrate returns how many migrations it applied, so a fresh database must take every one of
    // them.
    ASSERT_EQ(Migrate(store), static_cast<int>(Migrations().size()));
  }
  void TearDown() override {
    // Stop is skipped if SetUp never created the cluster; deleting a null pointer does nothing.
    if (cluster != nullptr) {
      cluster->Stop();
    }
    delete cluster;
  }
};

// Registered from a namespace-scope initializer, so the environment is in place before main starts
// the tests; googletest owns it from then on.
const testing::Environment* const environment = testing::AddGlobalTestEnvironment(new StoreEnvironment);

// Opens a fresh connection for each call and runs the statement outside a transaction block, which
// CREATE DATABASE needs. exec0 throws if the statement returns any row.
void Sql(const std::string& sql, const std::string& url = cluster->Url()) {
  pqxx::connection connection(url);
  pqxx::nontransaction work(connection);
  work.exec0(sql);
}

// exec1 throws unless exactly one row comes back, and the first column is read as a long.
long Count(const std::string& sql, const std::string& url = cluster->Url()) {
  pqxx::connection connection(url);
  pqxx::nontransaction work(connection);
  return work.exec1(sql)[0].as<long>();
}

// Boards whose evidence totals differ from the evidence kept.
long TotalsAstray() {
  // Counts boards whose running totals disagree with the rows: kept against the number of rows,
  // and replay_bytes against the bytes of rows that still hold a replay. With coalesce, a board
  // with no replays sums to 0 rather than NULL, so a nonzero replay_bytes is still caught as
  // astray.
  return Count(
      "SELECT count(*) FROM refused_totals t WHERE kept <> (SELECT count(*) FROM refused_flights WHERE board = "
      "t.board) "
      "OR replay_bytes <> (SELECT coalesce(sum(bytes), 0) FROM refused_flights WHERE board = t.board AND replay IS NOT "
      "NULL)");
}

// Sixteen bytes, all zero until IdOf fills them.
struct FlightId {
  std::uint8_t bytes[16] = {};
};

// Ids and replays made from the board's name and a number, so tests sharing
// the database never send the same flight.
FlightId IdOf(const std::string& board, int n) {
  // Bytes 0 to 7 hold the board's hash, low byte first. Bytes 8 to 11 hold the low four bytes of
  // n, and bytes 12 to 15 stay zero; for n = 1, byte 8 is 1 and bytes 9 to 11 are 0.
  FlightId id;
  const std::uint64_t tag = std::hash<std::string>{}(board);
  for (int i = 0; i < 8; ++i) {
    id.bytes[i] = static_cast<std::uint8_t>(tag >> (8 * i));
  }
  for (int i = 0; i < 4; ++i) {
    id.bytes[8 + i] = static_cast<std::uint8_t>(n >> (8 * i));
  }
  return id;
}

// Two lowercase hex digits per byte, high nibble first, so 16 bytes give 32 characters; the export
// test compares ids in this form.
std::string Hex(const FlightId& id) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const std::uint8_t byte : id.bytes) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

// What the store reads of a replay: its size and the bytes that are not its
// id or checksum.
std::vector<std::uint8_t> ReplayOf(const std::string& board, int n) {
  // 96 zero bytes, with n stored low byte first at offsets 40 to 43 and the board's name copied
  // from offset 48, so "kept-flight" fills offsets 48 to 58.
  std::vector<std::uint8_t> replay(96, 0);
  for (int i = 0; i < 4; ++i) {
    replay[40 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
  }
  std::copy(board.begin(), board.end(), replay.begin() + 48);
  return replay;
}

// Each test gets its own Store pointed at the one migrated database.
class StoreTest : public testing::Test {
 protected:
  Store store;
  void SetUp() override { store.url = cluster->Url(); }

  // Hands out seed n and keeps flight n of distance on it.
  KeepOutcome Fly(const std::string& board, int n, std::int32_t distance, FlightAnswer& answer) {
    std::string expires;
    KeepSeed(store, board, static_cast<std::uint64_t>(n), expires);
    return KeepFlight(store, board, IdOf(board, n).bytes, static_cast<std::uint64_t>(n), distance, ReplayOf(board, n),
                      answer);
  }
  // Reads up to 100 flights in the order TopFlights gives them; the tests expect the longest
  // distance first.
  std::vector<std::int32_t> TopDistances(const std::string& board) {
    std::vector<std::int32_t> distances;
    for (const RankedFlight& flight : TopFlights(store, board, 100)) {
      distances.push_back(flight.distance);
    }
    return distances;
  }
};

// A database as the server before boards were made by hand left it: any
// request made a board.
TEST_F(StoreTest, TheUpgradeKeepsOnlyBoardsWithAFlightOrALiveSeed) {
  // Uses Sql, because PostgreSQL refuses CREATE DATABASE inside a transaction block.
  Sql("CREATE DATABASE upgrade");
  const std::string url = cluster->Url() + " dbname=upgrade";
  {
    pqxx::connection connection(url);
    pqxx::work work(connection);
    // The migration table is built by hand and only migrations whose names sort before "003" are
    // applied and recorded, so Migrate later sees an older schema to upgrade.
    work.exec0("CREATE TABLE schema_migrations (name text PRIMARY KEY, applied timestamptz NOT NULL DEFAULT now())");
    for (const Migration& migration : Migrations()) {
      if (migration.name < "003") {
        work.exec(migration.sql);
        work.exec_params0("INSERT INTO schema_migrations (name) VALUES ($1)", migration.name);
      }
    }
    // One board for each case: a current flight, an archived flight, one unexpired unused seed,
    // only expired seeds, and nothing at all.
    work.exec0(
        "INSERT INTO boards (name) VALUES ('kept-flight'), ('archived-flight'), ('live-seed'), ('dead-seeds'), "
        "('bare')");
    // Only live-seed's seed 5 is unexpired and unused. The two dead-seeds rows are expired and
    // unused, and the seeds on the flight boards are expired.
    work.exec0(
        "INSERT INTO seeds (board, seed, expires, used) VALUES "
        "('kept-flight', 1, now() - interval '1 minute', now() - interval '2 minutes'), "
        "('kept-flight', 2, now() - interval '1 minute', NULL), "
        "('archived-flight', 3, now() - interval '1 day', now() - interval '25 hours'), "
        "('live-seed', 4, now() - interval '1 minute', NULL), "
        "('live-seed', 5, now() + interval '1 minute', NULL), "
        "('dead-seeds', 6, now() - interval '1 minute', NULL), "
        "('dead-seeds', 7, now() - interval '1 day', NULL)");
    work.exec_params0("INSERT INTO flights (id, board, seed, distance, replay) VALUES ($1, 'kept-flight', 1, 10, $2)",
                      pqxx::binarystring(IdOf("kept-flight", 1).bytes, 16),
                      pqxx::binarystring(ReplayOf("kept-flight", 1).data(), 96));
    work.exec_params0(
        "INSERT INTO flights (id, board, seed, distance, replay, archived) "
        "VALUES ($1, 'archived-flight', 3, 20, $2, now())",
        pqxx::binarystring(IdOf("archived-flight", 3).bytes, 16),
        pqxx::binarystring(ReplayOf("archived-flight", 3).data(), 96));
    work.commit();
  }
  Store upgraded;
  upgraded.url = url;
  // Only the migrations not yet recorded run: the full count minus the two applied above.
  EXPECT_EQ(Migrate(upgraded), static_cast<int>(Migrations().size()) - 2);
  // dead-seeds and bare are dropped; an archived flight is enough to keep a board.
  EXPECT_EQ(BoardNames(upgraded), (std::vector<std::string>{"archived-flight", "kept-flight", "live-seed"}));
  // The boards kept keep every seed, dead or not; the others' went with them.
  EXPECT_EQ(Count("SELECT count(*) FROM seeds WHERE board = 'kept-flight'", url), 2);
  EXPECT_EQ(Count("SELECT count(*) FROM seeds WHERE board = 'live-seed'", url), 2);
  // 5 = 2 for kept-flight + 1 for archived-flight + 2 for live-seed; the two dead-seeds rows went
  // with their board.
  EXPECT_EQ(Count("SELECT count(*) FROM seeds", url), 5);
  EXPECT_EQ(TopFlights(upgraded, "kept-flight", 10).size(), 1u);
  EXPECT_EQ(CheckSeed(upgraded, "live-seed", 5), SeedUsable);
  // A second run finds every migration recorded and applies none.
  EXPECT_EQ(Migrate(upgraded), 0);
}

TEST_F(StoreTest, BoardsAreMadeOnceAndListedInByteOrder) {
  EXPECT_FALSE(BoardExists(store, "made"));
  // Making a board twice is not an error; the second call reports BoardExisted.
  EXPECT_EQ(MakeBoard(store, "made"), BoardNew);
  EXPECT_EQ(MakeBoard(store, "made"), BoardExisted);
  EXPECT_TRUE(BoardExists(store, "made"));
  // A locale's order may skip the hyphen and put "made-b" before "made-a-c".
  for (const char* name : {"made-b", "made-a-c", "made-0"}) {
    EXPECT_EQ(MakeBoard(store, name), BoardNew) << name;
  }
  const std::vector<std::string> names = BoardNames(store);
  // In byte order '-' sorts below digits and letters, so "made" < "made-0" < "made-a-c" <
  // "made-b".
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  std::vector<std::string> mine;
  // Other tests add boards to the same database, so only names that start with "made" are
  // compared; rfind from position 0 is a prefix test.
  std::copy_if(names.begin(), names.end(), std::back_inserter(mine),
               [](const std::string& name) { return name.rfind("made", 0) == 0; });
  EXPECT_EQ(mine, (std::vector<std::string>{"made", "made-0", "made-a-c", "made-b"}));
  // The database's check constraint rejects capital letters and names of 33 characters.
  EXPECT_THROW(MakeBoard(store, "Made"), pqxx::check_violation);
  EXPECT_THROW(MakeBoard(store, std::string(33, 'm')), pqxx::check_violation);
  std::vector<std::string> listed;
  for (const BoardSummary& board : ListBoards(store)) {
    listed.push_back(board.name);
  }
  // ListBoards gives the same names in the same order as BoardNames.
  EXPECT_EQ(listed, names);
}

TEST_F(StoreTest, SeedsAreKeptOnlyForBoardsMade) {
  std::string expires;
  // The foreign key refuses a seed for a board that was never made. The failed call makes no board
  // and returns its connection, so none stays in use.
  EXPECT_THROW(KeepSeed(store, "never-made", 1, expires), pqxx::foreign_key_violation);
  EXPECT_FALSE(BoardExists(store, "never-made"));
  EXPECT_EQ(ConnectionsInUse(store), 0);

  MakeBoard(store, "seeded");
  KeepSeed(store, "seeded", 1, expires);
  EXPECT_EQ(expires.size(), 20u) << expires;  // 2026-12-15T04:00:00Z
  EXPECT_EQ(expires.back(), 'Z');
  // A new seed is unused and expires about a day after it is kept; the window allows a minute
  // either way.
  EXPECT_EQ(
      Count("SELECT count(*) FROM seeds WHERE board = 'seeded' AND used IS NULL "
            "AND expires BETWEEN now() + interval '23 hours 59 minutes' AND now() + interval '24 hours 1 minute'"),
      1);
  EXPECT_EQ(CheckSeed(store, "seeded", 1), SeedUsable);
  EXPECT_EQ(CheckSeed(store, "seeded", 2), SeedUnknown);
  MakeBoard(store, "seeded-other");
  // Seed numbers belong to a board: seed 1 of "seeded" is unknown on "seeded-other".
  EXPECT_EQ(CheckSeed(store, "seeded-other", 1), SeedUnknown);
}

TEST_F(StoreTest, ASeedHandedOutBeforeAnArchiveLandsOnTheNewDay) {
  MakeBoard(store, "new-day");
  FlightAnswer answer;
  ASSERT_EQ(Fly("new-day", 1, 500, answer), KeptNew);
  std::string expires;
  KeepSeed(store, "new-day", 2, expires);
  // One current flight is archived. Seed 2 was handed out before the archive and still works after
  // it.
  EXPECT_EQ(ArchiveBoard(store, "new-day"), 1);
  EXPECT_EQ(CheckSeed(store, "new-day", 2), SeedUsable);
  ASSERT_EQ(KeepFlight(store, "new-day", IdOf("new-day", 2).bytes, 2, 100, ReplayOf("new-day", 2), answer), KeptNew);
  // First place despite 100 < 500, because the archived flight no longer ranks.
  EXPECT_EQ(answer.place, 1);
  EXPECT_EQ(TopDistances("new-day"), (std::vector<std::int32_t>{100}));
  EXPECT_EQ(CheckSeed(store, "new-day", 2), SeedUsed);
}

TEST_F(StoreTest, ThreeRefusedFlightsUseASeedUp) {
  MakeBoard(store, "refusals");
  std::string expires;
  KeepSeed(store, "refusals", 1, expires);
  // Each refusal returns the count so far, and the seed stays usable until the count reaches
  // kMostRefusalsASeed.
  for (int refusal = 1; refusal < kMostRefusalsASeed; ++refusal) {
    EXPECT_EQ(RefuseSeed(store, "refusals", 1), refusal);
    EXPECT_EQ(CheckSeed(store, "refusals", 1), SeedUsable) << refusal;
  }
  EXPECT_EQ(RefuseSeed(store, "refusals", 1), kMostRefusalsASeed);
  EXPECT_EQ(CheckSeed(store, "refusals", 1), SeedUsedUp);
  FlightAnswer answer;
  // Once the seed is used up, a flight on it is refused and nothing is ranked.
  EXPECT_EQ(KeepFlight(store, "refusals", IdOf("refusals", 1).bytes, 1, 10, ReplayOf("refusals", 1), answer),
            KeepSeedRefused);
  EXPECT_EQ(TopFlights(store, "refusals", 10).size(), 0u);
  // No such seed on this board: nothing counted.
  EXPECT_EQ(RefuseSeed(store, "refusals", 2), 0);
  MakeBoard(store, "refusals-other");
  // The same seed number on another board counts nothing.
  EXPECT_EQ(RefuseSeed(store, "refusals-other", 1), 0);

  // A used seed says so whatever was refused on it; a used-up one says so
  // even after it expired.
  ASSERT_EQ(Fly("refusals", 3, 10, answer), KeptNew);
  for (int refusal = 0; refusal < kMostRefusalsASeed; ++refusal) {
    RefuseSeed(store, "refusals", 3);
  }
  EXPECT_EQ(CheckSeed(store, "refusals", 3), SeedUsed);
  // Ages seed 1 past its expiry directly in the database.
  Sql("UPDATE seeds SET expires = now() - interval '1 second' WHERE board = 'refusals' AND seed = 1");
  EXPECT_EQ(CheckSeed(store, "refusals", 1), SeedUsedUp);
}

TEST_F(StoreTest, ClearingDeletesOnlyWhatRanOut) {
  ClearExpired(store);  // what other tests left
  MakeBoard(store, "clearing");
  // Seeds go by expiry alone: 1 and 2 have expired, used or not, and are cleared; 3 and 4 are
  // still live and stay, used or not.
  Sql("INSERT INTO seeds (board, seed, expires, used) VALUES "
      "('clearing', 1, now() - interval '1 second', NULL), "
      "('clearing', 2, now() - interval '1 second', now() - interval '1 minute'), "
      "('clearing', 3, now() + interval '1 minute', NULL), "
      "('clearing', 4, now() + interval '1 minute', now())");
  // Only the rate-limit window older than an hour is cleared: 61 minutes goes, 59 stays.
  Sql("INSERT INTO rate_limits (address, window_start, hits) VALUES "
      "('10.1.0.1', now() - interval '61 minutes', 5), ('10.1.0.2', now() - interval '59 minutes', 5)");
  // Each refusal's reason is its age, so the UPDATE can find that row and move its time back. "8
  // days" and "7 days 1 minute" are past a week and are cleared; "6 days 23 hours" and "1 second"
  // stay.
  for (const char* age : {"8 days", "7 days 1 minute", "6 days 23 hours", "1 second"}) {
    KeepRefused(store, "clearing", "10.1.0.3", 422, age, ReplayOf("clearing", 0));
    Sql(std::string("UPDATE refused_flights SET at = now() - interval '") + age + "' WHERE reason = '" + age + "'");
  }
  const Cleared cleared = ClearExpired(store);
  EXPECT_EQ(cleared.seeds, 2);
  EXPECT_EQ(cleared.rateLimits, 1);
  EXPECT_EQ(cleared.refused, 2);
  EXPECT_EQ(Count("SELECT count(*) FROM seeds WHERE board = 'clearing' AND seed IN (3, 4)"), 2);
  EXPECT_EQ(Count("SELECT count(*) FROM rate_limits WHERE address = '10.1.0.2'"), 1);
  std::vector<std::string> left;
  for (const RefusedFlight& refused : ListRefused(store, "clearing")) {
    left.push_back(refused.reason);
  }
  // Listed newest first.
  EXPECT_EQ(left, (std::vector<std::string>{"1 second", "6 days 23 hours"}));
  // Clearing refusals keeps the totals equal to the rows that remain.
  EXPECT_EQ(TotalsAstray(), 0);
  // Nothing is left to clear, so every count is zero.
  const Cleared again = ClearExpired(store);
  EXPECT_EQ(again.seeds + again.rateLimits + again.refused, 0);
}

TEST_F(StoreTest, ARemovedFlightLeavesTheRankingAndComesBack) {
  MakeBoard(store, "moderated");
  FlightAnswer answer;
  for (const auto& [n, distance] : {std::pair{1, 300}, {2, 200}, {3, 100}}) {
    ASSERT_EQ(Fly("moderated", n, distance, answer), KeptNew);
  }
  std::string board;
  // The out parameter receives the board of the marked flight.
  EXPECT_EQ(MarkFlightRemoved(store, IdOf("moderated", 1).bytes, true, board), Marked);
  EXPECT_EQ(board, "moderated");
  EXPECT_EQ(TopDistances("moderated"), (std::vector<std::int32_t>{200, 100}));
  // The flight taken off takes no place from the next one.
  ASSERT_EQ(Fly("moderated", 4, 250, answer), KeptNew);
  EXPECT_EQ(answer.place, 1);
  // Its id stays taken.
  EXPECT_EQ(KeepFlight(store, "moderated", IdOf("moderated", 1).bytes, 5, 999, ReplayOf("moderated", 5), answer),
            KeepIdTaken);
  // Passing false restores the flight, and 300 ranks first again.
  EXPECT_EQ(MarkFlightRemoved(store, IdOf("moderated", 1).bytes, false, board), Marked);
  EXPECT_EQ(TopDistances("moderated"), (std::vector<std::int32_t>{300, 250, 200, 100}));
  // 260 now ranks below the restored 300, in second place.
  ASSERT_EQ(Fly("moderated", 6, 260, answer), KeptNew);
  EXPECT_EQ(answer.place, 2);

  board.clear();
  // An unknown id gives NoSuchFlight and leaves the board string empty.
  EXPECT_EQ(MarkFlightRemoved(store, IdOf("moderated", 99).bytes, true, board), NoSuchFlight);
  EXPECT_EQ(board, "");
}

TEST_F(StoreTest, BoardsAreSummedUpAndExportedInArrivalOrder) {
  MakeBoard(store, "exported");
  FlightAnswer answer;
  for (const auto& [n, distance] : {std::pair{1, 100}, {2, 300}, {3, 200}}) {
    ASSERT_EQ(Fly("exported", n, distance, answer), KeptNew);
  }
  std::string board;
  // Flight 2 is removed, then flights 1 to 3 are archived; flights 4 and 5 arrive after the
  // archive and 5 is removed.
  MarkFlightRemoved(store, IdOf("exported", 2).bytes, true, board);
  ArchiveBoard(store, "exported");
  ASSERT_EQ(Fly("exported", 4, 50, answer), KeptNew);
  ASSERT_EQ(Fly("exported", 5, 60, answer), KeptNew);
  MarkFlightRemoved(store, IdOf("exported", 5).bytes, true, board);
  std::string expires;
  // Seed 6 stays live, seed 7 is used up by refusals, and seed 8 expires at once below.
  KeepSeed(store, "exported", 6, expires);
  KeepSeed(store, "exported", 7, expires);
  for (int refusal = 0; refusal < kMostRefusalsASeed; ++refusal) {
    RefuseSeed(store, "exported", 7);
  }
  KeepSeed(store, "exported", 8, expires);
  Sql("UPDATE seeds SET expires = now() WHERE board = 'exported' AND seed = 8");

  // Lists every flight in arrival order, archived and removed ones included.
  const std::vector<BoardFlight> flights = AllFlights(store, "exported");
  ASSERT_EQ(flights.size(), 5u);
  const struct {
    int n;
    std::int32_t distance;
    bool archived;
    bool removed;
  } expected[] = {
      {1, 100, true, false}, {2, 300, true, true}, {3, 200, true, false}, {4, 50, false, false}, {5, 60, false, true}};
  for (std::size_t i = 0; i < flights.size(); ++i) {
    EXPECT_EQ(flights[i].id, Hex(IdOf("exported", expected[i].n))) << i;
    EXPECT_EQ(flights[i].distance, expected[i].distance) << i;
    // Set times are 20-character strings, and times never set are empty.
    EXPECT_EQ(flights[i].arrived.size(), 20u) << i;
    EXPECT_EQ(flights[i].archived.size(), expected[i].archived ? 20u : 0u) << i;
    EXPECT_EQ(flights[i].removed.size(), expected[i].removed ? 20u : 0u) << i;
  }
  // An unknown board gives an empty list, not an error.
  EXPECT_TRUE(AllFlights(store, "no-such-board").empty());

  const std::vector<BoardSummary> boards = ListBoards(store);
  const auto found = std::find_if(boards.begin(), boards.end(),
                                  [](const BoardSummary& summary) { return summary.name == "exported"; });
  ASSERT_NE(found, boards.end());
  EXPECT_EQ(found->created.size(), 20u) << found->created;
  // Each flight falls under one count, and removal outranks archiving. Current is 1 (flight 4),
  // archived is 2 (flights 1 and 3), removed is 2 (flights 2 and 5), and liveSeeds is 1 (seed 6
  // only).
  EXPECT_EQ(found->current, 1);
  EXPECT_EQ(found->archived, 2);
  EXPECT_EQ(found->removed, 2);
  EXPECT_EQ(found->liveSeeds, 1);
}

// Each case on a board of its own: replays sent oldest first, in runs of
// one size.
struct EvidenceCase {
  const char* board;
  std::vector<std::pair<long, int>> sends;  // size, times
  // Rows kept after the last send.
  long rows;                                // kept
  long replays;                             // kept with their bytes, the newest
};

TEST_F(StoreTest, EvidenceIsPrunedToTheNewestRowsAndBytes) {
  constexpr long kMiB = 1024 * 1024;
  // Replays keep their bytes only as an unbroken run from the newest back. In older-first, the 6
  // MiB replay loses its bytes while the newer 1 KiB and 5 MiB keep theirs. In too-big, the
  // oversized newest replay keeps no bytes and leaves the older 96-byte one without bytes as well.
  // In empty, a zero-byte replay counts as one kept without bytes.
  const EvidenceCase cases[] = {
      {"evidence-rows", {{96, static_cast<int>(kMostRefusedKept) + 1}}, kMostRefusedKept, kMostRefusedKept},
      {"evidence-bytes", {{256 * 1024, 41}}, 41, 40},
      {"evidence-older-first", {{6 * kMiB, 1}, {1024, 1}, {5 * kMiB, 1}}, 3, 2},
      {"evidence-fits", {{5 * kMiB, 2}}, 2, 2},
      {"evidence-too-big", {{96, 1}, {kMostRefusedBytes + 1, 1}}, 2, 0},
      {"evidence-empty", {{0, 1}, {96, 1}}, 2, 1},
  };
  for (const EvidenceCase& c : cases) {
    MakeBoard(store, c.board);
    int sent = 0;
    for (const auto& [size, times] : c.sends) {
      for (int i = 0; i < times; ++i, ++sent) {
        // Every byte is set to the send's number, and the reason is that number as text, so each
        // row can be matched to its send.
        std::vector<std::uint8_t> replay(static_cast<std::size_t>(size), static_cast<std::uint8_t>(sent));
        KeepRefused(store, c.board, "10.2.0." + std::to_string(sent % 250), 400 + sent % 100, std::to_string(sent),
                    replay);
      }
    }
    const std::vector<RefusedFlight> refused = ListRefused(store, c.board);
    ASSERT_EQ(static_cast<long>(refused.size()), c.rows) << c.board;
    for (std::size_t i = 0; i < refused.size(); ++i) {
      const int n = sent - 1 - static_cast<int>(i);  // newest first
      const bool kept = static_cast<long>(i) < c.replays;
      EXPECT_EQ(refused[i].reason, std::to_string(n)) << c.board << " " << i;
      EXPECT_EQ(refused[i].replayKept, kept) << c.board << " " << i;
      std::vector<std::uint8_t> replay;
      // The replay can be found exactly when its bytes were kept.
      EXPECT_EQ(FindRefusedReplay(store, c.board, refused[i].number, replay), kept) << c.board << " " << i;
      if (kept) {
        EXPECT_EQ(static_cast<long>(replay.size()), refused[i].bytes) << c.board << " " << i;
        EXPECT_TRUE(std::all_of(replay.begin(), replay.end(),
                                [n](std::uint8_t byte) { return byte == static_cast<std::uint8_t>(n); }))
            << c.board << " " << i;
      }
    }
  }
  EXPECT_EQ(TotalsAstray(), 0);
}

// Refusals for one board kept by several servers at once, while the timer
// clears the week-old evidence the same refusals prune: neither waits for
// the other for ever, the limits hold and the totals stay true.
TEST_F(StoreTest, EvidenceKeptAtOnceStaysWithinTheLimits) {
  const std::string board = "evidence-at-once";
  MakeBoard(store, board);
  // With 4 servers each sending 40, the final check expects 160 rows.
  constexpr std::size_t kReplay = 80 * 1024;
  constexpr int kServers = 4;
  constexpr int kEach = 40;
  // Starts the board with one row, so the first round's UPDATE has something to age.
  KeepRefused(store, board, "10.4.0.1", 422, "old", {});
  std::atomic<int> failures{0};
  for (int round = 0; round < 5; ++round) {
    // A full board of week-old evidence: every refusal now prunes rows the
    // timer is clearing.
    Sql("UPDATE refused_flights SET at = now() - interval '8 days', reason = 'old' WHERE board = 'evidence-at-once'");
    // Tops the board up to 1000 week-old rows with no replay; the insert goes around the store.
    Sql("INSERT INTO refused_flights (board, at, address, status, reason, bytes) SELECT 'evidence-at-once', "
        "now() - interval '8 days', '10.4.0.1', 422, 'old', 0 FROM generate_series(1, 1000 - (SELECT count(*) FROM "
        "refused_flights WHERE board = 'evidence-at-once'))");
    // Sets the row total to match the 1000 rows inserted by hand, so the totals hold before the
    // round begins.
    Sql("UPDATE refused_totals SET kept = 1000 WHERE board = 'evidence-at-once'");
    // Counts down as each server thread finishes its sends.
    std::atomic<int> running{kServers};
    std::vector<std::thread> servers;
    for (int s = 0; s < kServers; ++s) {
      servers.emplace_back([this, &board, &running, &failures, s] {
        for (int i = 0; i < kEach; ++i) {
          try {
            KeepRefused(store, board, "10.4.1." + std::to_string(s), 422, "new", std::vector<std::uint8_t>(kReplay, 2));
          } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
            ++failures;
          }
        }
        --running;
      });
    }
    // The main thread clears in a loop for as long as any server is still keeping refusals, so the
    // two overlap.
    while (running > 0) {
      try {
        ClearExpired(store);
      } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
        ++failures;
      }
    }
    for (std::thread& server : servers) {
      server.join();
    }
    // One more clear after every server has finished removes the week-old rows still left.
    ClearExpired(store);
  }
  EXPECT_EQ(failures, 0);
  const std::vector<RefusedFlight> refused = ListRefused(store, board);
  // After the last round only the new refusals remain, kServers × kEach = 160 of them.
  EXPECT_EQ(refused.size(), static_cast<std::size_t>(kServers * kEach));
  EXPECT_TRUE(std::all_of(refused.begin(), refused.end(), [](const RefusedFlight& r) { return r.reason == "new"; }));
  const long replays =
      std::count_if(refused.begin(), refused.end(), [](const RefusedFlight& r) { return r.replayKept; });
  // The count of whole 80 KiB replays that fit within kMostRefusedBytes, found by integer
  // division.
  EXPECT_EQ(replays, kMostRefusedBytes / static_cast<long>(kReplay));
  EXPECT_EQ(TotalsAstray(), 0);
}

TEST_F(StoreTest, EvidenceSaysWhoWhenAndWhy) {
  MakeBoard(store, "evidence-detail");
  MakeBoard(store, "evidence-elsewhere");
  // An IPv6 address is kept and returned as text.
  KeepRefused(store, "evidence-detail", "2001:db8::1", 422, "the flight does not fly again", ReplayOf("a", 1));
  KeepRefused(store, "evidence-elsewhere", "10.3.0.1", 409, "another flight has this id", ReplayOf("b", 2));
  const std::vector<RefusedFlight> refused = ListRefused(store, "evidence-detail");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].address, "2001:db8::1");
  EXPECT_EQ(refused[0].status, 422);
  EXPECT_EQ(refused[0].reason, "the flight does not fly again");
  // The size of ReplayOf's 96 bytes.
  EXPECT_EQ(refused[0].bytes, 96);
  EXPECT_EQ(refused[0].at.size(), 20u) << refused[0].at;
  std::vector<std::uint8_t> replay;
  ASSERT_TRUE(FindRefusedReplay(store, "evidence-detail", refused[0].number, replay));
  EXPECT_EQ(replay, ReplayOf("a", 1));
  // Asked of another board, the number is not found.
  EXPECT_FALSE(FindRefusedReplay(store, "evidence-elsewhere", refused[0].number, replay));
  // Like seeds, refusals need a board that exists.
  EXPECT_THROW(KeepRefused(store, "evidence-never-made", "10.3.0.2", 422, "x", {}), pqxx::foreign_key_violation);
}

TEST_F(StoreTest, ConnectionsInUseCountsLeasesTakenNow) {
  MakeBoard(store, "leases");
  EXPECT_EQ(ConnectionsInUse(store), 0);
  // A table locked elsewhere holds one operation on its connection.
  pqxx::connection locker(cluster->Url());
  pqxx::work lock(locker);
  // An access exclusive lock blocks even reads of flights until commit, so the reader's TopFlights
  // holds its lease.
  lock.exec0("LOCK TABLE flights IN ACCESS EXCLUSIVE MODE");
  std::thread reader([this] { TopFlights(store, "leases", 10); });
  int inUse = 0;
  // Polls every 10 ms for up to 500 tries, about 5 seconds, until the blocked read shows up.
  for (int wait = 0; wait < 500 && inUse == 0; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    inUse = ConnectionsInUse(store);
  }
  EXPECT_EQ(inUse, 1);
  // Committing releases the lock, so the reader can finish and return its connection.
  lock.commit();
  reader.join();
  EXPECT_EQ(ConnectionsInUse(store), 0);
}

}  // namespace
