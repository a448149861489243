// The rendered-text cache: found again by font, colour and bytes, oldest
// dropped first when either bound is reached, every dropped entry released.
#include "app/sdl/text_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platsdl::LruCache;
using platsdl::TextKey;

namespace {

// Records each released value in order, so a test sees which entries were dropped. It is passed by
// std::ref so this instance collects them.
struct Released {
  std::vector<int> values;
  void operator()(int& value) { values.push_back(value); }
};

}  // namespace

TEST(TextCache, FindsByFontColourAndBytes) {
  // The first bound counts entries and the second counts bytes, as the eviction tests below show.
  LruCache<int> cache(8, 1000);
  Released released;
  // The third argument is the entry's byte cost, counted against the byte bound.
  cache.Insert(TextKey{1, 0xffffff, "ミュポ"}, 10, 1, std::ref(released));
  std::string sameBytes = "ミュポ";  // another buffer: the key views bytes, not pointers
  ASSERT_NE(cache.Find(TextKey{1, 0xffffff, sameBytes}), nullptr);
  EXPECT_EQ(*cache.Find(TextKey{1, 0xffffff, sameBytes}), 10);
  EXPECT_EQ(cache.Find(TextKey{2, 0xffffff, "ミュポ"}), nullptr);
  EXPECT_EQ(cache.Find(TextKey{1, 0xffff00, "ミュポ"}), nullptr);
  EXPECT_EQ(cache.Find(TextKey{1, 0xffffff, "ミュ"}), nullptr);
  EXPECT_TRUE(released.values.empty());
}

TEST(TextCache, KeyOutlivesTheCallersBuffer) {
  LruCache<int> cache(8, 1000);
  Released released;
  {
    std::string temporary = "12 m";
    cache.Insert(TextKey{0, 0, temporary}, 12, 1, std::ref(released));
    // Overwriting the buffer before it goes away shows the cache keeps its own copy of the key's
    // bytes.
    temporary.assign("xx xx");
  }
  ASSERT_NE(cache.Find(TextKey{0, 0, "12 m"}), nullptr);
}

TEST(TextCache, DropsTheLeastRecentlyUsedAtTheEntryBound) {
  LruCache<int> cache(3, 1000);
  Released released;
  cache.Insert(TextKey{0, 0, "a"}, 1, 1, std::ref(released));
  cache.Insert(TextKey{0, 0, "b"}, 2, 1, std::ref(released));
  cache.Insert(TextKey{0, 0, "c"}, 3, 1, std::ref(released));
  ASSERT_NE(cache.Find(TextKey{0, 0, "a"}), nullptr);  // "b" is now the oldest
  // A fourth entry at an entry bound of 3 drops b, the least recently used, and releases only its
  // value 2.
  cache.Insert(TextKey{0, 0, "d"}, 4, 1, std::ref(released));
  EXPECT_EQ(released.values, std::vector<int>{2});
  EXPECT_EQ(cache.Find(TextKey{0, 0, "b"}), nullptr);
  EXPECT_NE(cache.Find(TextKey{0, 0, "a"}), nullptr);
  EXPECT_NE(cache.Find(TextKey{0, 0, "c"}), nullptr);
  EXPECT_NE(cache.Find(TextKey{0, 0, "d"}), nullptr);
  EXPECT_EQ(cache.Size(), 3u);
}

TEST(TextCache, DropsAsManyAsTheByteBoundNeeds) {
  LruCache<int> cache(100, 100);
  Released released;
  cache.Insert(TextKey{0, 0, "a"}, 1, 40, std::ref(released));
  cache.Insert(TextKey{0, 0, "b"}, 2, 40, std::ref(released));
  // 40 + 40 + 90 = 170 is over 100. Dropping a leaves 130, still over, so b goes too, leaving 90.
  cache.Insert(TextKey{0, 0, "c"}, 3, 90, std::ref(released));
  EXPECT_EQ(released.values, (std::vector<int>{1, 2}));
  EXPECT_EQ(cache.Bytes(), 90u);
  // One entry larger than the bound still goes in, alone.
  cache.Insert(TextKey{0, 0, "huge"}, 4, 500, std::ref(released));
  // The huge entry pushes c out as well and stays alone at 500 bytes, over the 100 bound.
  EXPECT_EQ(cache.Size(), 1u);
  EXPECT_NE(cache.Find(TextKey{0, 0, "huge"}), nullptr);
}

TEST(TextCache, ClearReleasesEverything) {
  LruCache<int> cache(8, 1000);
  Released released;
  cache.Insert(TextKey{0, 0, "a"}, 1, 10, std::ref(released));
  cache.Insert(TextKey{0, 0, "b"}, 2, 10, std::ref(released));
  // Clear takes a release function as well, called once for each remaining entry.
  cache.Clear(std::ref(released));
  EXPECT_EQ(released.values.size(), 2u);
  EXPECT_EQ(cache.Size(), 0u);
  EXPECT_EQ(cache.Bytes(), 0u);
  EXPECT_EQ(cache.Find(TextKey{0, 0, "a"}), nullptr);
}
