// The operator's replay check on a board's real database: more flights than
// a page holds, a few of them padded after their last answer, one of other
// rules; the check names just the padded ones, in the order of their ids,
// and counts them all.
#include "server/replay_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <pqxx/binarystring>
#include <pqxx/connection>
#include <pqxx/transaction>
#include <string>
#include <utility>
#include <vector>

#include "replay/replay_file.h"
#include "replay/replay_support.h"
#include "server/database.h"
#include "server/ranking_fixture.h"

namespace {

constexpr int kFlights = 230;  // more than two pages

struct StopCluster {
  TestCluster& cluster;
  ~StopCluster() { cluster.Stop(); }
};

// The fixture's flight on another seed, so each is a flight of its own.
std::vector<std::uint8_t> FlightOnSeed(const std::vector<std::uint8_t>& bytes, std::uint64_t seed,
                                       std::uint16_t rules = kRulesVersion) {
  Replay replay;
  std::string reason;
  EXPECT_TRUE(ReadReplay(bytes.data(), bytes.size(), replay, reason)) << reason;
  replay.seed = seed;
  replay.rulesVersion = rules;
  // The ids in the order of the seeds, so the pages' ends fall where the test says.
  for (int i = 0; i < 8; ++i) {
    replay.id[i] = static_cast<std::uint8_t>(seed >> (8 * (7 - i)));
  }
  return WriteReplay(replay);
}

std::string IdHex(const std::vector<std::uint8_t>& replay) {
  std::string hex;
  for (int i = 8; i < 24; ++i) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", replay[static_cast<std::size_t>(i)]);
    hex += digits;
  }
  return hex;
}

std::string Check(const std::string& url, int& code) {
  std::FILE* out = std::tmpfile();
  code = RunReplayCheck(url, out);
  std::rewind(out);
  std::string text;
  for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) {
    text += static_cast<char>(c);
  }
  std::fclose(out);
  return text;
}

TEST(ReplayCheck, NamesTheReplaysWithBytesAfterTheirLastAnswer) {
  TestCluster cluster;
  std::string why;
  ASSERT_TRUE(cluster.Make(why)) << why;
  StopCluster stop{cluster};
  Store store;
  store.url = cluster.Url();
  Migrate(store);

  const std::vector<std::uint8_t> fixture = ReadFixture("1797281403598-160-e7ab438a9670cd1bf357951a535618ce.myr");
  ASSERT_FALSE(fixture.empty());
  // Padded ones on either side of the pages' ends; the largest the board keeps.
  struct Padded {
    int flight;
    std::size_t extra;
  };
  const Padded padded[] = {{0, 1}, {99, 5}, {100, 4096}, {229, 262144 - fixture.size()}};
  std::vector<std::pair<std::string, std::string>> expected;  // id, line
  {
    pqxx::connection connection(cluster.Url());
    pqxx::work work(connection);
    work.exec0("INSERT INTO boards (name) VALUES ('hall-a'), ('hall-b')");
    for (int i = 0; i < kFlights; ++i) {
      std::vector<std::uint8_t> replay = FlightOnSeed(fixture, 1000 + static_cast<std::uint64_t>(i));
      const std::string board = i % 3 == 0 ? "hall-b" : "hall-a";
      for (const Padded& p : padded) {
        if (p.flight == i) {
          replay = PadReplay(replay, p.extra);
          expected.emplace_back(IdHex(replay), IdHex(replay) + " " + board + " " + std::to_string(p.extra) +
                                                   " bytes after its last answer");
        }
      }
      work.exec_params0("INSERT INTO flights (id, board, seed, distance, replay) VALUES ($1, $2, $3, 160, $4)",
                        pqxx::binarystring(replay.data() + 8, 16), board, 1000 + i,
                        pqxx::binarystring(replay.data(), replay.size()));
    }
    // A replay of rules this server does not fly: counted, not named.
    const std::vector<std::uint8_t> other = FlightOnSeed(fixture, 5000, kRulesVersion + 1);
    work.exec_params0("INSERT INTO flights (id, board, seed, distance, replay) VALUES ($1, 'hall-a', 5000, 160, $2)",
                      pqxx::binarystring(other.data() + 8, 16), pqxx::binarystring(other.data(), other.size()));
    work.commit();
  }
  std::sort(expected.begin(), expected.end());
  std::string want;
  for (const auto& e : expected) {
    want += e.second + "\n";
  }
  want += std::to_string(kFlights + 1) + " replays checked: 4 with bytes after their last answer, " +
          "1 that could not be read\n";
  int code = -1;
  EXPECT_EQ(Check(cluster.Url(), code), want);
  EXPECT_EQ(code, 0);

  // A database that is not there: told, and not a clean bill.
  const std::string nowhere = "host=" + cluster.scratch.path.string() + " port=1 user=postgres dbname=postgres";
  EXPECT_EQ(Check(nowhere, code), "");
  EXPECT_EQ(code, 1);
}

}  // namespace
