#include "test_support.h"

#include <cstdio>
#include <stdlib.h>

#include <system_error>

#include "app/game.h"
#include "app/game_context.h"
#include "app/keys.h"
#include "app/platform.h"
#include "app/sound_bank.h"
#include "pigeon/pigeon.h"
#include "screens/anim_test_screen.h"
#include "screens/narrator.h"
#include "screens/ranking.h"

ScratchDir::ScratchDir(const char* tag) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(tag) + "_XXXXXX")).string();
  if (::mkdtemp(pattern.data()) != nullptr) {
    path = pattern;
  }
}

ScratchDir::~ScratchDir() {
  if (!path.empty()) {
    std::error_code error;
    std::filesystem::remove_all(path, error);
  }
}

WorkingDir::WorkingDir(const std::filesystem::path& folder) : previous(std::filesystem::current_path()) {
  std::filesystem::current_path(folder);
}

WorkingDir::~WorkingDir() {
  std::error_code error;
  std::filesystem::current_path(previous, error);
}

void FreshProcess() {
  ResetPlatform();
  gameContext = GameContext{};
  keySpace = KeyUp;
  keyEsc = KeyUp;
  keyD = KeyUp;
  soundBank = SoundBank{};
  narratorMemory = NarratorMemory{};
  fpsCounter = FpsCounter{};
  animTest = AnimTestState{};
  ranking = Ranking{};
  // A result screen reached in a test saves the table. A save adds to the
  // table on disk, so each test starts without one, as a fresh stand does.
  static const ScratchDir processScratch("myupo_ranking");
  static const std::string rankingPath = processScratch.File("ranking.dat");
  std::remove(rankingPath.c_str());
  ranking.path = rankingPath.c_str();
}

void SetKeys(FrameKeys keys) {
  SetPlatformKey(ScanSpace, keys.space);
  SetPlatformKey(ScanEsc, keys.esc);
  SetPlatformKey(ScanD, keys.d);
}

bool LoopFrame(Game& game, int ms, FrameKeys keys) {
  SetPlatformClock(PlatformClock() + ms);
  SetKeys(keys);
  return RunFrame(game);
}

void AdvancePlayClock(int ms) {
  gameContext.frameMs = ms;
  gameContext.now += ms;
  SetPlatformClock(gameContext.now);
}
