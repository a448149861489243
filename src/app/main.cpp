// The process: the ranking is loaded before anything else and written again
// at exit, then the game runs. `--verify FILE…` re-flies replays instead,
// before anything of the game or SDL starts; `--replay FILE` shows one in
// the window.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/game.h"
#include "app/plat/input.h"
#include "app/posix/board_client.h"
#include "app/posix/curl_transport.h"
#include "app/posix/replay_store.h"
#include "app/posix/verifier.h"
#include "app/state/settings.h"
#include "replay/flight_tape.h"
#include "replay/replay_show.h"
#include "replay/title_demo.h"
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
  // An idle title shows the longest of them (__config.dat's third line).
  TitleDemo demo;
  demo.bestReplay = [&replays] { return replays.Best(); };
  // A shared board (the fourth line): its seeds, its ten best on the title,
  // and every flight flown on one of its seeds sent to it. No board, no
  // network at all.
  std::unique_ptr<BoardClient> board;
  if (const std::string address = ReadBoardAddress(); !address.empty()) {
    const std::string rankingPath = ranking.path;
    const std::size_t slash = rankingPath.rfind('/');
    const std::string beside = slash == std::string::npos ? std::string() : rankingPath.substr(0, slash + 1);
    board = std::make_unique<BoardClient>(address, beside + "outbox", CurlTransport());
    board->Start();
  }
  return GameMain([&replays, &demo, &board](Game& game) {
    game.recorder = std::make_unique<FlightRecorder>();
    game.keepFlight = [&replays, &board](std::vector<std::uint8_t>&& replay) {
      if (board) {
        board->FlightEnded(replay);
      }
      replays.Keep(std::move(replay), gameContext.lastDistance);
    };
    game.beforeFrame = [&demo](Game& g) { return demo.Frame(g); };
    if (board) {
      PlatSeedSupply([&board](std::uint64_t& seed) { return board->TakeSeed(seed); });
      game.sharedTop = [&board](SharedTop& top) { return board->Top(top); };
    }
  });
}
