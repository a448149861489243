// The ranking server's parts that need no database: the names it accepts,
// whose address a request is, how often it may read, which frame times a
// flight may have, its settings, and the top it keeps between reads.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <pqxx/except>

#include "server/database.h"
#include "server/frame_times.h"
#include "server/names.h"
#include "server/rate_limit.h"
#include "server/refly_worker.h"
#include "server/settings.h"
#include "server/top_cache.h"

namespace {

TEST(ServerPartsTest, BoardNames) {
  const struct {
    std::string name;
    bool valid;
  } cases[] = {
      {"a", true},    {"stand-1", true}, {std::string(32, '9'), true},
      {"-", true},    {"", false},       {std::string(33, 'a'), false},
      {"A", false},   {"a_b", false},    {"a b", false},
      {"a/b", false}, {"ä", false},      {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsBoardName(c.name), c.valid) << c.name;
  }
}

TEST(ServerPartsTest, HexIdsAndSeeds) {
  std::uint8_t id[16];
  ASSERT_TRUE(ParseHex("00ff10a0b1c2d3e4f5a6b7c8d9e0f1ab", id, 16));
  EXPECT_EQ(id[1], 0xff);
  EXPECT_EQ(Hex(id, 16), "00ff10a0b1c2d3e4f5a6b7c8d9e0f1ab");
  for (const char* bad : {"00ff10a0b1c2d3e4f5a6b7c8d9e0f1a", "00ff10a0b1c2d3e4f5a6b7c8d9e0f1abc",
                          "00FF10A0B1C2D3E4F5A6B7C8D9E0F1AB", "00ff10a0b1c2d3e4f5a6b7c8d9e0f1ag", ""}) {
    EXPECT_FALSE(ParseHex(bad, id, 16)) << bad;
  }
  EXPECT_EQ(SeedHex(0x0123456789abcdefu), "0123456789abcdef");
  EXPECT_EQ(SeedHex(1), "0000000000000001");
}

TEST(ServerPartsTest, ForwardedAddressesOnlyFromTrustedProxies) {
  const std::vector<std::string> proxies = {"10.1.1.1", "10.1.1.2"};
  const struct {
    const char* peer;
    const char* forwarded;
    const char* client;
  } cases[] = {
      {"192.0.2.7", "198.51.100.1", "192.0.2.7"},                 // an untrusted peer's header is ignored
      {"10.1.1.1", "", "10.1.1.1"},                               // a proxy with nothing forwarded
      {"10.1.1.1", "198.51.100.1", "198.51.100.1"},               // one hop
      {"10.1.1.1", "203.0.113.9, 198.51.100.1", "198.51.100.1"},  // what the client wrote first is not trusted
      {"10.1.1.1", "198.51.100.1, 10.1.1.2", "198.51.100.1"},     // through two proxies
      {"10.1.1.1", "10.1.1.2, 10.1.1.2", "10.1.1.2"},             // only proxies
      {"10.1.1.1", "not-an-address", "10.1.1.1"},                 // garbage keeps the peer
      {"10.1.1.1", "198.51.100.1, bogus, 10.1.1.2", "10.1.1.2"},  // garbage stops the walk
      {"10.1.1.1", " 2001:db8::5 ", "2001:db8::5"},               // IPv6, spaces trimmed
      {"10.1.1.1", ",", "10.1.1.1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClientAddress(c.peer, c.forwarded, proxies), c.client) << c.peer << " / " << c.forwarded;
  }
}

// Frame clocks one after another from a start of 1000.
FrameTimes Fly(const std::vector<std::int32_t>& steps, std::int32_t start = 1000) {
  FrameTimes times = StartFrameTimes(start);
  std::int32_t now = start;
  for (const std::int32_t step : steps) {
    now = static_cast<std::int32_t>((static_cast<std::int64_t>(now) + step) & 0x7fffffff);
    if (!AddFrameTime(times, now)) {
      break;
    }
  }
  return times;
}

std::vector<std::int32_t> Repeat(std::vector<std::int32_t> pattern, int times) {
  std::vector<std::int32_t> steps;
  for (int i = 0; i < times; ++i) {
    steps.insert(steps.end(), pattern.begin(), pattern.end());
  }
  return steps;
}

TEST(ServerPartsTest, FrameTimesA60HzLoopCanProduce) {
  std::vector<std::int32_t> stall = Repeat({16, 17, 17}, 10);
  stall.push_back(450);
  const std::vector<std::int32_t> afterStall = Repeat({16, 17, 17}, 10);
  stall.insert(stall.end(), afterStall.begin(), afterStall.end());
  // A late frame and quick ones catching up, as a loop with jitter has them.
  std::vector<std::int32_t> jitter = Repeat({16, 17, 17, 30, 3, 17}, 50);
  const struct {
    const char* what;
    std::vector<std::int32_t> steps;
    std::int32_t start;
    const char* problem;  // "" when possible
  } cases[] = {
      {"60 Hz", Repeat({16, 17, 17}, 2000), 1000, ""},
      {"59.94 Hz", Repeat({17, 17, 16, 17}, 1000), 1000, ""},
      {"a stall", stall, 1000, ""},
      {"jitter", jitter, 1000, ""},
      {"the clock wraps", Repeat({16, 17, 17}, 10), 0x7fffffff - 40, ""},
      {"two frames in one ms", Repeat({16, 0, 34, 17}, 100), 1000, ""},
      {"62 Hz", Repeat({16}, 200), 1000, "faster than a 61 Hz display"},
      {"120 Hz", Repeat({8, 9}, 10), 1000, "faster than a 61 Hz display"},
      {"no time at all", Repeat({0}, 10), 1000, "frame 4 comes faster"},
      {"backwards", {16, 17, -5}, 1000, "frame 3: the clock runs backwards"},
      {"a second and a bit", {16, 17, 1001}, 1000, "frame 3 lasts 1001 ms"},
      {"half speed after a wait",
       [] {
         std::vector<std::int32_t> steps = {1000};
         const std::vector<std::int32_t> quick = Repeat({8}, 20);
         steps.insert(steps.end(), quick.begin(), quick.end());
         return steps;
       }(),
       1000, "faster than a 61 Hz display"},
  };
  for (const auto& c : cases) {
    const FrameTimes times = Fly(c.steps, c.start);
    if (std::string(c.problem).empty()) {
      EXPECT_EQ(times.problem, "") << c.what;
      EXPECT_EQ(times.frames, static_cast<std::int64_t>(c.steps.size())) << c.what;
    } else {
      EXPECT_NE(times.problem.find(c.problem), std::string::npos) << c.what << ": " << times.problem;
    }
  }
  EXPECT_TRUE(FramesFitDuration(60, 1000));
  EXPECT_TRUE(FramesFitDuration(108000, 30 * 60 * 1000));
  EXPECT_FALSE(FramesFitDuration(120, 1000));
  EXPECT_FALSE(FramesFitDuration(900000, 30 * 60 * 1000));
}

TEST(ServerPartsTest, Settings) {
  std::map<std::string, std::string> env;
  const Environment lookup = [&env](const char* name) -> const char* {
    const auto found = env.find(name);
    return found == env.end() ? nullptr : found->second.c_str();
  };
  Settings settings;
  std::string error;
  EXPECT_FALSE(ReadSettings({}, lookup, settings, error));
  EXPECT_NE(error.find("no database"), std::string::npos);

  env = {{"RANKING_DATABASE", "dbname=a"}, {"RANKING_PORT", "9000"}, {"RANKING_CORS_ORIGINS", "https://a, https://b"}};
  settings = Settings{};
  ASSERT_TRUE(ReadSettings({"--port", "9001", "--trusted-proxy", "10.0.0.1"}, lookup, settings, error)) << error;
  EXPECT_EQ(settings.port, 9001);
  EXPECT_EQ(settings.address, "127.0.0.1");
  EXPECT_EQ(settings.database, "dbname=a");
  EXPECT_EQ(settings.corsOrigins, (std::vector<std::string>{"https://a", "https://b"}));
  EXPECT_EQ(settings.trustedProxies, (std::vector<std::string>{"10.0.0.1"}));
  EXPECT_EQ(settings.requestsPerMinute, 120);
  EXPECT_EQ(settings.operatorToken, "");

  const struct {
    std::vector<std::string> args;
    const char* error;
  } refused[] = {
      {{"--port", "65536"}, "port"},
      {{"--port", "80x"}, "port"},
      {{"--rate-limit", "0"}, "rate"},
      {{"--workers", "65"}, "workers"},
      {{"--bogus", "1"}, "unknown"},
      {{"--port"}, "missing value"},
      {{"--token-file", "/nonexistent/token"}, "token file"},
  };
  for (const auto& c : refused) {
    settings = Settings{};
    EXPECT_FALSE(ReadSettings(c.args, lookup, settings, error)) << c.args[0];
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

TEST(ServerPartsTest, ReadsCountedAMinuteAtATime) {
  ReadCounts reads;
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(AllowRead(reads, "10.0.0.1", 7, 3)) << i;
  }
  EXPECT_FALSE(AllowRead(reads, "10.0.0.1", 7, 3));
  EXPECT_FALSE(AllowRead(reads, "10.0.0.1", 7, 3));  // still over, not wrapped round
  EXPECT_TRUE(AllowRead(reads, "10.0.0.2", 7, 3));   // others are not held up
  EXPECT_TRUE(AllowRead(reads, "10.0.0.1", 8, 3));   // a new minute
  EXPECT_EQ(reads.counts.at("10.0.0.1").hits, 1);

  // Full: the minutes gone make room; with none gone a newcomer is let
  // through uncounted, and those counted keep their counts.
  ReadCounts full;
  for (std::size_t i = 0; i < kMostCountedReaders; ++i) {
    AllowRead(full, std::to_string(i), i % 2 == 0 ? 1 : 2, 1);
  }
  EXPECT_TRUE(AllowRead(full, "new", 2, 1));
  EXPECT_EQ(full.counts.size(), kMostCountedReaders / 2 + 1);
  for (std::size_t i = full.counts.size(); i < kMostCountedReaders; ++i) {
    AllowRead(full, "more" + std::to_string(i), 2, 1);
  }
  EXPECT_TRUE(AllowRead(full, "uncounted", 2, 1));
  EXPECT_EQ(full.counts.count("uncounted"), 0u);
  EXPECT_FALSE(AllowRead(full, "1", 2, 1));
  EXPECT_TRUE(AllowRead(full, "next minute", 3, 1));  // the next minute makes room again
  EXPECT_EQ(full.counts.size(), 1u);
}

TEST(ServerPartsTest, RateKeys) {
  const struct {
    const char* address;
    const char* key;
  } cases[] = {
      {"10.0.0.1", "10.0.0.1"},
      {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
      {"2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2::/64"},
      {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
      {"::1", "::/64"},
      {"::ffff:10.0.0.1", "::ffff:10.0.0.1"},  // an IPv4 client on an IPv6 socket
      {"not an address", "not an address"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RateKey(c.address), c.key) << c.address;
  }
}

TEST(ServerPartsTest, TopKeptBetweenReads) {
  using std::chrono::milliseconds;
  const auto start = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
  const auto rows = [](std::int32_t distance) {
    return std::make_shared<const std::vector<RankedFlight>>(1, RankedFlight{"id", distance, "at"});
  };
  TopCache cache;
  std::uint64_t generation = 0;
  EXPECT_EQ(FreshTop(cache, "hall", start, generation), nullptr);
  KeepTop(cache, "hall", rows(100), start, generation);

  // Fresh for kTopFresh; then one read reads again while the others get the
  // old rows for kTopGrace; past it, every read reads.
  const struct {
    milliseconds at;
    bool answered;
  } reads[] = {
      {milliseconds(0), true},
      {kTopFresh - milliseconds(1), true},
      {kTopFresh, false},
      {kTopFresh, true},
      {kTopFresh + kTopGrace - milliseconds(1), true},
      {kTopFresh + kTopGrace, false},
      {kTopFresh + kTopGrace, false},
      {-milliseconds(1), false},  // a clock before the read: read again
  };
  for (const auto& read : reads) {
    const TopRows answer = FreshTop(cache, "hall", start + read.at, generation);
    EXPECT_EQ(answer != nullptr, read.answered) << read.at.count();
    if (answer != nullptr) {
      EXPECT_EQ((*answer)[0].distance, 100);
    }
  }
  EXPECT_EQ(FreshTop(cache, "other", start, generation), nullptr);

  // The rows read again are kept and fresh from when their read began;
  // older rows do not replace them.
  const auto later = start + kTopFresh;
  KeepTop(cache, "hall", rows(200), later, generation);
  KeepTop(cache, "hall", rows(150), start + milliseconds(1), generation);
  ASSERT_NE(FreshTop(cache, "hall", later + kTopFresh - milliseconds(1), generation), nullptr);
  EXPECT_EQ((*FreshTop(cache, "hall", later, generation))[0].distance, 200);

  // A flight kept here: the rows go, and rows read before it are not kept.
  std::uint64_t before = 0;
  FreshTop(cache, "other", later, before);
  ForgetTop(cache, "hall");
  EXPECT_EQ(FreshTop(cache, "hall", later, generation), nullptr);
  KeepTop(cache, "other", rows(1), later, before);
  EXPECT_EQ(FreshTop(cache, "other", later, generation), nullptr);
  KeepTop(cache, "hall", rows(300), later, generation);
  EXPECT_EQ((*FreshTop(cache, "hall", later, generation))[0].distance, 300);

  // Full: boards gone stale make room; with none stale a new board is not kept.
  TopCache full;
  for (std::size_t i = 0; i < kMostCachedBoards; ++i) {
    KeepTop(full, std::to_string(i), rows(1), i % 2 == 0 ? start : later, 0);
  }
  KeepTop(full, "new", rows(2), later, 0);
  EXPECT_EQ(full.boards.size(), kMostCachedBoards / 2 + 1);
  for (std::size_t i = full.boards.size(); i < kMostCachedBoards; ++i) {
    KeepTop(full, "more" + std::to_string(i), rows(1), later, 0);
  }
  KeepTop(full, "left out", rows(3), later, 0);
  EXPECT_EQ(full.boards.count("left out"), 0u);
  EXPECT_NE(FreshTop(full, "1", later, generation), nullptr);
}

// A worker of the test's own: a shell script in place of the server.
struct ScriptWorker {
  std::string path;
  explicit ScriptWorker(const std::string& body) {
    char name[] = "/tmp/myupo_worker_XXXXXX";
    const int fd = mkstemp(name);
    path = name;
    const std::string text = "#!/bin/sh\n" + body + "\n";
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    fchmod(fd, 0700);
    close(fd);
  }
  ~ScriptWorker() { unlink(path.c_str()); }
};

// Not the flight's fault, so not refused: the sender tries again.
TEST(ServerPartsTest, AWorkerBusyOrTooSlowIsNoVerdict) {
  const ScriptWorker sleeper("exec sleep 10");
  ReflyWorkers workers = MakeReflyWorkers(sleeper.path, 1);
  workers.wallMs = 300;
  ReflyVerdict verdict = ReflyInWorker(workers, {1, 2, 3});
  EXPECT_FALSE(verdict.ran) << verdict.reason;  // out of time, hardly any CPU used

  workers.slots->acquire();  // every worker busy
  verdict = ReflyInWorker(workers, {1, 2, 3});
  EXPECT_FALSE(verdict.ran);
  EXPECT_EQ(verdict.reason, "every worker is busy");
  workers.slots->release();

  const ScriptWorker answering("cat >/dev/null; echo 'valid 42'");
  workers.program = answering.path;
  verdict = ReflyInWorker(workers, {1, 2, 3});
  EXPECT_TRUE(verdict.ran && verdict.valid);
  EXPECT_EQ(verdict.distance, 42);
}

// The server's settings, blocked stop signals and ignored SIGPIPE stay with it.
TEST(ServerPartsTest, AWorkerGetsNothingOfTheServers) {
  const ScriptWorker telling(
      "echo \"invalid $(env | grep -c -e '^RANKING_' -e '^PG') "
      "$(awk '/^SigBlk/ {print $2} /^SigIgn/ {print $2}' /proc/self/status | tr '\\n' ' ')\"");
  setenv("RANKING_OPERATOR_TOKEN", "secret", 1);
  setenv("PGPASSWORD", "secret", 1);
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &stops, &before);
  const auto pipeWas = signal(SIGPIPE, SIG_IGN);
  ReflyWorkers workers = MakeReflyWorkers(telling.path, 1);
  const ReflyVerdict verdict = ReflyInWorker(workers, {1});
  signal(SIGPIPE, pipeWas);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  unsetenv("RANKING_OPERATOR_TOKEN");
  unsetenv("PGPASSWORD");
  ASSERT_TRUE(verdict.ran);
  // "0 <blocked> <ignored> ": no setting, nothing blocked, SIGPIPE (bit 12) not ignored.
  unsigned long long blocked = 1, ignored = 1;
  int settings = -1;
  ASSERT_EQ(std::sscanf(verdict.reason.c_str(), "%d %llx %llx", &settings, &blocked, &ignored), 3) << verdict.reason;
  EXPECT_EQ(settings, 0);
  EXPECT_EQ(blocked, 0u);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u);
}

// Every connection held by operations a stalled database never answers: the
// next one is not left waiting for ever, and reads as the database away.
TEST(ServerPartsTest, NoConnectionFreeInTimeIsTheDatabaseAway) {
  Store store;
  store.url = "host=/nonexistent";
  store.leaseWaitMs = 50;
  for (int i = 0; i < kMostConnections; ++i) {
    store.leases.acquire();
  }
  EXPECT_THROW(TopFlights(store, "hall", 10), pqxx::broken_connection);
  for (int i = 0; i < kMostConnections; ++i) {
    store.leases.release();
  }
}

}  // namespace
