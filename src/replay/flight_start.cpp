/*
 * Copies the global records a re-flight must start from into a FlightStart and back: clock, debug
 * flag, three key phases, music volume and fade, narrator memory, FPS counter and the flap
 * animation's position. ApplyFlightStart writes the globals first, then calls pigeon.Reset. Only
 * after that does it set the flap animation fields, which Reset leaves as they were.
 */
#include "replay/flight_start.h"

#include "app/state/game_context.h"
#include "app/state/keys.h"
#include "app/state/sound_bank.h"
#include "pigeon/pigeon.h"
#include "screens/narrator.h"

FlightStart CaptureFlightStart(const Pigeon& pigeon) {
  FlightStart s;
  s.now = gameContext.now;
  s.debug = gameContext.debug;
  // Key phases are narrowed to one byte each and cast back to KeyPhase in ApplyFlightStart.
  s.keySpace = static_cast<std::uint8_t>(keySpace);
  s.keyEsc = static_cast<std::uint8_t>(keyEsc);
  s.keyD = static_cast<std::uint8_t>(keyD);
  s.musicVolume = soundBank.volumes[SoundBgm];
  s.musicFadingOut = soundBank.musicFadingOut;
  s.musicFadingIn = soundBank.musicFadingIn;
  s.fadeTick = soundBank.fadeTick;
  s.distanceSeen = narratorMemory.seen;
  s.lastSeenDistance = narratorMemory.prevDistance;
  s.fpsTick = fpsCounter.fpsTick;
  s.fps = fpsCounter.fps;
  s.flapFrame = pigeon.flapAnim.current;
  s.flapSwitch = pigeon.flapAnim.lastSwitch;
  s.flapFinished = pigeon.flapAnim.finished;
  return s;
}

void ApplyFlightStart(const FlightStart& s, Pigeon& pigeon) {
  gameContext.now = s.now;
  gameContext.debug = s.debug;
  keySpace = static_cast<KeyPhase>(s.keySpace);
  keyEsc = static_cast<KeyPhase>(s.keyEsc);
  keyD = static_cast<KeyPhase>(s.keyD);
  soundBank.volumes[SoundBgm] = s.musicVolume;
  soundBank.musicFadingOut = s.musicFadingOut;
  soundBank.musicFadingIn = s.musicFadingIn;
  soundBank.fadeTick = s.fadeTick;
  narratorMemory.seen = s.distanceSeen;
  narratorMemory.prevDistance = s.lastSeenDistance;
  fpsCounter.fpsTick = s.fpsTick;
  fpsCounter.fps = s.fps;
  pigeon.Reset();
  // A stored frame index at or past the animation's count falls back to frame 0.
  pigeon.flapAnim.current = s.flapFrame < pigeon.flapAnim.count ? s.flapFrame : 0;
  pigeon.flapAnim.lastSwitch = s.flapSwitch;
  pigeon.flapAnim.finished = s.flapFinished;
}
