// The ranking server's parts that need no database: the names it accepts,
// whose address a request is, how often it may read, which frame times a
// flight may have, its settings, and the top it keeps between reads.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <pqxx/except>
#include <thread>

#include "server/database.h"
#include "server/failure_log.h"
#include "server/flight_gate.h"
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
      {"::ffff:10.0.0.1", "10.0.0.1"},  // an IPv4 client on an IPv6 socket: the same client
      {"::FFFF:10.4.0.1", "10.4.0.1"},
      {"not an address", "not an address"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RateKey(c.address), c.key) << c.address;
  }
}

TEST(ServerPartsTest, TopKeptBetweenReads) {
  using std::chrono::milliseconds;
  const auto start = Clock::time_point() + std::chrono::hours(1);
  const auto rows = [](std::int32_t distance) {
    return std::make_shared<const std::vector<RankedFlight>>(1, RankedFlight{"id", distance, "at"});
  };
  TopCache cache;
  TopLook first = LookTop(cache, "hall", start);
  EXPECT_FALSE(first.answer);
  EXPECT_TRUE(first.readAgain);
  KeepTop(cache, "hall", rows(100), start, first.generation);

  // Fresh for kTopFresh; then one read reads again while the others get the
  // old rows for kTopGrace; past it, a read waits for new rows.
  const struct {
    milliseconds at;
    bool answer;
    bool readAgain;
  } looks[] = {
      {milliseconds(0), true, false},
      {kTopFresh - milliseconds(1), true, false},
      {kTopFresh, true, true},
      {kTopFresh, true, false},
      {kTopFresh + kTopGrace - milliseconds(1), true, false},
      {kTopFresh + kTopGrace, false, true},
      {kTopFresh + kTopGrace, false, true},
      {-milliseconds(1), false, true},  // a clock before the read: read again
  };
  for (const auto& look : looks) {
    const TopLook got = LookTop(cache, "hall", start + look.at);
    EXPECT_EQ(got.answer, look.answer) << look.at.count();
    EXPECT_EQ(got.readAgain, look.readAgain) << look.at.count();
    if (got.answer) {
      EXPECT_EQ((*got.view.rows)[0].distance, 100);
      EXPECT_FALSE(got.view.stale);
    }
  }

  // The database away: the last rows are answered, stale, until a read works.
  const auto late = start + std::chrono::seconds(10);
  EXPECT_TRUE(LookTop(cache, "hall", late).readAgain);
  std::vector<std::pair<TopWake, TopView>> woken;
  const TopView failed = TopReadFailed(cache, "hall", woken);
  EXPECT_TRUE(failed.stale);
  const TopLook away = LookTop(cache, "hall", late);
  EXPECT_TRUE(away.answer);
  EXPECT_TRUE(away.view.stale);
  EXPECT_EQ((*away.view.rows)[0].distance, 100);
  KeepTop(cache, "hall", rows(200), late, away.generation);
  const TopLook back = LookTop(cache, "hall", late);
  EXPECT_TRUE(back.answer);
  EXPECT_FALSE(back.view.stale);
  EXPECT_EQ((*back.view.rows)[0].distance, 200);
  // Older rows do not replace newer ones.
  KeepTop(cache, "hall", rows(150), start, back.generation);
  EXPECT_EQ((*LookTop(cache, "hall", late).view.rows)[0].distance, 200);

  // A flight kept here: read again at once, and rows read before it are not kept.
  const TopLook before = LookTop(cache, "hall", late);
  ForgetTop(cache, "hall");
  const TopLook forgotten = LookTop(cache, "hall", late);
  EXPECT_FALSE(forgotten.answer);
  EXPECT_TRUE(forgotten.readAgain);
  KeepTop(cache, "hall", rows(1), late, before.generation);
  EXPECT_FALSE(LookTop(cache, "hall", late).answer);
  // ...yet with the database away the rows kept are still answered.
  TopReadFailed(cache, "hall", woken);
  EXPECT_EQ((*LookTop(cache, "hall", late).view.rows)[0].distance, 200);
  KeepTop(cache, "hall", rows(300), late, forgotten.generation);
  EXPECT_EQ((*LookTop(cache, "hall", late).view.rows)[0].distance, 300);
}

