// The desktop's kept replays: which files a pruned folder keeps, and the
// store writing, pruning and holding on to replays when the folder cannot
// take them, without ever following a link or waiting on a pipe.
#include "app/posix/replay_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/scratch.h"

namespace {

std::string Name(long long time, int distance, int id) {
  char text[80];
  std::snprintf(text, sizeof text, "%013lld-%d-%032x.myr", time, distance, id);
  return text;
}

std::vector<std::uint8_t> Bytes(int id, std::size_t size = 300) {
  std::vector<std::uint8_t> bytes(size, static_cast<std::uint8_t>(id));
  for (int i = 0; i < 16 && 8 + i < static_cast<int>(size); ++i) {
    bytes[8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(id + i);
  }
  return bytes;
}

std::set<std::string> Replays(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(ReplayStore, KeepsTheTenLongestAndTheTenLast) {
  // 30 flights, one a second; their distances go up and down.
  std::vector<std::string> names;
  std::vector<std::uint64_t> sizes;
  for (int i = 0; i < 30; ++i) {
    names.push_back(Name(1700000000000LL + i * 1000, (i * 37) % 50 - 5, i));
    sizes.push_back(1000);
  }
  names.push_back("notes.txt");
  sizes.push_back(10);
  const std::vector<bool> keep = ReplaysToKeep(names, sizes);
  std::vector<int> byDistance;
  for (int i = 0; i < 30; ++i) {
    byDistance.push_back(i);
  }
  std::stable_sort(byDistance.begin(), byDistance.end(),
                   [](int a, int b) { return (a * 37) % 50 != (b * 37) % 50 ? (a * 37) % 50 > (b * 37) % 50 : a > b; });
  for (int i = 0; i < 30; ++i) {
    const bool longest = std::find(byDistance.begin(), byDistance.begin() + 10, i) != byDistance.begin() + 10;
    const bool last = i >= 20;
    EXPECT_EQ(keep[static_cast<std::size_t>(i)], longest || last) << names[static_cast<std::size_t>(i)];
  }
  EXPECT_FALSE(keep[30]) << "a file of another name is never the store's";

  // 10 MB at most, whatever the sizes: the longest and the newest in turn.
  std::vector<std::uint64_t> big(sizes.size(), 3u << 20);
  const std::vector<bool> fits = ReplaysToKeep(names, big);
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < 30; ++i) {
    total += fits[i] ? big[i] : 0;
  }
  EXPECT_LE(total, ReplayStore::kMostBytes);
  EXPECT_TRUE(fits[static_cast<std::size_t>(byDistance[0])]) << "the longest flight";
  EXPECT_TRUE(fits[29]) << "the last flight";
}

TEST(ReplayStore, ReadsOnlyItsOwnNames) {
  struct Case {
    std::string name;
    bool ok;
    std::int32_t distance;
  };
  const Case cases[] = {
      {Name(1700000000000LL, 123, 7), true, 123},
      {Name(1700000000000LL, -9, 7), true, -9},
      {Name(1700000000000LL, 2147483647, 7), true, 2147483647},
      {"1700000000000-99999999999-00000000000000000000000000000007.myr", false, 0},
      {"1700000000000--00000000000000000000000000000007.myr", false, 0},
      {"1700000000000-12-0000000000000000000000000000000g.myr", false, 0},
      {"170000000000x-12-00000000000000000000000000000007.myr", false, 0},
      {"1700000000000-12-00000000000000000000000000000007.myr.tmp", false, 0},
      {".tmp-replay-" + Name(1700000000000LL, 5, 1), false, 0},
  };
  for (const Case& c : cases) {
    std::int64_t time = 0;
    std::int32_t distance = 0;
    EXPECT_EQ(ReadReplayName(c.name, time, distance), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(distance, c.distance) << c.name;
    }
  }
}

TEST(ReplayStore, WritesPrunesAndWaitsForAFolderItCannotWrite) {
  const ScratchDir dir("myupo_replay_store");
  const std::string folder = dir.File("replays");
  // Something not a folder has the name: nothing is written, nothing lost.
  std::ofstream(folder) << "in the way";
  {
    ReplayStore store(dir.File("__ranking.dat"));
    store.retryMs = 20;
    // Each flight shorter than the one before: the ten longest are the
    // first ten, the ten last others.
    for (int i = 0; i < 25; ++i) {
      store.Keep(Bytes(i), 100 - i);
    }
    store.Settle();
    EXPECT_EQ(store.Waiting(), ReplayStore::kMostWaiting) << "held in memory, at most twenty: the shortest older go";
    std::filesystem::remove(folder);
    for (int tries = 0; tries < 200 && store.Waiting() > 0; ++tries) {
      usleep(10000);
    }
    EXPECT_EQ(store.Waiting(), 0);
  }
  std::set<std::string> kept = Replays(folder);
  EXPECT_EQ(kept.size(), 20u);
  for (int i = 10; i < 15; ++i) {
    for (const std::string& name : kept) {
      EXPECT_EQ(name.find("-" + std::to_string(100 - i) + "-"), std::string::npos) << name << " was not to be kept";
    }
  }
  // A leftover of a write cut short and a link among the replays: the
  // leftover goes, the link stays as it is and is never counted.
  std::ofstream(folder + "/.tmp-replay-" + Name(1, 1, 1)) << "cut short";
  ASSERT_EQ(symlink("/etc/hostname", (folder + "/" + Name(9999999999999LL, 99999, 1)).c_str()), 0);
  {
    ReplayStore store(dir.File("__ranking.dat"));
    store.Keep(Bytes(99, 5000), 1000);
    store.Settle();
    EXPECT_EQ(store.Waiting(), 0);
  }
  kept = Replays(folder);
  EXPECT_EQ(kept.count(".tmp-replay-" + Name(1, 1, 1)), 0u);
  EXPECT_EQ(kept.count(Name(9999999999999LL, 99999, 1)), 1u) << "the link is not the store's to remove";
  EXPECT_TRUE(std::filesystem::is_symlink(folder + "/" + Name(9999999999999LL, 99999, 1)));
  int sized5000 = 0;
  for (const std::string& name : kept) {
    if (!std::filesystem::is_symlink(folder + "/" + name) && std::filesystem::file_size(folder + "/" + name) == 5000) {
      ++sized5000;
      EXPECT_NE(name.find("-1000-"), std::string::npos) << name;
    }
  }
  EXPECT_EQ(sized5000, 1);
  // The new longest flight joins both tens: nineteen replays, and the link.
  EXPECT_EQ(kept.size(), 20u);
}

TEST(ReplayStore, ALinkedFolderIsNotFollowed) {
  const ScratchDir dir("myupo_replay_store_link");
  std::filesystem::create_directory(dir.File("elsewhere"));
  ASSERT_EQ(symlink(dir.File("elsewhere").c_str(), dir.File("replays").c_str()), 0);
  ReplayStore store(dir.File("__ranking.dat"));
  store.Keep(Bytes(1), 10);
  store.Settle();
  EXPECT_EQ(store.Waiting(), 1);
  EXPECT_TRUE(std::filesystem::is_empty(dir.File("elsewhere")));
}

}  // namespace
