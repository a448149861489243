#include "app/game.h"

#include "app/plat/platform.h"
#include "app/records.h"
#include "app/state/answers.h"
#include "app/state/keys.h"
#include "app/state/settings.h"
#include "app/state/sound_bank.h"
#include "app/state/ticks.h"
#include "pigeon/pigeon.h"
#include "replay/flight_start.h"
#include "replay/flight_tape.h"
#include "screens/anim_test_screen.h"
#include "screens/narrator.h"
#include "screens/ranking.h"
#include "screens/result_screen.h"
#include "screens/title_screen.h"

int StartUp(Game& game) {
  if (PlatInit(640, 480, 16, 60, true, false) != 0) {
    return 1;
  }
  gameContext.scene = SceneTitle;
  // The only tick before the loop. The first frame spans the loading below
  // and, like any stall, counts as one long frame at most.
  gameContext.now = AskClock();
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

namespace {

std::uint64_t SplitMix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15u);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return z ^ (z >> 31);
}

// The flight's first frame: its seed, and its recording when flights are
// recorded (never while a re-flight plays its answers). The seed is the one
// question to the machine: a shared board hands out seeds once each, so the
// id comes from the seed rather than from seeds of its own.
void BeginFlight(Game& game) {
  game.flying = true;
  const bool record = game.recorder && answers.playing == nullptr;
  const std::uint64_t seed = AskSeed();
  if (record) {
    std::uint8_t id[16] = {};
    std::uint64_t state = seed ^ 0x6d79757069643a00u;  // apart from the flight's own draws
    for (int half = 0; half < 2; ++half) {
      const std::uint64_t bits = SplitMix(state);
      for (int i = 0; i < 8; ++i) {
        id[half * 8 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
      }
    }
    game.recorder->Begin(id, seed, CaptureFlightStart(*game.pigeon));
    answers.recording = game.recorder.get();
  }
}

// After the frame that left the flight: kept when it reached the result
// screen, not when it was left with Esc.
void EndFlight(Game& game) {
  game.flying = false;
  if (!game.recorder || answers.recording != game.recorder.get()) {
    return;
  }
  answers.recording = nullptr;
  if (gameContext.scene == SceneResult) {
    std::vector<std::uint8_t> replay = game.recorder->Finish(gameContext.lastDistance);
    if (!replay.empty() && game.keepFlight) {
      game.keepFlight(std::move(replay));
    }
  }
}

}  // namespace

Game::Game() = default;
Game::~Game() = default;

bool RunFrame(Game& game) {
  if (gameContext.scene == ScenePlay && !game.flying) {
    BeginFlight(game);
  }
  AskFrame();
  PlatClear();
  UpdateKeyPhases();
  PushVolumes();
  StepMusicFade();
  const std::int32_t t = AskClock();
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
      if (SharedTop shared; game.sharedTop && game.sharedTop(shared)) {
        TitleScreen(&shared);
      } else {
        TitleScreen();
      }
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
  if (game.overlay) {
    game.overlay();
  }
  PlatFlip();
  if (game.flying && gameContext.scene != ScenePlay) {
    EndFlight(game);
  }
  return true;
}

int StartAfresh(Game& game) {
  SaveRankingAtExit();
  ResetGameRecords();
  ranking.Load();
  game.pigeon.reset();
  game.result = ResultState{};
  game.flying = false;
  return StartUp(game);
}

int GameMain(const std::function<void(Game&)>& prepare) {
  Game game;
  if (StartUp(game) != 0) {
    return 1;
  }
  if (prepare) {
    prepare(game);
  }
  while (PlatPump() == 0) {
    if (game.beforeFrame && game.beforeFrame(game)) {
      continue;
    }
    if (!RunFrame(game)) {
      return 0;
    }
  }
  ShutDown(game);
  return 0;
}
