// Re-flights in worker processes as a client meets them: a worker killed
// from outside, one seed under many senders at once, replays padded after
// their last answer, a board archived with its seeds out, and an address's
// re-flight budget. One cluster and one server for the binary (a second
// server on the same cluster for the budget); each test keeps to boards
// and client addresses of its own.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string_view>
#include <thread>

#include "replay/flight_tape.h"
#include "replay/replay_support.h"
#include "server/ranking_client.h"
#include "server/ranking_environment.h"
#include "server/ranking_fixture.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr const char* kToken = "the-operators-token";
constexpr int kSenders = 50;

TestCluster* cluster = nullptr;
TestServer* server = nullptr;

// The limits of requests are far off: only the re-flights' own rules answer.
const std::vector<std::string> kFarOff = {"--trusted-proxy", "127.0.0.1",    "--rate-limit",
                                          "100000",          "--read-limit", "100000"};

std::vector<std::string> ServerArgs(const std::vector<std::string>& more) {
  std::vector<std::string> args = {"--token-file", server->tokenFile};
  args.insert(args.end(), kFarOff.begin(), kFarOff.end());
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

const testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new ServerEnvironment(cluster, server, kToken, kFarOff));

std::string Flights(const std::string& board) {
  return "/api/v1/boards/" + board + "/flights";
}

// As if board had handed out the seed the recorded flight flew with.
void HandOut(const std::string& board, const std::vector<std::uint8_t>& flight) {
  HandOutOn(cluster->Url(), board, SeedOf(flight));
}

long Count(const std::string& sql) {
  return CountOn(cluster->Url(), sql);
}

std::string ErrorOf(const Reply& reply) {
  const json body = reply.Json();
  return body.is_object() && body.contains("error") ? body["error"].get<std::string>() : "";
}

// Flights recorded by the real game. The null platform hands out the same
// seeds in the same order to every recording, and a flight's id comes from
// its seed, so the binary records its flights once and each test takes
// flights of its own from them.
constexpr int kRecorded = 11;
const std::vector<RecordedFlight>& Recorded() {
  static const std::vector<RecordedFlight> flights =
      RecordFlights(VisitorScript{.seed = 41, .tapEvery = 6, .holdFrames = 6}, kRecorded - 1);
  return flights;
}

// Flights first .. first + count - 1, the longest first: the longer the
// re-flight, the wider a test's window while a worker flies it.
std::vector<std::vector<std::uint8_t>> Longest(std::size_t first, std::size_t count) {
  std::vector<RecordedFlight> flights;
  for (std::size_t i = first; i < first + count && i < Recorded().size(); ++i) {
    if (!Recorded()[i].bytes.empty()) {
      flights.push_back(Recorded()[i]);
    }
  }
  std::sort(flights.begin(), flights.end(), [](const auto& a, const auto& b) { return a.frames > b.frames; });
  std::vector<std::vector<std::uint8_t>> bytes;
  for (RecordedFlight& flight : flights) {
    bytes.push_back(std::move(flight.bytes));
  }
  return bytes;
}

std::vector<std::uint8_t> Flight(std::size_t index) {
  return Longest(index, 1).empty() ? std::vector<std::uint8_t>{} : Longest(index, 1)[0];
}

// The same flight claiming another distance (it flies again to its own),
// with an id no kept flight has.
std::vector<std::uint8_t> Claiming(std::vector<std::uint8_t> flight, std::int32_t more) {
  flight[8] ^= 0x80;
  std::int32_t claimed = 0;
  for (int i = 3; i >= 0; --i) {
    claimed = claimed << 8 | flight[32 + static_cast<std::size_t>(i)];
  }
  claimed += more;
  for (int i = 0; i < 4; ++i) {
    flight[32 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(claimed >> (8 * i));
  }
  FixChecksum(flight);
  return flight;
}

// A figure from the server's metrics page, asked from loopback as the
// operator's scraper does.
double Metric(const std::string& name, int port = ClientPort()) {
  const Reply page = Client{"127.0.0.1", {}, port}.Get("/metrics");
  std::istringstream lines(page.body);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(name + " ", 0) == 0) {
      return std::stod(line.substr(name.size() + 1));
    }
  }
  ADD_FAILURE() << name << " is not on the metrics page: " << page.status;
  return -1;
}

