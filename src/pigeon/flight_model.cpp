// The one-key flight model: a tap starts a wing beat, letting go glides,
// holding past a beat dives, and a glide after a dive turns the sink speed
// into forward speed. The arithmetic is the game's feel: every comparison
// and the order of the steps matter.
#include "app/state/game_context.h"
#include "app/state/keys.h"
#include "app/state/ticks.h"
#include "pigeon/pigeon.h"

void Pigeon::FlightStep() {
  if (falling) {
    const double dt = gameContext.frameMs * 0.0625;
    mode = Dive;
    if (vy < 10.0) {
      vy += 0.1 * dt;
    }
    // A fixed amount per step, whatever the frame time.
    if (vx > 0.5) {
      vx -= 0.1;
    }
    y += vy * dt;
    x += vx * dt;
    return;
  }

  if (hurtTick >= 0 && TicksSince(gameContext.now, hurtTick) > 2000) {
    hurtTick = -1;
  }

  if (keySpace == KeyUp) {
    heldMs = 0;
  } else if (keySpace == KeyHeld) {
    heldMs += gameContext.frameMs;
  }

  const auto restartBeat = [this] {
    flapAnim.Restart();
    mode = Flap;
  };

  if (keySpace == KeyPressed || (heldMs >= 1 && heldMs <= 139)) {
    if (mode != Flap) {
      restartBeat();
    }
  }

  if (mode == Flap) {
    flapAnim.Advance();
    if (flapAnim.finished) {
      if (heldMs > 140) {
        mode = Dive;
      } else if (heldMs >= 1) {
        restartBeat();
      } else {
        mode = Glide;
      }
    }
  }

  if (keySpace == KeyUp && mode == Dive) {
    mode = Glide;
  }

  if (gameContext.debug && keyD == KeyHeld && keySpace == KeyReleased) {
    y = -6000.0;
  }

  const double dt = gameContext.frameMs * 0.0625;
  const auto glideRules = [this, dt] {
    const double f = vy < 0.1 ? 0.01 * dt : -0.1 * dt;
    vy += f;
    if (vy > 0.5) {
      vx -= f;
    }
    if (vx > 4.5) {
      vx += -0.0009 * dt;
    } else {
      vx += 0.003 * dt;
    }
  };

  switch (mode) {
    case Flap:
      if (vx > 4.5) {
        vx -= 0.02 * dt;
      }
      glideRules();
      if (vy < 0.2) {
        y -= 1.5 * dt;
      } else {
        y -= 0.1 * dt;
      }
      break;
    case Glide:
      glideRules();
      break;
    case Dive:
      if (vy < 5.0) {
        vy += 0.05 * dt;
      }
      break;
  }

  y += vy * dt;
  x += vx * dt;
}
