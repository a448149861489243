// The top-10 table: insertion with ties, placement, the lenient file reader,
// the save that must never lose the table (temporary file + rename), two
// copies of the game sharing one file, and odd things in the folder.
#include "screens/ranking.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "support/ordinary_user.h"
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

// Names in the folder that a save may have left: anything that starts
// "__ranking.dat" (or "<name>") apart from the file itself.
std::vector<std::string> LeftBehind(const std::string& folder, const std::string& name = "__ranking.dat") {
  std::vector<std::string> left;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string n = entry.path().filename().string();
    if (n.starts_with(name) && n != name) {
      left.push_back(n);
    }
  }
  std::sort(left.begin(), left.end());
  return left;
}

// Holds the turn of the ranking's folder as another copy of the game in the
// middle of its save would.
class LockHeld {
 public:
  explicit LockHeld(const std::string& rankingPath) {
    fd_ = open(fs::path(rankingPath).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    held_ = fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }
  ~LockHeld() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  bool held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

ino_t Inode(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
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
    WriteAll(file, TableText(c.before));
    ranking.Load();
    const ino_t before = Inode(file);
    ranking.Insert(c.distance);
    EXPECT_EQ(Entries(ranking), c.after);
    EXPECT_EQ(ranking.PlaceOf(c.distance), c.place);
    EXPECT_EQ(ReadAll(file), TableText(c.after));
    if (c.after != c.before) {
      // A change reaches the disk at once, not only at exit.
      EXPECT_NE(Inode(file), before);
    } else {
      // No entry taken, no write (an equal tenth is not replaced).
      EXPECT_EQ(Inode(file), before);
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
      // As old editors and some phones save a file.
      {"CR line ends", "500\r400\r300\r", {500, 400, 300, 0, 0, 0, 0, 0, 0, 0}},
      {"a byte-order mark",
       "\xEF\xBB\xBF"
       "500\n400\n",
       {500, 400, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"a byte-order mark and CR line ends",
       "\xEF\xBB\xBF"
       "7\r9\r\n8",
       {9, 8, 7, 0, 0, 0, 0, 0, 0, 0}},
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
  // Five lines, unsorted, in every spelling the reader takes.
  WriteAll(file, "-2147483648\n+7\n  300\r\n2147483647\n-7");
  ranking.Load();
  ASSERT_EQ(Entries(ranking), t);
  EXPECT_TRUE(ranking.Save());
  EXPECT_EQ(ReadAll(file), "2147483647\n300\n7\n0\n0\n0\n0\n0\n-7\n-2147483648\n");
  EXPECT_EQ(LeftBehind(dir), std::vector<std::string>{});
  EXPECT_EQ(Entries(ranking), t);

  SetEntries(ranking, {});
  ranking.Load();
  EXPECT_EQ(Entries(ranking), t);
}

TEST_F(RankingTest, SavedFileIsReadableByAll) {
  const mode_t oldMask = umask(022);
  ranking.Load();
  ranking.Insert(5);
  umask(oldMask);
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
}

TEST_F(RankingTest, SaveOfAnAllZeroTableWritesTenZeros) {
  ranking.Load();
  EXPECT_TRUE(ranking.Save());
  EXPECT_EQ(ReadAll(file), "0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n");
}

TEST_F(RankingTest, SaveAtExitWritesTheTable) {
  // The saves after each flight fail (no folder yet); the one at exit
  // writes both flights.
  const std::string later = dir + "/later";
  file = later + "/__ranking.dat";
  ranking.path = file.c_str();
  ranking.Load();
  ranking.Insert(30);
  ranking.Insert(40);
  ASSERT_FALSE(fs::exists(file));
  fs::create_directory(later);
  SaveRankingAtExit();
  EXPECT_EQ(ReadAll(file), "40\n30\n0\n0\n0\n0\n0\n0\n0\n0\n");
  // Saved once, counted once.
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
      // Not ours to replace: someone may be feeding it.
      {"the ranking path is a pipe", dir + "/pipe.dat", false,
       [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
      {"the ranking is a link to itself", dir + "/loop.dat", false,
       [](const std::string& p) { fs::create_symlink("loop.dat", p); }},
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
      std::error_code ignored;
      EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(c.path, ignored)));
    }
    const std::string name = fs::path(c.path).filename().string();
    if (fs::is_directory(fs::path(c.path).parent_path())) {
      EXPECT_EQ(LeftBehind(fs::path(c.path).parent_path().string(), name + ".tmp"), std::vector<std::string>{});
    }
  }
  EXPECT_EQ(fs::status(dir + "/pipe.dat").type(), fs::file_type::fifo);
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
    ranking.Load();
    ranking.Insert(123456);
    _exit(ranking.Save() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "Save reported success on a short write";
  EXPECT_EQ(ReadAll(file), oldText);
  EXPECT_EQ(LeftBehind(dir), std::vector<std::string>{});
}

// A process killed at any moment of a save, the lock in its hands or not,
// leaves one whole table on disk, and the next copy saves as usual.
TEST_F(RankingTest, KilledDuringSavesLeavesAWholeTable) {
  ranking.Load();
  ASSERT_TRUE(ranking.Save());

  std::mt19937 random(12345);
  std::uniform_int_distribution<int> delayUs(0, 3000);
  std::string last = ReadAll(file);
  int changes = 0;
  constexpr int kKills = 200;
  for (int i = 0; i < kKills; i++) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ranking.Load();
      // Bounded in case the parent never gets to the kill.
      for (int n = 1; n < 1000000; n++) {
        ranking.Insert(i * 1000000 + n);
      }
      _exit(0);
    }
    if (i % 10 == 0) {
      // Now and then the kill waits for a finished save, so the later kills
      // land among saves even where starting a process is slow (sanitizers).
      for (int waited = 0; waited < 2000 && ReadAll(file) == last; waited++) {
        usleep(1000);
      }
    }
    usleep(static_cast<useconds_t>(delayUs(random)));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::string text = ReadAll(file);
    Ranking read;
    read.path = file.c_str();
    read.Load();
    ASSERT_EQ(text, TableText(Entries(read))) << "after kill " << i << " the file is not ten whole lines";
    changes += text != last ? 1 : 0;
    last = text;
  }
  // The children did save: the table moved on.
  EXPECT_GT(changes, 0);
  // A copy started now saves at once, and clears what the killed ones left.
  ranking.Load();
  const Table before = Entries(ranking);
  const auto started = std::chrono::steady_clock::now();
  ranking.Insert(INT32_MAX);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  EXPECT_EQ(ReadAll(file), TableText({INT32_MAX, before[0], before[1], before[2], before[3], before[4], before[5],
                                      before[6], before[7], before[8]}));
  EXPECT_EQ(LeftBehind(dir), std::vector<std::string>{});
}

// Two copies of the game started in one folder: each loaded the table once,
// then both enter flights. No flight is lost, equal flights from both stay,
// and a flight is never counted twice.
TEST_F(RankingTest, TwoCopiesInTurnsKeepEveryFlight) {
  WriteAll(file, TableText({90, 10, 0, 0, 0, 0, 0, 0, 0, 0}));
  Ranking first;
  Ranking second;
  first.path = second.path = file.c_str();
  first.Load();
  second.Load();
  first.Insert(100);
  second.Insert(50);
  second.Insert(100);
  first.Insert(20);
  const Table expected = {100, 100, 90, 50, 20, 10, 0, 0, 0, 0};
  EXPECT_EQ(ReadAll(file), TableText(expected));
  // Each copy's exit save, in either order, changes nothing more.
  EXPECT_TRUE(second.Save());
  EXPECT_TRUE(first.Save());
  EXPECT_TRUE(second.Save());
  EXPECT_EQ(ReadAll(file), TableText(expected));
  // Both tables in memory are the merged one.
  EXPECT_EQ(Entries(first), expected);
  EXPECT_EQ(Entries(second), expected);
  // The second copy's 100 entered below the first's, so its place is 2.
  EXPECT_EQ(second.PlaceOf(100), 2);
}

// Copies saving at the same moments, each with its own process.
TEST_F(RankingTest, ConcurrentCopiesKeepEveryFlight) {
  constexpr int kCopies = 3;
  // Equal distances across copies on purpose; ten in all fit the table.
  const std::vector<std::vector<std::int32_t>> flights = {{10, 30, 50, 70}, {10, 30, 60}, {10, 40, 80}};
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> children;
  for (int copy = 0; copy < kCopies; copy++) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(go[1]);
      ranking.Load();
      char byte;
      // All start together when the parent closes the pipe.
      if (read(go[0], &byte, 1) != 0) {
        _exit(2);
      }
      bool saved = true;
      for (const std::int32_t distance : flights[copy]) {
        ranking.Insert(distance);
        saved = ranking.Save() && saved;
      }
      SaveRankingAtExit();
      _exit(saved ? 0 : 1);
    }
    children.push_back(child);
  }
  close(go[0]);
  close(go[1]);
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed in copy " << child;
  }
  EXPECT_EQ(ReadAll(file), TableText({80, 70, 60, 50, 40, 30, 30, 10, 10, 10}));
  EXPECT_EQ(LeftBehind(dir), std::vector<std::string>{});
}

