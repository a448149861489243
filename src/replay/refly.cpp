#include "replay/refly.h"

#include <memory>

#include "app/game.h"
#include "app/records.h"
#include "pigeon/pigeon.h"
#include "replay/flight_digest.h"
#include "replay/flight_start.h"
#include "replay/flight_tape.h"

namespace {

// The machine's handles stay as the game loaded them: fonts, pictures and
// sounds are the platform's, not the flight's.
void KeepHandles(const GameRecords& saved) {
  gameContext.fontSmall = saved.gameContext.fontSmall;
  gameContext.fontLarge = saved.gameContext.fontLarge;
  for (int i = 0; i < 4; ++i) {
    gameContext.crowFrames[i] = saved.gameContext.crowFrames[i];
  }
  soundBank.soundBgm = saved.soundBank.soundBgm;
  soundBank.soundDamage = saved.soundBank.soundDamage;
  soundBank.soundEnter = saved.soundBank.soundEnter;
  soundBank.soundHint = saved.soundBank.soundHint;
}

}  // namespace

ReflyResult Refly(const std::uint8_t* bytes, std::size_t size) {
  Game flight;
  flight.pigeon = std::make_unique<Pigeon>();
  return Refly(bytes, size, flight, nullptr);
}

ReflyResult Refly(const std::uint8_t* bytes, std::size_t size, Game& flight, ReflyShow* show) {
  ReflyResult result;
  Replay replay;
  if (!ReadReplay(bytes, size, replay, result.reason)) {
    return result;
  }
  const GameRecords saved = SaveGameRecords();
  ResetGameRecords();
  KeepHandles(saved);
  ApplyFlightStart(replay.start, *flight.pigeon);
  flight.flying = false;
  flight.result = ResultState{};
  gameContext.scene = ScenePlay;
  FlightPlayer player(replay);
  PlayAnswers(&player, replay.seed);
  bool stopped = false;
  while (gameContext.scene == ScenePlay && player.problem.empty()) {
    if (show != nullptr && !show->BeforeFrame()) {
      stopped = true;
      break;
    }
    RunFrame(flight);
  }
  result.frames = player.frames;
  result.distance = gameContext.lastDistance;
  result.digest = DigestFlight(*flight.pigeon);
  if (stopped) {
    result.reason = "stopped";
  } else if (!player.problem.empty()) {
    result.reason = player.problem;
  } else if (gameContext.scene != SceneResult) {
    result.reason = "left before the result screen";
  } else if (const std::string left = player.Leftover(); !left.empty()) {
    result.reason = left;
  } else if (result.distance != replay.distance) {
    result.reason = "flies " + std::to_string(result.distance) + " m, claims " + std::to_string(replay.distance) + " m";
  } else {
    result.valid = true;
  }
  RestoreGameRecords(saved);
  return result;
}
