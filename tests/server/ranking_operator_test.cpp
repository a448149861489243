// The operator's kit on the real server and a real PostgreSQL: boards made
// by the operator, flights taken off and put back, refused flights kept as
// evidence, a board's flights as CSV, and the metrics page as Prometheus
// reads it. One cluster and one server with the token for the binary; each
// test keeps to boards and a client address of its own.
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdio.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "replay/replay_support.h"
#include "server/ranking_client.h"
#include "server/ranking_environment.h"
#include "server/ranking_fixture.h"
#include "support/scratch.h"

namespace {

using nlohmann::json;
using SteadyClock = std::chrono::steady_clock;

// The real game's flights (tests/fixtures/replays): each is kept once in
// the cluster, by one test.
constexpr const char* kFlight285 = "1797281284453-285-5a9f997b0f46a7ff71f99d4ccebd29c9.myr";
constexpr const char* kFlight350 = "1797281364133-350-aab22d9e63c3d08d9b7d03c4ba6603c1.myr";
constexpr const char* kFlight160 = "1797281403598-160-e7ab438a9670cd1bf357951a535618ce.myr";
constexpr const char* kFlightMinus1 = "1797281409298--1-726155f01a723aa93300b1b1c35d3dca.myr";
// Written to the token file by ServerEnvironment; the tests build their wrong tokens by changing
// this one.
constexpr const char* kToken = "the-operators-own-token";
constexpr const char* kNoFlight = "00000000000000000000000000000000";

// Set through references by ServerEnvironment's SetUp before the first test, and deleted and
// nulled in TearDown, so the helpers using them work only inside tests.
TestCluster* cluster = nullptr;
TestServer* server = nullptr;

// The token comes from the file alone: a server started without one must
// have none, whatever the shell running the tests holds.
const int noTokenFromTheShell = unsetenv("RANKING_OPERATOR_TOKEN");
// RANKING_OPERATOR_TOKEN is unset by the variable just before this one, during static
// initialization and so before SetUp launches any server. The loopback proxy is trusted, so each
// Client's X-Forwarded-For is taken as the asker's address, and opening-night is made at start.
const testing::Environment* const environment = testing::AddGlobalTestEnvironment(
    new ServerEnvironment(cluster, server, kToken, {"--trusted-proxy", "127.0.0.1", "--board", "opening-night"}));

Client OperatorFrom(const std::string& address) {
  return Client{address, {{"Authorization", std::string("Bearer ") + kToken}}};
}

std::string Flights(const std::string& board) {
  return "/api/v1/boards/" + board + "/flights";
}

long Count(const std::string& sql) {
  return CountOn(cluster->Url(), sql);
}

// An ASSERT failure here returns only from this helper, and the calling test goes on; 200 means
// the board already existed.
void Made(const std::string& board) {
  const Reply made = OperatorFrom("10.9.9.9").Put("/api/v1/boards/" + board);
  ASSERT_TRUE(made.status == 201 || made.status == 200) << made.body;
}

std::vector<std::string> TopIds(const Reply& top) {
  std::vector<std::string> ids;
  const json answer = top.Json();  // held: the loop walks a part of it
  for (const json& entry : answer["top"]) {
    ids.push_back(entry["id"]);
  }
  return ids;
}

bool Lists(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// "2026-12-15T04:19:27Z": how far from now, in seconds (a large number for
// anything else).
long SecondsFromNow(const std::string& utc) {
  std::tm parts{};
  const char* end = strptime(utc.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parts);
  // Only the exact 20-character form is read, and timegm takes its parts as UTC; anything else
  // gives 2^30 seconds so Recent fails on it. e.g. a time 90 s ago gives -90.
  if (utc.size() != 20 || end == nullptr || *end != '\0') {
    return 1L << 30;
  }
  return static_cast<long>(timegm(&parts) - std::time(nullptr));
}

bool Recent(const std::string& utc) {
  // Within two minutes either way of the test's own clock.
  return std::labs(SecondsFromNow(utc)) <= 120;
}

// The board's entry in the operator's list of boards; null when missing.
json BoardEntry(const json& list, const std::string& board) {
  for (const json& entry : list["boards"]) {
    if (entry["name"] == board) {
      return entry;
    }
  }
  return nullptr;
}

std::vector<std::string> Split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // e.g. "a,b," split by "," gives "a", "b" and "": a separator at the end leaves an empty last
  // part, and empty text gives one empty part.
  for (std::size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + separator.size()) {
    parts.push_back(text.substr(start, end - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

// ---- The token ----

struct OperatorRoute {
  const char* method;
  std::string path;
  int withToken;  // the status with the right token, on the server that has one
};

Reply Send(const Client& client, const OperatorRoute& route) {
  // Any method other than GET or PUT is sent as DELETE.
  const std::string method = route.method;
  return method == "GET"   ? client.Get(route.path)
         : method == "PUT" ? client.Put(route.path)
                           : client.Delete(route.path);
}

TEST(RankingOperatorTest, OnlyTheTokenOpensTheOperatorsRoutes) {
  const std::string noFlight = kNoFlight;
  // The order counts for the pass with the right token at the end: only the first PUT of
  // token-made can be a 201.
  const OperatorRoute routes[] = {
      {"GET", "/api/v1/boards", 200},
      {"PUT", "/api/v1/boards/token-made", 201},
      {"DELETE", "/api/v1/boards/opening-night", 200},
      {"DELETE", "/api/v1/flights/" + noFlight, 404},
      {"PUT", "/api/v1/flights/" + noFlight, 404},
      {"GET", "/api/v1/boards/opening-night/refused", 200},
      {"GET", "/api/v1/boards/opening-night/refused/1/replay", 404},
      {"GET", "/api/v1/boards/opening-night/flights.csv", 200},
      // The token is asked for before the board: nobody learns which exist.
      {"GET", "/api/v1/boards/never-made/flights.csv", 404},
  };
  const struct {
    const char* what;
    httplib::Headers headers;
  } strangers[] = {
      {"no token", {}},
      {"a wrong token", {{"Authorization", "Bearer not-the-token"}}},
      {"the token and more", {{"Authorization", std::string("Bearer ") + kToken + "x"}}},
      {"a part of the token", {{"Authorization", "Bearer the-operators"}}},
      {"an empty token", {{"Authorization", "Bearer "}}},
      {"the token as a password", {{"Authorization", std::string("Basic ") + kToken}}},
  };
  for (const OperatorRoute& route : routes) {
    for (const auto& stranger : strangers) {
      // Each of the 9 routes with each of the 6 strangers, 54 requests, each refused with 401, the
      // Bearer challenge and a JSON error.
      const Reply reply = Send(Client{"10.3.0.1", stranger.headers}, route);
      EXPECT_EQ(reply.status, 401) << route.method << " " << route.path << ", " << stranger.what << ": " << reply.body;
      EXPECT_EQ(reply.Header("WWW-Authenticate"), "Bearer") << route.method << " " << route.path;
      EXPECT_TRUE(reply.Json().contains("error")) << reply.body;
    }
  }
  // None of the refused requests may have made the board the PUT route names.
  EXPECT_EQ(Count("SELECT count(*) FROM boards WHERE name = 'token-made'"), 0);

  // A server with no token takes none of the operator's requests, the
  // right token or not; the board it was told to make is made all the same.
  TestServer untokened;
  // A second server on the same cluster and on a port of its own; with the shell's token unset it
  // has none at all, and answers 403 where the first answers 401.
  ASSERT_TRUE(untokened.Start(cluster->Url(), {"--trusted-proxy", "127.0.0.1", "--board", "second-start"}));
  for (const OperatorRoute& route : routes) {
    for (const httplib::Headers& headers :
         {httplib::Headers{}, httplib::Headers{{"Authorization", std::string("Bearer ") + kToken}}}) {
      const Reply reply = Send(Client{"10.3.0.2", headers, untokened.port}, route);
      EXPECT_EQ(reply.status, 403) << route.method << " " << route.path << ": " << reply.body;
      EXPECT_TRUE(reply.Json().contains("error")) << reply.body;
    }
  }
  EXPECT_EQ(untokened.Stop(), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM boards WHERE name = 'token-made'"), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM boards WHERE name = 'second-start'"), 1);
  // The board the second server made is in the shared database, so the first server serves it too.
  EXPECT_EQ((Client{"10.3.0.1", {}}.Get("/api/v1/boards/second-start/top").status), 200);

  for (const OperatorRoute& route : routes) {
    const Reply reply = Send(OperatorFrom("10.3.0.1"), route);
    EXPECT_EQ(reply.status, route.withToken) << route.method << " " << route.path << ": " << reply.body;
  }
  // The scheme's name is any case, as HTTP has it.
  EXPECT_EQ((Client{"10.3.0.1", {{"Authorization", std::string("bearer ") + kToken}}}.Get("/api/v1/boards").status),
            200);
}

// ---- Boards ----

TEST(RankingOperatorTest, OnlyTheOperatorMakesABoard) {
  const Client visitor{"10.3.1.1", {}};
  const Client operatorClient = OperatorFrom("10.3.1.2");
  // Posting it to a board that does not exist must not keep it, since the export test keeps it
  // later.
  const std::vector<std::uint8_t> flight = ReadFixture(kFlight160);  // kept later, elsewhere
  // A braced initializer runs its elements in the order listed; each request must give 404 with
  // the same JSON error.
  const struct {
    const char* what;
    Reply reply;
  } unmade[] = {
      {"a seed", visitor.Post("/api/v1/boards/not-made-yet/seeds", {})},
      {"a real flight", visitor.Post(Flights("not-made-yet"), flight)},
      {"a malformed flight", visitor.Post(Flights("not-made-yet"), std::vector<std::uint8_t>(200, 'x'))},
      {"the top", visitor.Get("/api/v1/boards/not-made-yet/top")},
      {"a long poll", visitor.Get("/api/v1/boards/not-made-yet/top?wait=0123456789abcdef")},
      {"the evidence", operatorClient.Get("/api/v1/boards/not-made-yet/refused")},
      {"the export", operatorClient.Get("/api/v1/boards/not-made-yet/flights.csv")},
      {"a new day", operatorClient.Delete("/api/v1/boards/not-made-yet")},
  };
  for (const auto& c : unmade) {
    EXPECT_EQ(c.reply.status, 404) << c.what << ": " << c.reply.body;
    EXPECT_EQ(c.reply.Json(), (json{{"error", "no such board"}})) << c.what;
  }
  // Each string completes a query such as SELECT count(*) FROM seeds WHERE board = 'not-made-yet';
  // none of the refused requests may leave a row.
  for (const char* table : {"boards WHERE name", "seeds WHERE board", "flights WHERE board",
                            "refused_flights WHERE board", "refused_totals WHERE board"}) {
    EXPECT_EQ(Count(std::string("SELECT count(*) FROM ") + table + " = 'not-made-yet'"), 0) << table;
  }
  EXPECT_TRUE(BoardEntry(operatorClient.Get("/api/v1/boards").Json(), "not-made-yet").is_null());

  // The first PUT makes the board (201, made true), a second finds it (200, made false), and
  // either way one row stays.
  const Reply made = operatorClient.Put("/api/v1/boards/not-made-yet");
  EXPECT_EQ(made.status, 201) << made.body;
  EXPECT_EQ(made.Json(), (json{{"board", "not-made-yet"}, {"made", true}}));
  const Reply again = operatorClient.Put("/api/v1/boards/not-made-yet");
  EXPECT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(again.Json(), (json{{"board", "not-made-yet"}, {"made", false}}));
  EXPECT_EQ(Count("SELECT count(*) FROM boards WHERE name = 'not-made-yet'"), 1);
  EXPECT_EQ(visitor.Get("/api/v1/boards/not-made-yet/top").status, 200);
  ASSERT_EQ(visitor.Post("/api/v1/boards/not-made-yet/seeds", {}).status, 201);

  const Reply list = operatorClient.Get("/api/v1/boards");
  ASSERT_EQ(list.status, 200) << list.body;
  const json entry = BoardEntry(list.Json(), "not-made-yet");
  ASSERT_FALSE(entry.is_null()) << list.body;
  // The one live seed is the one posted just above; the board has no flights yet.
  EXPECT_TRUE(Recent(entry["created"])) << entry;
  EXPECT_EQ(entry["current"], 0);
  EXPECT_EQ(entry["archived"], 0);
  EXPECT_EQ(entry["removed"], 0);
  EXPECT_EQ(entry["liveSeeds"], 1);
  // --board at start made this one; the list is in name order.
  EXPECT_FALSE(BoardEntry(list.Json(), "opening-night").is_null()) << list.body;
  std::vector<std::string> names;
  const json boards = list.Json();
  for (const json& board : boards["boards"]) {
    names.push_back(board["name"]);
  }
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << list.body;

  // An uppercase letter, an underscore and a 33-character name are each refused with 400, and the
  // long one leaves no row.
  for (const std::string& bad : {std::string("Not-Made"), std::string("a_b"), std::string(33, 'a')}) {
    EXPECT_EQ(operatorClient.Put("/api/v1/boards/" + bad).status, 400) << bad;
  }
  EXPECT_EQ(Count("SELECT count(*) FROM boards WHERE name = '" + std::string(33, 'a') + "'"), 0);
}

// ---- Moderation ----

struct Poll {
  // done is atomic because the main thread reads it while the screen thread runs; reply and
  // answered are read only after join.
  Reply reply;
  SteadyClock::time_point answered;
  std::atomic<bool> done{false};
};

TEST(RankingOperatorTest, AFlightTakenOffLeavesTheTopAtOnceAndComesBack) {
  const Client visitor{"10.3.2.1", {}};
  const Client operatorClient = OperatorFrom("10.3.2.2");
  const std::vector<std::uint8_t> flight = ReadFixture(kFlight285);
  const std::string id = IdOf(flight);
  HandOutOn(cluster->Url(), "moderated", SeedOf(flight));
  const Reply kept = visitor.Post(Flights("moderated"), flight);
  ASSERT_EQ(kept.status, 201) << kept.body;
  const Reply before = visitor.Get("/api/v1/boards/moderated/top");
  ASSERT_TRUE(Lists(TopIds(before), id)) << before.body;

  // The big screen waits on the version it shows.
  Poll poll;
  std::thread screen([&] {
    // Asks with wait set to the version the board shows now, so the server holds the answer until
    // that version changes.
    poll.reply = visitor.Get("/api/v1/boards/moderated/top?wait=" + before.Json()["version"].get<std::string>());
    poll.answered = SteadyClock::now();
    poll.done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(poll.done) << "a long poll on the current version was answered at once";
  // Taken before the DELETE, so the 2 s bound covers the removal and the answer it sets off.
  const SteadyClock::time_point removing = SteadyClock::now();
  const Reply removed = operatorClient.Delete("/api/v1/flights/" + id);
  // join orders the thread's writes before the reads below.
  screen.join();
  EXPECT_EQ(removed.status, 200) << removed.body;
  EXPECT_EQ(removed.Json(), (json{{"id", id}, {"board", "moderated"}, {"removed", true}}));
  EXPECT_EQ(poll.reply.status, 200) << poll.reply.body;
  EXPECT_FALSE(Lists(TopIds(poll.reply), id)) << poll.reply.body;
  EXPECT_NE(poll.reply.Json()["version"], before.Json()["version"]);
  EXPECT_LT(poll.answered - removing, std::chrono::seconds(2));
  EXPECT_FALSE(Lists(TopIds(visitor.Get("/api/v1/boards/moderated/top")), id));

  // It stays kept: its replay is served, and a copy is answered as the
  // first was without coming back on the board; other bytes under its id
  // are another flight's.
  const Reply replay = visitor.Get("/api/v1/flights/" + id + "/replay");
  EXPECT_EQ(replay.status, 200);
  EXPECT_EQ(replay.body, std::string(flight.begin(), flight.end()));
  const Reply copy = visitor.Post(Flights("moderated"), flight);
  EXPECT_EQ(copy.status, 200) << copy.body;
  EXPECT_EQ(copy.Json(), kept.Json());
  // Changed at offset 32 and given a right CRC again, it is a well-formed replay with other bytes;
  // the server answers 409 for an id it already keeps with different bytes, and neither the board
  // nor the table gains an entry.
  std::vector<std::uint8_t> other = flight;
  other[32] ^= 1;  // the claimed distance
  FixChecksum(other);
  const Reply taken = visitor.Post(Flights("moderated"), other);
  EXPECT_EQ(taken.status, 409) << taken.body;
  EXPECT_EQ(taken.Json()["error"], "another flight has this id");
  EXPECT_FALSE(Lists(TopIds(visitor.Get("/api/v1/boards/moderated/top")), id));
  EXPECT_EQ(Count("SELECT count(*) FROM flights WHERE board = 'moderated'"), 1);

  // Taken off twice, it keeps the first time.
  const std::string removedAt =
      "SELECT (extract(epoch FROM removed) * 1000000)::bigint FROM flights WHERE board = "
      "'moderated'";
  const long first = Count(removedAt);
  EXPECT_EQ(operatorClient.Delete("/api/v1/flights/" + id).status, 200);
  EXPECT_EQ(Count(removedAt), first);

  const Reply back = operatorClient.Put("/api/v1/flights/" + id);
  EXPECT_EQ(back.status, 200) << back.body;
  EXPECT_EQ(back.Json(), (json{{"id", id}, {"board", "moderated"}, {"removed", false}}));
  const Reply after = visitor.Get("/api/v1/boards/moderated/top");
  ASSERT_TRUE(Lists(TopIds(after), id)) << after.body;
  // Putting the flight back brings back the version the board had before it was taken off.
  EXPECT_EQ(after.Json()["version"], before.Json()["version"]);
  EXPECT_EQ(Count("SELECT count(*) FROM flights WHERE board = 'moderated' AND removed IS NULL"), 1);
}

TEST(RankingOperatorTest, AnUnknownOrMalformedFlightIdIsRefused) {
  const Client operatorClient = OperatorFrom("10.3.3.1");
  // A well-formed id of no kept flight gives 404 with a JSON error; uppercase digits, one digit
  // too few or too many, a non-hex digit and an escaped space give 400. Both DELETE and PUT are
  // tried on each.
  const struct {
    std::string id;
    int status;
  } cases[] = {
      {kNoFlight, 404},
      {"5a9f997b0f46a7ff71f99d4ccebd29c8", 404},
      {"5A9F997B0F46A7FF71F99D4CCEBD29C9", 400},
      {"5a9f997b0f46a7ff71f99d4ccebd29c", 400},
      {"5a9f997b0f46a7ff71f99d4ccebd29c90", 400},
      {"5a9f997b0f46a7ff71f99d4ccebd29cg", 400},
      {"%20a9f997b0f46a7ff71f99d4ccebd29c9", 400},
  };
  for (const auto& c : cases) {
    for (const bool remove : {true, false}) {
      const std::string path = "/api/v1/flights/" + c.id;
      const Reply reply = remove ? operatorClient.Delete(path) : operatorClient.Put(path);
      EXPECT_EQ(reply.status, c.status) << (remove ? "DELETE " : "PUT ") << c.id << ": " << reply.body;
      if (c.status == 404) {
        EXPECT_EQ(reply.Json(), (json{{"error", "no such flight"}})) << c.id;
      }
    }
  }
}

// ---- Evidence ----

struct Sent {
  // What was posted, the status expected, and the reply kept to compare with the evidence list.
  const char* what;
  std::vector<std::uint8_t> bytes;
  int status;
  Reply reply;
};

TEST(RankingOperatorTest, RefusedFlightsAreKeptAsEvidenceNewestFirst) {
  Made("evidence");
  Made("evidence-elsewhere");
  const std::string address = "10.20.30.40";
  const Client visitor{address, {}};
  const Client operatorClient = OperatorFrom("10.3.4.1");
  // A real flight under an id of its own, so it is nobody else's.
  std::vector<std::uint8_t> flight = ReadFixture(kFlight285);
  // One byte changed and the CRC made right again give this flight an id other than the one the
  // moderation test keeps; only its seed is handed out, and the flight itself is never posted.
  flight[8] ^= 0x55;
  FixChecksum(flight);
  HandOutOn(cluster->Url(), "evidence", SeedOf(flight));
  // 285 becomes 286 in the distance byte, and the server's error names the 286 m claimed, checked
  // below.
  std::vector<std::uint8_t> farther = flight;
  farther[32] += 1;  // claims 286 m
  FixChecksum(farther);
  std::vector<std::uint8_t> otherSeed = flight;
  otherSeed[24] ^= 0x40;
  otherSeed[9] ^= 1;
  FixChecksum(otherSeed);
  // Sent in this order; the list comes back newest first, so it is compared in reverse.
  Sent sent[] = {
      {"garbage", std::vector<std::uint8_t>(500, 'x'), 400, {}},
      {"nothing", {}, 400, {}},
      {"another distance claimed", farther, 422, {}},
      {"a seed never handed out", otherSeed, 422, {}},
  };
  for (Sent& s : sent) {
    s.reply = visitor.Post(Flights("evidence"), s.bytes);
    EXPECT_EQ(s.reply.status, s.status) << s.what << ": " << s.reply.body;
  }
  EXPECT_NE(sent[2].reply.Json().value("error", "").find("claims 286 m"), std::string::npos) << sent[2].reply.body;

  const Reply list = operatorClient.Get("/api/v1/boards/evidence/refused");
  ASSERT_EQ(list.status, 200) << list.body;
  EXPECT_EQ(list.Json()["board"], "evidence");
  const json refused = list.Json()["refused"];
  ASSERT_EQ(refused.size(), std::size(sent)) << list.body;
  // With four sent, entry 0 is sent[3], the unissued seed, and entry 3 is sent[0], the garbage;
  // each number is below the one before it.
  for (std::size_t i = 0; i < refused.size(); ++i) {
    const Sent& s = sent[std::size(sent) - 1 - i];  // newest first
    const json& entry = refused[i];
    SCOPED_TRACE(s.what);
    if (i > 0) {
      EXPECT_LT(entry["number"].get<long>(), refused[i - 1]["number"].get<long>());
    }
    EXPECT_EQ(entry["status"], s.status);
    EXPECT_EQ(entry["reason"], s.reply.Json()["error"]);
    // The address is the one in X-Forwarded-For, which the trusted loopback proxy passes on.
    EXPECT_EQ(entry["address"], address);
    EXPECT_TRUE(Recent(entry["at"])) << entry;
    EXPECT_EQ(entry["bytes"], s.bytes.size());
    // An empty body keeps no replay, so its replay route answers 404.
    EXPECT_EQ(entry["replayKept"], !s.bytes.empty());

    const std::string replayPath = "/api/v1/boards/evidence/refused/" + std::to_string(entry["number"].get<long>());
    const Reply replay = operatorClient.Get(replayPath + "/replay");
    if (s.bytes.empty()) {
      EXPECT_EQ(replay.status, 404) << replay.body;
      continue;
    }
    EXPECT_EQ(replay.status, 200) << replay.body;
    EXPECT_EQ(replay.Header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(replay.body, std::string(s.bytes.begin(), s.bytes.end()));
    // Another board's evidence is not reached through this one.
    const std::string elsewhere =
        "/api/v1/boards/evidence-elsewhere/refused/" + std::to_string(entry["number"].get<long>()) + "/replay";
    EXPECT_EQ(operatorClient.Get(elsewhere).status, 404);
  }
  EXPECT_EQ(operatorClient.Get("/api/v1/boards/evidence-elsewhere/refused").Json()["refused"].size(), 0u);
  // Zero, a negative, a non-number and a number beyond 64 bits each give 404.
  for (const char* number : {"0", "-1", "x", "99999999999999999999"}) {
    EXPECT_EQ(operatorClient.Get(std::string("/api/v1/boards/evidence/refused/") + number + "/replay").status, 404)
        << number;
  }
}

// ---- The export ----

TEST(RankingOperatorTest, TheExportHasEveryFlightOfEveryDay) {
  const Client visitor{"10.3.5.1", {}};
  const Client operatorClient = OperatorFrom("10.3.5.2");
  const std::vector<std::uint8_t> archived = ReadFixture(kFlight350);
  const std::vector<std::uint8_t> takenOff = ReadFixture(kFlight160);
  const std::vector<std::uint8_t> current = ReadFixture(kFlightMinus1);
  // All three seeds are handed out first, before any flight is posted.
  for (const auto* flight : {&archived, &takenOff, &current}) {
    HandOutOn(cluster->Url(), "export", SeedOf(*flight));
  }
  ASSERT_EQ(visitor.Post(Flights("export"), archived).status, 201);
  ASSERT_EQ(visitor.Post(Flights("export"), takenOff).status, 201);
  ASSERT_EQ(operatorClient.Delete("/api/v1/flights/" + IdOf(takenOff)).status, 200);
  // The new day archives both flights kept so far, the taken-off one included, hence 2.
  const Reply day = operatorClient.Delete("/api/v1/boards/export");
  ASSERT_EQ(day.status, 200) << day.body;
  EXPECT_EQ(day.Json(), (json{{"board", "export"}, {"archived", 2}}));
  // A seed handed out before the new day is flown on it.
  const Reply kept = visitor.Post(Flights("export"), current);
  ASSERT_EQ(kept.status, 201) << kept.body;

  const Reply csv = operatorClient.Get("/api/v1/boards/export/flights.csv");
  ASSERT_EQ(csv.status, 200) << csv.body;
  EXPECT_EQ(csv.Header("Content-Type"), "text/csv; charset=utf-8");
  const std::vector<std::string> lines = Split(csv.body, "\r\n");
  ASSERT_EQ(lines.size(), 5u) << csv.body;  // the header, three flights, and "" after the last line's end
  EXPECT_EQ(lines[0], "id,distance,arrived,day,taken_off");
  EXPECT_EQ(lines[4], "");
  std::vector<std::vector<std::string>> rows;
  for (std::size_t i = 1; i < 4; ++i) {
    rows.push_back(Split(lines[i], ","));
    ASSERT_EQ(rows.back().size(), 5u) << lines[i];
    EXPECT_TRUE(Recent(rows.back()[2])) << lines[i];
  }
  // In the order they arrived.
  EXPECT_EQ(rows[0][0], IdOf(archived));
  EXPECT_EQ(rows[0][1], "350");
  EXPECT_TRUE(Recent(rows[0][3])) << lines[1];
  // The times are compared as strings: in this fixed-width UTC form text order is time order.
  EXPECT_GE(rows[0][3], rows[1][2]);  // archived after both arrived
  EXPECT_EQ(rows[0][4], "");
  EXPECT_EQ(rows[1][0], IdOf(takenOff));
  EXPECT_EQ(rows[1][1], "160");
  EXPECT_EQ(rows[1][3], rows[0][3]);  // the same day's end
  EXPECT_TRUE(Recent(rows[1][4])) << lines[2];
  EXPECT_GE(rows[1][4], rows[1][2]);
  EXPECT_LE(rows[1][4], rows[1][3]);
  EXPECT_EQ(rows[2][0], IdOf(current));
  EXPECT_EQ(rows[2][1], "-1");
  EXPECT_EQ(rows[2][3], "current");
  EXPECT_EQ(rows[2][4], "");

  const json entry = BoardEntry(operatorClient.Get("/api/v1/boards").Json(), "export");
  ASSERT_FALSE(entry.is_null());
  // The list counts the taken-off flight only under removed, so archived is 1 though the new day
  // reported 2; no seed is live, as all three were flown.
  EXPECT_EQ(entry["current"], 1);
  EXPECT_EQ(entry["archived"], 1);
  EXPECT_EQ(entry["removed"], 1);
  EXPECT_EQ(entry["liveSeeds"], 0);
}

// ---- Metrics ----

// Python's own parser: one line a sample, "name{label=value,...} value",
// labels in name order, and "# family type" for each family.
constexpr const char* kParseMetrics =
    "import sys\n"
    "from prometheus_client.parser import text_string_to_metric_families\n"
    "for family in text_string_to_metric_families(open(sys.argv[1]).read()):\n"
    "    print(\"# \" + family.name + \" \" + family.type)\n"
    "    for s in family.samples:\n"
    "        labels = \",\".join(k + \"=\" + v for k, v in sorted(s.labels.items()))\n"
    "        print(s.name + \"{\" + labels + \"} \" + repr(s.value))\n";

struct Scrape {
  int status = 0;
  std::string contentType;
  bool parsed = false;
  std::string said;                       // the parser's output, for a failure's message
  std::map<std::string, double> samples;  // by "name{labels}"
  std::map<std::string, std::string> types;

  // A missing key reads as 0, so a series that first appears between two scrapes counts from 0.
  double operator[](const std::string& key) const {
    const auto found = samples.find(key);
    return found == samples.end() ? 0 : found->second;
  }
};

void Parse(const std::string& page, Scrape& scrape) {
  // The page and the script go to files in a scratch folder for python3 to read; standard error is
  // merged in, so said holds the traceback when the page does not parse.
  ScratchDir dir("myupo_operator_metrics");
  std::ofstream(dir.File("page.txt"), std::ios::binary) << page;
  std::ofstream(dir.File("parse.py")) << kParseMetrics;
  FILE* pipe = popen(("/usr/bin/python3 " + dir.File("parse.py") + " " + dir.File("page.txt") + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    return;
  }
  char chunk[4096];
  // Reads until end of file, that is until the script exits or closes its output.
  for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
    scrape.said.append(chunk, n);
  }
  const int status = pclose(pipe);
  // parsed is set only on exit status 0; the output is read either way.
  scrape.parsed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::istringstream lines(scrape.said);
  for (std::string line; std::getline(lines, line);) {
    // Split at the last space: "# myupo_database_up gauge" sets its type to gauge, and
    // "myupo_seeds_total{} 2.0" sets that sample to 2. The parser names a counter's family without
    // _total, hence the type lookups below.
    const std::size_t space = line.rfind(' ');
    if (line.rfind("# ", 0) == 0) {
      scrape.types[line.substr(2, space - 2)] = line.substr(space + 1);
    } else if (space != std::string::npos) {
      scrape.samples[line.substr(0, space)] = std::atof(line.c_str() + space + 1);
    }
  }
}

// httplib is used directly, so no X-Forwarded-For is sent unless given and the loopback peer asks;
// status stays 0 when no answer came, and only a 200 page is parsed.
Scrape ScrapeMetrics(const httplib::Headers& headers = {}) {
  httplib::Client client("127.0.0.1", server->port);
  const httplib::Result result = client.Get("/metrics", headers);
  Scrape scrape;
  if (!result) {
    return scrape;
  }
  scrape.status = result->status;
  scrape.contentType = result->get_header_value("Content-Type");
  if (scrape.status == 200) {
    Parse(result->body, scrape);
  }
  return scrape;
}

std::string RequestKey(const std::string& route, const std::string& method, int status) {
  // Labels in name order, as the script sorts them: method, route, status.
  return "myupo_http_requests_total{method=" + method + ",route=" + route + ",status=" + std::to_string(status) + "}";
}

TEST(RankingOperatorTest, TheMetricsCountWhatTheServerDid) {
  Made("metered");
  // The first flight recorded for the script with seed 47; its seed is handed out on metered so
  // the first post below is kept.
  const std::vector<RecordedFlight> recorded = RecordFlights(VisitorScript{.seed = 47});
  ASSERT_FALSE(recorded.empty());
  ASSERT_FALSE(recorded[0].bytes.empty());
  const std::vector<std::uint8_t>& flight = recorded[0].bytes;
  HandOutOn(cluster->Url(), "metered", SeedOf(flight));

  // Counters include earlier tests' requests on the shared server, so each is checked as growth
  // between two scrapes.
  const Scrape before = ScrapeMetrics();
  ASSERT_EQ(before.status, 200);
  ASSERT_TRUE(before.parsed) << before.said;
  const Client visitor{"10.3.6.1", {}};
  constexpr int kReads = 5;
  for (int i = 0; i < kReads; ++i) {
    ASSERT_EQ(visitor.Get("/api/v1/boards/metered/top").status, 200);
  }
  ASSERT_EQ(visitor.Post("/api/v1/boards/metered/seeds", {}).status, 201);
  ASSERT_EQ(visitor.Post("/api/v1/boards/metered/seeds", {}).status, 201);
  ASSERT_EQ(visitor.Post(Flights("metered"), flight).status, 201);
  ASSERT_EQ(visitor.Post(Flights("metered"), std::vector<std::uint8_t>(300, 'x')).status, 400);
  // The same bytes again: a copy, answered 200.
  ASSERT_EQ(visitor.Post(Flights("metered"), flight).status, 200);
  ASSERT_EQ(visitor.Get("/api/v1/boards").status, 401);
  ASSERT_EQ(OperatorFrom("10.3.6.2").Get("/api/v1/boards").status, 200);
  ASSERT_EQ(visitor.Get("/api/v1/boards/metered/nothing-here").status, 404);

  const Scrape after = ScrapeMetrics();
  ASSERT_EQ(after.status, 200);
  EXPECT_EQ(after.contentType.rfind("text/plain", 0), 0u) << after.contentType;
  ASSERT_TRUE(after.parsed) << after.said;
  const std::string top = "/api/v1/boards/{board}/top";
  const std::string seeds = "/api/v1/boards/{board}/seeds";
  const std::string flights = "/api/v1/boards/{board}/flights";
  const struct {
    std::string key;
    double grew;
  } counted[] = {
      // clang-format off
      {RequestKey(top, "GET", 200), kReads},
      {RequestKey(seeds, "POST", 201), 2},
      {RequestKey(flights, "POST", 201), 1},
      {RequestKey(flights, "POST", 400), 1},
      {RequestKey(flights, "POST", 200), 1},
      {RequestKey("/metrics", "GET", 200), 1},  // the scrape before
      {RequestKey("/api/v1/boards", "GET", 401), 1},
      {RequestKey("/api/v1/boards", "GET", 200), 1},
      {RequestKey("other", "GET", 404), 1},  // a path no route has
      {"myupo_flights_total{outcome=kept}", 1},
      {"myupo_flights_total{outcome=malformed}", 1},
      {"myupo_flights_total{outcome=copy}", 1},
      {"myupo_seeds_total{}", 2},
      {"myupo_refly_duration_seconds_count{}", 1},
      // clang-format on
  };
  for (const auto& c : counted) {
    EXPECT_EQ(after[c.key] - before[c.key], c.grew) << c.key << "\n" << after.said;
  }
  EXPECT_GE(after["myupo_flights_total{outcome=kept}"], 1);
  EXPECT_GE(after["myupo_connections_open{}"], 1);
  EXPECT_EQ(after["myupo_database_up{}"], 1);
  EXPECT_GE(after["myupo_boards{}"], 2);  // opening-night and metered at least
  // types.at throws when a family is missing, which fails the test.
  EXPECT_EQ(after.types.at("myupo_http_requests"), "counter");
  EXPECT_EQ(after.types.at("myupo_http_request_duration_seconds"), "histogram");
  EXPECT_EQ(after.types.at("myupo_database_up"), "gauge");
  // Routes are counted by their templates: no board's name is a label.
  for (const auto& [key, value] : after.samples) {
    EXPECT_EQ(key.find("metered"), std::string::npos) << key;
  }
}

// The server trusts the loopback proxy: the client it forwards for is who asks.
TEST(RankingOperatorTest, TheMetricsAreForTheOperatorsOwnAddresses) {
  const struct {
    const char* forwardedFor;  // "": none
    int status;
  } cases[] = {
      {"", 200},         {"127.0.0.1", 200},
      {"10.1.2.3", 403}, {"127.0.0.1, 10.1.2.3", 403},  // a client cannot name itself loopback
      {"::1", 200},      {"192.168.1.1", 403},
  };
  for (const auto& c : cases) {
    httplib::Headers headers;
    // An empty case sends no header, so the loopback peer itself asks.
    if (*c.forwardedFor != '\0') {
      headers.emplace("X-Forwarded-For", c.forwardedFor);
    }
    const Scrape scrape = ScrapeMetrics(headers);
    EXPECT_EQ(scrape.status, c.status) << c.forwardedFor;
    if (c.status == 200) {
      EXPECT_TRUE(scrape.parsed) << scrape.said;
      EXPECT_EQ(scrape["myupo_database_up{}"], 1) << c.forwardedFor;
    }
  }
}

}  // namespace
