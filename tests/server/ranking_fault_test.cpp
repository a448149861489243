// The ranking server through its faults, as the stands meet them: while
// several clients send flights, the server is killed with SIGKILL and
// started again, and then PostgreSQL stops as abruptly as a crash and starts
// again. The clients retry as the game does (no answer, 5xx and 429, with
// backoff; a 200 for a copy is as good as a 201), and afterwards every
// flight they made is kept exactly once.
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <pqxx/pqxx>
#include <thread>

#include "replay/replay_support.h"
#include "server/ranking_client.h"
#include "server/ranking_fixture.h"

namespace {

using namespace std::chrono_literals;

constexpr int kClients = 6;
constexpr int kFlightsEach = 6;
constexpr const char* kBoard = "faults";

// What the clients saw, for the report and the checks.
struct Tally {
  std::mutex mutex;
  std::map<std::string, int> answers;  // "201", "200", "503", "no answer", ...
  std::atomic<int> stored{0};          // flights answered 201 or 200
  std::vector<std::string> refused;    // a 4xx other than 429: a fault here

  void Saw(const std::string& what) {
    std::lock_guard lock(mutex);
    ++answers[what];
  }
};

// One stand: its flights one after another, each until it is kept.
void SendAll(int port, int client, const std::vector<std::vector<std::uint8_t>>& flights, Tally& tally) {
  const httplib::Headers headers = {{"X-Forwarded-For", "10.9.0." + std::to_string(client)}};
  for (const std::vector<std::uint8_t>& flight : flights) {
    auto backoff = 20ms;
    const auto giveUp = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < giveUp) {
      httplib::Client connection("127.0.0.1", port);
      connection.set_connection_timeout(1, 0);
      connection.set_read_timeout(10, 0);
      const httplib::Result result =
          connection.Post("/api/v1/boards/faults/flights", headers, reinterpret_cast<const char*>(flight.data()),
                          flight.size(), "application/octet-stream");
      if (!result) {
        tally.Saw("no answer");
      } else {
        tally.Saw(std::to_string(result->status));
        if (result->status == 200 || result->status == 201) {
          ++tally.stored;
          break;
        }
        if (result->status < 500 && result->status != 429) {
          std::lock_guard lock(tally.mutex);
          tally.refused.push_back(std::to_string(result->status) + " " + result->body);
          break;
        }
      }
      std::this_thread::sleep_for(backoff);
      backoff = std::min(backoff * 2, std::chrono::milliseconds(400));
    }
    // A stand sends a flight every minute or so; here a little faster.
    std::this_thread::sleep_for(15ms);
  }
}

bool WaitFor(const std::atomic<int>& count, int atLeast) {
  const auto giveUp = std::chrono::steady_clock::now() + 20s;
  while (count < atLeast && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(5ms);
  }
  return count >= atLeast;
}