double Reflights() {
  return Metric("myupo_refly_duration_seconds_count");
}

// The server's re-flight workers running now: its children run with --refly.
std::vector<pid_t> Workers(pid_t parent) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) {
    return found;
  }
  while (const dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atol(entry->d_name));
    if (pid <= 0) {
      continue;
    }
    const std::string at = std::string("/proc/") + entry->d_name;
    std::string stat;
    std::getline(std::ifstream(at + "/stat"), stat);
    const std::size_t name = stat.rfind(')');
    if (name == std::string::npos) {
      continue;
    }
    std::istringstream fields(stat.substr(name + 1));
    char state = 0;
    pid_t ppid = 0;
    fields >> state >> ppid;
    if (ppid != parent) {
      continue;
    }
    std::string command;
    std::getline(std::ifstream(at + "/cmdline"), command, '\n');
    if (command.find(std::string("--refly\0", 8)) != std::string::npos) {
      found.push_back(pid);
    }
  }
  closedir(proc);
  return found;
}

// Sends a flight from a thread of its own and, while its answer is not in,
// looks for the worker re-flying it; atWorker gets the worker when found.
// caught says whether it was found before the answer came.
Reply SendWatching(const Client& client, const std::string& path, const std::vector<std::uint8_t>& flight,
                   const std::function<void(pid_t)>& atWorker, bool& caught) {
  std::atomic<bool> answered = false;
  Reply reply;
  std::thread sender([&] {
    reply = client.Post(path, flight);
    answered = true;
  });
  caught = false;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
  while (!answered && !caught && Clock::now() < deadline) {
    const std::vector<pid_t> workers = Workers(server->pid);
    if (!workers.empty()) {
      caught = true;
      atWorker(workers.front());
    }
  }
  sender.join();
  return reply;
}

// Answers to flights sent from count addresses at once.
std::vector<Reply> SendAtOnce(int count, const std::string& path,
                              const std::function<std::vector<std::uint8_t>(int)>& flightOf,
                              const std::string& addressPrefix) {
  std::vector<Reply> replies(static_cast<std::size_t>(count));
  std::vector<std::thread> senders;
  std::atomic<bool> go = false;
  for (int i = 0; i < count; ++i) {
    senders.emplace_back([&, i] {
      const std::vector<std::uint8_t> flight = flightOf(i);
      const Client client{addressPrefix + std::to_string(i), {}};
      while (!go) {
        std::this_thread::yield();
      }
      replies[static_cast<std::size_t>(i)] = client.Post(path, flight);
    });
  }
  go = true;
  for (std::thread& sender : senders) {
    sender.join();
  }
  return replies;
}

bool InTop(const std::string& board, const std::string& id) {
  const json top = Client{"10.9.0.1", {}}.Get("/api/v1/boards/" + board + "/top").Json();
  return std::any_of(top["top"].begin(), top["top"].end(), [&](const json& row) { return row["id"] == id; });
}

}  // namespace

std::int64_t SeedBits(const std::vector<std::uint8_t>& flight) {
  return static_cast<std::int64_t>(SeedOf(flight));
}

long RefusalsOf(const std::string& board, const std::vector<std::uint8_t>& flight) {
  return Count("SELECT refusals FROM seeds WHERE board = '" + board +
               "' AND seed = " + std::to_string(SeedBits(flight)));
}

bool StartsWith(const std::string& text, std::string_view start) {
  return text.rfind(start, 0) == 0;
}

