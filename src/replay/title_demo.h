// A demo on an idle title: after gameContext.demoAfterSeconds without a
// key, button, click or touch, the title shows the best kept flight as it
// was flown, without its panels, with a line saying it is a demo, its
// music and no effect sounds. Any input brings the title back at once and
// starts nothing. The records are the title's again after it, so a demo
// never counts as a flight: not in the ranking, not in the exhibition's
// allowance.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "app/game.h"
#include "replay/refly.h"

struct TitleDemo {
  // The replay a demo shows (the longest kept flight); empty when there is none.
  std::function<std::vector<std::uint8_t>()> bestReplay;
  Game flight;
  Reflight reflight;
  std::vector<std::uint8_t> bytes;
  bool showing = false;
  std::int32_t idleSince = -1;  // -1: the title is not waiting

  // Before a frame of the game (Game::beforeFrame): true when it ran the
  // frame itself, a demo's.
  bool Frame(Game& game);
};
