#include "replay/replay_show.h"

#include <cstdio>
#include <memory>
#include <string>

#include "app/game.h"
#include "app/plat/files.h"
#include "app/plat/platform.h"
#include "pigeon/pigeon.h"
#include "replay/flight_tape.h"
#include "replay/refly.h"
#include "replay/replay_file.h"

namespace {

// Before each frame: the window's events, and Esc read from the keyboard
// itself, since the flight's own keys come from the replay.
struct WindowShow : ReflyShow {
  bool BeforeFrame() override { return PlatPump() == 0 && PlatKeyDown(ScanEsc) == 0; }
};

}  // namespace

int ShowReplayFile(const char* path) {
  std::string text;
  if (!PlatReadFile(path, text, kReplayFixedBytes + kMaxCodedBytes)) {
    std::fprintf(stderr, "myupo: %s: cannot be read\n", path);
    return 1;
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  // A file that is no replay is told before a window opens for nothing.
  Replay replay;
  std::string reason;
  bool flyable = ReadReplay(bytes, text.size(), replay, reason);
  if (flyable && BytesAfterLastAnswer(replay) > 0) {
    reason = kBytesAfterLastAnswer;
    flyable = false;
  }
  if (!flyable) {
    std::fprintf(stderr, "myupo: %s: not a replay this game can fly: %s\n", path, reason.c_str());
    return 1;
  }
  Game game;
  if (StartUp(game) != 0) {
    return 1;
  }
  Game flight;
  flight.pigeon = std::make_unique<Pigeon>();
  WindowShow show;
  const ReflyResult result = Refly(bytes, text.size(), flight, &show);
  // The last frame stays a moment, as the flight ended.
  for (int i = 0; i < 90 && result.valid && show.BeforeFrame(); ++i) {
    PlatFlip();
  }
  ShutDown(game);
  if (result.valid || result.reason == "stopped") {
    std::printf("%s: %d m\n", path, static_cast<int>(result.distance));
    return 0;
  }
  std::printf("%s: invalid: %s\n", path, result.reason.c_str());
  return 1;
}
