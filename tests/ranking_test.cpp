// The top-10 table: insertion with ties, placement, the lenient file reader,
// and the save that must never lose the table (temporary file + rename).
#include "screens/ranking.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "fake_platform.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using Table = std::array<std::int32_t, 10>;

std::string TableText(const Table& t) {
  std::string s;
  for (std::int32_t e : t) {
    s += std::to_string(e) + "\n";
  }
  return s;
}

Table Entries(const Ranking& r) {
  Table t;
  std::copy(std::begin(r.entries), std::end(r.entries), t.begin());
  return t;
}

void SetEntries(Ranking& r, const Table& t) {
  std::copy(t.begin(), t.end(), std::begin(r.entries));
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

class RankingTest : public testing::Test {
 protected:
  void SetUp() override {
    FreshProcess();
    dir = scratch.path.string();
    file = scratch.File("__ranking.dat");
    ranking.path = file.c_str();
  }
  void TearDown() override { ranking.path = "__ranking.dat"; }

  ScratchDir scratch{"myupo_ranking_test"};
  std::string dir;
  std::string file;
};

TEST_F(RankingTest, InsertAndPlaceOf) {
  struct Case {
    const char* name;
    Table before;
    std::int32_t distance;
    Table after;
    int place;
  };
  const Case cases[] = {
      {"equal to a tie lands below it",
       {500, 300, 300, 200, 0, 0, 0, 0, 0, 0},
       300,
       {500, 300, 300, 300, 200, 0, 0, 0, 0, 0},
       4},
      {"equal to the tenth is not inserted", {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 1, {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 10},
      {"one above the tenth replaces it", {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 2, {10, 9, 8, 7, 6, 5, 4, 3, 2, 2}, 10},
      {"a new best", {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 11, {11, 10, 9, 8, 7, 6, 5, 4, 3, 2}, 1},
      {"0 into an all-zero table", {}, 0, {}, 10},
      {"a negative distance into an all-zero table", {}, -3, {}, 0},
      {"a negative distance above negative entries",
       {5, 0, 0, 0, 0, 0, 0, 0, -7, -9},
       -3,
       {5, 0, 0, 0, 0, 0, 0, 0, -3, -7},
       9},
      {"below a full table",
       {100, 100, 100, 100, 100, 100, 100, 100, 100, 100},
       99,
       {100, 100, 100, 100, 100, 100, 100, 100, 100, 100},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(file);
    SetEntries(ranking, c.before);
    ranking.Insert(c.distance);
    EXPECT_EQ(Entries(ranking), c.after);
    EXPECT_EQ(ranking.PlaceOf(c.distance), c.place);
    if (c.after != c.before) {
      // A change reaches the disk at once, not only at exit.
      EXPECT_EQ(ReadAll(file), TableText(c.after));
    } else {
      // No entry taken, no write (an equal tenth is not replaced).
      EXPECT_FALSE(fs::exists(file));
    }
  }
}

TEST_F(RankingTest, PlaceOfScansFromTheBottom) {
  SetEntries(ranking, {9, 7, 7, 7, 5, 0, 0, 0, 0, 0});
  EXPECT_EQ(ranking.PlaceOf(9), 1);
  EXPECT_EQ(ranking.PlaceOf(7), 4);
  EXPECT_EQ(ranking.PlaceOf(5), 5);
  EXPECT_EQ(ranking.PlaceOf(0), 10);
  EXPECT_EQ(ranking.PlaceOf(8), 0);
}

TEST_F(RankingTest, LoadReadsLinesLeniently) {
  const std::string longLine = std::string(255, 'x') + "77";
  struct Case {
    const char* name;
    std::string content;
    Table expected;
  };
  const Case cases[] = {
      {"sorted at load", "120\n80\n300\n", {300, 120, 80, 0, 0, 0, 0, 0, 0, 0}},
      {"unsorted file", "0\n0\n0\n0\n0\n0\n0\n0\n5\n3\n", {5, 3, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"digits then letters, letters, a minus sign", "42abc\nabc\n-7\n", {42, 0, 0, 0, 0, 0, 0, 0, 0, -7}},
      {"leading blanks and a plus sign", "  \t12\n+30\n", {30, 12, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"an empty line uses up an entry", "\n1\n1\n1\n1\n1\n1\n1\n1\n1\n7\n", {1, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
      {"lines after the tenth are ignored", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n", {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
      {"a long line is read in pieces of 255", longLine + "\n5\n", {77, 5, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"CR LF line ends", "12\r\n30\r\n-4\r\n", {30, 12, 0, 0, 0, 0, 0, 0, 0, -4}},
      {"no line end on the last line", "8\n9", {9, 8, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"numbers beyond 32 bits are clamped",
       "99999999999999999999999\n-99999999999\n2147483648\n",
       {INT32_MAX, INT32_MAX, 0, 0, 0, 0, 0, 0, 0, INT32_MIN}},
      {"an empty file", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(file, c.content);
    SetEntries(ranking, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    ranking.Load();
    EXPECT_EQ(Entries(ranking), c.expected);
  }
}

TEST_F(RankingTest, LoadWithoutAReadableFileGivesZeros) {
  SetEntries(ranking, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  ranking.Load();
  EXPECT_EQ(Entries(ranking), Table{});

  fs::create_directory(file);
  SetEntries(ranking, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  ranking.Load();
  EXPECT_EQ(Entries(ranking), Table{});
}

TEST_F(RankingTest, SaveWritesExactlyTenLines) {
  const Table t = {INT32_MAX, 300, 7, 0, 0, 0, 0, 0, -7, INT32_MIN};
  SetEntries(ranking, t);
  EXPECT_TRUE(ranking.Save());
  EXPECT_EQ(ReadAll(file), "2147483647\n300\n7\n0\n0\n0\n0\n0\n-7\n-2147483648\n");
  EXPECT_FALSE(fs::exists(file + ".tmp"));

  SetEntries(ranking, {});
  ranking.Load();
  EXPECT_EQ(Entries(ranking), t);
}

TEST_F(RankingTest, SaveOfAnAllZeroTableWritesTenZeros) {
  ranking.Load();
  EXPECT_TRUE(ranking.Save());
  EXPECT_EQ(ReadAll(file), "0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n");
}

TEST_F(RankingTest, SaveAtExitWritesTheTable) {
  SetEntries(ranking, {40, 30, 0, 0, 0, 0, 0, 0, 0, 0});
  SaveRankingAtExit();
  EXPECT_EQ(ReadAll(file), "40\n30\n0\n0\n0\n0\n0\n0\n0\n0\n");
}

// Root ignores permission bits, so each case makes the save fail in a way
// that stops root too.
TEST_F(RankingTest, FailedSaveChangesNothingOnDisk) {
  const std::string oldText = TableText({9, 8, 7, 6, 5, 4, 3, 2, 1, 0});
  const Table table = {50, 40, 0, 0, 0, 0, 0, 0, 0, 0};
  struct Case {
    const char* name;
    std::string path;
    bool oldFile;  // an earlier table sits at path
    void (*prepare)(const std::string& path);
  };
  const Case cases[] = {
      {"the folder does not exist", dir + "/missing/__ranking.dat", false, [](const std::string&) {}},
      {"the folder is a file", dir + "/plain/__ranking.dat", false,
       [](const std::string& p) { WriteAll(fs::path(p).parent_path().string(), "x"); }},
      {"the ranking path is a folder", dir + "/asdir.dat", false,
       [](const std::string& p) { fs::create_directories(p + "/inside"); }},
      {"the temporary path is a folder", dir + "/tmpdir.dat", true,
       [](const std::string& p) { fs::create_directory(p + ".tmp"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare(c.path);
    if (c.oldFile) {
      WriteAll(c.path, oldText);
    }
    ranking.path = c.path.c_str();
    SetEntries(ranking, table);
    EXPECT_FALSE(ranking.Save());
    EXPECT_EQ(Entries(ranking), table);
    if (c.oldFile) {
      EXPECT_EQ(ReadAll(c.path), oldText);
    } else {
      EXPECT_FALSE(fs::is_regular_file(c.path));
    }
    EXPECT_FALSE(fs::is_regular_file(c.path + ".tmp"));
  }
}

TEST_F(RankingTest, FailedInsertSaveKeepsTheTableInMemory) {
  const std::string path = dir + "/missing/__ranking.dat";
  ranking.path = path.c_str();
  ranking.Insert(25);
  ranking.Insert(60);
  EXPECT_EQ(Entries(ranking), (Table{60, 25, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(ranking.PlaceOf(25), 2);
  EXPECT_FALSE(fs::exists(path));
}

// A write cut short (the disk full, here a file size limit that binds root
// too) must leave the old file whole and no temporary file behind.
TEST_F(RankingTest, ShortWriteLeavesTheOldFile) {
  const std::string oldText = TableText({9, 8, 7, 6, 5, 4, 3, 2, 1, 0});
  WriteAll(file, oldText);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {5, 5};
    setrlimit(RLIMIT_FSIZE, &limit);
    SetEntries(ranking, {123456, 23456, 3456, 456, 56, 6, 0, 0, 0, 0});
    _exit(ranking.Save() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "Save reported success on a short write";
  EXPECT_EQ(ReadAll(file), oldText);
  EXPECT_FALSE(fs::exists(file + ".tmp"));
}

// A process killed at any moment of a save leaves one whole table on disk:
// the one before or the one being saved.
TEST_F(RankingTest, KilledDuringSavesLeavesAWholeTable) {
  const Table a = {1000000, 900000, 800000, 700000, 600000, 500000, 400000, 300000, 200000, 100000};
  const Table b = {7, 6, 5, 4, 3, 2, 1, 0, -1, -2};
  const std::string textA = TableText(a);
  const std::string textB = TableText(b);
  SetEntries(ranking, a);
  ASSERT_TRUE(ranking.Save());

  std::mt19937 random(12345);
  std::uniform_int_distribution<int> delayUs(0, 3000);
  int seenB = 0;
  constexpr int kKills = 200;
  for (int i = 0; i < kKills; i++) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Bounded in case the parent never gets to the kill.
      for (int n = 0; n < 1000000; n++) {
        SetEntries(ranking, n % 2 == 0 ? b : a);
        ranking.Save();
      }
      _exit(0);
    }
    usleep(static_cast<useconds_t>(delayUs(random)));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::string text = ReadAll(file);
    ASSERT_TRUE(text == textA || text == textB) << "after kill " << i << " the file reads:\n" << text;
    seenB += text == textB ? 1 : 0;
  }
  // The child did save: the file moved off the first table at least once.
  EXPECT_GT(seenB, 0);
  SetEntries(ranking, {});
  ranking.Load();
  EXPECT_TRUE(Entries(ranking) == a || Entries(ranking) == b);
}

}  // namespace
