#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "app/game.h"
#include "app/records.h"
#include "fake_platform.h"
#include "support/test_support.h"

namespace {

// The names of the records that are equal in a and b (equal set), or that
// differ (equal unset).
std::string Names(const GameRecords& a, const GameRecords& b, bool equal) {
  std::string names;
#define MYUPO_COMPARE_RECORD(type, name) \
  if ((a.name == b.name) == equal) {     \
    names += " " #name;                  \
  }
  MYUPO_GAME_RECORDS(MYUPO_COMPARE_RECORD)
#undef MYUPO_COMPARE_RECORD
  return names;
}

// Plays a run that leaves a mark on every record: the debug overlay and its
// frame counter, a flight dived into the ground with the narrator and the
// music, the result screen entering the distance, the animation test
// screen, and keys held at the end.
void PlayARun(Game& game) {
  fake.nowMs = 1000;
  if (StartUp(game) != 0) {
    std::fprintf(stderr, "start-up failed\n");
    std::exit(2);
  }
  FrameStepper frames(game);
  frames.Step(16, {.d = true});
  frames.Step();
  frames.Step(16, {.space = true});
  frames.Step();
  frames.StepUntil([] { return gameContext.scene == SceneResult; }, 5000, 16, {.space = true});
  frames.Steps(10);
  gameContext.scene = SceneAnimTest;
  frames.Steps(2, 16, {.space = true, .esc = true, .d = true});
}

// Runs in a process of its own, started afresh (gtest's threadsafe death
// tests execute the test binary again): what it holds before the run is a
// fresh process's every record. Exits 0 when the run changed every record
// and the reset brought each one back.
[[noreturn]] void ResetAfterARunAsInAFreshProcess() {
  const GameRecords fresh = SaveGameRecords();
  const ScratchDir dir("myupo_records");
  const WorkingDir inDir(dir.path);
  const std::string rankingPath = dir.File("ranking.dat");
  ranking.path = rankingPath.c_str();
  Game game;
  PlayARun(game);
  const GameRecords played = SaveGameRecords();
  ResetGameRecords();
  const GameRecords reset = SaveGameRecords();
  const std::string untouched = Names(fresh, played, true);
  const std::string notReset = Names(fresh, reset, false);
  if (!untouched.empty()) {
    std::fprintf(stderr, "the run left these as a fresh process has them:%s\n", untouched.c_str());
  }
  if (!notReset.empty()) {
    std::fprintf(stderr, "after the reset these differ from a fresh process's:%s\n", notReset.c_str());
  }
  std::exit(untouched.empty() && notReset.empty() ? 0 : 1);
}

TEST(GameRecordsTest, AResetEqualsAFreshProcessRecordByRecord) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ResetAfterARunAsInAFreshProcess(), testing::ExitedWithCode(0), "");
}

// A saved copy put back after another run gives the game back as it was.
TEST(GameRecordsTest, RestoringASavedCopyUndoesARun) {
  FreshProcess();
  const ScratchDir dir("myupo_records");
  const WorkingDir inDir(dir.path);
  gameContext.retriesUsed = 1;
  keyD = KeyHeld;
  const GameRecords before = SaveGameRecords();
  Game game;
  PlayARun(game);
  EXPECT_NE(SaveGameRecords(), before);
  RestoreGameRecords(before);
  EXPECT_EQ(SaveGameRecords(), before);
  EXPECT_EQ(gameContext.retriesUsed, 1);
  EXPECT_EQ(keyD, KeyHeld);
}

// Every record the rules declare for the whole process (an `extern` in a
// header of theirs or of the state they share) is in the list, so no reset
// can leave one behind.
TEST(GameRecordsTest, EveryProcessWideRecordOfTheRulesIsListed) {
  const std::filesystem::path src = std::filesystem::path(MYUPO_SOURCE_DIR) / "src";
  std::ifstream listFile(src / "app/records.h");
  std::stringstream list;
  list << listFile.rdbuf();
  const std::regex declaration(R"(^extern\s+(\w+)\s+(\w+)\s*;)");
  int found = 0;
  for (const char* folder : {"app/state", "pigeon", "world", "screens"}) {
    for (const auto& entry : std::filesystem::directory_iterator(src / folder)) {
      if (entry.path().extension() != ".h") {
        continue;
      }
      std::ifstream header(entry.path());
      std::string line;
      while (std::getline(header, line)) {
        std::smatch m;
        if (std::regex_search(line, m, declaration)) {
          ++found;
          const std::string item = "X(" + m[1].str() + ", " + m[2].str() + ")";
          EXPECT_NE(list.str().find(item), std::string::npos) << entry.path() << " declares " << line;
        }
      }
    }
  }
  EXPECT_GE(found, 9);  // the nine records the game has today at least
}

}  // namespace
