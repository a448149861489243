#include "app/game.h"

#include "app/plat/platform.h"
#include "app/records.h"
#include "app/state/keys.h"
#include "app/state/settings.h"
#include "app/state/sound_bank.h"
#include "app/state/ticks.h"
#include "pigeon/pigeon.h"
#include "screens/anim_test_screen.h"
#include "screens/narrator.h"
#include "screens/ranking.h"
#include "screens/result_screen.h"
#include "screens/title_screen.h"

Game::Game() = default;
Game::~Game() = default;

int StartUp(Game& game) {
  if (PlatInit(640, 480, 16, 60, true, false) != 0) {
    return 1;
  }
  gameContext.scene = SceneTitle;
  // The only tick before the loop. The first frame spans the loading below
  // and, like any stall, counts as one long frame at most.
  gameContext.now = PlatNowMs();
  gameContext.fontSmall = PlatCreateFont(20);
  gameContext.fontLarge = PlatCreateFont(70);
  PlatLoadFrames("images/game/crow.png", 4, 4, 1, 32, 32, gameContext.crowFrames);
  LoadSounds();
  gameContext.exhibition = 1;
  gameContext.debug = false;
  ReadSettings();
  PlatUseBackBuffer();
  game.pigeon = std::make_unique<Pigeon>();
  game.result.resultTick = 0;
  game.result.resultFresh = true;
  return 0;
}

void ShutDown(Game& game) {
  PlatEnd();
  game.pigeon.reset();
}

bool RunFrame(Game& game) {
  PlatClear();
  UpdateKeyPhases();
  PushVolumes();
  StepMusicFade();
  const std::int32_t t = PlatNowMs();
  gameContext.frameMs = RuleFrameMs(TicksSince(t, gameContext.now));
  gameContext.now = t;
  ranking.RetrySave(t);
  if (keyD == KeyReleased) {
    gameContext.debug = !gameContext.debug;
  }
  switch (gameContext.scene) {
    case SceneTitle:
      if (gameContext.exhibition == 1) {
        gameContext.retriesUsed = 0;
      }
      soundBank.musicFadingOut = true;
      game.pigeon->Draw();
      TitleScreen();
      break;
    case ScenePlay:
      game.pigeon->Update();
      game.pigeon->Draw();
      break;
    case SceneResult:
      ResultScreen(game.result, *game.pigeon);
      break;
    case SceneAnimTest:
      AnimTestScreen();
      break;
    case SceneQuit:
      ShutDown(game);
      return false;
    default:
      break;
  }
  PlatFlip();
  return true;
}

int StartAfresh(Game& game) {
  SaveRankingAtExit();
  ResetGameRecords();
  ranking.Load();
  game.pigeon.reset();
  game.result = ResultState{};
  return StartUp(game);
}

int GameMain() {
  Game game;
  if (StartUp(game) != 0) {
    return 1;
  }
  while (PlatPump() == 0) {
    if (!RunFrame(game)) {
      return 0;
    }
  }
  ShutDown(game);
  return 0;
}
