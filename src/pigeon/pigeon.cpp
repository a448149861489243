/*
 * Sets up, resets and steps the pigeon's flight each frame. The constructor loads a four-image
 * sheet and builds the flap animation from it, then calls Reset. Reset puts the flight state,
 * trail, narrator and entities back to their start. Update runs the flight step, samples the
 * trail, moves the camera and updates the narrator and entities, then turns zero lives into a game
 * over that switches to the result scene. Hurt does nothing while hurtTick is set.
 */
#include "pigeon/pigeon.h"

#include <cmath>

#include "app/plat/platform.h"
#include "app/state/answers.h"
#include "app/state/game_context.h"
#include "app/state/keys.h"
#include "app/state/sound_bank.h"
#include "app/state/ticks.h"
#include "world/screen_math.h"

Pigeon::Pigeon() {
  PlatLoadFrames("images/game/pigeon.png", 4, 4, 1, 32, 32, sheet);
  // The flap order is sheet images 3, 0, 1, 2, and image 3 doubles as the dive image.
  flapAnim.Add(sheet[3]);
  flapAnim.Add(sheet[0]);
  flapAnim.Add(sheet[1]);
  flapAnim.Add(sheet[2]);
  flapAnim.interval = 50;
  glideImage = sheet[1];
  diveImage = sheet[3];
  narrator.startTick = 0;
  entities.Reset();
  gameOverTick = 0;
  Reset();
  FollowCamera();
  BuildBackdrop(camX, camY, backLayers, frontLayers);
}

Pigeon::~Pigeon() {
  for (auto& layer : backLayers) {
    layer.reset();
  }
  for (auto& layer : frontLayers) {
    layer.reset();
  }
  frontLayers.clear();
  backLayers.clear();
  entities.Clear();
}

void Pigeon::Reset() {
  cameraFrozen = false;
  x = -360.0;
  vx = 2.0;
  y = 220.0;
  vy = 0.0;
  mode = Glide;
  heldMs = 0;
  visible = true;
  falling = false;
  lives = 3;
  flashTick = -1;
  hurtTick = -1;
  FollowCamera();
  narrator.Reset();
  for (int i = 0; i < 10; i++) {
    trailX[i] = -500;
    trailY[i] = -500;
  }
  trailNext = 0;
  trailTick = -1;
  entities.Reset();
  gameOver = false;
}

void Pigeon::FollowCamera() {
  camX = x;
  if (!cameraFrozen) {
    camY = y > 250.0 ? 250.0 : y;
    if (x < 0.0) {
      camX = 0.0;
    }
  }
}

void Pigeon::Update() {
  FlightStep();
  // Samples are taken at least 51 ticks apart into a ring of 10, and trailNext always points at
  // the oldest sample.
  if (trailTick < 0 || TicksSince(gameContext.now, trailTick) > 50) {
    trailX[trailNext] = Trunc(x);
    trailY[trailNext] = Trunc(y);
    trailNext = (trailNext + 1) % 10;
    trailTick = gameContext.now;
  }
  FollowCamera();
  narrator.Update(*this);
  entities.RemoveDead();
  entities.SpawnCrows(*this);
  entities.UpdateAll(*this);
  if (lives <= 0 && !gameOver) {
    falling = true;
    cameraFrozen = true;
    gameOver = true;
    gameOverTick = AskClock();
  }
  // Game over sets falling and freezes the camera at once. The scene change waits until more than
  // 1500 ticks after gameOverTick.
  if (gameOver && TicksSince(AskClock(), gameOverTick) > 1500) {
    gameContext.scene = SceneResult;
    gameContext.lastDistance = Distance();
  }
  if (keyEsc == KeyReleased) {
    gameContext.scene = SceneTitle;
    Reset();
  }
}

void Pigeon::Hurt(std::int32_t amount) {
  if (hurtTick >= 0) {
    return;
  }
  // In 64 bits: the upper-sky penalty on an already negative count must not
  // wrap around to a positive one.
  const std::int64_t left = static_cast<std::int64_t>(lives) - amount;
  // Only the lower end is clamped: lives of INT32_MIN + 2 with an amount of 5 stays at INT32_MIN.
  lives = left < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(left);
  flashTick = gameContext.now;
  hurtTick = gameContext.now;
  PlatPlaySound(soundBank.soundDamage, PlayOnce, true);
}

std::int32_t Pigeon::Distance() const {
  // The code rounds x before dividing by 50: x = 1249.6 rounds to 1250, giving 25 m.
  return Trunc(std::round(x) / 50.0);
}