TEST(ServerPartsTest, LongPollsWakeOnAChangeOrAtTheirEnd) {
  const auto start = Clock::time_point() + std::chrono::hours(1);
  const auto rows = [](std::int32_t distance) {
    return std::make_shared<const std::vector<RankedFlight>>(1, RankedFlight{"id", distance, "at"});
  };
  EXPECT_EQ(TopVersion(*rows(100)), TopVersion(*rows(100)));
  EXPECT_NE(TopVersion(*rows(100)), TopVersion(*rows(101)));
  TopCache cache;
  KeepTop(cache, "hall", rows(100), start, 0);
  const std::string version = TopVersion(*rows(100));
  std::vector<std::string> woken;
  const auto wake = [&woken](const std::string& name) {
    return [&woken, name](const TopView& view) { woken.push_back(name + " " + view.version); };
  };
  // A wait on an old version is answered at once; on the current one it waits.
  EXPECT_FALSE(WaitForTop(cache, "hall", "0000000000000000", start + kLongestTopWait, wake("old")));
  EXPECT_TRUE(WaitForTop(cache, "hall", version, start + kLongestTopWait, wake("a")));
  EXPECT_TRUE(WaitForTop(cache, "hall", version, start + std::chrono::seconds(1), wake("b")));

  // Rows read again unchanged wake nobody; the boards waited on are read again.
  EXPECT_EQ(WaitedTopsToRead(cache, start).size(), 0u);
  const auto reads = WaitedTopsToRead(cache, start + kTopFresh);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].first, "hall");
  EXPECT_EQ(WaitedTopsToRead(cache, start + kTopFresh).size(), 0u);  // being read
  EXPECT_TRUE(KeepTop(cache, "hall", rows(100), start + kTopFresh, reads[0].second).empty());

  // b's wait ends; a is woken by a change with the new rows.
  for (const auto& [wakeUp, view] : EndedTopWaits(cache, start + std::chrono::seconds(1))) {
    wakeUp(view);
  }
  EXPECT_EQ(woken, (std::vector<std::string>{"b " + version}));
  const auto changed = KeepTop(cache, "hall", rows(120), start + std::chrono::seconds(2), 0);
  ASSERT_EQ(changed.size(), 1u);
  changed[0].first(changed[0].second);
  EXPECT_EQ(woken.back(), "a " + TopVersion(*rows(120)));
  EXPECT_TRUE(EndedTopWaits(cache, start + std::chrono::hours(1)).empty());

  // The database going away ends the waits at once with the rows, stale;
  // failing again wakes nobody new (they wait their whole time).
  EXPECT_TRUE(WaitForTop(cache, "hall", TopVersion(*rows(120)), start + kLongestTopWait, wake("c")));
  std::vector<std::pair<TopWake, TopView>> away;
  TopReadFailed(cache, "hall", away);
  ASSERT_EQ(away.size(), 1u);
  EXPECT_TRUE(away[0].second.stale);
  EXPECT_TRUE(WaitForTop(cache, "hall", TopVersion(*rows(120)), start + kLongestTopWait, wake("d")));
  away.clear();
  TopReadFailed(cache, "hall", away);
  EXPECT_TRUE(away.empty());
}