constexpr std::string_view kDoesNotFly = "the flight does not fly again: ";

// A worker the OOM killer or an operator ends says nothing of the flight:
// no verdict (503), the seed not charged, and the same flight is kept when
// sent again.
TEST(ReflyTest, AWorkerKilledFromOutsideGivesNoVerdict) {
  const std::vector<std::vector<std::uint8_t>> flights = Longest(0, 3);
  ASSERT_FALSE(flights.empty());
  const Client client{"10.1.0.1", {}};
  // The kill has to land while the worker flies; a worker that answered
  // first has its flight kept, and the next flight is tried.
  for (const std::vector<std::uint8_t>& flight : flights) {
    HandOut("killed", flight);
    bool caught = false;
    const Reply reply = SendWatching(
        client, Flights("killed"), flight, [](pid_t worker) { kill(worker, SIGKILL); }, caught);
    ASSERT_TRUE(reply.status == 503 || reply.status == 201) << reply.status << " " << reply.body;
    if (reply.status == 201) {
      continue;
    }
    EXPECT_TRUE(caught);
    EXPECT_EQ(ErrorOf(reply), "the flight cannot be flown again now");
    EXPECT_EQ(reply.Header("Retry-After"), "5");
    EXPECT_EQ(RefusalsOf("killed", flight), 0);
    EXPECT_EQ(Count("SELECT count(*) FROM refused_flights WHERE board = 'killed'"), 0);
    EXPECT_FALSE(InTop("killed", IdOf(flight)));
    const Reply again = client.Post(Flights("killed"), flight);
    EXPECT_EQ(again.status, 201) << again.body;
    EXPECT_TRUE(InTop("killed", IdOf(flight)));
    return;
  }
  FAIL() << "every worker answered before the kill landed";
}

// Copies that arrive while their twin flies wait for it and take its
// refusal: one re-flight, one answer for all.
TEST(ReflyTest, CopiesOfARefusedFlightShareOneReflight) {
  const std::vector<std::vector<std::uint8_t>> flights = Longest(3, 3);
  ASSERT_FALSE(flights.empty());
  for (const std::vector<std::uint8_t>& flight : flights) {
    HandOut("copies", flight);
    const std::vector<std::uint8_t> invalid = Claiming(flight, 7);
    const double before = Reflights();
    std::vector<Reply> copies;
    bool caught = false;
    // The worker of the first is held stopped until the others are in, so
    // every copy arrives while its twin flies.
    const Reply first = SendWatching(
        Client{"10.2.1.0", {}}, Flights("copies"), invalid,
        [&](pid_t worker) {
          kill(worker, SIGSTOP);
          std::thread others([&] {
            copies = SendAtOnce(
                kSenders - 1, Flights("copies"), [&](int) { return invalid; }, "10.2.0.");
          });
          const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
          while (Metric("myupo_connections_open") < kSenders + 1 && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(500));
          kill(worker, SIGCONT);
          others.join();
        },
        caught);
    ASSERT_EQ(first.status, 422) << first.body;
    ASSERT_TRUE(StartsWith(ErrorOf(first), kDoesNotFly)) << first.body;
    if (!caught) {
      continue;  // flown before its worker was seen: the copies would not have met it
    }
    ASSERT_EQ(copies.size(), static_cast<std::size_t>(kSenders - 1));
    for (const Reply& copy : copies) {
      EXPECT_EQ(copy.status, 422) << copy.body;
      EXPECT_EQ(copy.body, first.body);
    }
    EXPECT_EQ(Reflights() - before, 1);
    EXPECT_EQ(RefusalsOf("copies", flight), 1);
    return;
  }
  FAIL() << "every worker answered before it was seen";
}

