// The process: the ranking is loaded before anything else and written again
// at exit, then the game runs. `--verify FILE…` re-flies replays instead,
// before anything of the game or SDL starts; `--replay FILE` shows one in
// the window.
#include <cstdlib>
#include <cstring>

#include "app/game.h"
#include "app/posix/replay_store.h"
#include "app/posix/verifier.h"
#include "replay/flight_tape.h"
#include "replay/replay_show.h"
#include "screens/ranking.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--verify") == 0) {
    return RunVerifier(argc - 2, argv + 2);
  }
  if (argc == 3 && std::strcmp(argv[1], "--replay") == 0) {
    return ShowReplayFile(argv[2]);
  }
  ranking.Load();
  std::atexit(SaveRankingAtExit);
  // Every flight that reaches the result screen is kept beside the ranking.
  ReplayStore replays(ranking.path);
  return GameMain([&replays](Game& game) {
    game.recorder = std::make_unique<FlightRecorder>();
    game.keepFlight = [&replays](std::vector<std::uint8_t>&& replay) {
      replays.Keep(std::move(replay), gameContext.lastDistance);
    };
  });
}
