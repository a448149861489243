// Puts the fake platform and every process-wide record of the game back to
// how a fresh process starts, so each test begins from the same state.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/game_context.h"
#include "app/keys.h"
#include "app/sound_bank.h"
#include "fake_platform.h"
#include "pigeon/pigeon.h"
#include "screens/anim_test_screen.h"
#include "screens/narrator.h"
#include "screens/ranking.h"

void FakeReset() {
  fake = FakePlatform{};
  gameContext = GameContext{};
  keySpace = KeyUp;
  keyEsc = KeyUp;
  keyD = KeyUp;
  soundBank = SoundBank{};
  narratorMemory = NarratorMemory{};
  fpsCounter = FpsCounter{};
  animTest = AnimTestState{};
  ranking = Ranking{};
  // A result screen reached in a test saves the table: keep that out of the
  // working folder. A save adds to the table on disk, so each test starts
  // without one, as a fresh stand does.
  static const std::string scratch = [] {
    std::atexit([] {
      const std::string path = "/tmp/myupo_test_ranking_" + std::to_string(getpid()) + ".dat";
      unlink(path.c_str());
      unlink((path + ".lock").c_str());
    });
    return "/tmp/myupo_test_ranking_" + std::to_string(getpid()) + ".dat";
  }();
  unlink(scratch.c_str());
  ranking.path = scratch.c_str();
}