// Different flights on one seed take turns: three are flown and refused,
// and the seed is used up for the rest, the honest flight among them.
TEST(ReflyTest, OneSeedReflysItsFlightsOneAtATime) {
  const std::vector<std::uint8_t> flight = Flight(6);
  ASSERT_FALSE(flight.empty());
  HandOut("rivals", flight);
  const double before = Reflights();
  const double secondsBefore = Metric("myupo_refly_duration_seconds_sum");
  std::atomic<bool> done = false;
  std::size_t mostWorkers = 0;
  double mostBusy = 0;
  std::thread sampler([&] {
    while (!done) {
      mostWorkers = std::max(mostWorkers, Workers(server->pid).size());
      mostBusy = std::max(mostBusy, Metric("myupo_refly_workers_busy"));
      // Not a busy loop: the workers run at a lower priority than this.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  const Clock::time_point start = Clock::now();
  const std::vector<Reply> replies = SendAtOnce(
      kSenders, Flights("rivals"), [&](int i) { return Claiming(flight, i + 1); }, "10.3.0.");
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  done = true;
  sampler.join();
  int flown = 0;
  int usedUp = 0;
  for (const Reply& reply : replies) {
    EXPECT_EQ(reply.status, 422) << reply.body;
    const std::string error = ErrorOf(reply);
    flown += StartsWith(error, kDoesNotFly) ? 1 : 0;
    usedUp += error == "the seed was used up by refused flights" ? 1 : 0;
  }
  EXPECT_EQ(flown, 3);
  EXPECT_EQ(usedUp, kSenders - 3);
  EXPECT_EQ(Reflights() - before, 3);
  EXPECT_EQ(RefusalsOf("rivals", flight), 3);
  // One at a time: no two workers were seen at once, and the re-flights'
  // wall times fit in the burst's one after another.
  EXPECT_LE(mostWorkers, 1u);
  EXPECT_LE(mostBusy, 1);
  EXPECT_LE(Metric("myupo_refly_duration_seconds_sum") - secondsBefore, elapsed);
  // The refused flights used the seed up: the honest one is refused too.
  const Reply honest = Client{"10.3.1.0", {}}.Post(Flights("rivals"), flight);
  EXPECT_EQ(honest.status, 422) << honest.body;
  EXPECT_EQ(ErrorOf(honest), "the seed was used up by refused flights");
  EXPECT_EQ(Reflights() - before, 3);
}

// Bytes after the last answer are refused by the re-flight, and the
// refusal is the padded replay's own: the honest replay is still kept.
TEST(ReflyTest, PaddedReplaysAreRefusedAndTheHonestOneIsKept) {
  const std::vector<std::uint8_t> flight = Flight(7);
  ASSERT_FALSE(flight.empty());
  HandOut("padded", flight);
  const Client client{"10.4.0.1", {}};
  for (const std::size_t extra : {std::size_t{1}, std::size_t{200000}}) {
    const std::vector<std::uint8_t> padded = PadReplay(flight, extra);
    ASSERT_EQ(padded.size(), flight.size() + extra);
    const Reply reply = client.Post(Flights("padded"), padded);
    EXPECT_EQ(reply.status, 422) << extra << ": " << reply.body;
    EXPECT_EQ(ErrorOf(reply), std::string(kDoesNotFly) + kBytesAfterLastAnswer) << extra;
  }
  EXPECT_EQ(RefusalsOf("padded", flight), 2);
  const Reply honest = client.Post(Flights("padded"), flight);
  EXPECT_EQ(honest.status, 201) << honest.body;
  EXPECT_EQ(honest.Json()["id"], IdOf(flight));
  EXPECT_TRUE(InTop("padded", IdOf(flight)));
}

// Archiving starts a board's new day without taking back the seeds it
// handed out: a flight on one lands on the new day.
TEST(ReflyTest, ASeedHandedOutBeforeAnArchiveLandsOnTheNewDay) {
  ASSERT_EQ(Recorded().size(), static_cast<std::size_t>(kRecorded));
  std::vector<RecordedFlight> recorded(Recorded().begin() + 8, Recorded().begin() + 10);
  // The one kept before the archive flew further: place 1 after it says it is gone.
  std::sort(recorded.begin(), recorded.end(), [](const auto& a, const auto& b) { return a.distance > b.distance; });
  const std::vector<std::uint8_t>& yesterday = recorded[0].bytes;
  const std::vector<std::uint8_t>& today = recorded[1].bytes;
  ASSERT_FALSE(yesterday.empty());
  ASSERT_FALSE(today.empty());
  const Client client{"10.6.0.1", {}};
  HandOut("day", yesterday);
  ASSERT_EQ(client.Post(Flights("day"), yesterday).status, 201);
  HandOut("day", today);
  ASSERT_EQ(client.Post("/api/v1/boards/day/seeds", {}).status, 201);
  EXPECT_EQ(Count("SELECT count(*) FROM seeds WHERE board = 'day' AND used IS NULL"), 2);

  const Client operatorClient{"10.6.0.2", {{"Authorization", std::string("Bearer ") + kToken}}};
  const Reply archived = operatorClient.Delete("/api/v1/boards/day");
  ASSERT_EQ(archived.status, 200) << archived.body;
  EXPECT_EQ(archived.Json()["archived"], 1);
  EXPECT_EQ(Count("SELECT count(*) FROM seeds WHERE board = 'day' AND used IS NULL"), 2);

  const Reply landed = client.Post(Flights("day"), today);
  ASSERT_EQ(landed.status, 201) << landed.body;
  EXPECT_EQ(landed.Json()["place"], 1);
  EXPECT_EQ(landed.Json()["distance"], recorded[1].distance);
  const json top = client.Get("/api/v1/boards/day/top").Json();
  ASSERT_EQ(top["top"].size(), 1u) << top.dump();
  EXPECT_EQ(top["top"][0]["id"], IdOf(today));
  EXPECT_FALSE(InTop("day", IdOf(yesterday)));
}

// An address that spent its re-flight time for the minute waits (429 and
// when to come back); another address is flown as before.
TEST(ReflyTest, AnAddressPastItsReflightBudgetWaits) {
  TestServer frugal;
  frugal.tokenFile = server->tokenFile;
  ASSERT_TRUE(frugal.Start(cluster->Url(), ServerArgs({"--refly-budget", "1"})));
  const std::vector<std::uint8_t> flight = Flight(10);
  ASSERT_FALSE(flight.empty());
  const Client spender{"10.5.0.1", {}, frugal.port};
  // Each board lets three refused flights fly on its seed. A minute that
  // turns meanwhile starts the budget again: the loop allows for that.
  Reply last;
  int flown = 0;
  for (int i = 0; i < 90 && last.status != 429; ++i) {
    const std::string board = "budget-" + std::to_string(i / 3);
    if (i % 3 == 0) {
      HandOut(board, flight);
    }
    last = spender.Post(Flights(board), Claiming(flight, i + 1));
    if (last.status != 429) {
      ASSERT_EQ(last.status, 422) << last.body;
      ASSERT_TRUE(StartsWith(ErrorOf(last), kDoesNotFly)) << last.body;
      ++flown;
    }
  }
  ASSERT_EQ(last.status, 429) << last.body;
  EXPECT_EQ(last.Header("Retry-After"), "60");
  EXPECT_EQ(ErrorOf(last), "this address used its re-flight time for this minute: try again in a minute");
  EXPECT_GE(flown, 1);
  // A refusal for the budget flew nothing.
  EXPECT_EQ(Metric("myupo_refly_duration_seconds_count", frugal.port), flown);

  HandOut("budget-other", flight);
  const Reply served = Client{"10.5.0.2", {}, frugal.port}.Post(Flights("budget-other"), flight);
  EXPECT_EQ(served.status, 201) << served.body;
  EXPECT_EQ(frugal.Stop(), 0);
}
