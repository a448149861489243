/*
 * Runs a demo flight on an idle title through a Reflight. While not showing, Frame times how long
 * the title has been idle and then starts a re-flight of the best kept replay. While showing, each
 * call runs one frame of it or ends it on any input.
 */
#include "replay/title_demo.h"

#include <memory>
#include <string>

#include "app/plat/platform.h"
#include "app/state/game_context.h"
#include "app/state/keys.h"
#include "app/state/sound_bank.h"
#include "app/state/ticks.h"
#include "pigeon/pigeon.h"

namespace {

void DrawDemoLine() {
  PlatSetTextEdge(true, PlatColor(40, 40, 60));
  PlatDrawText(10, 452, "デモプレイ : 何かキーを押してください", PlatColor(255, 255, 255), gameContext.fontSmall);
  PlatSetTextEdge(false, 0);
}

}  // namespace

bool TitleDemo::Frame(Game&) {
  if (!showing) {
    if (gameContext.scene != SceneTitle || gameContext.demoAfterSeconds <= 0 || gameContext.keysHeldOver) {
      idleSince = -1;
      return false;
    }
    const std::int32_t now = PlatNowMs();
    if (PlatAnyInput() || idleSince < 0) {
      idleSince = now;
      return false;
    }
    // With demoAfterSeconds at 20, the title must go 20000 ms without input.
    if (TicksSince(now, idleSince) < gameContext.demoAfterSeconds * 1000) {
      return false;
    }
    idleSince = now;  // the next demo after another wait
    bytes = bestReplay ? bestReplay() : std::vector<std::uint8_t>{};
    if (bytes.empty()) {
      return false;
    }
    // Made once and kept for later demos, with the demo line drawn over each of its frames.
    if (!flight.pigeon) {
      flight.pigeon = std::make_unique<Pigeon>();
      flight.overlay = DrawDemoLine;
    }
    std::string reason;
    if (!reflight.Start(bytes.data(), bytes.size(), flight, reason)) {
      return false;
    }
    // The music as the flight had it; no effect sounds.
    soundBank.soundDamage = -1;
    soundBank.soundEnter = -1;
    soundBank.soundHint = -1;
    showing = true;
  }
  if (PlatAnyInput()) {
    // Back to the title at once, and the press starts nothing.
    reflight.Finish(true);
    showing = false;
    HoldKeysOver();
    idleSince = PlatNowMs();
    return false;
  }
  // Once the flight ends, the title returns and the idle wait starts again.
  if (!reflight.Step()) {
    reflight.Finish(false);
    showing = false;
    idleSince = PlatNowMs();
  }
  return true;
}
