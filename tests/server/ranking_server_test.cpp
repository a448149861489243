// The ranking server as its clients meet it: a real PostgreSQL of the
// test's own, the server as a process, requests over loopback. One cluster
// and one server for the whole binary; each test keeps to boards and a
// client address of its own (the server trusts the loopback proxy's
// X-Forwarded-For), so the tests do not count against each other's limit.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>
#include <thread>

#include "app/game.h"
#include "replay/flight_tape.h"
#include "replay/replay_file.h"
#include "replay/replay_support.h"
#include "server/database.h"
#include "server/ranking_client.h"
#include "server/ranking_environment.h"
#include "server/ranking_fixture.h"
#include "server/top_cache.h"
#include "support/test_support.h"

namespace {

using nlohmann::json;

// The real game's flights (tests/fixtures/replays), one per test that keeps one.
constexpr const char* kFlight285 = "1797281284453-285-5a9f997b0f46a7ff71f99d4ccebd29c9.myr";
constexpr const char* kFlight350 = "1797281364133-350-aab22d9e63c3d08d9b7d03c4ba6603c1.myr";
constexpr const char* kFlight160 = "1797281403598-160-e7ab438a9670cd1bf357951a535618ce.myr";
constexpr const char* kFlightMinus1 = "1797281409298--1-726155f01a723aa93300b1b1c35d3dca.myr";
constexpr const char* kToken = "the-operators-token";
constexpr int kRateLimit = 40;

TestCluster* cluster = nullptr;
TestServer* server = nullptr;

const testing::Environment* const environment = testing::AddGlobalTestEnvironment(new ServerEnvironment(
    cluster, server, kToken,
    {"--cors-origin", "https://stand.example", "--trusted-proxy", "127.0.0.1", "--rate-limit",
     std::to_string(kRateLimit), "--read-limit", std::to_string(kRateLimit), "--board", "made-at-start"}));

// The operator makes the board, as a board exists only once made.
void Made(const std::string& board) {
  const Client operatorClient{"10.9.9.9", {{"Authorization", std::string("Bearer ") + kToken}}};
  const Reply made = operatorClient.Put("/api/v1/boards/" + board);
  ASSERT_TRUE(made.status == 201 || made.status == 200) << made.body;
}

std::string Flights(const std::string& board) {
  return "/api/v1/boards/" + board + "/flights";
}

// As if board had handed out the seed the recorded flight flew with.
void HandOut(const std::string& board, std::uint64_t seed, const std::string& expires = "1 hour") {
  HandOutOn(cluster->Url(), board, seed, expires);
}

long Count(const std::string& sql) {
  return CountOn(cluster->Url(), sql);
}

TEST(RankingServerTest, BoardNamesAreCheckedWhole) {
  const Client client{"10.0.0.1", {}};
  const struct {
    std::string board;
    int status;
  } cases[] = {
      {"a", 404},  // a good name, but no board made
      {"stand-1", 404},
      {std::string(32, 'z'), 404},
      {"0-9", 404},
      {"made-at-start", 200},
      {std::string(33, 'z'), 400},
      {"Stand", 400},
      {"stand_1", 400},
      {"stand.1", 400},
      {"%2e%2e", 400},
      {"st%20and", 400},
  };
  for (const auto& c : cases) {
    const Reply reply = client.Get("/api/v1/boards/" + c.board + "/top");
    EXPECT_EQ(reply.status, c.status) << c.board;
    if (c.status == 400) {
      EXPECT_TRUE(reply.Json().contains("error")) << reply.body;
    } else if (c.status == 404) {
      EXPECT_EQ(reply.Json()["error"], "no such board") << reply.body;
    }
  }
}

TEST(RankingServerTest, SeedsAreFreshAndLastADay) {
  const Client client{"10.0.0.2", {}};
  // A board nobody made hands out nothing and is not made by asking.
  const Reply unknown = client.Post("/api/v1/boards/seeds-board/seeds", {});
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.Json()["error"], "no such board");
  EXPECT_EQ(Count("SELECT count(*) FROM boards WHERE name = 'seeds-board'"), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM seeds WHERE board = 'seeds-board'"), 0);
  Made("seeds-board");
  const Reply first = client.Post("/api/v1/boards/seeds-board/seeds", {});
  const Reply second = client.Post("/api/v1/boards/seeds-board/seeds", {});
  ASSERT_EQ(first.status, 201) << first.body;
  ASSERT_EQ(second.status, 201) << second.body;
  const std::string seed = first.Json()["seed"];
  EXPECT_EQ(seed.size(), 16u);
  EXPECT_EQ(seed.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(seed, second.Json()["seed"]);
  EXPECT_EQ(
      Count("SELECT count(*) FROM seeds WHERE board = 'seeds-board' AND used IS NULL "
            "AND expires BETWEEN now() + interval '23 hours 59 minutes' AND now() + interval '24 hours 1 minute'"),
      2);
  const std::string expires = first.Json()["expires"];
  EXPECT_EQ(expires.size(), 20u) << expires;  // 2026-12-14T21:00:00Z
  EXPECT_EQ(expires.back(), 'Z');
}

TEST(RankingServerTest, AFlightIsKeptOnceAndItsSeedWithIt) {
  const Client client{"10.0.0.3", {}};
  std::vector<std::uint8_t> flight = ReadFixture(kFlight285);
  HandOut("kept", SeedOf(flight));
  // Read before: the board's empty top must not outlive the flight kept.
  EXPECT_EQ(client.Get("/api/v1/boards/kept/top").Json()["top"].size(), 0u);
  const Reply kept = client.Post(Flights("kept"), flight);
  ASSERT_EQ(kept.status, 201) << kept.body;
  EXPECT_EQ(kept.Json(), (json{{"id", "5a9f997b0f46a7ff71f99d4ccebd29c9"}, {"distance", 285}, {"place", 1}}));

  const Reply replay = client.Get("/api/v1/flights/5a9f997b0f46a7ff71f99d4ccebd29c9/replay");
  EXPECT_EQ(replay.status, 200);
  EXPECT_EQ(replay.body, std::string(flight.begin(), flight.end()));
  // A download, never a page: a replay's bytes are not for a browser to read.
  EXPECT_EQ(replay.Header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(replay.Header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(replay.Header("Content-Disposition"), "attachment; filename=\"5a9f997b0f46a7ff71f99d4ccebd29c9.myr\"");
  const Reply top = client.Get("/api/v1/boards/kept/top");
  ASSERT_EQ(top.status, 200);
  EXPECT_EQ(top.Json()["top"].size(), 1u);
  EXPECT_EQ(top.Json()["top"][0]["distance"], 285);

  // The same flight again is answered as it was; another flight on the used
  // seed is not flown; the id with other bytes is another flight's.
  const Reply again = client.Post(Flights("kept"), flight);
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.Json(), kept.Json());
  Made("kept-elsewhere");
  const Reply elsewhere = client.Post(Flights("kept-elsewhere"), flight);
  EXPECT_EQ(elsewhere.status, 409);
  EXPECT_EQ(elsewhere.Json()["error"], "this flight is kept on another board");
  std::vector<std::uint8_t> other = flight;
  other[32] ^= 1;  // the claimed distance
  other[8] ^= 1;   // and the id: another flight
  FixChecksum(other);
  const Reply used = client.Post(Flights("kept"), other);
  EXPECT_EQ(used.status, 422);
  EXPECT_EQ(used.Json()["error"], "the seed was used already");
  EXPECT_EQ(client.Post(Flights("kept"), {}).status, 400);
  EXPECT_EQ(client.Get("/api/v1/flights/00000000000000000000000000000000/replay").status, 404);
  EXPECT_EQ(client.Get("/api/v1/flights/5A9F997B0F46A7FF71F99D4CCEBD29C9/replay").status, 400);
  EXPECT_EQ(Count("SELECT count(*) FROM flights WHERE board = 'kept'"), 1);
}

TEST(RankingServerTest, TwentyCopiesAtOnceAreKeptOnce) {
  std::vector<std::uint8_t> flight = ReadFixture(kFlight350);
  HandOut("copies", SeedOf(flight));
  std::vector<Reply> replies(20);
  std::vector<std::thread> senders;
  for (int i = 0; i < 20; ++i) {
    senders.emplace_back([&, i] {
      // Half of them under ids of their own: the same inputs all the same.
      std::vector<std::uint8_t> copy = flight;
      if (i % 2 == 1) {
        copy[8] = static_cast<std::uint8_t>(i);
        FixChecksum(copy);
      }
      replies[static_cast<std::size_t>(i)] = Client{"10.0.1." + std::to_string(i), {}}.Post(Flights("copies"), copy);
    });
  }
  for (std::thread& sender : senders) {
    sender.join();
  }
  // Whichever copy came first, every one is answered with its id.
  int created = 0;
  const json first = replies[0].Json();
  EXPECT_EQ(first["distance"], 350);
  EXPECT_EQ(first["place"], 1);
  for (const Reply& reply : replies) {
    ASSERT_TRUE(reply.status == 201 || reply.status == 200) << reply.status << " " << reply.body;
    created += reply.status == 201;
    EXPECT_EQ(reply.Json(), first);
  }
  EXPECT_EQ(created, 1);
  EXPECT_EQ(Count("SELECT count(*) FROM flights WHERE board = 'copies'"), 1);
}

// A flight the game records on the null platform, whose first frames come
// every 8 ms, twice as fast as a 60 Hz display gives them; with catchUp, two
// long frames after them bring the whole flight back to a possible length.
// The bird glides into the ground: the flight ends by itself.
std::vector<std::uint8_t> HurriedFlight(bool catchUp) {
  FreshProcess();
  Game game;
  EXPECT_EQ(StartUp(game), 0);
  game.recorder = std::make_unique<FlightRecorder>();
  std::vector<std::uint8_t> kept;
  game.keepFlight = [&kept](std::vector<std::uint8_t>&& bytes) { kept = std::move(bytes); };
  FrameStepper stepper(game);
  stepper.Steps(30);
  stepper.Steps(5, 16, {.space = true});
  stepper.Step(16);  // the release: the flight starts with the next frame
  // The null platform's present moves its clock on by 16 or 17 ms itself:
  // these steps are added to that.
  stepper.Steps(120, -8);
  if (catchUp) {
    stepper.Steps(2, 600);
  }
  stepper.StepUntil([&kept] { return !kept.empty(); }, 5000, 0);
  ShutDown(game);
  return kept;
}

TEST(RankingServerTest, ForgedFlightsAreRefusedAndNothingIsKept) {
  const Client client{"10.0.0.4", {}};
  const std::vector<std::uint8_t> flight = ReadFixture(kFlight160);
  HandOut("forged", SeedOf(flight));
  HandOut("forged", SeedOf(HurriedFlight(false)));
  const auto changed = [&](std::size_t at, std::uint8_t value, bool fix) {
    std::vector<std::uint8_t> copy = flight;
    copy[at] = value;
    if (fix) {
      FixChecksum(copy);
    }
    return copy;
  };
  std::vector<std::uint8_t> truncated(flight.begin(), flight.end() - 10);
  std::vector<std::uint8_t> otherSeed = changed(24, flight[24] ^ 0x40, true);
  std::vector<std::uint8_t> longer = flight;  // 30 minutes and a millisecond
  const std::uint32_t tooLong = 30 * 60 * 1000 + 1;
  for (int i = 0; i < 4; ++i) {
    longer[44 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(tooLong >> (8 * i));
  }
  FixChecksum(longer);
  // Recorded the same way, the two hurried flights have the same id.
  std::vector<std::uint8_t> burst = HurriedFlight(true);
  burst[8] ^= 1;
  FixChecksum(burst);
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
    int status;
    const char* reason;  // a part of the error
  } cases[] = {
      {"stale checksum", changed(100, flight[100] ^ 1, false), 400, "malformed"},
      {"truncated", truncated, 400, "malformed"},
      {"garbage", std::vector<std::uint8_t>(500, 'x'), 400, "malformed"},
      {"empty", std::vector<std::uint8_t>(), 400, "malformed"},
      {"over 30 minutes", longer, 400, "malformed replay: longer than 30 minutes"},
      {"another distance claimed", changed(32, 170, true), 422, "flies 160 m, claims 170 m"},
      {"other rules", changed(6, 2, true), 422, "other rules"},
      {"a seed this board never handed out", otherSeed, 422, "not handed out"},
      {"coded answers changed", changed(200, flight[200] ^ 0x10, true), 422, "does not fly again"},
      {"frames faster than 60 Hz", HurriedFlight(false), 422, "faster than a 61 Hz display"},
      {"a burst of fast frames", burst, 422, "does not fly again: frame "},
  };
  for (const auto& c : cases) {
    const Reply reply = client.Post(Flights("forged"), c.bytes);
    EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
    const std::string error = reply.Json().value("error", "");
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << reply.body;
  }
  EXPECT_EQ(Count("SELECT count(*) FROM flights WHERE board = 'forged'"), 0);
  // The seed was never used up: the flight itself is still kept.
  EXPECT_EQ(client.Post(Flights("forged"), flight).status, 201);
}

TEST(RankingServerTest, AnExpiredSeedIsRefused) {
  const Client client{"10.0.0.5", {}};
  const std::vector<std::uint8_t> flight = ReadFixture(kFlightMinus1);
  HandOut("expired", SeedOf(flight), "-1 second");
  const Reply reply = client.Post(Flights("expired"), flight);
  EXPECT_EQ(reply.status, 422);
  EXPECT_EQ(reply.Json()["error"], "the seed expired");
  // Handed out by another board, the seed is not this one's.
  HandOut("elsewhere", SeedOf(flight) + 1);
  EXPECT_EQ(client.Post(Flights("elsewhere"), flight).Json()["error"], "the seed was not handed out by this board");
}

// Flights put straight into the table: the order is the store's affair.
TEST(RankingServerTest, TopIsBestFirstWithTiesInArrivalOrder) {
  const Client client{"10.0.0.6", {}};
  {
    pqxx::connection connection(cluster->Url());
    pqxx::work work(connection);
    work.exec0("INSERT INTO boards (name) VALUES ('order')");
    const int distances[] = {100, 300, 300, 200, 300};
    for (int i = 0; i < 5; ++i) {
      std::vector<std::uint8_t> bytes(96, static_cast<std::uint8_t>(i));
      work.exec_params0(
          "INSERT INTO flights (id, board, seed, distance, replay) VALUES (decode($1, 'hex'), 'order', $2, $3, $4)",
          std::string(31, '0') + std::to_string(i), i, distances[i], pqxx::binarystring(bytes.data(), bytes.size()));
    }
    work.commit();
  }
  const Reply top = client.Get("/api/v1/boards/order/top?n=4");
  ASSERT_EQ(top.status, 200) << top.body;
  std::vector<std::string> ids;
  const json answer = top.Json();
  for (const json& entry : answer["top"]) {
    ids.push_back(entry["id"]);
  }
  const std::string zeros(31, '0');
  EXPECT_EQ(ids, (std::vector<std::string>{zeros + "1", zeros + "2", zeros + "4", zeros + "3"}));
  EXPECT_EQ(top.Json()["board"], "order");
  EXPECT_EQ(client.Get("/api/v1/boards/order/top").Json()["top"].size(), 5u);
  // One kept by another server (here put in the table) shows within half a second.
  {
    pqxx::connection connection(cluster->Url());
    pqxx::work work(connection);
    work.exec_params0(
        "INSERT INTO flights (id, board, seed, distance, replay) VALUES (decode($1, 'hex'), 'order', 5, 400, $2)",
        std::string(31, '0') + "5", pqxx::binarystring(std::string(96, '5')));
    work.commit();
  }
  std::this_thread::sleep_for(kTopFresh + kTopGrace + std::chrono::milliseconds(50));
  const json after = client.Get("/api/v1/boards/order/top?n=1").Json();
  ASSERT_EQ(after["top"].size(), 1u);
  EXPECT_EQ(after["top"][0]["distance"], 400);
  for (const char* n : {"0", "101", "-1", "x", "1.5", ""}) {
    EXPECT_EQ(client.Get(std::string("/api/v1/boards/order/top?n=") + n).status, 400) << n;
  }
}

TEST(RankingServerTest, OnlyTheOperatorArchivesABoard) {
  const Client visitor{"10.0.0.7", {}};
  {
    pqxx::connection connection(cluster->Url());
    pqxx::work work(connection);
    work.exec0("INSERT INTO boards (name) VALUES ('archive')");
    work.exec0(
        "INSERT INTO flights (id, board, seed, distance, replay) "
        "VALUES (decode('aa000000000000000000000000000001', 'hex'), 'archive', 1, 50, decode(repeat('ab', 96), "
        "'hex'))");
    work.commit();
  }
  EXPECT_EQ(visitor.Delete("/api/v1/boards/archive").status, 401);
  const Client wrong{"10.0.0.7", {{"Authorization", "Bearer not-the-token"}}};
  EXPECT_EQ(wrong.Delete("/api/v1/boards/archive").status, 401);
  EXPECT_EQ(visitor.Get("/api/v1/boards/archive/top").Json()["top"].size(), 1u);

  const Client operatorClient{"10.0.0.7", {{"Authorization", std::string("Bearer ") + kToken}}};
  const Reply archived = operatorClient.Delete("/api/v1/boards/archive");
  EXPECT_EQ(archived.status, 200) << archived.body;
  EXPECT_EQ(archived.Json(), (json{{"board", "archive"}, {"archived", 1}}));
  EXPECT_EQ(visitor.Get("/api/v1/boards/archive/top").Json()["top"].size(), 0u);
  // The flight stays, its id taken.
  EXPECT_EQ(visitor.Get("/api/v1/flights/aa000000000000000000000000000001/replay").status, 200);
  EXPECT_EQ(operatorClient.Delete("/api/v1/boards/Archive").status, 400);
}

TEST(RankingServerTest, AnAddressOverTheLimitWaits) {
  Made("busy");
  const Client busy{"10.0.0.8", {}};
  for (int i = 0; i < kRateLimit; ++i) {
    ASSERT_EQ(busy.Get("/api/v1/boards/busy/top").status, 200) << i;
  }
  const Reply refused = busy.Get("/api/v1/boards/busy/top");
  EXPECT_EQ(refused.status, 429);
  EXPECT_TRUE(refused.Json().contains("error"));
  // Others are not held up, and the health check is not counted.
  EXPECT_EQ((Client{"10.0.0.9", {}}.Get("/api/v1/boards/busy/top").status), 200);
  EXPECT_EQ(busy.Get("/healthz").status, 200);

  // Writes are counted in the database, for every server behind a balancer,
  // apart from the reads each server counts.
  const Client writer{"10.0.0.13", {}};
  for (int i = 0; i < kRateLimit; ++i) {
    ASSERT_EQ(writer.Post("/api/v1/boards/busy/seeds", {}).status, 201) << i;
  }
  EXPECT_EQ(writer.Post("/api/v1/boards/busy/seeds", {}).status, 429);
  EXPECT_EQ(Count("SELECT hits FROM rate_limits WHERE address = '10.0.0.13'"), kRateLimit + 1);
  EXPECT_EQ(writer.Get("/api/v1/boards/busy/top").status, 200);
  EXPECT_EQ(busy.Post("/api/v1/boards/busy/seeds", {}).status, 201);
}

TEST(RankingServerTest, BodiesAreBounded) {
  Made("bounded");
  const Client client{"10.0.0.10", {}};
  EXPECT_EQ(client.Post(Flights("bounded"), std::vector<std::uint8_t>(256 * 1024 + 1, 0)).status, 413);
  EXPECT_EQ(client.Post(Flights("bounded"), std::vector<std::uint8_t>(256 * 1024, 0)).status, 400);
}

// What the server answers to bytes sent as they are: its status line.
std::string RawStatusLine(const std::string& request) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(server->port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const timeval wait{20, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  std::string answer;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buffer[512];
    ssize_t got = 0;
    while (answer.find("\r\n") == std::string::npos && (got = recv(fd, buffer, sizeof buffer, 0)) > 0) {
      answer.append(buffer, static_cast<std::size_t>(got));
    }
  }
  close(fd);
  return answer.substr(0, answer.find("\r\n"));
}

// A body in chunks has no length to bound it before it is read: refused at
// once, the first chunk left unread and the rest never sent.
TEST(RankingServerTest, ABodyInChunksIsRefusedUnread) {
  Made("chunks");
  EXPECT_EQ(RawStatusLine("POST /api/v1/boards/chunks/flights HTTP/1.1\r\nHost: board\r\n"
                          "Transfer-Encoding: chunked\r\n\r\n1000\r\n" +
                          std::string(4096, 'a')),
            "HTTP/1.1 411 Length Required");
  EXPECT_EQ((Client{"10.0.0.10", {}}.Get("/api/v1/boards/chunks/top").status), 200);
}

TEST(RankingServerTest, CorsOnlyForTheNamedOrigins) {
  const Client stand{"10.0.0.11", {{"Origin", "https://stand.example"}}};
  const Reply allowed = stand.Get("/api/v1/boards/cors/top");
  EXPECT_EQ(allowed.Header("Access-Control-Allow-Origin"), "https://stand.example");
  const Client other{"10.0.0.11", {{"Origin", "https://elsewhere.example"}}};
  EXPECT_FALSE(other.Get("/api/v1/boards/cors/top").headers.count("Access-Control-Allow-Origin"));
  const Reply preflight = Client::From(stand.Connect().Options("/api/v1/boards/cors/seeds", stand.Headers()));
  EXPECT_EQ(preflight.status, 204);
  EXPECT_NE(preflight.Header("Access-Control-Allow-Methods").find("POST"), std::string::npos);
}

TEST(RankingServerTest, ServersStartingTogetherMigrateOnce) {
  {
    pqxx::connection connection(cluster->Url());
    pqxx::nontransaction work(connection);
    work.exec0("CREATE DATABASE together");
  }
  std::string url = cluster->Url();
  url.replace(url.find("dbname=postgres"), std::string::npos, "dbname=together");
  std::vector<std::unique_ptr<TestServer>> servers;
  std::vector<std::thread> starts;
  for (int i = 0; i < 4; ++i) {
    servers.push_back(std::make_unique<TestServer>());
  }
  std::atomic<int> started{0};
  for (auto& each : servers) {
    starts.emplace_back([&, raw = each.get()] { started += raw->Start(url, {}); });
  }
  for (std::thread& start : starts) {
    start.join();
  }
  EXPECT_EQ(started, 4);
  pqxx::connection connection(url);
  pqxx::nontransaction work(connection);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(MYUPO_SOURCE_DIR "/src/server/migrations")) {
    files += entry.path().extension() == ".sql";
  }
  EXPECT_EQ(work.exec1("SELECT count(*) FROM schema_migrations")[0].as<int>(), files);
  EXPECT_EQ(work.exec1("SELECT count(*) FROM schema_migrations WHERE name LIKE '001_%'")[0].as<int>(), 1);
}

// A stop asked for while the server waits to bring the schema up to date
// is kept: it never starts listening, and ends with code 0.
TEST(RankingServerTest, AStopDuringStartUpIsKept) {
  pqxx::connection holder(cluster->Url());
  pqxx::work lock(holder);
  lock.exec_params1("SELECT pg_advisory_xact_lock($1)", kMigrationLock);

  TestServer starting;
  const int out = starting.Launch(cluster->Url(), {});
  ASSERT_GE(out, 0);
  const pid_t pid = starting.pid;
  starting.pid = -1;  // waited for here, not stopped

  // Waiting for the lock: then the stop.
  bool waiting = false;
  for (int i = 0; i < 400 && !waiting; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    waiting = Count("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted") > 0;
  }
  EXPECT_TRUE(waiting);
  kill(pid, SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  lock.abort();

  int status = 0;
  bool ended = false;
  for (int i = 0; i < 200 && !ended; ++i) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  std::string said;
  char buffer[256];
  for (ssize_t got = 0; (got = read(out, buffer, sizeof buffer)) > 0;) {
    said.append(buffer, static_cast<std::size_t>(got));
  }
  close(out);
  EXPECT_TRUE(ended) << "still running 10 s after SIGTERM";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(said.find("listening"), std::string::npos) << said;
}

// The page's own parts here; the browser sees it keep up in
// board_page_browser.js, with a flight the game records now.
TEST(RankingServerTest, TheBigScreenShowsANewFlightWithinTwoSeconds) {
  const Client client{"10.0.0.13", {}};
  const Reply page = client.Get("/boards/big-screen");
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.Header("Content-Type"), "text/html; charset=utf-8");
  for (const char* part :
       {"飛距離ランキング", "'big-screen'", "/api/v1/boards/' + board + '/top?n=10", "100,100,120"}) {
    EXPECT_NE(page.body.find(part), std::string::npos) << part;
  }
  // Nothing from elsewhere: the screen may have no other network.
  for (const char* external : {"http:", "https:", "src=", "@import", "url("}) {
    EXPECT_EQ(page.body.find(external), std::string::npos) << external;
  }
  EXPECT_EQ(client.Get("/boards/Big-Screen").status, 400);
  EXPECT_EQ(client.Get("/boards/big-screen/more").status, 404);

  std::vector<RecordedFlight> flights = RecordFlights(VisitorScript{.seed = 13}, 1);
  ASSERT_EQ(flights.size(), 2u);
  const RecordedFlight& flight = flights[1];
  ASSERT_FALSE(flight.bytes.empty());
  HandOut("big-screen", SeedOf(flight.bytes));
  const std::string replay = cluster->scratch.File("big-screen.myr");
  std::ofstream(replay, std::ios::binary)
      .write(reinterpret_cast<const char*>(flight.bytes.data()), static_cast<std::streamsize>(flight.bytes.size()));
  const char* shots = std::getenv("MYUPO_BOARD_SHOTS");
  const std::string command = "node " MYUPO_SOURCE_DIR "/tests/server/board_page_browser.js " +
                              std::to_string(server->port) + " big-screen " + replay +
                              (shots != nullptr ? std::string(" ") + shots + "/big-screen.png" : "") + " 2>&1";
  FILE* browser = popen(command.c_str(), "r");
  ASSERT_NE(browser, nullptr);
  std::string said;
  char line[512];
  while (std::fgets(line, sizeof line, browser) != nullptr) {
    said += line;
  }
  const int status = pclose(browser);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
    GTEST_SKIP() << said;
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
  std::printf("%s", said.c_str());
  EXPECT_EQ(Count("SELECT count(*) FROM flights WHERE board = 'big-screen'"), 1);
}

// Last (tests run in the order written): it stops the database under the
// server and starts it again.
TEST(RankingServerTest, ThroughADatabaseOutageTheTopKeepsAnswering) {
  Made("health");
  Made("health-unread");
  const std::vector<RecordedFlight> flights = RecordFlights(VisitorScript{.seed = 29});
  ASSERT_FALSE(flights.empty());
  const std::vector<std::uint8_t>& flight = flights[0].bytes;
  HandOut("health", SeedOf(flight));
  const Client client{"10.0.0.12", {}};
  ASSERT_EQ(client.Post(Flights("health"), flight).status, 201);
  const Reply before = client.Get("/api/v1/boards/health/top");
  ASSERT_EQ(before.status, 200);
  EXPECT_EQ(before.Json()["stale"], false);
  EXPECT_EQ(client.Get("/readyz").status, 200);

  cluster->Stop();
  const auto waitFor = [&](const std::string& path, int status) {
    for (int i = 0; i < 60 && client.Get(path).status != status; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return client.Get(path);
  };
  const Reply ready = waitFor("/readyz", 503);
  EXPECT_EQ(ready.status, 503);
  const Reply health = client.Get("/healthz");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.Json()["database"], false);
  // The rows it holds, marked stale, once the server has tried the database.
  std::this_thread::sleep_for(kTopFresh + kTopGrace);
  client.Get("/api/v1/boards/health/top");
  const Reply stale = waitFor("/api/v1/boards/health/top?n=5", 200);
  Reply top = stale;
  for (int i = 0; i < 100 && top.Json()["stale"] != true; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    top = client.Get("/api/v1/boards/health/top");
  }
  EXPECT_EQ(top.status, 200);
  EXPECT_EQ(top.Json()["stale"], true);
  EXPECT_EQ(top.Json()["top"], before.Json()["top"]);
  // A board never read has nothing to answer with; a seed cannot be kept.
  const Reply unread = client.Get("/api/v1/boards/health-unread/top");
  EXPECT_EQ(unread.status, 503);
  const Reply seed = client.Post("/api/v1/boards/health/seeds", {});
  EXPECT_EQ(seed.status, 503);
  for (const Reply* reply : {&ready, &unread, &seed}) {
    for (const char* internal : {"SELECT", "pqxx", "socket", "connection", "postgres"}) {
      EXPECT_EQ(reply->body.find(internal), std::string::npos) << reply->body;
    }
  }
  ASSERT_TRUE(cluster->Start());
  EXPECT_EQ(waitFor("/readyz", 200).status, 200);
  const Reply again = waitFor("/api/v1/boards/health-unread/top", 200);
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.Json()["stale"], false);
  EXPECT_EQ(client.Post("/api/v1/boards/health/seeds", {}).status, 201);
}

}  // namespace
