/*
 * Flies a replay again through the game's own frames. Start reads and checks the bytes, saves the
 * records and sets them to the flight's start. Step runs one frame per call, and Finish judges the
 * flight and puts the saved records back. Refly drives the three in a loop and, when given a
 * ReflyShow, asks it before each frame whether to go on. Step and Finish do nothing until a Start
 * has succeeded.
 */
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
  // Start applies the flight's start to *flight->pigeon, so a Game needs its pigeon before it is
  // flown.
  flight.pigeon = std::make_unique<Pigeon>();
  return Refly(bytes, size, flight, nullptr);
}

Reflight::Reflight() = default;
Reflight::~Reflight() {
  // Dropping a running re-flight still restores the records, as a stopped flight.
  if (running) {
    Finish(true);
  }
}

bool Reflight::Start(const std::uint8_t* bytes, std::size_t size, Game& game, std::string& reason) {
  if (!ReadReplay(bytes, size, replay, reason)) {
    return false;
  }
  // Refused before a frame is flown or shown (a demo, the board's worker):
  // decoding alone costs little next to flying. The tape's own count at
  // the flight's end agrees.
  if (BytesAfterLastAnswer(replay) > 0) {
    reason = kBytesAfterLastAnswer;
    return false;
  }
  flight = &game;
  saved = SaveGameRecords();
  // The reset comes before KeepHandles and ApplyFlightStart, or it would wipe the platform's
  // handles and the flight's start.
  ResetGameRecords();
  KeepHandles(saved);
  ApplyFlightStart(replay.start, *flight->pigeon);
  flight->flying = false;
  flight->result = ResultState{};
  gameContext.scene = ScenePlay;
  player = std::make_unique<FlightPlayer>(replay);
  PlayAnswers(player.get(), replay.seed);
  running = true;
  return true;
}

bool Reflight::Step() {
  // No frame runs once the flight has left play or the player has reported a problem.
  if (!running || gameContext.scene != ScenePlay || !player->problem.empty()) {
    return false;
  }
  RunFrame(*flight);
  return gameContext.scene == ScenePlay && player->problem.empty();
}

ReflyResult Reflight::Finish(bool stopped) {
  ReflyResult result;
  if (!running) {
    result.reason = "not started";
    // Never started, so no record is touched and nothing is restored.
    return result;
  }
  running = false;
  result.frames = player->frames;
  result.distance = gameContext.lastDistance;
  // Distance and digest are read before RestoreGameRecords puts back the records from before
  // Start.
  result.digest = DigestFlight(*flight->pigeon);
  // Only the first failing check gives the reason. The flight is valid only if it was not stopped
  // and had no player problem, reached the result screen, left no answer over and flew the claimed
  // distance.
  if (stopped) {
    result.reason = "stopped";
  } else if (!player->problem.empty()) {
    result.reason = player->problem;
  } else if (gameContext.scene != SceneResult) {
    result.reason = "left before the result screen";
  } else if (const std::string left = player->Leftover(); !left.empty()) {
    result.reason = left;
  } else if (result.distance != replay.distance) {
    result.reason = "flies " + std::to_string(result.distance) + " m, claims " + std::to_string(replay.distance) + " m";
  } else {
    result.valid = true;
  }
  RestoreGameRecords(saved);
  return result;
}

ReflyResult Refly(const std::uint8_t* bytes, std::size_t size, Game& flight, ReflyShow* show) {
  Reflight reflight;
  ReflyResult refused;
  if (!reflight.Start(bytes, size, flight, refused.reason)) {
    return refused;
  }
  for (;;) {
    // A show that declines a frame ends the flight as stopped, which is never valid.
    if (show != nullptr && !show->BeforeFrame()) {
      return reflight.Finish(true);
    }
    if (!reflight.Step()) {
      return reflight.Finish(false);
    }
  }
}
