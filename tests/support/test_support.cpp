#include "test_support.h"

#include <stdlib.h>

#include <cstdio>
#include <system_error>

#include "app/game.h"
#include "app/plat/platform.h"
#include "app/records.h"
#include "app/state/game_context.h"
#include "app/state/keys.h"
#include "app/state/sound_bank.h"
#include "pigeon/pigeon.h"
#include "screens/anim_test_screen.h"
#include "screens/narrator.h"
#include "screens/ranking.h"

void FreshProcess() {
  ResetPlatform();
  ResetGameRecords();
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