TEST(RankingFaultTest, EveryFlightIsKeptOnceThroughAKilledServerAndARestartedDatabase) {
  TestCluster cluster;
  std::string why;
  ASSERT_TRUE(cluster.Make(why)) << why;

  // The flights the game records, one after another from the result screen,
  // each with a seed of its own; the board hands each one out.
  const std::vector<RecordedFlight> recorded = RecordFlights(VisitorScript{.seed = 4242}, kClients * kFlightsEach - 1);
  std::vector<std::vector<std::vector<std::uint8_t>>> perClient(kClients);
  // The server makes the schema; the seeds go in once it has.
  TestServer server;
  ASSERT_TRUE(server.Start(cluster.Url(), {"--trusted-proxy", "127.0.0.1", "--rate-limit", "100000"}));
  {
    pqxx::connection connection(cluster.Url());
    pqxx::work work(connection);
    work.exec_params0("INSERT INTO boards (name) VALUES ($1)", kBoard);
    for (std::size_t i = 0; i < recorded.size(); ++i) {
      ASSERT_FALSE(recorded[i].bytes.empty()) << i;
      work.exec_params0("INSERT INTO seeds (board, seed, expires) VALUES ($1, $2, now() + interval '1 hour')", kBoard,
                        static_cast<std::int64_t>(SeedOf(recorded[i].bytes)));
      perClient[i % kClients].push_back(recorded[i].bytes);
    }
    work.commit();
  }
  ASSERT_EQ(recorded.size(), static_cast<std::size_t>(kClients * kFlightsEach));

  const int port = server.port;
  const std::vector<std::string> again = {"--trusted-proxy", "127.0.0.1", "--rate-limit",
                                          "100000",          "--port",    std::to_string(port)};
  Tally tally;
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back(SendAll, port, i, std::cref(perClient[static_cast<std::size_t>(i)]), std::ref(tally));
  }
  const int total = kClients * kFlightsEach;
  EXPECT_TRUE(WaitFor(tally.stored, total / 4));
  server.Kill();
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(server.Start(cluster.Url(), again));
  EXPECT_EQ(server.port, port);
  EXPECT_TRUE(WaitFor(tally.stored, total / 2));
  cluster.Stop("immediate");
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(cluster.Start());
  for (std::thread& client : clients) {
    client.join();
  }
  // A stand that never heard its answers sends its flights again: each is
  // answered as the one kept.
  Tally late;
  SendAll(port, 0, perClient[0], late);
  EXPECT_EQ(late.answers["200"], kFlightsEach);
  EXPECT_EQ(server.Stop(), 0);

  std::string seen;
  for (const auto& [what, count] : tally.answers) {
    seen += " " + what + ": " + std::to_string(count) + ";";
  }
  std::printf("%d flights sent by %d clients; answers seen:%s\n", total, kClients, seen.c_str());
  EXPECT_TRUE(tally.refused.empty()) << tally.refused.front();
  EXPECT_EQ(tally.stored, total);
  // Every flight once under its own id, and no two rows of the same inputs.
  pqxx::connection connection(cluster.Url());
  pqxx::nontransaction work(connection);
  std::map<std::string, int> kept;
  const pqxx::result rows = work.exec_params(
      "SELECT encode(id, 'hex'), count(*) OVER (PARTITION BY inputs_digest) FROM flights WHERE board = $1", kBoard);
  for (const pqxx::row& row : rows) {
    kept[row[0].as<std::string>()] = row[1].as<int>();
  }
  std::printf("%zu flights kept, %zu of them distinct flights\n", kept.size(),
              work.exec_params1("SELECT count(DISTINCT inputs_digest) FROM flights WHERE board = $1", kBoard)[0]
                  .as<std::size_t>());
  EXPECT_EQ(kept.size(), static_cast<std::size_t>(total));
  for (const RecordedFlight& flight : recorded) {
    const auto found = kept.find(IdOf(flight.bytes));
    ASSERT_NE(found, kept.end()) << IdOf(flight.bytes);
    EXPECT_EQ(found->second, 1) << IdOf(flight.bytes);
  }
  EXPECT_EQ(work.exec_params1("SELECT count(*) FROM seeds WHERE board = $1 AND used IS NULL", kBoard)[0].as<int>(), 0);
  cluster.Stop();
}

}  // namespace

namespace {

// What the server prints on its standard output within `within`.
std::string ReadLine(int fd, std::chrono::milliseconds within) {
  std::string line;
  const auto until = std::chrono::steady_clock::now() + within;
  char c = 0;
  while (std::chrono::steady_clock::now() < until) {
    pollfd wait{fd, POLLIN, 0};
    if (poll(&wait, 1, 50) == 1) {
      if (read(fd, &c, 1) != 1 || c == '\n') {
        break;
      }
      line += c;
    }
  }
  return line;
}

// A server started while its database is down waits for it, then serves.
TEST(RankingFaultTest, AServerStartedWithoutItsDatabaseWaitsForIt) {
  TestCluster cluster;
  std::string why;
  ASSERT_TRUE(cluster.Make(why)) << why;
  cluster.Stop();
  TestServer server;
  const int out = server.Launch(cluster.Url(), {"--board", "late"});
  ASSERT_GE(out, 0);
  EXPECT_EQ(ReadLine(out, 3s), "");
  EXPECT_EQ(waitpid(server.pid, nullptr, WNOHANG), 0) << "the server ended without its database";
  ASSERT_TRUE(cluster.Start());
  const std::string listening = ReadLine(out, 30s);
  close(out);
  ASSERT_EQ(listening.rfind("myupo-ranking: listening on 127.0.0.1:", 0), 0u) << listening;
  ClientPort() = std::atoi(listening.c_str() + listening.rfind(':') + 1);
  const Reply top = Client{"10.0.0.1", {}}.Get("/api/v1/boards/late/top");
  EXPECT_EQ(top.status, 200) << top.body;
  EXPECT_EQ(server.Stop(), 0);
  cluster.Stop();
}

}  // namespace