// A copy that keeps the lock (stopped in a debugger, a dying disk) must not
// freeze this one: the save gives up after a short wait, keeps the table,
// and the next save brings the flight to disk.
TEST_F(RankingTest, ALockHeldElsewhereDelaysTheSaveWithoutHanging) {
  WriteAll(file, TableText({9, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  ranking.Load();
  {
    LockHeld other(file);
    ASSERT_TRUE(other.held());
    const auto started = std::chrono::steady_clock::now();
    ranking.Insert(70);
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_LT(waited, std::chrono::seconds(4));
    EXPECT_GE(waited, std::chrono::milliseconds(500)) << "gave up without waiting";
    EXPECT_EQ(Entries(ranking), (Table{70, 9, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ReadAll(file), TableText({9, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  }
  ranking.Insert(3);
  EXPECT_EQ(ReadAll(file), TableText({70, 9, 3, 0, 0, 0, 0, 0, 0, 0}));
}

// The temporary file is a new one of our own: a link or a folder of the old
// fixed name is neither written through nor in the way.
TEST_F(RankingTest, OddThingsUnderTheTemporaryNameAreLeftAlone) {
  const std::string victim = dir + "/victim";
  WriteAll(victim, "precious\n");
  fs::create_symlink(victim, file + ".tmp");
  ranking.Load();
  ranking.Insert(12);
  EXPECT_EQ(ReadAll(victim), "precious\n");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
  EXPECT_EQ(ReadAll(file), TableText({12, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(fs::is_symlink(file + ".tmp"));

  fs::remove(file + ".tmp");
  fs::create_directory(file + ".tmp");
  ranking.Insert(15);
  EXPECT_EQ(ReadAll(file), TableText({15, 12, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(fs::is_directory(file + ".tmp"));
}

// What a crash left behind is cleared by the next save, and only that.
TEST_F(RankingTest, LeftoversOfEarlierCrashesAreRemoved) {
  const std::string victim = dir + "/victim";
  WriteAll(victim, "precious\n");
  WriteAll(file + ".tmp.Ab3dE9", "1\n");
  WriteAll(file + ".tmp.00zz00", "");
  const std::vector<std::string> kept = {"__ranking.dat.tmp.Q1w2E3", "__ranking.dat.tmp.Zz9Zz9",
                                         "__ranking.dat.tmp.keep", "__ranking.dat.tmp.keepMe1"};
  fs::create_symlink(victim, dir + "/" + kept[0]);
  fs::create_directory(dir + "/" + kept[1]);
  WriteAll(dir + "/" + kept[2], "not ours\n");
  WriteAll(dir + "/" + kept[3], "not ours\n");
  ranking.Load();
  {
    // While another copy holds the lock, its temporary file may be in use.
    LockHeld other(file);
    ASSERT_TRUE(other.held());
    ranking.Insert(1);
    EXPECT_TRUE(fs::exists(file + ".tmp.Ab3dE9"));
  }
  ranking.Insert(2);
  EXPECT_EQ(LeftBehind(dir), kept);
  EXPECT_EQ(ReadAll(victim), "precious\n");
  EXPECT_EQ(ReadAll(file), TableText({2, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// Everything the game said on stderr while fn ran.
template <typename Fn>
std::string Said(Fn fn) {
  testing::internal::CaptureStderr();
  fn();
  return testing::internal::GetCapturedStderr();
}

int Lines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// A ranking the player keeps elsewhere through a link of their own stays
// linked: the file it points to is updated and keeps its mode, and nothing
// is left beside either.
TEST_F(RankingTest, ThePlayersOwnLinkIsFollowed) {
  const std::string store = dir + "/store";
  fs::create_directory(store);
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link, what it points to
    std::string target;
  };
  const Case cases[] = {
      {"a relative link", {{"__ranking.dat", "store/a.dat"}}, store + "/a.dat"},
      {"an absolute link", {{"__ranking.dat", store + "/b.dat"}}, store + "/b.dat"},
      {"a link to a link", {{"__ranking.dat", "hop.dat"}, {"hop.dat", "store/c.dat"}}, store + "/c.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [link, to] : c.links) {
      fs::remove(dir + "/" + link);
      fs::create_symlink(to, dir + "/" + link);
    }
    WriteAll(c.target, TableText({40, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    fs::permissions(c.target, fs::perms::owner_read | fs::perms::owner_write);
    // Root may give the file to any group; the save keeps it.
    const gid_t group = geteuid() == 0 ? 65534 : getegid();
    ASSERT_EQ(chown(c.target.c_str(), static_cast<uid_t>(-1), group), 0);
    ranking.Load();
    EXPECT_EQ(Said([] { ranking.Insert(41); }), "");
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(ReadAll(c.target), TableText({41, 40, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(fs::status(c.target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    struct stat info {};
    ASSERT_EQ(stat(c.target.c_str(), &info), 0);
    EXPECT_EQ(info.st_gid, group);
    EXPECT_EQ(info.st_uid, geteuid());
    EXPECT_EQ(LeftBehind(store, fs::path(c.target).filename().string()), std::vector<std::string>{});
    EXPECT_EQ(LeftBehind(dir), std::vector<std::string>{});
  }
}

// A link planted in a folder others can write to must not make the game
// overwrite a file it never wrote: the save is refused, the file left as it
// is, the table kept in memory, and the reason said once however often the
// game tries again.
TEST_F(RankingTest, LinksTheGameMustNotWriteThroughAreRefused) {
  const std::string victim = dir + "/victim";
  const std::string shellRc = "# ~/.bashrc\nexport PATH=$HOME/bin:$PATH\n";
  constexpr uid_t kSomeoneElse = 65534;
  const bool root = geteuid() == 0;
  struct Case {
    const char* name;
    bool needsRoot;  // only root can give a file to another user
    void (*prepare)(const std::string& link, const std::string& victim, const std::string& text);
    const char* reason;
  };
  const Case cases[] = {
      {"a file that is not a ranking", false,
       [](const std::string& link, const std::string& v, const std::string& text) {
         WriteAll(v, text);
         fs::create_symlink(v, link);
       },
       "did not write"},
      {"a link that leads nowhere", false,
       [](const std::string& link, const std::string& v, const std::string&) { fs::create_symlink(v, link); },
       "leads nowhere"},
      {"a link to a folder", false,
       [](const std::string& link, const std::string& v, const std::string&) {
         fs::create_directory(v);
         fs::create_symlink(v, link);
       },
       "other than a file"},
      {"a ranking of another user", true,
       [](const std::string& link, const std::string& v, const std::string&) {
         WriteAll(v, "9\n8\n");
         ASSERT_EQ(chown(v.c_str(), kSomeoneElse, kSomeoneElse), 0);
         fs::create_symlink(v, link);
       },
       "file of another user"},
      {"a link of another user", true,
       [](const std::string& link, const std::string& v, const std::string&) {
         WriteAll(v, "9\n8\n");
         fs::create_symlink(v, link);
         ASSERT_EQ(lchown(link.c_str(), kSomeoneElse, kSomeoneElse), 0);
       },
       "link of another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && !root) {
      std::cout << "skipped: " << c.name << " (only root can give a file to another user)\n";
      continue;
    }
    fs::remove_all(victim);
    fs::remove(file);
    ranking = Ranking{};
    ranking.path = file.c_str();
    c.prepare(file, victim, shellRc);
    const fs::file_status before = fs::symlink_status(victim);
    const std::string text = fs::is_regular_file(before) ? ReadAll(victim) : "";
    const std::string said = Said([] {
      ranking.Insert(120);
      ranking.RetrySave(1000);
      ranking.RetrySave(1000 + Ranking::kRetryMs);
      SaveRankingAtExit();
    });
    EXPECT_EQ(Lines(said), 1) << said;
    EXPECT_NE(said.find(c.reason), std::string::npos) << said;
    EXPECT_NE(said.find("__ranking.dat"), std::string::npos) << said;
    EXPECT_EQ(ranking.entries[0], 120);
    EXPECT_EQ(ranking.unsavedCount, 1);
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(fs::symlink_status(victim).type(), before.type());
    if (fs::is_regular_file(before)) {
      EXPECT_EQ(ReadAll(victim), text);
      EXPECT_EQ(fs::status(victim).permissions(), before.permissions());
    }
    EXPECT_EQ(LeftBehind(dir), std::vector<std::string>{});
    EXPECT_EQ(LeftBehind(dir, "victim"), std::vector<std::string>{});
  }
}

// Whatever sits where copies of the game once kept a lock file (a folder, a
// pipe, a link, a file nobody may read) cannot stop a save: copies take
// turns by locking the folder itself.
TEST_F(RankingTest, NothingAtTheOldLockPathStopsASave) {
  const std::string victim = dir + "/victim";
  struct Case {
    const char* name;
    void (*prepare)(const std::string& lock, const std::string& victim);
  };
  const Case cases[] = {
      {"a folder", [](const std::string& lock, const std::string&) { fs::create_directories(lock + "/x"); }},
      {"a pipe", [](const std::string& lock, const std::string&) { ASSERT_EQ(mkfifo(lock.c_str(), 0644), 0); }},
      {"a link", [](const std::string& lock, const std::string& v) { fs::create_symlink(v, lock); }},
      {"an unreadable file",
       [](const std::string& lock, const std::string&) {
         WriteAll(lock, "");
         fs::permissions(lock, fs::perms::none);
       }},
  };
  // As an ordinary user: root would read the unreadable file.
  EXPECT_TRUE(RunAsOrdinaryUser(dir, [&] {
    int distance = 10;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      fs::remove_all(file + ".lock");
      WriteAll(victim, "precious\n");
      c.prepare(file + ".lock", victim);
      ranking.Load();
      ++distance;
      EXPECT_EQ(Said([distance] { ranking.Insert(distance); }), "");
      EXPECT_EQ(ranking.unsavedCount, 0);
      EXPECT_EQ(ReadAll(file).substr(0, 3), std::to_string(distance) + "\n");
      EXPECT_EQ(ReadAll(victim), "precious\n");
    }
  }));
}

// Another copy keeps its turn while this one's flight enters; once it lets
// go, the flight reaches the disk within a few seconds with no further
// flight and no exit, so a crash then loses nothing. Said once each way.
TEST_F(RankingTest, AFlightKeptByABusyFolderIsSavedOnceTheFolderIsFree) {
  WriteAll(file, TableText({9, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  ranking.Load();
  std::string said;
  {
    LockHeld other(file);
    ASSERT_TRUE(other.held());
    said += Said([] {
      ranking.Insert(70);
      ranking.RetrySave(5000);  // starts the wait
      ranking.RetrySave(5000 + Ranking::kRetryMs);
    });
    EXPECT_EQ(ReadAll(file), TableText({9, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ranking.unsavedCount, 1);
  }
  said += Said([] {
    ranking.RetrySave(5000 + 2 * Ranking::kRetryMs - 1);
    EXPECT_EQ(ranking.unsavedCount, 1) << "tried again before its time";
    ranking.RetrySave(5000 + 2 * Ranking::kRetryMs);
  });
  EXPECT_EQ(ReadAll(file), TableText({70, 9, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(ranking.unsavedCount, 0);
  EXPECT_EQ(Lines(said), 2) << said;
  EXPECT_NE(said.find("busy"), std::string::npos) << said;
  EXPECT_NE(said.find("saved again"), std::string::npos) << said;
  // Nothing unsaved: no more tries.
  const ino_t saved = Inode(file);
  ranking.RetrySave(5000 + 5 * Ranking::kRetryMs);
  EXPECT_EQ(Inode(file), saved);
}

// The table deleted or emptied while the game runs (a new day at the
// stand): a flight that would not have entered the old table enters the
// new one.
TEST_F(RankingTest, ATableEmptiedWhileTheGameRunsTakesTheNextFlight) {
  const Table full = {900, 800, 700, 600, 500, 400, 300, 200, 150, 100};
  for (const char* how : {"deleted", "truncated"}) {
    SCOPED_TRACE(how);
    WriteAll(file, TableText(full));
    ranking.Load();
    if (std::string(how) == "deleted") {
      fs::remove(file);
    } else {
      WriteAll(file, "");
    }
    ranking.Insert(50);
    EXPECT_EQ(ReadAll(file), TableText({50, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Entries(ranking), (Table{50, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ranking.PlaceOf(50), 1);
  }
}

// A table saved by hand with CR line ends or a byte-order mark keeps every
// entry through the next save.
TEST_F(RankingTest, AHandEditedTableKeepsEveryEntryThroughASave) {
  const std::string texts[] = {"500\r400\r300\r",
                               "\xEF\xBB\xBF"
                               "500\r\n400\r\n300\r\n"};
  for (const std::string& text : texts) {
    WriteAll(file, text);
    ranking.Load();
    SaveRankingAtExit();
    EXPECT_EQ(ReadAll(file), TableText({500, 400, 300, 0, 0, 0, 0, 0, 0, 0}));
  }
}

// A folder the game may not write to (root may write anywhere, so this runs
// as an ordinary user): the flight is kept, said once, and saved once the
// folder can be written again.
TEST_F(RankingTest, AFolderThatCannotBeWrittenKeepsTheFlightUntilItCan) {
  const bool passed = RunAsOrdinaryUser(dir, [this] {
    WriteAll(file, TableText({9, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    ranking.Load();
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    const std::string failed = Said([] {
      ranking.Insert(33);
      ranking.RetrySave(100);
      ranking.RetrySave(100 + Ranking::kRetryMs);
    });
    EXPECT_EQ(Lines(failed), 1) << failed;
    EXPECT_NE(failed.find("Permission denied"), std::string::npos) << failed;
    EXPECT_EQ(ReadAll(file), TableText({9, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    fs::permissions(dir, fs::perms::owner_all);
    const std::string again = Said([] { ranking.RetrySave(100 + 2 * Ranking::kRetryMs); });
    EXPECT_NE(again.find("saved again"), std::string::npos) << again;
    EXPECT_EQ(ReadAll(file), TableText({33, 9, 0, 0, 0, 0, 0, 0, 0, 0}));
  });
  EXPECT_TRUE(passed);
}

}  // namespace
