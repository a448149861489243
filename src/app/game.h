// The entry routine and the frame loop. Start-up and one frame are separate
// operations so a test can drive the real loop frame by frame.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/board/board_rules.h"
#include "app/state/game_context.h"

struct Pigeon;
struct FlightRecorder;

struct Game {
  std::unique_ptr<Pigeon> pigeon;
  ResultState result;
  bool flying = false;  // a flight began and has not ended yet
  // Set: every flight is recorded, and each that reaches the result screen
  // is handed to keepFlight as a replay file.
  std::unique_ptr<FlightRecorder> recorder;
  std::function<void(std::vector<std::uint8_t>&&)> keepFlight;
  // Set and true: the title shows this shared board's ten best instead of
  // the local table (display only: nothing of a flight depends on it).
  std::function<bool(SharedTop&)> sharedTop;
  // Drawn over every frame, last (a demo's line).
  std::function<void()> overlay;
  // Before each frame of GameMain's loop: true when it ran the frame itself
  // (a demo's), so the game's own frame does not run.
  std::function<bool(Game&)> beforeFrame;
  Game();
  ~Game();
};

// Everything before the first frame. Returns nonzero when the display could
// not be set up (the cause is on stderr).
int StartUp(Game& game);

// One frame. Returns false when the run ended in it (Esc on the title):
// the platform is shut down and the pigeon destroyed, nothing presented.
bool RunFrame(Game& game);

// The platform reported quit: shut down and destroy the pigeon.
void ShutDown(Game& game);

// After a run ended (RunFrame returned false): the ranking saved as at a
// process's exit, every game-wide record back as a fresh process has it,
// the ranking read again, and StartUp, whose result it returns. A page,
// which has nowhere to quit to, starts the game afresh this way.
int StartAfresh(Game& game);

// Start-up, frames while the platform reports no quit, shutdown. Returns the
// process exit code: 0, or 1 when there is no display to play on. prepare,
// when given, sets the game up after start-up (its replays kept, say).
int GameMain(const std::function<void(Game&)>& prepare = nullptr);
