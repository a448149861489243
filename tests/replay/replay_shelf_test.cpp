// The page's kept replays in one stored text: what goes in comes out byte
// for byte, the same ten longest and ten last stay as on the desktop, the
// budget holds, and a damaged text gives up only what follows the damage.
#include "replay/replay_shelf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "replay/kept_replays.h"

namespace {

std::vector<std::uint8_t> Replay(int id, std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<std::uint8_t>(id * 31 + i * 7);  // every byte value, newlines and zeros too
  }
  return bytes;
}

// 30 flights, one a second, their distances going up and down.
std::string ShelfOfThirty(std::uint64_t budget) {
  std::string shelf;
  for (int i = 0; i < 30; ++i) {
    const std::vector<std::uint8_t> bytes = Replay(i, 200 + static_cast<std::size_t>(i));
    shelf = ShelveReplay(shelf, KeptReplayName(1700000000000LL + i * 1000, (i * 37) % 50 - 5, bytes), bytes, budget);
  }
  return shelf;
}

TEST(ReplayShelf, KeepsWhatTheFolderKeepsByteForByte) {
  const std::string shelf = ShelfOfThirty(1u << 20);
  const std::vector<ShelvedReplay> kept = ReadShelf(shelf);
  std::vector<std::string> names;
  std::vector<std::uint64_t> sizes;
  for (int i = 0; i < 30; ++i) {
    const std::vector<std::uint8_t> bytes = Replay(i, 200 + static_cast<std::size_t>(i));
    names.push_back(KeptReplayName(1700000000000LL + i * 1000, (i * 37) % 50 - 5, bytes));
    sizes.push_back(bytes.size());
  }
  const std::vector<bool> keep = ReplaysToKeep(names, sizes, 1u << 20);
  std::vector<std::string> expected;
  for (int i = 0; i < 30; ++i) {
    if (keep[static_cast<std::size_t>(i)]) {
      expected.push_back(names[static_cast<std::size_t>(i)]);
    }
  }
  std::vector<std::string> got;
  for (const ShelvedReplay& e : kept) {
    got.push_back(e.name);
    std::int64_t time = 0;
    std::int32_t distance = 0;
    ASSERT_TRUE(ReadReplayName(e.name, time, distance));
    const int i = static_cast<int>((time - 1700000000000LL) / 1000);
    const std::vector<std::uint8_t> bytes = Replay(i, 200 + static_cast<std::size_t>(i));
    EXPECT_EQ(e.bytes, std::string(bytes.begin(), bytes.end())) << e.name;
  }
  std::sort(expected.begin(), expected.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, expected);
  EXPECT_GE(got.size(), 10u);
  EXPECT_LE(got.size(), 20u);
  // (i * 37) % 50 - 5 peaks at 44, for i = 27.
  const std::vector<std::uint8_t> best = BestOnShelf(shelf);
  EXPECT_EQ(best, Replay(27, 227));
  EXPECT_EQ(LastShelfTime(shelf), 1700000000000LL + 29 * 1000);
}

TEST(ReplayShelf, StaysWithinItsBudget) {
  const std::string shelf = ShelfOfThirty(2000);
  std::uint64_t total = 0;
  for (const ShelvedReplay& e : ReadShelf(shelf)) {
    total += e.bytes.size();
  }
  EXPECT_GT(total, 0u);
  EXPECT_LE(total, 2000u);
}

TEST(ReplayShelf, DamageLosesOnlyWhatFollowsIt) {
  const std::string shelf = ShelfOfThirty(1u << 20);
  const std::vector<ShelvedReplay> whole = ReadShelf(shelf);
  ASSERT_GE(whole.size(), 3u);
  // Where the third entry's line starts.
  const std::size_t third = static_cast<std::size_t>(whole[2].bytes.data() - shelf.data()) -
                            (whole[2].name.size() + 1 + std::to_string(whole[2].bytes.size()).size() + 1);
  struct Case {
    const char* name;
    std::string text;
    std::size_t entries;
  };
  const Case cases[] = {
      {"empty", "", 0},
      {"another header", "myupo replays 2\n" + shelf.substr(16), 0},
      {"cut inside the third replay", shelf.substr(0, third + 80), 2},
      {"a length past the end", shelf.substr(0, third) + whole[2].name + " 999999\nabc", 2},
      {"a length that is not a number", shelf.substr(0, third) + whole[2].name + " 1x\nab", 2},
      {"a name that is not a replay's", shelf.substr(0, third) + "notes.txt 2\nab", 2},
      {"no end of line", shelf.substr(0, third) + std::string(300, 'a'), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadShelf(c.text).size(), c.entries);
    // A new replay still goes on: the damaged rest is dropped, not kept.
    const std::vector<std::uint8_t> bytes = Replay(99, 50);
    const std::string next = ShelveReplay(c.text, KeptReplayName(1800000000000LL, 1, bytes), bytes, 1u << 20);
    EXPECT_EQ(ReadShelf(next).size(), c.entries + 1);
  }
}

}  // namespace