TEST(ServerPartsTest, OneFlightASeedAtATimeAndCopiesShareARefusal) {
  FlightGate gate;
  int status = 0;
  std::string body;
  ASSERT_EQ(TakeTurn(gate, "hall:1", "inputs", status, body), TurnTaken::Mine);
  // Another seed is not held up.
  ASSERT_EQ(TakeTurn(gate, "hall:2", "inputs", status, body), TurnTaken::Mine);
  EndTurn(gate, "hall:2", false, 201, "{}");

  std::atomic<int> flying{1};
  std::atomic<int> most{1};
  std::vector<std::string> answers(6);
  std::vector<std::thread> senders;
  for (int i = 0; i < 6; ++i) {
    senders.emplace_back([&, i] {
      int got = 0;
      std::string said;
      // Even ones are copies of the flight flying; odd ones other flights.
      const std::string inputs = i % 2 == 0 ? "inputs" : "other " + std::to_string(i);
      if (TakeTurn(gate, "hall:1", inputs, got, said) == TurnTaken::TwinRefused) {
        answers[static_cast<std::size_t>(i)] = "twin " + std::to_string(got) + " " + said;
        return;
      }
      most = std::max(most.load(), ++flying);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      --flying;
      answers[static_cast<std::size_t>(i)] = "flew";
      EndTurn(gate, "hall:1", true, 422, "refused " + std::to_string(i));
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  --flying;
  EndTurn(gate, "hall:1", true, 422, "the first");
  for (std::thread& sender : senders) {
    sender.join();
  }
  EXPECT_EQ(most, 1);
  for (int i = 1; i < 6; i += 2) {
    EXPECT_EQ(answers[static_cast<std::size_t>(i)], "flew") << i;
  }
  // A copy takes a refusal of its own inputs, never of another flight's.
  for (int i = 0; i < 6; i += 2) {
    const std::string& answer = answers[static_cast<std::size_t>(i)];
    const bool twin = answer == "twin 422 the first" ||
                      (answer.rfind("twin 422 refused ", 0) == 0 && std::stoi(answer.substr(17)) % 2 == 0);
    EXPECT_TRUE(twin || answer == "flew") << answer;
  }
  EXPECT_TRUE(gate.turns.empty());
}

TEST(ServerPartsTest, ReflyTimeBudgetedAMinuteAtATime) {
  ReflyBudget budget;
  EXPECT_TRUE(ReflyAllowed(budget, "a", 7, 2.0));
  ChargeRefly(budget, "a", 7, 1.5);
  EXPECT_TRUE(ReflyAllowed(budget, "a", 7, 2.0));
  ChargeRefly(budget, "a", 7, 0.6);
  EXPECT_FALSE(ReflyAllowed(budget, "a", 7, 2.0));
  EXPECT_TRUE(ReflyAllowed(budget, "b", 7, 2.0));
  EXPECT_TRUE(ReflyAllowed(budget, "a", 8, 2.0));
  ChargeRefly(budget, "a", 8, 0.1);
  EXPECT_TRUE(ReflyAllowed(budget, "a", 8, 2.0));
}

TEST(ServerPartsTest, RepeatedFailuresAreSummarisedOnceASecond) {
  FailureLog log;
  char* text = nullptr;
  std::size_t size = 0;
  log.out = open_memstream(&text, &size);
  for (int i = 0; i < 500; ++i) {
    LogFailure(log, "database away", "GET top: the database is unavailable " + std::to_string(i), 10);
  }
  LogFailure(log, "other", "something else", 10);
  FlushFailures(log, 10);  // the second is not over
  LogFailure(log, "database away", "late in the second", 10);
  FlushFailures(log, 11);
  LogFailure(log, "database away", "the next second", 11);
  std::fclose(log.out);
  const std::string written(text, size);
  free(text);
  EXPECT_EQ(written,
            "myupo-ranking: GET top: the database is unavailable 0\n"
            "myupo-ranking: something else\n"
            "myupo-ranking: 500 more like that: database away\n"
            "myupo-ranking: the next second\n");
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

// A worker killed from outside (the OOM killer, an operator) says nothing of
// the flight; one that ends by its own fault or CPU allowance does.
TEST(ServerPartsTest, OnlyAWorkersOwnEndIsAVerdict) {
  signal(SIGPIPE, SIG_IGN);  // as the server does: a worker may die before reading
  const struct {
    const char* body;
    bool ran;
    const char* reason;
  } cases[] = {
      {"cat >/dev/null; kill -KILL $$", false, "the re-flight's worker was stopped (Killed)"},
      {"cat >/dev/null; kill -TERM $$", false, "the re-flight's worker was stopped (Terminated)"},
      {"kill -KILL $$", false, "the re-flight's worker was stopped (Killed)"},  // before reading its replay
      {"cat >/dev/null; kill -SEGV $$", true, "the re-flight broke off"},
      {"cat >/dev/null; kill -XCPU $$", true, "the re-flight took too long"},
      {"cat >/dev/null; printf 'vali'", true, "the re-flight broke off"},
  };
  for (const auto& c : cases) {
    const ScriptWorker worker(c.body);
    ReflyWorkers workers = MakeReflyWorkers(worker.path, 1);
    const ReflyVerdict verdict = ReflyInWorker(workers, std::vector<std::uint8_t>(100000, 7));
    EXPECT_EQ(verdict.ran, c.ran) << c.body;
    EXPECT_FALSE(verdict.valid) << c.body;
    EXPECT_EQ(verdict.reason, c.reason) << c.body;
  }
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
