// Flying a replay again: the flight's start put into the rules' records,
// then the game's own frames, drawing included, with every answer taken
// from the replay, until the flight reaches the result screen. What the
// platform under it draws or plays is its own affair: nothing for a
// verifier, the window for a replay shown to a player. Every record is as
// it was before when it returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "app/records.h"
#include "replay/replay_file.h"

struct Game;
struct FlightPlayer;

struct ReflyResult {
  bool valid = false;
  std::int32_t distance = 0;  // flown, whole metres
  std::string reason;         // why it is not valid, one line
  std::uint64_t digest = 0;   // of the records after the flight (replay/flight_digest.h)
  std::uint32_t frames = 0;
};

// On a fresh Game of its own (its pigeon made on the platform linked).
ReflyResult Refly(const std::uint8_t* bytes, std::size_t size);

// Hooks for a re-flight shown as it goes: before each frame, false stops it.
struct ReflyShow {
  virtual ~ReflyShow() = default;
  virtual bool BeforeFrame() = 0;
};

// On a Game whose pigeon the caller made; show may be null.
ReflyResult Refly(const std::uint8_t* bytes, std::size_t size, Game& flight, ReflyShow* show);

// A re-flight a frame at a time, for a caller that runs frames of its own
// around it (a demo on the title).
struct Reflight {
  Replay replay;
  std::unique_ptr<FlightPlayer> player;
  GameRecords saved;
  Game* flight = nullptr;
  bool running = false;

  Reflight();
  ~Reflight();
  // False, with reason, when the bytes are no replay; else the records are
  // the flight's start until Finish.
  bool Start(const std::uint8_t* bytes, std::size_t size, Game& game, std::string& reason);
  // One frame of the flight; false once it ended or went out of step.
  bool Step();
  // The result (stopped: ended before the flight did), every record back as
  // before Start.
  ReflyResult Finish(bool stopped);
};
